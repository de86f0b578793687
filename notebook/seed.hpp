#pragma once

// Seeding a new section cache from the bytes of its section file. The cache is built whole under a
// seeding name beside the cache path and moved into place without replacing anything, so that a
// cache at its final path is always complete. Rules the move rests on:
// 1. The section bytes are validated before any file is made.
// 2. The seeding file commits, is checkpointed into the main file and closed; a "-wal" still
//    holding frames (a checkpoint that failed on a full disk) refuses the move, since the main
//    file alone would be malformed.
// 3. The move happens holding the cache's "-lock": no reopening section or other opener touches
//    the cache path meanwhile. A "-wal" or "-journal" left at the cache path by an interrupted
//    removal would be replayed by SQLite over the new file; it is set aside under a kept name
//    first.
// 4. The move never replaces: an existing cache is left byte for byte as it was ("already
//    exists"), and the folder is flushed after the move.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "notebook/connection.hpp"
#include "notebook/queue/seal.hpp"

namespace notebook::seeding {

// Numbers the seedings of this process; the value before the increment names one.
inline std::atomic<std::uint64_t> BUILDS{0};

// "<cache>.creating-<pid>-<build>".
std::filesystem::path seeding_name(const std::filesystem::path& cache, std::uint64_t build);

// Builds a cache of the section bytes at `cache`; `key` is the protection of a protected section.
[[nodiscard]] Result<void> seed(const std::filesystem::path& cache,
                                std::span<const std::uint8_t> bytes,
                                const std::optional<queue::Key>& key);

}  // namespace notebook::seeding
