#pragma once

// The periodic sync thread of an open section, "notebook-sync". In a loop it runs the sync pass
// against the section's remote copy, asks between passes whether the section is settled, records
// whether the remote could be reached, tells the application what changed, waits 2 seconds
// between cycles and backs off for a short random time when the remote is busy.
//
// What ends it, and what does not:
// 1. Only stop and a section thread that is gone ("The section thread stopped") end the thread.
//    Every other failure is reported and retried: remote failures after the interval (a busy
//    commit that had not started after 0 to 1 s), anything else (a full disk, a cache that
//    failed, a damaged image) after `RETRY_AFTER`, so that queued edits go out once the cause
//    has gone.
// 2. A run of edits written into the cache holds the next pass back `WRITE_BEHIND_DELAY` after
//    the latest write, never longer than `PAUSE_CAP` after the first: typing makes one commit
//    every few seconds, not one per write-behind. An asked-for pass (`woken`) is never held.
// 3. The thread owns its remote; it drops it when paused and after most remote failures, so the
//    next cycle opens the file again.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "notebook/replica.hpp"
#include "notebook/sync/events.hpp"
#include "notebook/sync/remote.hpp"
#include "notebook/sync_thread/sync_thread.hpp"

namespace notebook::sync_thread {

// How long a run of written edits holds the next pass back after the latest write.
inline constexpr std::chrono::seconds WRITE_BEHIND_DELAY{2};
// How long the thread waits before it tries again after a failure that is not the remote's.
inline constexpr std::chrono::seconds RETRY_AFTER{31};

// The thread's clock and its waits on the wake channel; tests run the loop on fake time.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;
    // Waits for one wake message, at most `limit` (none: without limit); whether one came.
    virtual bool wait(task::Receiver<task::Unit>& wake,
                      std::optional<std::chrono::nanoseconds> limit) = 0;
};

// The steady clock and the channel's own waits.
std::shared_ptr<Clock> steady_clock();

// Whether the section's remote copy could be reached, shared with the session for its status:
// empty until the first pass ends, then reached or the last failed pass's I/O error.
class Reach {
  public:
    // Stores a pass's outcome (none: reached); whether the reach changed, that is the cell was
    // empty or the outcome went from reached to failed or back (another error text alone is no
    // change).
    [[nodiscard]] bool store(std::optional<IoError> failure);
    // The last pass's failure; none when it was reached or no pass has ended.
    [[nodiscard]] std::optional<IoError> failure() const;

  private:
    mutable std::mutex lock_;
    std::optional<std::optional<IoError>> reach_;
};

// A section file in a folder: a `FileRemote` over the file and the section's cache.
Recipe folder(std::filesystem::path file, std::filesystem::path cache);

// What `start_sync_replacing` starts the thread with.
struct Sync {
    Recipe recipe;
    std::shared_ptr<sync::Pass> pass;
    std::chrono::nanoseconds interval = sync::SYNC_INTERVAL;
    // The section's event channel and the application's wake-up callback, called after events.
    task::Sender<sync::Event> events;
    std::function<void()> notify;
    // The application's switch that pauses sync, as it stands.
    bool paused = false;
    // Shared with the session; a fresh cell when none is given.
    std::shared_ptr<Reach> reach;
    // A relocated section's old signal: the new one takes over its pause and hold.
    std::shared_ptr<Signal> relocated;
    // The steady clock when none is given.
    std::shared_ptr<Clock> clock;
};

// Starts the section's periodic sync thread "notebook-sync". The section thread's own events go
// to `sync`'s channel from now on, even when the start is refused: WouldBlock while the replica's
// previous thread lives (one per replica).
[[nodiscard]] Result<SyncWorker> start_sync_replacing(std::shared_ptr<Replica> replica, Sync sync);

// The longest back-off after `retries` busy failures in a row: 50 ms doubled per retry, at most
// 1000 ms (100, 200, 400, 800, then 1000).
std::chrono::milliseconds backoff_cap(std::uint32_t retries);

// The I/O error a pass's failure shows in the status and in `RemoteFailed`: what
// `sync::reached` makes of it, said in the user's terms where the section file could not be
// reached or changed under the commit (the words of the layer that failed follow in parentheses).
[[nodiscard]] IoError told(const Error& error);

}  // namespace notebook::sync_thread
