#pragma once

// A watcher of one folder and everything below it: each batch of changes the system reports is
// handed to a handler on the watcher thread ("quillmere-watch") as absolute paths. Folders made
// later are watched as they appear, and the entries they already hold when their watch starts
// are reported, so nothing made in a new section group goes unseen. When the system dropped
// changes the batch is the watched folder alone: anything under it may have changed.
//
// The watch is shared; when its last holder lets it go the thread is woken and joined, and the
// handler is not called after that.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/os/watch.hpp"
#include "quillmere/error.hpp"

namespace quillmere::watch {

using Handler = std::function<void(std::vector<std::filesystem::path>)>;

class Watch {
  public:
    struct Tree;

    explicit Watch(std::filesystem::path folder, std::shared_ptr<Tree> tree);
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch();

    const std::filesystem::path& folder() const { return folder_; }
    // The folders watched now, the watched folder first.
    std::vector<std::filesystem::path> folders() const;

  private:
    std::filesystem::path folder_;
    std::shared_ptr<Tree> tree_;
};

// Starts watching `folder` (made absolute) and every folder below it. A folder that is missing or
// cannot be watched (the system's limit of watches reached) is the error.
[[nodiscard]] std::expected<std::shared_ptr<Watch>, Error> watch(const std::filesystem::path& folder,
                                                                Handler handler);

// The paths one batch of the system's changes stands for under `folder`: each once, in order;
// a batch with dropped changes is `folder` alone.
std::vector<std::filesystem::path> batch(const std::filesystem::path& folder,
                                         const std::vector<base::os::Change>& changes);

}  // namespace quillmere::watch
