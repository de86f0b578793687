#pragma once

// Dates as the user reads them.

#include <cstdint>
#include <string>

namespace quillmere::platform {

// A Windows file time (100 ns units since 1601-01-01 UTC) as the local date in the locale's
// short form; empty for a time the system cannot place.
std::string short_date(std::uint64_t file_time);

}  // namespace quillmere::platform
