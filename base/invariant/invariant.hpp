#pragma once

// A broken internal invariant is a bug, not bad input: say which one and stop.

#include <cstdio>
#include <cstdlib>
#include <source_location>

inline void quillmere_invariant(bool holds, const char* statement,
                                std::source_location where = std::source_location::current()) {
    if (holds) return;
    std::fprintf(stderr, "Quillmere: broken invariant at %s:%u: %s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), statement);
    std::fflush(stderr);
    std::abort();
}
