#pragma once

// The edit clock: system time in 100-nanosecond units since 1601-01-01 UTC, never before
// 1970-01-01 and strictly increasing across the process, so that two edits never share a stamp.

#include <atomic>
#include <cstdint>

namespace notebook {

// 1970-01-01 00:00 UTC in the clock's units.
inline constexpr std::uint64_t UNIX_EPOCH = 116444736000000000ull;

// The last value `now` returned (0 before the first call).
extern std::atomic<std::uint64_t> NOW_LAST;

// The time stamp of a new edit.
std::uint64_t now();

// `now` for a given system time in nanoseconds since 1970 (negative before it): the clock's rule
// apart from reading the clock.
std::uint64_t now_at(std::int64_t nanoseconds_since_1970);

}  // namespace notebook
