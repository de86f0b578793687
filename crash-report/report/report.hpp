#pragma once

// The crash report: one plain-text file per failing run ("crash.txt" beside the settings), which
// the next start offers to send. It names the build, the renderer, the failing thread, the uptime,
// the message, the place and the call stack, with the user's private names taken out: the
// notebooks and sections opened (`conceal`), the home folder and absolute paths (`scrub`).
//
// Invariants the failure path rests on:
//  1. Nothing here may fail the failure: file errors are dropped, locks are only tried.
//  2. `KEPT` turns true once; only the writer that turned it writes the file, so the first
//     failure of a run is the one reported and a later one (or a fault after it) writes none.
//  3. The path, heading and renderer a fault handler reads are encoded beforehand and published
//     whole: the handler allocates nothing.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace crash_report {

enum class Kind : std::uint8_t { Io, InvalidInput };

struct Error {
    Kind kind = Kind::Io;
    std::string message;

    std::string to_string() const { return message; }
};

// The report file; none until `set_path`. Set once, read from any thread.
extern std::atomic<const std::filesystem::path*> REPORT;
// The start instant on the monotonic clock, in nanoseconds; 0 until set.
extern std::atomic<std::int64_t> STARTED;
// A report has been written in this process.
extern std::atomic<bool> KEPT;

// The names concealed in reports: at most 256, longest first (in bytes; equal lengths in the
// order they came).
struct Names {
    std::mutex lock;
    std::vector<std::string> list;
};
extern Names NAMES;
inline constexpr std::size_t MOST_NAMES = 256;

// "{label} ({description})" of the renderer in use; empty before a surface has started.
struct Renderer {
    std::mutex lock;
    std::string text;
};
extern Renderer RENDERER;

// Sets the report file (once: a later path is ignored), making its folder for its owner only (it
// is the settings folder), and arms the native fault handler.
[[nodiscard]] std::expected<void, Error> set_path(const std::filesystem::path& path);

// Stores the start instant unless it is set already.
void set_started();

// Sets the renderer text, for reports from here on.
void set_renderer(std::string text);

// Adds the names in a notebook or section address: every piece between slashes and backslashes,
// without its ".onetoc2", ".onepkg" or ".one".
void conceal(std::string_view address);

// `text` with the profile folder turned into "~", each name into "<name>" and each absolute path
// into "<path>" (a source location of the program's own files stays).
std::string scrub(std::string_view text, std::string_view profile,
                  const std::vector<std::string>& names);

// The first `most` characters of UTF-8 `text`, never cutting one apart.
std::string_view first_characters(std::string_view text, std::size_t most);
inline constexpr std::size_t MESSAGE_CHARACTERS = 2048;

// A failure as the hook hears of it.
struct Failure {
    std::string_view message;
    std::string_view file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// What the fatal-error hook holds: the profile text, the crash heading (two lines, each ended by
// a line feed) and, without anyone reading standard error, the log note the user is shown in a
// box (`warn`, which returns once the box is closed).
struct Hook {
    std::string profile;
    std::string heading;
    std::optional<std::string> note;
    std::function<void(const std::string& note)> warn;
};

// Installs `hook` for broken invariants and for termination (an uncaught exception among them),
// and the native fault handler, which writes to standard error until a report path is set; the
// previous hook is dropped.
void install(Hook hook);

// What the installed hook does with a failure on the failing thread: the report to the file (the
// first time) and to standard error, then the box. The caller ends the process after it.
void hook(const Failure& failure);

// The report's text, as `hook` puts it together.
struct Parts {
    std::string heading;
    std::string renderer;
    std::string thread;
    std::int64_t uptime = 0;
    std::string message;
    std::string location;
    std::string stack;
};
std::string text(const Parts& parts);

}  // namespace crash_report
