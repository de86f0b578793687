#pragma once

// Call stacks for crash reports: captured with file and line, then cut to the code that failed.

#include <string>
#include <string_view>
#include <vector>

namespace crash_report::stack {

// Prepares the stack reader (it allocates); done before any failure so that a fault can unwind.
void prepare();

// The calling thread's stack, innermost first: for each frame a header line "{index}: {symbol}"
// and its source lines ("      at {file}:{line}").
std::vector<std::string> capture();

// The lines after the outermost frame of the failure machinery (all when there is none), from the
// first header line on, without frames of unknown functions, at most 48 frames or 32768 bytes
// ("   …" then ends it); one line feed after every line.
std::string trim(const std::vector<std::string>& lines);

// Whether a header line's symbol belongs to the code that reports a failure.
bool dispatches(std::string_view header);

}  // namespace crash_report::stack
