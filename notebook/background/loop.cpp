// The thread "notebook-background": each turn asks the schedule what to do and does that one
// thing (wait, connect and list, list some folders again, or sync one closed section's cache),
// then records what it learnt. No failure ends it; only `stop` does, at the top of a turn.

#include <cerrno>

#include "base/os/folder.hpp"
#include "notebook/background/background.hpp"
#include "notebook/background/discovered.hpp"
#include "notebook/discover/held.hpp"
#include "notebook/open.hpp"
#include "notebook/replica.hpp"
#include "notebook/sync/awaited.hpp"
#include "notebook/sync/file_remote.hpp"
#include "notebook/sync_thread/sync_thread.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/store/header.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/kinds/write.hpp"

namespace notebook::background {

namespace {

namespace os = base::os;

constexpr std::uint64_t ENTRY_LIMIT = 100'000;

// The connection of a notebook folder: its canonical path, listed by discovery's local source.
class FolderConnected final : public Connected {
  public:
    FolderConnected(std::filesystem::path root, bool watching)
        : source_(std::move(root)), watching_(watching) {}

    [[nodiscard]] discover::IoResult<std::vector<discover::Entry>> entries(
        std::string_view folder) override {
        return source_.entries(folder, ENTRY_LIMIT);
    }
    [[nodiscard]] std::expected<std::unique_ptr<sync::Remote>, IoError> remote(
        std::string_view location, const std::optional<std::filesystem::path>& cache) override {
        // A link that leads out of the notebook is not followed.
        auto path = source_.path(location);
        if (!path) return std::unexpected(std::move(path.error()));
        return std::make_unique<sync::FileRemote>(std::move(*path),
                                                     cache.value_or(std::filesystem::path()));
    }
    bool watching() const override { return watching_; }

  private:
    discover::source::Local source_;
    bool watching_;
};

// What one step found: a failure or the file's stamp, whether the section's content changed,
// and the queued count when the cache's state is known.
struct Stepped {
    std::optional<Error> failure;
    std::optional<Stamp> stamp;
    bool changed = false;
    // Empty means unknown: after a step without failure, `record` then leaves the watch's count,
    // sync time and error as they were.
    std::optional<std::uint64_t> queued;
};

// The cache is in use elsewhere: tried again in a second, nothing told.
bool in_use(const Error& error) {
    if (error.is_busy()) return true;
    return error.kind() == Error::Kind::Io && error.io_error()->kind == IoKind::WouldBlock;
}

// A remote failure that means the connection is gone.
bool connection_lost(const Error& error) {
    // Only the two remote kinds are looked at, so a local I/O error that happens to carry one of
    // these codes does not drop the connection.
    const IoError* io = nullptr;
    if (error.kind() == Error::Kind::RemoteIo) io = error.io_error();
    if (error.kind() == Error::Kind::Remote) io = &error.remote_error()->error;
    if (io == nullptr) return false;
    switch (io->code) {
        case ECONNRESET:
        case ECONNABORTED:
        case ENOTCONN:
        case EPIPE:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

// Runs on one thread. `connection_` and `notify_pending_` are touched by that thread alone, while
// `shared_->watched` is read and written under `shared_->lock`. Connecting, listing and syncing
// happen between two short locked sections, so others can reach the schedule while a slow drive
// answers.
class Loop {
  public:
    Loop(task::Receiver<task::Unit> wake, std::unique_ptr<Place> place,
         std::shared_ptr<Shared> shared, bool check_caches, Options options)
        : wake_(std::move(wake)),
          place_(std::move(place)),
          shared_(std::move(shared)),
          check_caches_(check_caches),
          options_(std::move(options)) {}

    void run() {
        sync_thread::Signal& signal = *shared_->signal;
        Clock& clock = *shared_->clock;
        while (true) {
            if (signal.stop.load()) return end();
            // A suspended loop parks without a timeout, unless `woken` is set. It then keeps
            // taking turns until the schedule answers with a wait, which clears `woken`, and the
            // turn after that parks again.
            if (signal.suspended.load() && !signal.woken.load()) {
                {
                    std::lock_guard guard(shared_->lock);
                    release_held();
                    // Makes the first turn after the suspension start afresh: it finds no
                    // connection and every watch due, since files may have changed unnoticed in
                    // between.
                    shared_->watched.reset = true;
                }
                connection_.reset();
                static_cast<void>(clock.wait(wake_, std::nullopt));
                continue;
            }
            const Instant now = clock.now();
            Next next;
            {
                std::lock_guard guard(shared_->lock);
                auto& watched = shared_->watched;
                // Reading and clearing the flag in one go under the lock means a reset asked for
                // later is kept for the next turn. The connection goes before `next` is asked, so
                // that `next` answers with a connect rather than a step over the old connection.
                if (std::exchange(watched.reset, false)) {
                    connection_.reset();
                    release_held();
                    for (auto& watch : watched.watches) watch.due = now;
                }
                next = watched.next(now, connection_ != nullptr);
            }
            if (auto* wait = std::get_if<Next::Wait>(&next.value)) {
                signal.woken.store(false);
                // Notifications gather until nothing is due, so five sections that change in one
                // burst cause one call. The callback runs without the lock held.
                if (std::exchange(notify_pending_, false) && options_.notify) options_.notify();
                static_cast<void>(clock.wait(wake_, wait->timeout));
            } else if (auto* connect = std::get_if<Next::Connect>(&next.value)) {
                this->connect(connect->generation, now);
            } else if (auto* rescan = std::get_if<Next::Rescan>(&next.value)) {
                if (!connection_) continue;
                // The folders are listed without the lock, which is taken only to record the
                // result. The `nullopt` marks a partial listing: changed files become due at once
                // instead of being spread out.
                auto listing = list(std::move(rescan->folders), lister());
                std::lock_guard guard(shared_->lock);
                shared_->watched.listed(listing, std::nullopt, clock.now());
            } else if (auto* step = std::get_if<Next::Step>(&next.value)) {
                if (!connection_) continue;
                // Copied first, because the step is moved away in the same call in which `record`
                // needs the location.
                const std::string location = step->location;
                record(location, this->step(std::move(*step)));
            }
        }
    }

  private:
    ListFolder lister() {
        return [connected = connection_.get()](std::string_view folder) {
            return connected->entries(folder);
        };
    }

    // Open sections poll on their own again. Under the lock.
    void release_held() {
        shared_->watched.watching = false;
        for (const auto& watch : shared_->watched.watches) {
            if (!watch.held) continue;
            // The signal is held weakly: once the section's own worker is gone there is nothing to
            // tell. The flag is stored before the wake so that the woken worker sees the new
            // value.
            if (auto signal = watch.held->signal.lock()) {
                signal->watched.store(false);
                signal->wake();
            }
        }
    }

    void end() {
        {
            std::lock_guard guard(shared_->lock);
            release_held();
            // `discard` decides for each cache by itself and keeps one that is in use or still has
            // queued edits, so asking for the removal of all loses no unsent work.
            if (shared_->discard_on_stop.load()) {
                for (const auto& watch : shared_->watched.watches) {
                    if (watch.cache) discard(*watch.cache);
                }
            }
        }
        connection_.reset();
    }

    // Connects, then lists the folders of the watches. The place gets the number the connection
    // will bear once counted: with `generation` at 4 it is given 5, and the increment below makes
    // the schedule's number 5 as well. `Reports::lost` then ignores a report that carries 4.
    void connect(std::uint64_t generation, Instant now) {
        auto attempt = place_->connect(generation + 1);
        std::set<std::string> folders;
        {
            std::lock_guard guard(shared_->lock);
            auto& watched = shared_->watched;
            // Counted before the outcome is looked at, so a failed attempt also makes reports from
            // the earlier connection stale.
            ++watched.generation;
            watched.reset = false;
            if (!attempt) {
                const Error failure =
                    Error::remote_io(IoError{attempt.error().kind, 0, io_text(attempt.error())});
                const Instant later = now + FAILED_DELAY;
                for (auto& watch : watched.watches) {
                    // `fail` stands to the left of `||` on purpose: on the right it would be
                    // skipped once a notification is pending, and the watch would keep its old
                    // error.
                    notify_pending_ = watch.fail(failure, std::nullopt) || notify_pending_;
                    // Every watch due sooner is pushed back to `later`; one still due now would
                    // make `next` answer with another connect at once, and the loop would spin.
                    // The rescan time is moved for the same reason, as a ready rescan also asks
                    // for a connection.
                    watch.due = std::max(watch.due, later);
                }
                if (watched.rescan_due) watched.rescan_due = std::max(*watched.rescan_due, later);
                return;
            }
            watched.watching = (*attempt)->watching();
            for (const auto& watch : watched.watches) {
                if (!watch.held) continue;
                if (auto signal = watch.held->signal.lock()) {
                    signal->watched.store(watched.watching);
                    signal->wake();
                }
            }
            folders = watched.rescanning();
        }
        // `connection_` is not set until the end of this method, so `lister` cannot serve here and
        // the folders are listed through the new connection directly.
        Connected& connected = **attempt;
        auto listing = list(std::move(folders), [&connected](std::string_view folder) {
            return connected.entries(folder);
        });
        std::lock_guard guard(shared_->lock);
        // Passing a value, even false, marks this as the full listing after a connect, which
        // spreads changed sections out; true also spreads out those whose cache has yet to be
        // built.
        shared_->watched.listed(listing, check_caches_, shared_->clock->now());
        connection_ = std::move(*attempt);
    }

    // Seeds the missing cache of a section on a drive others reach from the file's bytes.
    Stepped seed(const std::filesystem::path& cache, Discovered& discovered, Stepped out) {
        const auto already = [&] {
            // Another opener made it meanwhile: no count of ours.
            out.changed = false;
            out.queued.reset();
            return out;
        };
        // Read through `discovered`, so the bytes the scan left are used when they still match and
        // the file is not fetched twice.
        auto bytes = task::complete(sync::awaited(discovered, sync::READ));
        if (!bytes) {
            out.failure = Error::remote_io(std::move(bytes.error()));
            return out;
        }
        // Checked before anything is created on disk, and `stamp_of` below needs a whole header.
        if (bytes->size() < onestore::store::HEADER_SIZE) {
            out.failure = Error::document(
                onestore::store::Error{onestore::store::WriteKind::TruncatedHeader, 0});
            return out;
        }
        if (auto made = make_cache_folder(cache.parent_path()); !made) {
            if (made.error().kind == IoKind::AlreadyExists) return already();
            out.failure = Error::io(std::move(made.error()));
            return out;
        }
        if (auto seeded = Replica::seed(cache, *bytes, std::nullopt); !seeded) {
            const IoError* io = seeded.error().io_error();
            if (io != nullptr && io->kind == IoKind::AlreadyExists) return already();
            out.failure = std::move(seeded.error());
            return out;
        }
        // Taken from the very bytes that were seeded, not from the stamp read earlier: if the file
        // was replaced in between, the recorded stamp still describes what the cache holds.
        out.stamp = stamp_of(*bytes);
        out.queued = 0;
        return out;
    }

    // Whether the section's file is password-protected. Its cache needs the key, which only the
    // application holds while the section is unlocked and open (its own worker syncs it then):
    // here such a section is passed over, never told as failing.
    static bool locked_out(Discovered& discovered) {
        auto bytes = task::complete(sync::awaited(discovered, sync::READ));
        // Bytes that cannot be read or parsed count as not locked, so the caller keeps the failure
        // it already has.
        if (!bytes) return false;
        auto file = onestore::section::ReadOnly::parse(onestore::store::make_image(std::move(*bytes)));
        return file && discover::locked(*file);
    }

    // Runs the passes with the section's own thread over its cache.
    Stepped passes(const std::filesystem::path& cache, Discovered& discovered, Stepped out) {
        auto replica = Replica::open_with(cache, std::nullopt, options_.services);
        if (!replica) {
            if (!locked_out(discovered)) out.failure = std::move(replica.error());
            return out;
        }
        std::optional<Error> failed;
        // Goes on as long as a pass published something: if the first two publish and the third
        // does not, three passes run. A failure or a stop ends it sooner.
        while (true) {
            auto passed = options_.pass->run(**replica, discovered);
            if (!passed) {
                failed = std::move(passed.error());
                break;
            }
            if (!passed->changed.empty()) out.changed = true;
            // A published batch may have a sealed one after it; a stop waits for no more.
            if (!passed->published || shared_->signal->stop.load()) break;
        }
        if (!failed) {
            // The stamp is read again after the passes because publishing alters the file. With
            // the earlier stamp kept, the next step would take our own write for somebody else's
            // change.
            auto stamp = task::complete(sync::awaited(discovered, sync::STAMP));
            if (stamp) {
                out.stamp = *stamp;
            } else {
                failed = Error::remote_io(std::move(stamp.error()));
            }
        }
        // Asked while the replica is still open, and after a failed pass too, so that the failure
        // is recorded together with the number of edits still waiting.
        if (auto summary = (*replica)->recovery_summary()) out.queued = summary->edits;
        (*replica)->thread()->stop();
        replica->reset();
        // Only a failed run pays for this extra read; for a locked section the failure is dropped
        // and `record` treats the step as done.
        if (failed && locked_out(discovered)) failed.reset();
        out.failure = std::move(failed);
        return out;
    }

    // Syncs one closed section, working from cheap to costly: the stamp, then a look into the
    // cache, then full passes. It runs without the lock on a copy of the watch's data, and
    // `record` brings the outcome back.
    Stepped step(Next::Step item) {
        Stepped out;
        auto remote = connection_->remote(item.location, item.cache);
        if (!remote) {
            out.failure = Error::remote_io(std::move(remote.error()));
            return out;
        }
        Stamp stamp;
        // The listing found size and time as before, so the stamp already known stands and the
        // remote is not asked.
        if (item.unchanged && item.stamp) {
            stamp = *item.stamp;
        } else {
            auto read = task::complete(sync::awaited(**remote, sync::STAMP));
            if (!read) {
                out.failure = Error::remote_io(std::move(read.error()));
                return out;
            }
            stamp = *read;
        }
        Discovered discovered(**remote, stamp, std::move(item.image));
        out.stamp = stamp;
        // A section seen for the first time has no earlier stamp and is not reported as changed.
        out.changed = item.stamp && *item.stamp != stamp;
        // Without a cache there is nothing to sync: the step only watches for a new stamp, and a
        // count of zero lets `record` mark the section as synced.
        if (!item.cache) {
            out.queued = 0;
            return out;
        }
        const std::filesystem::path& cache = *item.cache;
        const auto there = os::attributes(cache, true);
        // Only a definite "not found" counts as a missing cache. After another error the step goes
        // on, and opening the cache gives the failure to report.
        if (!there && there.error().kind == IoKind::NotFound) {
            if (!check_caches_) {
                // Seeded when the application opens the section.
                out.queued = 0;
                return out;
            }
            return seed(cache, discovered, std::move(out));
        }
        // From the first look into the cache to the end of the passes, an opener of the section
        // waits for this step rather than finding the cache busy.
        shared_->passing(cache);
        // Clears the mark on every way out of the method, early returns and exceptions included;
        // otherwise openers would go on waiting for a step that has ended.
        struct Done {
            Shared& shared;
            ~Done() { shared.passing(std::nullopt); }
        } done{*shared_};
        {
            // The inner block closes this connection before `passes` opens the same cache. No
            // queued edits and a stamp equal to the file's mean both sides agree, so the step ends
            // without starting a replica.
            auto connection = closed(cache);
            std::optional<Error> failed;
            if (connection) {
                auto peeked = peek(*connection);
                if (peeked && peeked->edits == 0 && peeked->stamp == stamp) {
                    out.queued = 0;
                    return out;
                }
                if (!peeked) failed = std::move(peeked.error());
            } else {
                failed = std::move(connection.error());
            }
            // Only a busy cache ends the step here, to be tried again soon. Other failures are
            // dropped, since `passes` opens the cache itself and reports what it meets.
            if (failed && failed->is_busy()) {
                out.failure = std::move(*failed);
                return out;
            }
        }
        return passes(cache, discovered, std::move(out));
    }

    void record(const std::string& location, Stepped stepped) {
        // With the connection gone, the next thing that falls due leads to a connect instead of a
        // step.
        if (stepped.failure && connection_lost(*stepped.failure)) connection_.reset();
        std::lock_guard guard(shared_->lock);
        auto& watched = shared_->watched;
        const auto found = std::ranges::find(watched.watches, location, &Watch::location);
        // The lock was free during the step, so the watch may have been removed meanwhile; its
        // outcome is then dropped.
        if (found == watched.watches.end()) return;
        Watch& watch = *found;
        // The listing's word is good for one step: the next one asks for the stamp again unless a
        // new listing vouches for the file.
        watch.unchanged = false;
        const Instant t = shared_->clock->now();
        if (!stepped.failure) {
            watch.stamp = stepped.stamp;
            const Duration again =
                watched.watching ? Duration(WATCHED_DELAY) : Duration(POLLED_DELAY);
            // The minimum only ever brings the section forward, so an earlier time set while the
            // step was running is not pushed back.
            watch.due = std::min(watch.due, t + again);
            if (stepped.changed) {
                watched.changed.push_back(location);
                notify_pending_ = true;
            }
            if (stepped.queued) {
                // Notifies only when there is news: a second success with 2 edits queued stays
                // silent, while going from 2 to 0, a first sync or the end of an error is told.
                const bool told = !watch.error && watch.synced && watch.queued == *stepped.queued;
                watch.synced = notebook::now();
                watch.error.reset();
                watch.queued = *stepped.queued;
                if (!told) notify_pending_ = true;
            }
            return;
        }
        // From here on `watch.stamp` is left alone, so a file change seen by a failed step is seen
        // again by the next. A busy cache also leaves the error as it was.
        if (in_use(*stepped.failure)) {
            watch.due = std::min(watch.due, t + BUSY_DELAY);
            return;
        }
        watch.due = std::min(watch.due, t + FAILED_DELAY);
        notify_pending_ = watch.fail(*stepped.failure, stepped.queued) || notify_pending_;
    }

    task::Receiver<task::Unit> wake_;
    std::unique_ptr<Place> place_;
    std::shared_ptr<Shared> shared_;
    bool check_caches_;
    Options options_;
    // Empty while not connected; `next` is told so and then asks for a connect before any listing
    // or step.
    std::unique_ptr<Connected> connection_;
    bool notify_pending_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Connected>, IoError> Folder::connect(std::uint64_t) {
    auto found = os::attributes(folder_, false);
    if (!found) return std::unexpected(std::move(found.error()));
    // A link in the notebook folder's place is not followed.
    if (found->type != os::EntryType::Folder) {
        return std::unexpected(IoError{IoKind::NotADirectory, ENOTDIR, {}});
    }
    // Resolved anew on each connect, so a folder that was away and came back is picked up by the
    // next attempt.
    auto canonical = os::canonical(folder_);
    if (!canonical) return std::unexpected(std::move(canonical.error()));
    return std::make_unique<FolderConnected>(std::move(*canonical), watched_);
}

// Blocks until a stop is asked for. The loop owns the place, the options and its end of the wake
// channel, which are destroyed on return.
void run_loop(task::Receiver<task::Unit> wake, std::unique_ptr<Place> place,
              std::shared_ptr<Shared> shared, bool check_caches, Options options) {
    Loop(std::move(wake), std::move(place), std::move(shared), check_caches, std::move(options))
        .run();
}

}  // namespace notebook::background
