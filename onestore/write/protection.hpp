#pragma once

// The writer's view of a protected section: how new payloads are sealed and stored ones found.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "base/crypto/crypto.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::write {

// What the writer does differently in a protected section. A clear section has none.
class Protection {
  public:
    virtual ~Protection() = default;

    // The stored encrypted payload that `clear` was decrypted from, found by the position of its
    // first byte; a copy of the same bytes elsewhere is not found.
    virtual std::optional<std::span<const std::uint8_t>> stored(
        std::span<const std::uint8_t> clear) const = 0;
    // A new or changed property set, encrypted as it is to be stored.
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, store::Error> seal_property(
        std::span<const std::uint8_t> clear) const = 0;
    // A file payload as it is to be stored: its u64 length, its bytes and random filler up to a
    // whole block, encrypted under the file key and IV. Never called for an empty file.
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, store::Error> seal_file(
        std::span<const std::uint8_t> clear) const = 0;
    // The clear forms of what the writer wrote, for its re-check.
    [[nodiscard]] virtual std::expected<base::crypto::SecretBytes, store::Error> open_property(
        std::span<const std::uint8_t> stored) const = 0;
    [[nodiscard]] virtual std::expected<base::crypto::SecretBytes, store::Error> open_file(
        std::span<const std::uint8_t> stored) const = 0;
};

}  // namespace onestore::write
