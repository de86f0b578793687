#pragma once

// Processes of the self-update: the program's own command line, starting a program that outlives
// the caller, waiting a bounded time for another process to end, and marking a file executable.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/os/error.hpp"

namespace quillmere::platform {

// The arguments this process was started with, after the program name; none when the system
// will not tell.
std::optional<std::vector<std::string>> own_arguments();

// Starts the program at `path` (not looked up on PATH) with `arguments` after its name, exactly
// as given, and does not wait for it; the child is reaped when it ends.
[[nodiscard]] std::expected<void, base::os::Error> start_program(
    const std::filesystem::path& path, const std::vector<std::string>& arguments);

// Starts `argv` (its first word looked up on PATH, standard input and output on the null device)
// without waiting; `ended` is told its exit status (128 and the signal when a signal ended it)
// on the thread that reaps it.
[[nodiscard]] std::expected<void, base::os::Error> start_searched(
    const std::vector<std::string>& argv, std::function<void(int status)> ended);

enum class Waited : std::uint8_t { Ended, Running };

// Waits at most `limit` for the process `pid` to end; `Ended` at once when there is no such
// process.
[[nodiscard]] std::expected<Waited, base::os::Error> wait_for_process(
    std::uint32_t pid, std::chrono::milliseconds limit);

// Lets its owner, group and others run the file (and keeps the other permission bits).
[[nodiscard]] std::expected<void, base::os::Error> make_executable(
    const std::filesystem::path& path);

}  // namespace quillmere::platform
