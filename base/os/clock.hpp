#pragma once

// The platform layer's clocks: the wall clock for store times and stamps, a steady clock for
// timeouts.

#include <chrono>
#include <cstdint>

namespace base::os {

// The system's wall clock: nanoseconds since 1970-01-01 00:00:00 UTC.
std::chrono::nanoseconds system_time();

// A clock that never goes back, for timeouts and intervals.
std::chrono::nanoseconds monotonic_time();

}  // namespace base::os
