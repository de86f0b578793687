#include "ui/lib/id.hpp"

#include <bit>

namespace ui {

namespace {

void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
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

}  // namespace

void SipHasher::block(std::uint64_t m) {
    v3_ ^= m;
    round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
}

void SipHasher::write(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    // Bytes up to a block boundary, then whole blocks, then the tail: the same blocks as byte by
    // byte, without a branch per byte (ids are hashed thousands of times a frame).
    while (i < bytes.size() && length_ % 8 != 0) {
        tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * (length_ % 8));
        ++length_;
        ++i;
        if (length_ % 8 == 0) {
            block(tail_);
            tail_ = 0;
        }
    }
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t m = 0;
        for (std::size_t k = 0; k < 8; ++k) m |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
        block(m);
        length_ += 8;
    }
    for (; i < bytes.size(); ++i) {
        tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * (length_ % 8));
        ++length_;
    }
}

void SipHasher::write_u64(std::uint64_t value) {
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

void SipHasher::write_u32(std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write(bytes);
}

std::uint64_t SipHasher::finish() const {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    const std::uint64_t last = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
    v3 ^= last;
    round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

void feed(SipHasher& hasher, std::string_view text) {
    hasher.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    hasher.write_u8(0xff);
}

void feed(SipHasher& hasher, const std::array<std::uint8_t, 16>& bytes) {
    hasher.write_u64(16);
    hasher.write(bytes);
}

void feed(SipHasher& hasher, const onestore::revisions::ExGuid& id) {
    hasher.write_u64(16);
    hasher.write(id.guid);
    hasher.write_u32(id.n);
}

}  // namespace ui
