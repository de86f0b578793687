#pragma once

// The background sync of one notebook: the application's handle (`Background`), the state the
// handle, the change watchers and the thread share (`Shared`), and the thread "notebook-background"
// that keeps the caches of the notebook's sections in step with their files while no window has
// them open, and only nudges the sync workers of those that are open.
//
// Locks, never two at once (an observer may take another notebook's `Shared` lock under its own):
// 1. `Shared::lock` guards the schedule; it is held for short, non-blocking work only, never across
//    a listing, a file access or a pass, except by the last turn of a thread that discards caches.
// 2. `Shared::observer_lock`, under which the observer runs.
// 3. The handle's lock around the thread.
// 4. In an open section: its signal slot, release slot and cache slot; and its error cell's lock.
// `held` keeps weak references only, so watching never keeps an open section alive.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "notebook/background/watched.hpp"
#include "notebook/discover/source.hpp"
#include "notebook/session/held.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/sync/remote.hpp"
#include "notebook/sync_thread/loop.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::session {
class Section;
}

namespace notebook::background {

using sync_thread::Clock;
using Observer = std::function<void(const std::vector<std::string>&)>;

class Shared : public session::CacheHold {
  public:
    Shared(std::shared_ptr<sync_thread::Signal> signal_, std::shared_ptr<Clock> clock_)
        : signal(std::move(signal_)), clock(std::move(clock_)) {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const std::shared_ptr<sync_thread::Signal> signal;
    const std::shared_ptr<Clock> clock;

    std::mutex lock;
    Watched watched;

    std::mutex observer_lock;
    Observer observer;

    std::atomic<bool> discard_on_stop{false};

    // Paths (relative to the notebook folder, "/"-separated) that changed on the remote: a
    // watched file named is due after the touch delay, a folder above watched files is listed
    // again then. Wakes the thread and tells the observer, also when nothing matched.
    void touched(const std::vector<std::string>& paths);
};

// What a connect step gives the loop: the notebook's folders and a remote per section.
class Connected {
  public:
    virtual ~Connected() = default;
    // A folder's entries, at most 100,000.
    [[nodiscard]] virtual discover::IoResult<std::vector<discover::Entry>> entries(
        std::string_view folder) = 0;
    // The remote of the section file at `location`.
    [[nodiscard]] virtual std::expected<std::unique_ptr<sync::Remote>, IoError> remote(
        std::string_view location, const std::optional<std::filesystem::path>& cache) = 0;
    // Whether a change watcher covers the notebook.
    virtual bool watching() const = 0;
};

// Where the notebook lies; `connect` reaches it afresh (`generation`: what the schedule's counter
// becomes once this attempt is complete).
class Place {
  public:
    virtual ~Place() = default;
    [[nodiscard]] virtual std::expected<std::unique_ptr<Connected>, IoError> connect(
        std::uint64_t generation) = 0;
};

// A notebook folder on this computer or a mounted drive: it must be a folder, not a link.
class Folder final : public Place {
  public:
    // `watched`: the application's folder watcher covers it.
    Folder(std::filesystem::path folder, bool watched)
        : folder_(std::move(folder)), watched_(watched) {}
    [[nodiscard]] std::expected<std::unique_ptr<Connected>, IoError> connect(
        std::uint64_t generation) override;

  private:
    std::filesystem::path folder_;
    bool watched_;
};

// What a background is started with.
struct Options {
    // The sync pass of open sections, run here on the caches of closed ones; the engine's pass
    // when none is given.
    std::shared_ptr<sync::Pass> pass;
    section_thread::Services services;
    // The application-wide sync pause.
    bool suspended = false;
    // Tells the application that `status` or `changed` has something new.
    std::function<void()> notify;
    std::shared_ptr<Clock> clock = sync_thread::steady_clock();
};

// One row of `status`.
struct Status {
    std::string location;
    std::optional<std::uint64_t> synced;
    std::optional<IoError> error;
    std::uint64_t queued = 0;

    friend bool operator==(const Status&, const Status&) = default;
};

class Background {
  public:
    // Starts the thread over `place`; `check_caches` seeds missing caches from their files (a
    // network drive, a share, a live share). The system's refusal to start a thread is the error.
    [[nodiscard]] static Result<std::unique_ptr<Background>> start(std::unique_ptr<Place> place,
                                                                   bool check_caches,
                                                                   Options options);

    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    // Dropped without `stop`: the thread is told to stop and not waited for.
    ~Background();

    const std::shared_ptr<Shared>& shared() const { return shared_; }

    // Replaces the watched sections; those that stay keep their history.
    void watch(std::vector<session::ReplicaRecord> items);
    // The section at `location` is open as `section`: its own worker syncs it from now on, and
    // once its thread state is gone it is due here at once.
    void hold(std::string_view location, const session::Section& section);
    // Everything due now, also while sync is suspended ("Sync Now").
    void wake();
    // Stops the thread and waits for it; a second call returns at once.
    void stop();
    // Closing the notebook: caches with nothing unpublished go as the thread stops, which is not
    // waited for.
    void close();
    std::vector<Status> status() const;
    // The sections whose content the thread changed since the last call.
    std::vector<std::string> changed();

  private:
    explicit Background(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<Shared> shared_;
    mutable std::mutex thread_lock_;
    std::optional<std::thread> thread_;
};

}  // namespace notebook::background
