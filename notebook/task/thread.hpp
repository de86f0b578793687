#pragma once

// Named threads. The name shows in debuggers and crash reports; systems that limit its length
// (15 bytes on Linux) get it cut, never refused.

#include <expected>
#include <functional>
#include <string_view>
#include <thread>

#include <string>

#include "base/os/error.hpp"

namespace notebook::task {

// Starts `body` on a new thread with the default stack size, named `name`. The system's refusal
// to create a thread comes back as the error.
[[nodiscard]] std::expected<std::thread, base::os::Error> spawn(
    std::string_view name, std::move_only_function<void()> body);

// Names the calling thread (cut to what the system takes).
void name_this_thread(std::string_view name);

// The name the system holds for the calling thread.
std::string this_thread_name();

}  // namespace notebook::task
