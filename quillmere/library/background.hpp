#pragma once

// Keeping a local notebook's closed sections in step with their files: background sync of the
// notebook and a watcher of its folder that tells background sync which files changed, so that a
// section another program or device changes reaches its cache while no window shows it.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/background/background.hpp"
#include "notebook/session/notebook.hpp"
#include "quillmere/watch/watch.hpp"

namespace quillmere::library {

// Where a watcher hands its changes: filled once background sync has started; a watcher made
// before drops what it sees. Holds no ownership, so the watcher never keeps background sync.
class Slot {
  public:
    void fill(const std::shared_ptr<notebook::background::Shared>& shared);
    std::shared_ptr<notebook::background::Shared> get() const;

  private:
    mutable std::mutex lock_;
    std::weak_ptr<notebook::background::Shared> shared_;
};

// `path` relative to `folder`, "/"-separated; "" for the folder itself and for a path outside it.
std::string relative(const std::filesystem::path& folder, const std::filesystem::path& path);

// A watcher of `folder` and all below it feeding `slot`; none (and a line on standard error)
// when it cannot start, none without a line when the folder has no canonical form.
std::shared_ptr<watch::Watch> watcher(std::string_view folder, std::shared_ptr<Slot> slot);

struct Synced {
    std::shared_ptr<notebook::background::Background> background;
    std::shared_ptr<watch::Watch> watch;
};

// Background sync of a local notebook with its folder watcher; both none (and a line on standard
// error) when background sync cannot start.
Synced local_background(notebook::session::Notebook& session, std::string_view folder);

// Tells the application that a notebook's background sync has something new (the `Background`
// event); the application installs the call once it can take events.
void notify_background();
void on_background(std::function<void()> call);

}  // namespace quillmere::library
