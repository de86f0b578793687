#pragma once

// The report of a native fault, written from the fault handler itself: no allocation, no lock,
// only what was encoded beforehand (the path, the heading, the renderer, the code's mappings) and
// the system's open, write and fsync.

#include <string_view>

#include "base/os/fault.hpp"

namespace crash_report::native {

// Installs the handler (once): a fault is written to standard error from then on.
[[nodiscard]] bool install();
// Sets the report path for the handler (the first one stays) and installs it.
[[nodiscard]] bool arm(std::string_view path);
// Stores the crash heading (two lines) unless it is set already.
void set_heading(std::string_view heading);
// The renderer text as the handler writes it.
void publish_renderer(std::string_view text);
// Reads the executable mappings again (after libraries were loaded, a driver among them).
void snapshot();

// The handler: the report to the file unless one was kept, and always to standard error.
void fault(const base::os::Fault& fault);

}  // namespace crash_report::native
