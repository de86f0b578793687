#pragma once

// Whole-file images read through positioned reads (an SMB file, or any CommitIo) that are never
// torn by a commit running meanwhile in another program.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/os/error.hpp"

namespace onestore::commit {

// Shaped like CommitIo::read_at.
using ReadAt = std::function<std::expected<std::size_t, base::os::Error>(std::uint64_t,
                                                                         std::span<std::uint8_t>)>;

// Fills all of `buffer` from `offset`: UnexpectedEof at the end of the file, InvalidData for a read
// reporting more than asked; Interrupted is retried.
[[nodiscard]] std::expected<void, base::os::Error> read_exact(const ReadAt& read,
                                                              std::uint64_t offset,
                                                              std::span<std::uint8_t> buffer);

// The whole file as of one moment, or no image when it changed while it was read.
[[nodiscard]] std::expected<std::optional<std::vector<std::uint8_t>>, base::os::Error> snapshot(
    const ReadAt& read, std::uint64_t limit);

}  // namespace onestore::commit
