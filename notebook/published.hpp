#pragma once

// Whether a section's cache still has something in its published side folder ("I.published"
// beside "I.sqlite"): a cache whose section has left is only removed while this is false.

#include <filesystem>

namespace notebook::published {

// True when the side folder lists at least one entry; false when it is empty or cannot be listed
// (as when it does not exist).
bool keeps(const std::filesystem::path& cache);

}  // namespace notebook::published
