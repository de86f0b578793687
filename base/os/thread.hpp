#pragma once

// Threads the platform starts with a stack size of the caller's choosing, detached, and what a
// thread can learn about itself. POSIX threads in thread_posix.cpp; a Windows form
// (CreateThread with its stack reserve, then CloseHandle) sits beside it.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/os/file.hpp"

namespace base::os {

// Starts `body` on a new thread with a stack of `stack_bytes` and lets it go: nothing joins it.
// The system's refusal comes back as the error and `body` is dropped unrun.
[[nodiscard]] Result<void> spawn_detached(std::size_t stack_bytes,
                                          std::move_only_function<void()> body);

// The size of the calling thread's stack; 0 when the system will not say.
std::size_t this_thread_stack_size();

// How often the calling thread has given up the processor to wait (for a lock, a sleep, a read),
// as opposed to being preempted; a step that waited shows a rise.
std::uint64_t this_thread_waits();

}  // namespace base::os
