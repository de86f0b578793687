#pragma once

// Whole byte images of the section file kept in a cache: the base image (the file as the cache
// last agreed with it) and the remote image (a copy of the remote that waits for a rebuild). An
// image is stored as 16,384-byte chunks numbered from 0, the last one holding 1 to 16,384 bytes;
// an empty table means no image. None of these begins a transaction of its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "notebook/connection.hpp"
#include "onestore/commit/transaction.hpp"

namespace notebook::images {

inline constexpr std::size_t CHUNK = 16384;

using Stamp = onestore::commit::Stamp;

// `remote` selects the table: false for base, true for remote.
[[nodiscard]] Result<std::optional<std::vector<std::uint8_t>>> read(Connection& connection,
                                                                    bool remote);
// Afterwards the table holds exactly `image` (nothing for an empty image); chunks that already
// hold the same bytes are not stored again.
[[nodiscard]] Result<void> write(Connection& connection, bool remote,
                                 std::span<const std::uint8_t> image);
// Empties the remote table.
[[nodiscard]] Result<void> clear(Connection& connection);
// The image's first 1024 bytes and length, read without assembling it; none without chunk 0.
[[nodiscard]] Result<std::optional<Stamp>> stamp(Connection& connection, bool remote);
// The base image's stamp and bytes; "The cache has no base image" when there is none.
[[nodiscard]] Result<Stamp> base_stamp(Connection& connection);
[[nodiscard]] Result<std::vector<std::uint8_t>> base(Connection& connection);

}  // namespace notebook::images
