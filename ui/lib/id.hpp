#pragma once

// Widget identities. Every box of a frame is known by an Id hashed from the Id of an enclosing box
// and a key, so the same widget reached through the same keys keeps its state across frames. The
// hash is SipHash-1-3 with zero keys over the parent's bytes and the key's bytes; each key type
// feeds its own fixed byte form, so keys of different types never collide by construction.

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "onestore/exguid/exguid.hpp"

namespace ui {

// SipHash-1-3, keys 0, fed in pieces. The whole-word steps are inline: every box of every frame
// hashes its parent and most hash an index, and inlined the two blocks and the finish fold.
class SipHasher {
  public:
    void write(std::span<const std::uint8_t> bytes);
    void write_u64(std::uint64_t value) {
        const unsigned used = static_cast<unsigned>(length_ % 8);
        length_ += 8;
        if (used == 0) {
            block(value);
            return;
        }
        // The first 8 - used bytes of `value` complete the pending block; the rest start the next.
        block(tail_ | (value << (8 * used)));
        tail_ = value >> (64 - 8 * used);
    }
    void write_u32(std::uint32_t value);
    void write_u8(std::uint8_t value) { write(std::span(&value, 1)); }
    std::uint64_t finish() const {
        std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
        const std::uint64_t last = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
        v3 ^= last;
        round(v0, v1, v2, v3);
        v0 ^= last;
        v2 ^= 0xff;
        for (int i = 0; i < 3; ++i) round(v0, v1, v2, v3);
        return v0 ^ v1 ^ v2 ^ v3;
    }

  private:
    static void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void block(std::uint64_t m) {
        v3_ ^= m;
        round(v0_, v1_, v2_, v3_);
        v0_ ^= m;
    }

    std::uint64_t v0_ = 0x736f6d6570736575ull;
    std::uint64_t v1_ = 0x646f72616e646f6dull;
    std::uint64_t v2_ = 0x6c7967656e657261ull;
    std::uint64_t v3_ = 0x7465646279746573ull;
    std::uint64_t tail_ = 0;  // the bytes of an unfinished block, little-endian
    std::size_t length_ = 0;
};

// The key types a widget may key its children by, and the bytes each feeds.
void feed(SipHasher& hasher, std::string_view text);  // UTF-8, then 0xFF
inline void feed(SipHasher& hasher, const std::string& text) {
    feed(hasher, std::string_view(text));
}
inline void feed(SipHasher& hasher, const char* text) {
    feed(hasher, std::string_view(text));
}
inline void feed(SipHasher& hasher, std::uint64_t value) {
    hasher.write_u64(value);
}  // index too
inline void feed(SipHasher& hasher, std::uint32_t value) {
    hasher.write_u32(value);
}
inline void feed(SipHasher& hasher, bool value) {
    hasher.write_u8(value ? 1 : 0);
}
void feed(SipHasher& hasher, const std::array<std::uint8_t, 16>& bytes);
void feed(SipHasher& hasher, const onestore::revisions::ExGuid& id);
// A signed or narrow integer says nothing about its byte form: key by an index or a u32.
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, std::uint64_t> &&
         !std::same_as<T, std::uint32_t>) void feed(SipHasher&, T) = delete;

template <typename T>
void feed(SipHasher& hasher, const std::optional<T>& value) {
    hasher.write_u64(value ? 1 : 0);
    if (value) feed(hasher, *value);
}
template <typename... T>
void feed(SipHasher& hasher, const std::tuple<T...>& members) {
    std::apply([&](const auto&... member) { (feed(hasher, member), ...); }, members);
}
template <typename A, typename B>
void feed(SipHasher& hasher, const std::pair<A, B>& members) {
    feed(hasher, members.first);
    feed(hasher, members.second);
}

struct Id {
    std::uint64_t value = 0;

    // The Id of the box keyed `key` inside the box `parent`.
    template <typename Key>
    static Id child(Id parent, const Key& key) {
        SipHasher hasher;
        hasher.write_u64(parent.value);
        feed(hasher, key);
        return Id{hasher.finish()};
    }

    friend auto operator<=>(const Id&, const Id&) = default;
};

struct IdHash {
    std::size_t operator()(Id id) const noexcept { return static_cast<std::size_t>(id.value); }
};

}  // namespace ui
