#pragma once

// Caches opened outside any section thread, to compare them with a section file before they are
// adopted or forgotten. The cache's "-lock" is taken without waiting, so a cache a section holds
// (here or in another process) shows as busy and is passed over, never waited for.

#include <cstdint>
#include <filesystem>

#include "notebook/connection.hpp"
#include "onestore/commit/transaction.hpp"

namespace notebook::session {

struct ClosedCache {
    Owned guard;
    Connection connection;
};

// Opens a cache that no section thread holds, checking its application id and schema version
// (InvalidData otherwise). A held cache gives the database-busy error.
Result<ClosedCache> closed(const std::filesystem::path& path);

struct Peeked {
    onestore::commit::Stamp base;
    std::uint64_t edits = 0;
};

// The base image's stamp and the number of queued edits; "The cache has no base image" without one.
Result<Peeked> peek(ClosedCache& cache);

}  // namespace notebook::session
