#pragma once

// Opening section caches: the checks every cache passes before its section thread starts over it
// (a notebook cache, sound, of the current schema, in write-ahead mode), and the read-only look at
// a cache that needs no thread.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "notebook/connection.hpp"
#include "onestore/commit/transaction.hpp"

namespace notebook {

// The base image's stamp and the number of queued edits.
struct Peek {
    onestore::commit::Stamp stamp;
    std::uint64_t edits = 0;

    friend bool operator==(const Peek&, const Peek&) = default;
};

// Converts a schema-14 cache on its connection (the path names it and its recovery archive).
using Conversion = std::function<Result<void>(Connection&, const std::filesystem::path&)>;

// A cache opened and checked for a section thread: application id, quick check, schema (14
// converted by `fourteen`, refused without it; 15 upgraded; 16 taken), then write-ahead logging.
// The checks run in that order, so a file that is not a cache is refused before the check reads
// it, and a damaged cache before any conversion writes to it. Failures to reach or write the cache
// are told in the user's terms (`explained`). The connection comes back with its page cache
// widened (`widen_cache`): the section thread's first read finds the pages the check read.
[[nodiscard]] Result<Connection> checked(const std::filesystem::path& path,
                                         const Conversion& fourteen = {});

// The page cache of a cache connection. Opening a section reads the whole file twice in a row (the
// quick check, then the section thread reading the base image); with SQLite's everyday cache of
// `EVERYDAY_CACHE_KIB` the second read finds none of the first one's pages and reads every page
// from the file again. `widen_cache` lets the cache hold the whole file, up to
// `OPEN_CACHE_LIMIT_KIB`; `narrow_cache` gives it back its everyday size and frees the rest.
inline constexpr std::int64_t EVERYDAY_CACHE_KIB = 2000;
inline constexpr std::int64_t OPEN_CACHE_LIMIT_KIB = 64 * 1024;
[[nodiscard]] Result<void> widen_cache(Connection& connection);
[[nodiscard]] Result<void> narrow_cache(Connection& connection);

// A connection to a version-16 notebook cache, left in its journal mode, with no thread.
[[nodiscard]] Result<Connection> closed(const std::filesystem::path& path);
// Whether the connection reaches a version-16 notebook cache (what `closed` checks after it
// connects), for a caller that holds the cache's reopen guard and so connects itself.
[[nodiscard]] Result<void> current(Connection& connection);

[[nodiscard]] Result<Peek> peek(Connection& connection);

}  // namespace notebook
