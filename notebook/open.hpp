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
// are told in the user's terms (`explained`).
[[nodiscard]] Result<Connection> checked(const std::filesystem::path& path,
                                         const Conversion& fourteen = {});

// A connection to a version-16 notebook cache, left in its journal mode, with no thread.
[[nodiscard]] Result<Connection> closed(const std::filesystem::path& path);
// Whether the connection reaches a version-16 notebook cache (what `closed` checks after it
// connects), for a caller that holds the cache's reopen guard and so connects itself.
[[nodiscard]] Result<void> current(Connection& connection);

[[nodiscard]] Result<Peek> peek(Connection& connection);

}  // namespace notebook
