// The background sync handle: what the application, the change watchers and open sections tell
// the thread, and what the thread recorded for them.

#include "notebook/background/background.hpp"

#include <algorithm>
#include <thread>

#include "base/os/reaper.hpp"
#include "notebook/session/entry.hpp"
#include "notebook/session/section.hpp"
#include "notebook/session/sessions.hpp"
#include "notebook/task/thread.hpp"
#include "notebook/sync_thread/engine.hpp"
#include "notebook/sync_thread/sync_thread.hpp"
#include "notebook/section_thread/thread.hpp"

namespace notebook::background {

namespace {

// Matches the exact spelling, unlike touched(), which ignores ASCII case. The pointer aims into
// the vector, so callers hold Shared::lock while they use it.
Watch* find(std::vector<Watch>& watches, std::string_view location) {
    const auto found = std::ranges::find(watches, location, &Watch::location);
    return found == watches.end() ? nullptr : &*found;
}

}  // namespace

// Defined with the thread's loop (loop.cpp).
void run_loop(task::Receiver<task::Unit> wake, std::unique_ptr<Place> place,
              std::shared_ptr<Shared> shared, bool check_caches, Options options);

void Shared::touched(const std::vector<std::string>& paths) {
    {
        std::lock_guard guard(lock);
        const Instant due = clock->now() + watched.touch_delay.value_or(std::chrono::seconds(1));
        for (const auto& path : paths) {
            const auto trimmed = trim_slashes(path);
            auto& watches = watched.watches;
            const auto named = std::ranges::find_if(watches, [&](const Watch& watch) {
                return session::equal_ascii_case(watch.location, trimmed);
            });
            if (named != watches.end()) {
                // Taking the earlier time keeps a stream of changes from postponing the check:
                // with a one-second delay, touches at 0 s and 0.5 s leave it due at 1 s.
                named->due = std::min(named->due, due);
                named->unchanged = false;
                named->touched = true;
                continue;
            }
            // Not a watched file, so the path matters only as a folder with watched files under
            // it. Such paths share a single rescan time, the earliest asked for.
            const bool above =
                !trimmed.empty() && std::ranges::any_of(watches, [&](const Watch& w) {
                    return session::at_or_below(w.location, trimmed);
                });
            if (!above) continue;
            watched.touched_paths.emplace(trimmed);
            watched.rescan_due = watched.rescan_due ? std::min(*watched.rescan_due, due) : due;
        }
    }
    // The schedule lock is free again here, so a slow observer does not block the thread. The
    // observer must not call touched() on this same Shared, since observer_lock is held around it
    // and is not recursive.
    signal->wake();
    std::lock_guard guard(observer_lock);
    if (observer) observer(paths);
}

Result<std::unique_ptr<Background>> Background::start(std::unique_ptr<Place> place,
                                                      bool check_caches, Options options) {
    // The engine's pass, as an open section's thread runs it, unless a caller brings its own.
    if (!options.pass) options.pass = sync_thread::engine_pass();
    // The pass and the clock have defaults but the codec has none; refusing here comes before a
    // thread is started.
    if (!options.services.codec) return std::unexpected(Error::io(Sentence::NoEditServices));
    if (!options.clock) options.clock = sync_thread::steady_clock();
    auto [signal, wake] = sync_thread::Signal::create();
    // Set before the thread exists, so its first look already sees the pause.
    signal->suspended.store(options.suspended);
    auto shared = std::make_shared<Shared>(signal, options.clock);
    std::unique_ptr<Background> background(new Background(shared));
    // The thread gets its own reference to the shared state, so it can outlive the handle. If the
    // spawn fails, the handle goes away with thread_ empty and its destructor has nothing to stop.
    auto thread = task::spawn("notebook-background",
                              [wake = std::move(wake), place = std::move(place), shared,
                               check_caches, options = std::move(options)]() mutable {
                                  run_loop(std::move(wake), std::move(place), std::move(shared),
                                           check_caches, std::move(options));
                              });
    if (!thread) return std::unexpected(Error::io(std::move(thread.error())));
    background->thread_ = std::move(*thread);
    signal->wake();
    return background;
}

Background::~Background() {
    std::lock_guard guard(thread_lock_);
    if (!thread_) return;
    // The flag goes up before the wake, so a thread roused by it finds the order to stop.
    // Destroying a joinable std::thread would end the process, hence the hand-over to the reaper.
    shared_->signal->stop.store(true);
    shared_->signal->wake();
    if (thread_->joinable()) base::os::reap(std::move(*thread_));
    thread_.reset();
}

// Builds the new list from the old one: an item whose path was already watched takes over its
// Watch, with due time, error and hold, and gets the new cache and image. Watches left in the old
// list are dropped. The lock spans the whole exchange, so the thread does not see a half-built
// list.
void Background::watch(std::vector<session::ReplicaRecord> items) {
    {
        std::lock_guard guard(shared_->lock);
        auto old = std::exchange(shared_->watched.watches, {});
        const Instant now = shared_->clock->now();
        std::int64_t made = 0;
        for (auto& item : items) {
            const auto kept = std::ranges::find(old, item.path, &Watch::location);
            if (kept != old.end()) {
                // A matched entry leaves the old list, so a path given twice gets a fresh Watch
                // the second time. Taking A from A, B, C leaves C, B.
                Watch watch = std::move(*kept);
                // The last one takes the found one's place.
                if (kept != old.end() - 1) *kept = std::move(old.back());
                old.pop_back();
                watch.cache = std::move(item.replica);
                watch.image = std::move(item.bytes);
                shared_->watched.watches.push_back(std::move(watch));
                continue;
            }
            Watch watch;
            if (item.known) {
                watch.stamp = item.known->stamp;
                watch.listed = item.known->listed;
            }
            watch.location = std::move(item.path);
            watch.cache = std::move(item.replica);
            watch.image = std::move(item.bytes);
            // Spreads the first checks of new sections: three of them fall due now, one STAGGER
            // later and two STAGGERs later. Kept sections do not count.
            watch.due = now + STAGGER * made++;
            shared_->watched.watches.push_back(std::move(watch));
        }
    }
    shared_->signal->wake();
}

// Links an open section both ways: the Watch gets a Held on the section's worker, and the
// section's thread gets a callback that returns the section to this schedule. The locks are taken
// one after another, not nested.
void Background::hold(std::string_view location, const session::Section& section) {
    auto replica = section.replica();
    if (!replica) return;
    section_thread::Thread& thread = *(*replica)->thread();
    std::shared_ptr<sync_thread::Signal> worker;
    {
        std::lock_guard guard(thread.signal_lock);
        worker = thread.signal.lock();
    }
    if (!worker) return;
    const auto& live = session::Sessions::live(section);
    {
        std::lock_guard guard(shared_->lock);
        if (Watch* watch = find(shared_->watched.watches, location)) {
            worker->watched.store(shared_->watched.watching);
            watch->held = Held{worker, *replica, live->shared->reach};
        }
    }
    std::weak_ptr<Shared> weak = shared_;
    // Captures a weak reference and the location rather than a Watch pointer: by the time it runs
    // the shared state may be gone, or watch() may have rebuilt or dropped the entry.
    std::move_only_function<void()> release = [weak, location = std::string(location)] {
        auto shared = weak.lock();
        if (!shared) return;
        {
            std::lock_guard guard(shared->lock);
            if (Watch* watch = find(shared->watched.watches, location)) {
                watch->held.reset();
                watch->unchanged = false;
                watch->due = shared->clock->now();
            }
        }
        shared->signal->wake();
    };
    std::move_only_function<void()> earlier;
    {
        std::lock_guard guard(thread.release_lock);
        // The slot holds one callback, so holding the section again replaces the earlier one.
        earlier = std::exchange(thread.release, std::move(release));
    }
    // Dropped outside the lock, unrun.
}

void Background::wake() {
    {
        std::lock_guard guard(shared_->lock);
        const Instant now = shared_->clock->now();
        for (auto& watch : shared_->watched.watches) {
            watch.due = std::min(watch.due, now);
            watch.unchanged = false;
        }
    }
    // Goes up after the schedule is changed and before the signal, so a thread that sees the mark
    // also finds the watches due.
    shared_->signal->woken.store(true);
    shared_->signal->wake();
}

void Background::stop() {
    shared_->signal->stop.store(true);
    shared_->signal->wake();
    std::optional<std::thread> thread;
    {
        std::lock_guard guard(thread_lock_);
        // Moves the thread out under the lock and joins it outside, so a second stop() or the
        // destructor finds nothing and does not wait. The background thread must not call this, as
        // a thread cannot join itself.
        thread = std::exchange(thread_, std::nullopt);
    }
    if (thread && thread->joinable()) thread->join();
}

void Background::close() {
    // Set before the stop flag, so a thread that sees the stop also sees that caches are to be
    // discarded. The thread stays in thread_ for a later stop() or the destructor.
    shared_->discard_on_stop.store(true);
    shared_->signal->stop.store(true);
    shared_->signal->wake();
}

std::vector<std::string> Background::changed() {
    std::lock_guard guard(shared_->lock);
    return std::exchange(shared_->watched.changed, {});
}

// Works in two steps: rows are copied under the shared lock, then open sections are asked with
// that lock released, since they have locks of their own and counting rows would hold up the
// schedule.
std::vector<Status> Background::status() const {
    std::vector<std::pair<Status, std::optional<Held>>> rows;
    {
        std::lock_guard guard(shared_->lock);
        for (const auto& watch : shared_->watched.watches) {
            rows.emplace_back(Status{watch.location, watch.synced, watch.error, watch.queued},
                              watch.held);
        }
    }
    std::vector<Status> statuses;
    for (auto& [row, held] : rows) {
        if (held) {
            auto signal = held->signal.lock();
            auto replica = held->replica.lock();
            auto error = held->error.lock();
            // If one of the weak references has expired or the worker is stopping, the row keeps
            // what the Watch recorded.
            if (signal && !signal->stop.load() && replica && error) {
                section_thread::Thread& thread = *replica->thread();
                std::optional<IoError> unavailable;
                Result<std::uint64_t> count = 0;
                {
                    std::lock_guard guard(thread.slot.lock);
                    auto& cache = thread.slot.cache;
                    // An open cache is counted directly. One being reopened reports its last known
                    // row count, or 0 without one; otherwise the count stays 0. Both of these also
                    // give the reason the cache is unavailable.
                    if (cache.is_open()) {
                        count = cache.count_rows();
                    } else if (cache.is_reopening()) {
                        count = cache.rows.value_or(0);
                        unavailable = IoError{IoKind::Other, 0, cache.unavailable().to_string()};
                    } else {
                        unavailable = IoError{IoKind::Other, 0, cache.unavailable().to_string()};
                    }
                }
                if (count) {
                    const auto synced = signal->synced.load();
                    // Zero in the worker's counter means no sync yet and becomes an empty value.
                    row.synced = synced == 0 ? std::nullopt : std::optional(synced);
                    // Rows in the cache plus the thread's unwritten count: 3 and 2 give 5 queued.
                    row.queued = *count + thread.unwritten.load();
                    // An unavailable cache takes precedence over the worker's own failure.
                    if (unavailable) {
                        row.error = std::move(unavailable);
                    } else {
                        row.error = error->failure();
                    }
                } else {
                    // Counting failed, so the error replaces the row's, while synced and queued
                    // stay as the Watch had them.
                    row.error = session::reached(count.error());
                }
            }
        }
        statuses.push_back(std::move(row));
    }
    return statuses;
}

}  // namespace notebook::background
