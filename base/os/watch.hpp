#pragma once

// Change notifications for paths on local disks: a watcher thread ("quillmere-watch") reports
// what happened to the watched files and folders to a handler, in batches, as the system tells
// it. inotify on Linux in watch_posix.cpp.
//
// A file is watched through the folder holding it, so that a file replaced by a rename, or
// removed and made again, is still followed under its name; a folder reports its entries (not
// those of folders inside it).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/os/file.hpp"

namespace base::os {

// What a watched path went through.
enum class ChangeKind : std::uint8_t {
    // Its content was written (also truncated).
    Written,
    // It appeared: made, or another file renamed onto it.
    Appeared,
    // It went: removed, or renamed away.
    Gone,
    // The system dropped notifications: anything under `path`, a watched folder, may have
    // changed.
    Overflowed,
};

struct Change {
    std::filesystem::path path;
    ChangeKind kind = ChangeKind::Written;
    friend bool operator==(const Change&, const Change&) = default;
};

// Called on the watcher thread once per batch: the changes the system told close together (a
// program writing a file tells many), each once, in the order first told.
using ChangeHandler = std::function<void(std::vector<Change>)>;

class Watch {
  public:
    // Starts the watcher thread with `handler`; the system's refusal (too many watchers, no
    // memory) as the error.
    [[nodiscard]] static Result<Watch> start(ChangeHandler handler);

    Watch(Watch&&) noexcept;
    Watch& operator=(Watch&&) noexcept;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    // Wakes the thread and waits for it to end; the handler is not called after this returns.
    ~Watch();

    // Reports changes of `path` (a file or a folder) from now on; watching it again does
    // nothing. A folder that is not there (of a file, the folder holding it) is the error.
    [[nodiscard]] Result<void> add(const std::filesystem::path& path);
    // No more changes of `path` are reported.
    void remove(const std::filesystem::path& path);
    // The paths watched, in the order added.
    std::vector<std::filesystem::path> watched() const;

    struct Impl;

  private:
    explicit Watch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace base::os
