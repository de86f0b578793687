#pragma once

// Dates as the user reads them.

#include <cstdint>
#include <string>
#include <utility>

namespace quillmere::platform {

// A Windows file time (100 ns units since 1601-01-01 UTC) as the local date in the locale's
// short form; empty for a time the system cannot place.
std::string short_date(std::uint64_t file_time);
// The labels a new page shows under its title: the long date ("Monday, December 28, 2026") and
// the time without seconds ("10:29 AM"); empty texts for a time the system cannot place.
std::pair<std::string, std::string> date_labels(std::uint64_t file_time);

}  // namespace quillmere::platform
