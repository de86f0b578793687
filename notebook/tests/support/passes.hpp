#pragma once

// Real sync passes over a section file for the end-to-end tests, and counts the cache answers.

#include <cstdint>
#include <filesystem>
#include <string>

#include "notebook/replica.hpp"
#include "notebook/sync/pass.hpp"

namespace notebook::testing {

// One number the cache answers `sql` with; -1 when it cannot.
std::int64_t count_of(const Replica& replica, const std::string& sql);

// One pass of the real engine over the section file `file`, `cache` being the replica's cache,
// as the sync thread runs it.
[[nodiscard]] Result<sync::SyncReport> pass_file(Replica& replica,
                                                 const std::filesystem::path& file,
                                                 const std::filesystem::path& cache);
// Passes until no batch is left, at most `most`; the passes run, or the first failure.
[[nodiscard]] Result<int> drain_file(Replica& replica, const std::filesystem::path& file,
                                     const std::filesystem::path& cache, int most = 50);

}  // namespace notebook::testing
