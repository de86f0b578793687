#include "base/invariant/invariant.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace base {

namespace {
std::atomic<FatalHook> HOOK{nullptr};
}

void set_fatal_hook(FatalHook hook) { HOOK.store(hook); }

// Kept out of line so that a crash report's stack can tell where the failing code ends.
[[gnu::noinline]] void broken_invariant(std::string_view statement,
                                        const std::source_location& where) {
    std::fprintf(stderr, "Quillmere: broken invariant at %s:%u: %.*s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), static_cast<int>(statement.size()),
                 statement.data());
    std::fflush(stderr);
    if (const FatalHook hook = HOOK.load()) hook(statement, where);
    std::abort();
}

}  // namespace base
