#pragma once

// The file format of a section cache, version 16: eight STRICT tables (base and remote images in
// chunks, batches, edits, payloads, receipts, archived, assets), the application id and the
// version. A version-15 cache is upgraded in place; a failed upgrade leaves it exactly at 15.

#include <cstdint>
#include <string_view>

#include "notebook/connection.hpp"

namespace notebook::schema {

inline constexpr std::int64_t APPLICATION_ID = 0x4F4E454F;
inline constexpr std::int64_t VERSION = 16;

// The tables in their order of creation.
inline constexpr std::string_view TABLES[] = {"base",     "remote",   "batches",  "edits",
                                              "payloads", "receipts", "archived", "assets"};

// base, remote, batches, edits and payloads: what a version-14 conversion creates, since such a
// cache already holds the last three tables.
extern const std::string_view FIRST_TABLES;
// receipts, archived and assets.
extern const std::string_view LAST_TABLES;

// Creates the eight tables inside the caller's open transaction; sets no pragma.
[[nodiscard]] Result<void> create(Connection& connection);

// Converts a version-15 cache to 16 in one transaction of its own, outside any other.
[[nodiscard]] Result<void> upgrade(Connection& connection);

}  // namespace notebook::schema
