#pragma once

// Phase timing: with QUILLMERE_PROFILE set (read once, on the first use), each phase of a frame
// writes one line to standard error.

#include <chrono>
#include <string>
#include <string_view>

namespace quillmere {

// "profile", a tab, the name, a tab, the whole microseconds from `from` to `to` (0 when `to` is
// earlier) and a line feed.
std::string profile_line(std::string_view name, std::chrono::steady_clock::time_point from,
                         std::chrono::steady_clock::time_point to);

// When the process started, as near as the program can tell: its static initialisation.
std::chrono::steady_clock::time_point process_start();

// Writes the phase `name` that began at `from`, when profiling is on.
void lap(std::string_view name, std::chrono::steady_clock::time_point from);
// Writes the phase `name` that took `span`, when profiling is on.
void lap_span(std::string_view name, std::chrono::nanoseconds span);

}  // namespace quillmere
