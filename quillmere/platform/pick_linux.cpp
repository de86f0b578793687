/*
 * Asks the user for a file or folder path by running a desktop dialog program, and hands the
 * chosen path to a callback. A request is answered from a preset answer if one waits, else by
 * zenity, else by kdialog, else by a message to the window's loop. The argument builders turn one
 * title, filter list and starting place into each program's own command line. The dialog runs on a
 * separate thread, so the caller returns at once and the callback runs on that thread. Nothing is
 * called back when the dialog is cancelled or fails; failures go to standard error.
 */
#include <cstdio>

#include "base/os/thread.hpp"
#include "quillmere/error.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/platform/pick.hpp"
#include "quillmere/platform/programs.hpp"

namespace quillmere::platform {

// Null until something is stored here; it is read only when neither dialog program is on PATH.
std::atomic<PathInWindow> PATH_IN_WINDOW{nullptr};
// A path set here answers the next request in place of a dialog.
Answer ANSWER;

void Answer::set(std::filesystem::path answer) {
    std::lock_guard hold(lock);
    path = std::move(answer);
}

std::optional<std::filesystem::path> Answer::take() {
    // The exchange empties the slot under the same lock, so one stored answer serves exactly one
    // request.
    std::lock_guard hold(lock);
    return std::exchange(path, std::nullopt);
}

namespace {

// A dialog's thread: the dialog program waits until it is closed.
constexpr std::size_t DIALOG_STACK = 2 * 1024 * 1024;
// The programs' own answer for a dialog closed without a choice.
constexpr int CANCELLED = 1;

// Splits a semicolon list into its globs: "*.png;*.jpg" gives "*.png" and "*.jpg". When no
// semicolon is left, the minimum turns the failed search into the end of the text, and the next
// start lies past the size, which ends the loop. Empty pieces, as after a trailing semicolon, are
// skipped.
std::vector<std::string> globs_of(const std::string& pattern) {
    std::vector<std::string> globs;
    for (std::size_t start = 0; start <= pattern.size();) {
        const std::size_t end = std::min(pattern.find(';', start), pattern.size());
        // Every file, also one without a dot in its name.
        if (end > start) globs.push_back(pattern.substr(start, end - start) == "*.*" ? "*" : pattern.substr(start, end - start));
        start = end + 1;
    }
    return globs;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

// Where the dialog starts: the folder and the suggested name, as far as they are given.
std::optional<std::string> start_of(const std::optional<Initial>& initial) {
    if (!initial) return std::nullopt;
    std::filesystem::path start = initial->folder.value_or(std::filesystem::path());
    // Joining with the path operator adds the separator: "/home/a" and "b.txt" give
    // "/home/a/b.txt".
    if (!initial->name.empty()) start /= initial->name;
    if (start.empty()) return std::nullopt;
    // zenity starts inside a folder only when its name ends in "/".
    std::string text = start.string();
    if (initial->name.empty() && !text.ends_with('/')) text += '/';
    return text;
}

// Blocks until the dialog program ends, so it belongs on a thread of its own. The callback runs
// here, at most once.
void run_dialog(std::vector<std::string> arguments, Picked picked) {
    auto ran = run_program(arguments, true);
    if (!ran) {
        const std::string line = "The file dialog failed: " + ran.error().to_string() + "\n";
        std::fputs(line.c_str(), stderr);
        return;
    }
    if (ran->status == CANCELLED) return;
    if (ran->status != 0) {
        const std::string line = "The file dialog failed: " + arguments.front() +
                                 " ended with status " + std::to_string(ran->status) + "\n";
        std::fputs(line.c_str(), stderr);
        return;
    }
    std::string path = std::move(ran->output);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (!path.empty()) picked(std::move(path));
}

}  // namespace

std::vector<std::string> zenity_arguments(const std::string& title,
                                          const std::vector<Filter>& filters,
                                          const std::optional<Initial>& initial, bool save) {
    std::vector<std::string> argv = {"zenity", "--file-selection", "--title=" + title};
    if (save) {
        argv.emplace_back("--save");
        argv.emplace_back("--confirm-overwrite");
    }
    // One argument per option and no shell, so spaces or quotes in a title or path need no
    // escaping.
    if (const auto start = start_of(initial)) argv.push_back("--filename=" + *start);
    for (const Filter& filter : filters) {
        // A filter is a name, a bar and globs parted by spaces, such as "Supported files | *.png
        // *.jpg".
        argv.push_back("--file-filter=" + filter.name + " | " + joined(globs_of(filter.pattern)));
    }
    return argv;
}

std::vector<std::string> kdialog_arguments(const std::string& title,
                                           const std::vector<Filter>& filters,
                                           const std::optional<Initial>& initial, bool save) {
    std::vector<std::string> argv = {"kdialog", "--title", title,
                                     save ? "--getsavefilename" : "--getopenfilename"};
    // The starting place is positional and comes before the filter, so "." fills it when none is
    // given; without it the filter would be read as the folder.
    argv.push_back(start_of(initial).value_or("."));
    std::string filter;
    for (const Filter& each : filters) {
        // All filters share one argument, one per line, each like "All files (*)".
        if (!filter.empty()) filter += "\n";
        filter += each.name + " (" + joined(globs_of(each.pattern)) + ")";
    }
    if (!filter.empty()) argv.push_back(filter);
    return argv;
}

void pick(std::string title, std::vector<Filter> filters, std::optional<Initial> initial,
          bool save, Picked picked) {
    if (auto answer = ANSWER.take()) {
        // This path calls back on the caller's own thread, before the function returns.
        picked(answer->string());
        return;
    }
    std::vector<std::string> arguments;
    if (on_path("zenity")) {
        arguments = zenity_arguments(title, filters, initial, save);
    } else if (on_path("kdialog")) {
        arguments = kdialog_arguments(title, filters, initial, save);
    } else {
        const PathInWindow show = PATH_IN_WINDOW.load();
        const auto proxy = quit();
        if (show == nullptr || !proxy ||
            proxy->send(UserEvent{UserEvent::Reply{show(std::move(title), std::move(picked))}})) {
            std::fputs("The file dialog failed: there is no window to ask in\n", stderr);
        }
        return;
    }
    // The arguments and callback move into the thread's function, which must be mutable so that
    // they can be moved on again.
    auto started = base::os::spawn_reaped(
        DIALOG_STACK, [arguments = std::move(arguments), picked = std::move(picked)]() mutable {
            run_dialog(std::move(arguments), std::move(picked));
        });
    if (!started) {
        const std::string line = "The file dialog failed: " + system_text(started.error()) + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

void pick_file(std::string title, const std::vector<std::string>& extensions, Picked picked) {
    std::vector<Filter> filters;
    if (!extensions.empty()) {
        std::string pattern;
        for (const std::string& extension : extensions) {
            // The extensions come without a dot: "png" and "jpg" become "*.png;*.jpg", the form
            // the splitter above takes apart again.
            pattern += (pattern.empty() ? "*." : ";*.") + extension;
        }
        filters.push_back({"Supported files", pattern});
    }
    // Added last and in every case, so an empty extension list still offers one filter.
    filters.push_back({"All files", "*.*"});
    pick(std::move(title), std::move(filters), std::nullopt, false, std::move(picked));
}

}  // namespace quillmere::platform
