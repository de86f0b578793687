/*
 * Turns a broken invariant or an uncaught exception into a plain-text report. `install` puts in a
 * hook for each, and both end in `report_failure`, which gathers the message, thread, uptime and
 * stack, passes them through `scrub`, lays them out and writes the result to the file and to
 * standard error. The setters fill the shared values earlier in the run; the failure path loads
 * atomics and only tries the name and renderer locks. The native fault handler shares the start
 * instant and the once-only flag, and is given its own copies of the path, heading and renderer.
 */
#include "crash-report/report/report.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <typeinfo>

#include "base/invariant/invariant.hpp"
#include "base/os/clock.hpp"
#include "base/os/fault.hpp"
#include "base/os/folder.hpp"
#include "base/os/thread.hpp"
#include "base/unicode/unicode.hpp"
#include "crash-report/report/native.hpp"
#include "crash-report/report/stack.hpp"

namespace crash_report {

std::atomic<const std::filesystem::path*> REPORT{nullptr};
std::atomic<std::int64_t> STARTED{0};
std::atomic<bool> KEPT{false};
Names NAMES;
Renderer RENDERER;

namespace {

constexpr std::string_view NO_MESSAGE = "The program stopped without saying why.";
constexpr std::string_view ZERO_IN_PATH = "The crash report's path holds a zero character.";

// The hook's values, installed at start and read on the failing thread. Replaced ones stay
// alive: another thread may be failing through one right now.
std::atomic<const Hook*> INSTALLED{nullptr};
std::mutex INSTALLING;
// A deque, because adding a hook must not move the earlier ones: `INSTALLED` points straight at an
// element.
std::deque<Hook> HOOKS;

bool is_word(char32_t c) {
    return c == U'_' || base::unicode::is_alphabetic(c) || base::unicode::is_number(c);
}

// The character that ends before `at`, or none at the text's start (an invalid byte counts as a
// character that is no letter).
std::optional<char32_t> before(std::string_view text, std::size_t at) {
    if (at == 0) return std::nullopt;
    std::size_t start = at - 1;
    // Steps back over at most three continuation bytes to reach the lead byte. For "é" (C3 A9) and
    // `at` 2, it starts at 1, sees A9 and moves to 0. The decode must then end exactly at `at`, or
    // the bytes are taken as invalid.
    while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    std::size_t next = start;
    const auto c = base::unicode::next_utf8(text, next);
    if (!c || next != at) return U'\uFFFD';
    return *c;
}

std::optional<char32_t> after(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    const auto c = base::unicode::next_utf8(text, at);
    return c ? *c : U'\uFFFD';
}

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        if (!base::unicode::next_utf8(text, at)) ++at;
    }
    return count;
}

// `what` must not be empty: an empty match would never move `at` forward. Text put in is not
// searched again.
std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t found = text.find(what, at);
        if (found == std::string_view::npos) break;
        out.append(text.substr(at, found - at));
        out.append(with);
        at = found + what.size();
    }
    out.append(text.substr(at));
    return out;
}

// Every name in one walk, longest first at each place, so that a replacement is never searched
// again by a later, shorter name.
std::string replace_names(std::string_view text, const std::vector<std::string>& names) {
    std::vector<bool> short_name;
    // Names of one or two characters are replaced only where they stand alone, or they would break
    // up ordinary words: "Al" is replaced in "Al/x" but stays in "Also". The length is in
    // characters, so "é" counts as one though it takes two bytes.
    for (const std::string& name : names) short_name.push_back(characters(name) < 3);
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        bool replaced = false;
        for (std::size_t i = 0; i < names.size() && !replaced; ++i) {
            const std::string& name = names[i];
            if (name.empty() || text.compare(at, name.size(), name) != 0) continue;
            if (short_name[i]) {
                const auto left = before(text, at);
                const auto right = after(text, at + name.size());
                if ((left && is_word(*left)) || (right && is_word(*right))) continue;
            }
            out += "<name>";
            at += name.size();
            replaced = true;
        }
        if (!replaced) out += text[at++];
    }
    return out;
}

// A path is looked for only at the text's start or after one of these characters, so the slash in
// "and/or" begins none.
bool opens_path(std::optional<char32_t> previous) {
    if (!previous) return true;
    switch (*previous) {
        case U'\t': case U'\n': case U' ': case U'"': case U'\'': case U'(': case U',':
        case U':': case U'=': case U'[': case U'`': case U'{':
            return true;
        default:
            return false;
    }
}

bool starts_path(std::string_view rest) {
    if (rest.empty()) return false;
    if (rest[0] == '/') return true;
    if (rest.size() >= 2 && rest[0] == '~' && (rest[1] == '/' || rest[1] == '\\')) return true;
    if (rest.starts_with("\\\\")) return true;
    const char c = rest[0];
    // A drive letter counts only with a backslash. "C:/x" is still caught one step later: "C:" is
    // copied, and the slash after the colon then opens a path, giving "C:<path>".
    return rest.size() >= 3 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) &&
           rest[1] == ':' && rest[2] == '\\';
}

// The end of the token from `at`: the first white space or the text's end.
std::size_t token_end(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        std::size_t next = at;
        const auto c = base::unicode::next_utf8(text, next);
        if (c && base::unicode::is_white_space(*c)) return at;
        at = c ? next : at + 1;
    }
    return at;
}

// Strips a trailing line and column before looking at the extension: "/src/a.cpp:12:5)" is tested
// as "/src/a.cpp" and so stays readable in the report.
bool source_location(std::string_view token) {
    while (!token.empty()) {
        const char c = token.back();
        if ((c >= '0' && c <= '9') || c == ':' || c == ',' || c == ')') {
            token.remove_suffix(1);
        } else {
            break;
        }
    }
    return token.size() > 2 && (token.ends_with(".cpp") || token.ends_with(".hpp"));
}

std::string replace_paths(std::string_view text) {
    std::string out;
    std::optional<char32_t> previous;
    std::size_t at = 0;
    while (at < text.size()) {
        if (opens_path(previous) && starts_path(text.substr(at))) {
            const std::size_t end = token_end(text, at);
            if (source_location(text.substr(at, end - at))) {
                out.append(text.substr(at, end - at));
                previous = before(text, end);
                at = end;
                continue;
            }
            std::size_t stop = std::string_view::npos;
            // A quoted path runs to the matching quote or the line's end, so it may hold spaces,
            // commas and colons. An unquoted one runs to the earliest of the listed endings, so
            // "/a b/c: denied" becomes "<path>: denied". With no ending found, the rest of the
            // text is taken.
            if (previous && (*previous == U'"' || *previous == U'\'' || *previous == U'`')) {
                const char quote = static_cast<char>(*previous);
                stop = std::min(text.find(quote, at), text.find('\n', at));
            } else {
                for (const std::string_view ends : {": ", ", ", ")", "\n"}) {
                    stop = std::min(stop, text.find(ends, at));
                }
            }
            out += "<path>";
            at = stop == std::string_view::npos ? text.size() : stop;
            previous = U'>';
            continue;
        }
        std::size_t next = at;
        const auto c = base::unicode::next_utf8(text, next);
        if (!c) next = at + 1;
        out.append(text.substr(at, next - at));
        previous = c ? *c : U'\uFFFD';
        at = next;
    }
    return out;
}

std::string trailing_line(std::string text) {
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

// The message of the exception in flight, for a termination.
std::string exception_message() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return "Terminated without an exception in flight.";
    // Throwing it again is the way to reach the object behind an `exception_ptr`; the catch
    // clauses then sort it by type.
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& caught) {
        return std::string("Uncaught exception: ") + caught.what();
    } catch (...) {
        return "Uncaught exception of an unknown type.";
    }
}

// "file:line:column" of the first kept frame's source line, for a failure without a place.
std::string first_source(const std::string& stack) {
    const std::size_t at = stack.find(" at ");
    if (at == std::string::npos) return "unknown:0:0";
    const std::size_t end = stack.find('\n', at);
    // The 4 skips " at " itself: "f at a.cpp:7" followed by a line feed gives "a.cpp:7:0". If no
    // line feed follows, the huge count is cut to the end of the text.
    return stack.substr(at + 4, end - at - 4) + ":0";
}

void write_report(const std::string& report) {
    // The exchange lets one caller alone see false, even when several threads fail at once. Later
    // failures still reach standard error.
    const bool first = !KEPT.exchange(true);
    const std::filesystem::path* path = REPORT.load();
    if (first && path != nullptr) {
        (void)base::os::create_private_folders(path->parent_path());
        const int fd = base::os::create_report_file(path->c_str());
        if (fd >= 0) {
            base::os::write_fully(fd, report.data(), report.size());
            base::os::sync_and_close(fd);
        }
    }
    base::os::write_fully(base::os::STANDARD_ERROR, report.data(), report.size());
}

void report_failure(const Failure& failure, std::string location_given) {
    const Hook* installed = INSTALLED.load();
    const std::string profile = installed ? installed->profile : std::string();
    std::string message(failure.message.empty() ? NO_MESSAGE : failure.message);
    message = std::string(first_characters(message, MESSAGE_CHARACTERS));

    std::vector<std::string> names;
    // Tried, not waited for: another thread may hold the lock, and waiting here could keep the
    // report from being written. The list is copied so that the lock is held only briefly.
    if (NAMES.lock.try_lock()) {
        names = NAMES.list;
        NAMES.lock.unlock();
    }
    Parts parts;
    if (RENDERER.lock.try_lock()) {
        parts.renderer = RENDERER.text;
        RENDERER.lock.unlock();
    }
    std::string thread = base::os::thread_record();
    if (thread.empty()) thread = base::os::is_main_thread() ? "main" : "unnamed";
    const std::int64_t started = STARTED.load();
    if (started != 0) {
        parts.uptime = (base::os::monotonic_time().count() - started) / 1'000'000'000;
    }
    parts.heading = installed ? installed->heading : std::string("Quillmere\n");
    parts.thread = scrub(thread, profile, names);
    parts.message = scrub(message, profile, names);
    // Concealed names are not replaced in the stack or the place, so a section called "draw" does
    // not blank out a function of that name.
    parts.stack = scrub(stack::trim(stack::capture()), profile, {});
    // Empty only on the way from `on_terminate`: `hook` passes at least ":0:0", which never falls
    // back to the stack.
    if (location_given.empty()) location_given = first_source(parts.stack);
    parts.location = scrub(location_given, profile, {});

    write_report(text(parts));
    // Comes last because `warn` returns only once the box is closed; by then the report has been
    // written.
    if (installed && installed->note && installed->warn) installed->warn(*installed->note);
}

void on_invariant(std::string_view statement, const std::source_location& where) {
    hook(Failure{statement, where.file_name(), where.line(), where.column()});
}

[[noreturn]] void on_terminate() {
    // `Failure` holds views, so the message needs a local that outlives the call. A terminate
    // handler must not return, hence the abort.
    const std::string message = exception_message();
    report_failure(Failure{message, {}, 0, 0}, {});
    std::abort();
}

}  // namespace

std::expected<void, Error> set_path(const std::filesystem::path& path) {
    if (REPORT.load() != nullptr) return {};
    // The path is later passed on as a C string, which would end at the zero and name a different
    // file.
    if (path.native().find('\0') != std::string::npos) {
        return std::unexpected(Error{Kind::InvalidInput, std::string(ZERO_IN_PATH)});
    }
    if (auto made = base::os::create_private_folders(path.parent_path()); !made) {
        return std::unexpected(Error{Kind::Io, made.error().to_string()});
    }
    stack::prepare();
    // Without the handler a fault leaves no report, but failures still do.
    (void)native::arm(path.native());
    // Kept for the life of the process: the failure path reads it without a lock.
    const std::filesystem::path* kept = new std::filesystem::path(path);
    const std::filesystem::path* none = nullptr;
    // Another thread may have set a path since the check at the top; the loser deletes its own
    // copy, which nobody else has seen.
    if (!REPORT.compare_exchange_strong(none, kept)) delete kept;
    return {};
}

void set_started() {
    std::int64_t unset = 0;
    STARTED.compare_exchange_strong(unset, base::os::monotonic_time().count());
}

void set_renderer(std::string text) {
    // Must come before the move below, which would leave `text` without its contents.
    native::publish_renderer(text);
    {
        const std::lock_guard held(RENDERER.lock);
        RENDERER.text = std::move(text);
    }
    // The driver's libraries are loaded by now.
    native::snapshot();
}

// "/Work/Ideas.one" adds "Work" and "Ideas"; the empty piece before the first slash is skipped. At
// most one extension is taken off, so "a.one.one" adds "a.one". Once the list is full, further
// names are passed over.
void conceal(std::string_view address) {
    const std::lock_guard held(NAMES.lock);
    std::size_t at = 0;
    while (at <= address.size()) {
        std::size_t end = address.find_first_of("/\\", at);
        if (end == std::string_view::npos) end = address.size();
        std::string_view piece = address.substr(at, end - at);
        for (const std::string_view extension : {".onetoc2", ".onepkg", ".one"}) {
            if (piece.ends_with(extension)) {
                piece.remove_suffix(extension.size());
                break;
            }
        }
        at = end + 1;
        if (piece.empty() || NAMES.list.size() >= MOST_NAMES) continue;
        if (std::ranges::find(NAMES.list, piece) != NAMES.list.end()) continue;
        NAMES.list.emplace_back(piece);
    }
    // `replace_names` takes the first match in list order, so this order makes "Work notes" win
    // over "Work" where both fit.
    std::ranges::stable_sort(NAMES.list, std::greater<>{}, &std::string::size);
}

std::string scrub(std::string_view text, std::string_view profile,
                  const std::vector<std::string>& names) {
    // The order matters. The profile goes first, while its text is still whole; a name replaced
    // inside it would keep it from matching. Paths go last and also take in the result:
    // "/home/ann/x" becomes "~/x" and then "<path>". A profile under two characters is left alone,
    // since "/" would match every slash.
    std::string out = profile.size() >= 2 ? replace_all(text, profile, "~") : std::string(text);
    out = replace_names(out, names);
    return replace_paths(out);
}

std::string_view first_characters(std::string_view text, std::size_t most) {
    std::size_t at = 0;
    for (std::size_t count = 0; count < most && at < text.size(); ++count) {
        if (!base::unicode::next_utf8(text, at)) ++at;
    }
    return text.substr(0, at);
}

// The labels and their order are the same as those the native fault handler writes, so a change
// here belongs there too.
std::string text(const Parts& parts) {
    std::string out = parts.heading;
    out += "Renderer: " + parts.renderer + "\n";
    out += "Thread: " + parts.thread + "\n";
    out += "Uptime: " + std::to_string(parts.uptime) + " s\n";
    out += "Panic: " + parts.message + "\n";
    out += "At: " + parts.location + "\n\n";
    out += "Backtrace:\n";
    out += parts.stack.empty() ? std::string() : trailing_line(parts.stack);
    return out;
}

void install(Hook hook) {
    // Given before the native handler goes in, so that a fault finds it. The native side keeps the
    // first heading, while a later `install` does change the one used for ordinary failures.
    native::set_heading(hook.heading);
    (void)native::install();
    {
        const std::lock_guard held(INSTALLING);
        HOOKS.push_back(std::move(hook));
        INSTALLED.store(&HOOKS.back());
    }
    stack::prepare();
    base::set_fatal_hook(&on_invariant);
    std::set_terminate(&on_terminate);
}

void hook(const Failure& failure) {
    std::string location(failure.file);
    // Appended piece by piece: GCC 12 at -O3 misreads ":" + std::string as overlapping.
    location += ':';
    location += std::to_string(failure.line);
    location += ':';
    location += std::to_string(failure.column);
    report_failure(failure, std::move(location));
}

}  // namespace crash_report
