/*
 * Reads the system's clocks through one helper that joins a timespec's two fields; the public
 * calls differ only in the clock id.
 */
#if !defined(_WIN32)

#include <time.h>

#include "base/invariant/invariant.hpp"
#include "base/os/clock.hpp"

namespace base::os {

namespace {

std::chrono::nanoseconds read_clock(clockid_t clock) {
    struct timespec now {};
    // Fails only for an unknown clock id.
    quillmere_invariant(::clock_gettime(clock, &now) == 0, "the system clocks can be read");
    // 2 s and 5 ns give 2'000'000'005 ns.
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

std::chrono::nanoseconds system_time() {
    return read_clock(CLOCK_REALTIME);
}

std::chrono::nanoseconds monotonic_time() {
    return read_clock(CLOCK_MONOTONIC);
}

}  // namespace base::os

#endif
