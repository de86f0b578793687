#pragma once

// The sessions open on one notebook. Renaming, moving, binning or copying a section must not
// leave a session publishing to the old path (its edits would never reach the moved file, or
// would land in a new file made at the old name), so the notebook closes every session at or
// below the entry first (`Notebook::suspend`, refusing when one cannot close) and opens them again
// at the new path afterwards (`Notebook::resume`), in this notebook or in another one. The
// application's `Section` handles stay valid throughout: while closed they report "The section is
// closed while it moves"; a suspension dropped without resuming, or a reopening that failed,
// leaves them reporting why.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os/file.hpp"
#include "notebook/session/section.hpp"
#include "notebook/sync_thread/engine.hpp"
#include "notebook/sync_thread/loop.hpp"

namespace notebook::sync {
class FileRemote;
}

namespace notebook::session {

// What opening a section of a notebook needs beyond its path; kept to open it again after a move.
struct Opening {
    section_thread::Services services;
    // The key of an unlocked protected section.
    std::optional<notebook::Key> key;
    // The sync engine's pass unless a caller gives another.
    std::shared_ptr<sync::Pass> pass = sync_thread::engine_pass();
    bool paused = false;
    Wake notify;
};

class Sessions;

namespace detail {

// What the worker shares with the session.
struct Shared {
    // The worker's reach cell: the last pass's failure.
    std::shared_ptr<sync_thread::Reach> reach = std::make_shared<sync_thread::Reach>();

    std::mutex wake_lock;
    Wake wake;

    // Calls the application's wake function under its mutex.
    void notify();
};

// An open session's running parts.
struct Running {
    std::filesystem::path path;
    std::shared_ptr<Replica> replica;
    std::optional<sync_thread::SyncWorker> worker;
};

struct Live {
    Live();

    std::mutex lock;
    // None while closed; then `closed` says why.
    std::optional<Running> running;
    Error closed;
    // The section file's full path, the last one it was open at.
    std::filesystem::path path;
    // The section's path within its notebook, and how the notebook opened it; none for a session
    // started on its own.
    std::string relative;
    std::optional<Opening> opening;
    // The registry of the notebook the session is now in.
    std::weak_ptr<Sessions> owner;

    std::shared_ptr<Shared> shared;
    // The signal of the worker a move stopped: the next one takes over its pause and hold.
    std::shared_ptr<sync_thread::Signal> relocated;
    task::Sender<Event> sender;
    std::mutex events_lock;
    // The status last read in full: what `sync_status` gives while the session or its section
    // thread holds its lock. Its own lock is held only to copy it.
    std::mutex status_lock;
    std::optional<SyncStatus> last_status;
    task::Receiver<Event> events;

    // Sends `event` and wakes the application; an event nobody receives any more is dropped.
    void post(Event event);
};

// Starts the worker over `replica` and makes it the session's running part. The caller holds
// `live.lock`.
[[nodiscard]] Result<void> launch(Live& live, std::filesystem::path path,
                                  std::shared_ptr<Replica> replica, sync_thread::Recipe recipe,
                                  std::shared_ptr<sync::Pass> pass, bool paused);

// Takes the running part out, marking the session closed with `why`.
std::optional<Running> take_running(Live& live, Error why);

}  // namespace detail

// The cache at `cache` opened, or seeded from the section file's bytes first when there is none
// (another opener seeding it meanwhile is no failure).
[[nodiscard]] Result<std::shared_ptr<Replica>> opened_or_seeded(const std::filesystem::path& cache,
                                                                std::span<const std::uint8_t> bytes,
                                                                const Opening& opening);

// Whether `path` is `entry` or lies below it (ASCII case ignored, as the file system does); the
// empty entry is the whole notebook.
bool at_or_below(std::string_view path, std::string_view entry);

// A section file checked to lie inside its notebook folder, and the file that was found there
// (none while the file does not exist).
struct Checked {
    std::filesystem::path path;
    std::optional<base::os::Identity> file;
};

// The section file's full path: canonical, or its canonical folder and its name while the file
// does not exist; it must lie inside the notebook folder (compared by whole components).
[[nodiscard]] Result<Checked> checked_path(const std::filesystem::path& folder,
                                           std::string_view relative);

// Reads the checked file through `reader`. A file renamed or linked over the path after the check
// would have the read follow it out of the folder: the file opened must be the one checked, and
// still be what the path names once it was read.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_checked(const Checked& checked,
                                                             sync::FileRemote& reader);

class Sessions : public std::enable_shared_from_this<Sessions> {
  public:
    // Enters the session, taking it from the registry it was in.
    void add(const std::shared_ptr<detail::Live>& live);
    // The live sessions whose path is at or below `entry`.
    std::vector<std::shared_ptr<detail::Live>> at_or_below(std::string_view entry);

    // A session that belongs to this notebook, for `Notebook::open_section`.
    static Section handle(std::shared_ptr<detail::Live> live) { return Section(std::move(live)); }
    static const std::shared_ptr<detail::Live>& live(const Section& section) {
        return section.live_;
    }

  private:
    std::mutex lock_;
    std::vector<std::weak_ptr<detail::Live>> entries_;
};

// The sessions a suspension closed, with the entry they were at or below. Dropped without
// `Notebook::resume`, they stay closed, reporting "The section is closed".
class Suspended {
  public:
    Suspended(std::string entry, std::vector<std::shared_ptr<detail::Live>> sessions)
        : entry_(std::move(entry)), sessions_(std::move(sessions)) {}
    Suspended(Suspended&&) noexcept = default;
    Suspended& operator=(Suspended&&) noexcept = default;
    Suspended(const Suspended&) = delete;
    Suspended& operator=(const Suspended&) = delete;
    ~Suspended();

    const std::string& entry() const { return entry_; }
    std::size_t size() const { return sessions_.size(); }
    // The sessions' paths within the notebook, as they were.
    std::vector<std::string> paths() const;

  private:
    friend class Notebook;
    std::string entry_;
    std::vector<std::shared_ptr<detail::Live>> sessions_;
};

}  // namespace notebook::session
