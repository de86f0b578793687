#pragma once

// Settling a write whose outcome is in doubt, by reading the disk back rather than trusting what a
// failed call reported. The rules `reopen` keeps:
// 1. While a slot is reopening, the cache file stays claimed: the old connection keeps its locks
//    until the reopen guard holds the "-lock" file and `OWNED` lists the path, and the guard lives
//    until the new connection is open.
// 2. A COMMIT counts as stored only when its last row is found on a connection opened afresh and
//    a TRUNCATE checkpoint of that connection has succeeded with nothing busy: a failed sync
//    leaves the bytes readable but not durable until they are synced again.
// 3. A cache file that moved under its open connection (unlinked or renamed: SQLite still commits
//    into the old file) is put back at the cache path from that connection before it is closed,
//    by SQLite's online backup into a fresh file moved into place without replacing anything; a
//    "-wal" or "-journal" left at the path is set aside first, since SQLite would replay it over
//    the restored file. A replica folder removed with the cache is made again first.
// 4. Only a cache that is really gone (its file once no connection of ours still holds it) or
//    damaged fails the slot; any other trouble is tried again at the next call.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "notebook/connection.hpp"
#include "notebook/section_thread/thread.hpp"

namespace notebook::section_thread {

// Whether the file the connection has open is no longer the one its path names.
[[nodiscard]] Result<bool> has_moved(Connection& connection);

// Writes the connection's whole database to `cache`, which must not exist, and gives its owner
// lock, taken before the file is at the path; keeps a "-wal" or "-journal" found beside `cache`
// under a new name of its own. A cache put at the path meanwhile by another opener is left as it
// is: the copy is then kept beside it under `kept_copy_name` (CacheTakenMeanwhile, which names it).
[[nodiscard]] Result<std::unique_ptr<Owner>> restore(Connection& connection,
                                                     const std::filesystem::path& cache);
// "<stem>-kept-<suffix>.sqlite" beside `cache`.
std::filesystem::path kept_copy_name(const std::filesystem::path& cache, std::string_view suffix);

// The batch of the row `last` once it is stored durably; none when the row is not there.
[[nodiscard]] Result<std::optional<std::int64_t>> settled_batch(Connection& connection,
                                                                std::int64_t last);

// Whether the system says that `path` names nothing (any other failure to ask is not an answer).
bool not_found(const std::filesystem::path& path);

// Whether the section's cache can no longer be written: it has no path, or its file cannot be
// found while no connection of ours could put it back (folder and all). Takes the slot lock.
bool cache_gone(Thread& thread);

}  // namespace notebook::section_thread
