#pragma once

// Other programs the application starts (the file dialogs, the desktop's database tools) and its
// own file. A program is started by its argument vector, looked up on PATH, never through a
// shell, so no path or title can change what runs.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os/error.hpp"

namespace quillmere::platform {

// A program that ran to its end: its exit status (128 and the signal when a signal ended it) and
// what it wrote to standard output when that was asked for.
struct Ran {
    int status = 0;
    std::string output;
};

// Whether a program named `name` lies on PATH, executable.
bool on_path(std::string_view name);

// Runs `argv` (its first word looked up on PATH) with standard input and standard error on the
// null device and waits for its end; standard output is kept when `capture` is set, else it goes
// to the null device too.
[[nodiscard]] std::expected<Ran, base::os::Error> run_program(const std::vector<std::string>& argv,
                                                              bool capture);

// The full path of the running program; none when the system cannot tell.
std::optional<std::filesystem::path> program_path();

}  // namespace quillmere::platform
