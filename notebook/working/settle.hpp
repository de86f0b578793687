#pragma once

// What the write-behind does on a plain connection to settle a write whose outcome is in doubt:
// it reads the disk back rather than trusting what a failed call reported.
// 1. A COMMIT counts as stored only when its last row is found on a connection opened afresh and
//    a TRUNCATE checkpoint of that connection has succeeded with nothing busy: a failed sync
//    leaves the bytes readable but not durable until they are synced again.
// 2. A cache file that moved under its open connection (unlinked or renamed: SQLite still commits
//    into the old file) is put back at the cache path from that connection before it is closed,
//    by SQLite's online backup into a fresh file moved into place without replacing anything;
//    a "-wal" or "-journal" left at the path is set aside first, since SQLite would replay it over
//    the restored file.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "notebook/connection.hpp"

namespace notebook::working {

// Whether the file the connection has open is no longer the one its path names.
Result<bool> has_moved(Connection& connection);

// Writes the connection's whole database to `cache`, which must not exist; keeps a "-wal" or
// "-journal" found beside `cache` under a new name of its own.
Result<void> restore(Connection& connection, const std::filesystem::path& cache);

// The batch of the row `last` when it is stored durably; none when the row is not there.
Result<std::optional<std::int64_t>> settled_batch(Connection& connection, std::int64_t last);

}  // namespace notebook::working
