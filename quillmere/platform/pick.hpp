#pragma once

// The system's open and save file dialogs: "zenity" where it is installed, else "kdialog", each
// started on a thread of its own by its argument vector, so the window keeps drawing while it is
// open; without either, a path field in the window. A chosen path goes to the caller's `Picked` from that thread; a cancelled dialog answers
// nothing. A replay's "answer" serves the next dialog instead of showing one.

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quillmere/events.hpp"

namespace quillmere::platform {

// A filter: its display name and its globs, separated by ";".
struct Filter {
    std::string name;
    std::string pattern;
};

// A suggested file name and the folder to start in.
struct Initial {
    std::string name;
    std::optional<std::filesystem::path> folder;
};

using Picked = std::move_only_function<void(std::string path)>;

// The answer a replay gives the next file dialog, taken (and so emptied) by the one that uses it.
struct Answer {
    std::mutex lock;
    std::optional<std::filesystem::path> path;

    void set(std::filesystem::path answer);
    std::optional<std::filesystem::path> take();
};
extern Answer ANSWER;

// The continuation that asks for a path in the window when the desktop has no dialog program,
// made by the application; set while its state exists.
using PathInWindow = Continuation (*)(std::string title, Picked picked);
extern std::atomic<PathInWindow> PATH_IN_WINDOW;

// The dialog programs' argument vectors.
std::vector<std::string> zenity_arguments(const std::string& title,
                                          const std::vector<Filter>& filters,
                                          const std::optional<Initial>& initial, bool save);
std::vector<std::string> kdialog_arguments(const std::string& title,
                                           const std::vector<Filter>& filters,
                                           const std::optional<Initial>& initial, bool save);

// The open dialog, or the save dialog with `save`.
void pick(std::string title, std::vector<Filter> filters, std::optional<Initial> initial,
          bool save, Picked picked);
// The open dialog for files of `extensions` (without dots), then any file.
void pick_file(std::string title, const std::vector<std::string>& extensions, Picked picked);

}  // namespace quillmere::platform
