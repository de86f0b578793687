#pragma once

// Transactions that really change a store, and the judge of what a crash may leave.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "onestore/commit/transaction.hpp"
#include "onestore/store/header.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::testing {

// A small section (or table of contents) that parses and validates: one object space, one empty
// revision.
std::vector<std::uint8_t> small_store(store::FileKind kind = store::FileKind::Section);

// Store::parse, then the revision index and every current revision validated; a checksum the
// parse found damaged counts as a failure.
[[nodiscard]] std::expected<void, store::Error> validates(std::span<const std::uint8_t> image);

// A transaction adding one transaction to `image`: `appended` bytes of data (seeded) at the end,
// a sentinel for every count the header can show while it commits (patched into the log's last
// fragment, or in a new fragment with room for 600 more entries when that one is full), the
// count, the expected length and the version fields renewed. Fails when the last fragment has
// some room but not enough.
[[nodiscard]] std::expected<commit::Transaction, store::Error> next_transaction(
    std::span<const std::uint8_t> image, std::size_t appended, std::uint8_t seed);

// A base image whose count is `count` (at least 1): `small_store` with transactions applied.
std::vector<std::uint8_t> store_with_count(std::uint32_t count,
                                           store::FileKind kind = store::FileKind::Section);

// What a crash may leave of a commit of `transaction` to its base `base_image`: the old state (old
// count and version fields, the other header pieces old or new, the base's bytes with patches old
// or new, bytes past it) or the new content (count among the transaction's counts, the version
// fields old or new); in both the expected length is within the file. Empty when `image` is one of
// them and validates; else what is wrong.
std::string crash_state_fault(std::span<const std::uint8_t> image,
                              std::span<const std::uint8_t> base_image,
                              const commit::Transaction& transaction);

}  // namespace onestore::testing
