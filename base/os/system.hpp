#pragma once

// The process's surroundings as the platform gives them: environment variables, the system's
// release, standard error and whether anyone reads it. POSIX in system_posix.cpp; a Windows form
// (GetEnvironmentVariableW, RtlGetVersion, GetFileType, SetStdHandle) sits beside it.

#include <filesystem>
#include <optional>
#include <string>

#include "base/os/file.hpp"

namespace base::os {

// The value of an environment variable; none when it is unset (an empty value is a value).
std::optional<std::string> environment(const std::string& name);

// The operating system's release as it names it ("6.1.0-18-amd64"); empty when it will not say.
std::string system_release();

// Whether nobody reads standard error: it is closed, the null device, or the journal's stream
// that a service manager gave the process (`JOURNAL_STREAM`) — what Windows calls a process
// without a console.
bool standard_error_unattended();

// Makes `path`, created or truncated, the process's standard error (readable by its owner only
// when created here). Standard error is left as it was on failure.
[[nodiscard]] Result<void> redirect_standard_error(const std::filesystem::path& path);

// From now on a termination signal (SIGTERM, SIGINT, SIGHUP) ends the process's child processes
// too, then the process as the signal would: a message box a library forked off to show is not
// left on screen after its program is gone. Called once; later calls change nothing.
[[nodiscard]] Result<void> end_children_on_termination();

// Keeps every library loaded now in memory until the process ends, even when whoever loaded it
// unloads it. Only the leak checker needs this: a graphics driver unloaded with memory still
// held leaves blocks it can neither trace to a root nor name. Windows has nothing to keep.
void keep_loaded_libraries();

}  // namespace base::os
