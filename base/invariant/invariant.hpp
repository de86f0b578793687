#pragma once

// A broken internal invariant is a bug, not bad input: say which one and stop. Before it stops,
// the fatal hook the program installed (its crash report) runs on the failing thread.

// Kept for the callers that came to rely on them through this header.
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

namespace base {

// Runs on the failing thread before the process ends; it must not return into the failed code.
using FatalHook = void (*)(std::string_view message, const std::source_location& where);

// Installs the hook every broken invariant runs through; none (the default) only prints.
void set_fatal_hook(FatalHook hook);

// Prints the statement, runs the installed hook and ends the process at once.
[[noreturn]] void broken_invariant(std::string_view statement, const std::source_location& where);

}  // namespace base

inline void quillmere_invariant(bool holds, const char* statement,
                                std::source_location where = std::source_location::current()) {
    if (holds) return;
    base::broken_invariant(statement, where);
}
