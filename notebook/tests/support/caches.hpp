#pragma once

// Small real caches on disk for the tests.

#include <filesystem>
#include <string>
#include <string_view>

#include "notebook/connection.hpp"

namespace notebook::testing {

// A new, empty database file (journal mode "delete"), closed again.
void make_database(const std::filesystem::path& path);
// A new version-16 cache: the eight tables, application id and version, in journal mode
// "delete"; closed again.
void make_cache(const std::filesystem::path& path);
// `make_cache`, then an open connection to it switched to WAL, as a section holds it.
Connection open_cache(const std::filesystem::path& path);
// A version-15 cache (batches without the checks of 16, the other tables as in 16) in journal
// mode "delete", with `rows` run after its tables are made.
void make_version_15(const std::filesystem::path& path, const std::string& rows);
// Runs fixed statements on a raw connection (no settings checked), for setting up odd files.
void run_raw(const std::filesystem::path& path, std::string_view sql);

}  // namespace notebook::testing
