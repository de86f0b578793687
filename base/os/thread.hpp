#pragma once

// Threads the platform starts with a stack size of the caller's choosing, let go or joined by
// the reaper, and what a thread can learn about itself. POSIX threads in thread_posix.cpp; a
// Windows form (CreateThread with its stack reserve, then CloseHandle) sits beside it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/os/file.hpp"

namespace base::os {

// Starts `body` on a new thread with a stack of `stack_bytes` and lets it go: nothing joins it.
// The system's refusal comes back as the error and `body` is dropped unrun.
[[nodiscard]] Result<void> spawn_detached(std::size_t stack_bytes,
                                          std::move_only_function<void()> body);
// The same for a thread that ends by itself: once `body` is over the reaper joins it (see
// reaper.hpp), so that the process never ends while it is still leaving.
[[nodiscard]] Result<void> spawn_reaped(std::size_t stack_bytes,
                                        std::move_only_function<void()> body);

// Names the calling thread for debuggers and system tools (at most 15 bytes are kept).
void name_this_thread(const char* name);
// The name the calling thread gave itself through name_this_thread, empty when it gave none.
// Read without a system call, so a fault handler may use it.
const char* thread_record();
// The calling thread's name; empty when the system will not say.
std::string this_thread_name();

// The size of the calling thread's stack; 0 when the system will not say.
std::size_t this_thread_stack_size();

// How often the calling thread has given up the processor to wait (for a lock, a sleep, a read),
// as opposed to being preempted; a step that waited shows a rise.
std::uint64_t this_thread_waits();

// How long the calling thread has run on a processor, and how long it stood ready to run while
// others ran (preempted, on a busy machine), since it started. What is left of a span after both
// is the time it was blocked. None when the system does not keep these times.
struct ThreadTimes {
    std::chrono::nanoseconds running{0};
    std::chrono::nanoseconds ready{0};
};
std::optional<ThreadTimes> this_thread_times();

}  // namespace base::os
