#pragma once

// An open protected section: its payloads decrypted once into an arena that is zeroed when it
// goes, their stored hashes checked, and the sealing of new payloads for the writer.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

#include "base/crypto/crypto.hpp"
#include "onestore/protected_/crypto.hpp"
#include "onestore/protected_/error.hpp"
#include "onestore/store/store.hpp"
#include "onestore/write/protection.hpp"

namespace onestore::protected_ {

using Bytes = std::span<const std::uint8_t>;

// Where a stored payload or a clear copy lies: the address of its first byte. Equal bytes at
// different places are different payloads.
using Position = const std::uint8_t*;

using Hashes = std::map<Position, base::crypto::Md5Digest>;

// A bump arena for decrypted content: what it hands out never moves until the arena is dropped,
// and every block it used is zeroed before it goes back to the system.
class Arena {
  public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // A copy of `bytes` that lives as long as the arena. Every copy has its own address, even an
    // empty one.
    Bytes copy(Bytes bytes);

  private:
    class Cleansing : public std::pmr::memory_resource {
        void* do_allocate(std::size_t bytes, std::size_t alignment) override;
        void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
        bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
            return this == &other;
        }
    };

    // Declared first so that it outlives the arena that returns its blocks to it.
    Cleansing upstream_;
    std::pmr::monotonic_buffer_resource arena_{4096, &upstream_};
};

// The encryption key container of a section, or none when it has no key node.
[[nodiscard]] std::expected<std::optional<Bytes>, Error> metadata(const store::Store& store);

// The stored hash of every read-only object payload, by payload position.
[[nodiscard]] std::expected<Hashes, Error> hashes(const store::Store& store);

// The MD5 of exactly `bytes`.
base::crypto::Md5Digest digest(Bytes bytes);

// A property set encrypted as a protected section stores it, with IV and filler from `random`.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> seal_property(
    const crypto::Key& key, Bytes clear, const RandomSource& random);

// A file payload encrypted as a protected section stores it, with filler from `random`.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> seal_file(
    const crypto::Key& key, Bytes clear, const RandomSource& random);

// A protected section opened with its key: decrypts stored payloads into the caller's arena,
// each property set once. Used from one thread; the arena must outlive it.
class Opened final : public write::Protection {
  public:
    [[nodiscard]] static std::expected<Opened, Error> create(const store::Store& store,
                                                             const Key& key);

    // The clear property set of a stored one, from the cache after the first call.
    [[nodiscard]] std::expected<Bytes, store::Error> property(Arena& arena, Bytes stored) const;
    // The clear bytes of a stored file payload; decrypted again on every call.
    [[nodiscard]] std::expected<Bytes, store::Error> file(Arena& arena, Bytes stored) const;

    const Key& key() const { return key_; }
    // The chunk of the file's encryption key data, which every added revision repeats.
    const store::Chunk& key_data() const { return key_data_; }
    const Hashes& hashes() const { return hashes_; }
    // Records a property set the section has just sealed: `stored` in the appended bytes,
    // `clear` the plain bytes it was sealed from. Reads of `stored` then give `clear`, and a later
    // revision that keeps the object points at `stored` instead of sealing it again.
    void remember(Bytes stored, Bytes clear) const;

    std::optional<Bytes> stored(Bytes clear) const override;
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> seal_property(
        Bytes clear) const override;
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> seal_file(
        Bytes clear) const override;
    [[nodiscard]] std::expected<base::crypto::SecretBytes, store::Error> open_property(
        Bytes stored) const override;
    [[nodiscard]] std::expected<base::crypto::SecretBytes, store::Error> open_file(
        Bytes stored) const override;

  private:
    Opened(Key key, store::Chunk key_data, Hashes hashes)
        : key_(std::move(key)), key_data_(key_data), hashes_(std::move(hashes)) {}

    Key key_;
    store::Chunk key_data_;
    Hashes hashes_;
    // Caches that lookups fill on a shared Opened; one thread only.
    mutable std::map<Position, Bytes> decrypted_;
    mutable std::map<Position, Bytes> sources_;
};

}  // namespace onestore::protected_
