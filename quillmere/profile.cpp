/*
 * Turns phase timings into tab-separated lines on standard error. Both lap functions ask one
 * cached switch first, then hand two time points to profile_line, which only formats.
 */
#include "quillmere/profile.hpp"

#include <cstdio>

#include "base/os/system.hpp"

namespace quillmere {

namespace {

// The order of static initialisation between files is unspecified, so this is to be read once main
// has begun.
const std::chrono::steady_clock::time_point STARTED = std::chrono::steady_clock::now();

bool profiling() {
    static const bool on = base::os::environment("QUILLMERE_PROFILE").has_value();
    return on;
}

}  // namespace

std::chrono::steady_clock::time_point process_start() {
    return STARTED;
}

std::string profile_line(std::string_view name, std::chrono::steady_clock::time_point from,
                         std::chrono::steady_clock::time_point to) {
    // The cast cuts towards zero: 1999 ns is printed as 1.
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    return "profile\t" + std::string(name) + "\t" + std::to_string(span < 0 ? 0 : span) + "\n";
}

void lap(std::string_view name, std::chrono::steady_clock::time_point from) {
    if (!profiling()) return;
    std::fputs(profile_line(name, from, std::chrono::steady_clock::now()).c_str(), stderr);
}

void lap_span(std::string_view name, std::chrono::nanoseconds span) {
    if (!profiling()) return;
    const auto to = std::chrono::steady_clock::now();
    // Laid back from now, because profile_line takes two points; only their difference is printed.
    const auto from = to - std::chrono::duration_cast<std::chrono::steady_clock::duration>(span);
    std::fputs(profile_line(name, from, to).c_str(), stderr);
}

}  // namespace quillmere
