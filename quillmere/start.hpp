#pragma once

// The process entry: where diagnostics go, the banner, the launcher, and the start-up error box.

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "quillmere/error.hpp"
#include "quillmere/platform/folders.hpp"

namespace quillmere {

// Where standard error went when nobody reads it, and what the user is told about it.
struct Log {
    std::filesystem::path path;
    // "The log is at {path}."
    std::string note;
};

// Started without anyone reading standard error (Linux: it is closed, the null device or the
// journal), makes "quillmere.log" in the state folder standard error, keeping the previous one
// as "quillmere.old.log". None when standard error stays as it was.
std::optional<Log> open_log(const platform::Environment& environment);

// "Quillmere 2026-10-19-r52 on Linux 6.1.0-18-amd64"
std::string banner();

// The two lines every crash report begins with: "Quillmere {build}, linux-x86_64" and "System: "
// with the system's name and release.
std::string crash_heading();

// The start instant, the fatal-error hook (the home folder as the profile, the heading, the log
// note and its box) and the fault handler.
void arm_crash_reports(const std::optional<Log>& log);

// What "--help" (the usage and the options, one a line) or "--version" ("Quillmere
// 2026-10-19-r52") asks for when it is the first argument, for standard output; none otherwise.
// Either ends the process before the log, the banner or a window.
std::optional<std::string> asked(std::span<const std::string> arguments);

// The log, the banner, then the launcher; a launcher error goes to standard error (the log) as
// "Error: " and its sentence, and with a log in use it is shown in a warning box too, which the
// process waits for. The launcher's result.
[[nodiscard]] std::expected<void, Error> main(std::span<const std::string> arguments);

}  // namespace quillmere
