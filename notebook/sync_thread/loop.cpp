// The periodic sync thread's loop and its start over a replica.

#include "notebook/sync_thread/loop.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "base/crypto/crypto.hpp"
#include "base/crypto/siphash.hpp"
#include "notebook/images/images.hpp"
#include "notebook/sync/file_remote.hpp"
#include "notebook/section_thread/thread.hpp"

namespace notebook::sync_thread {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::size_t GUID_FILE = 16;

class SteadyClock final : public Clock {
  public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    bool wait(task::Receiver<task::Unit>& wake, std::optional<nanoseconds> limit) override {
        if (!limit) return wake.receive().has_value();
        return wake.receive_for(*limit).first.has_value();
    }
};

// Two keys per thread for the back-off's jitter; a source that fails leaves them fixed, which
// only makes the jitter predictable.
base::crypto::SipKey jitter_keys() {
    std::array<std::uint8_t, 16> raw{};
    base::crypto::SipKey keys{0x736f6d6570736575ULL, 0x646f72616e646f6dULL};
    if (base::crypto::random_bytes(raw)) {
        keys = {};
        for (std::size_t i = 0; i < 16; ++i) keys[i / 8] |= std::uint64_t{raw[i]} << (8 * (i % 8));
    }
    return keys;
}

bool busy(IoKind kind) {
    return kind == IoKind::WouldBlock || kind == IoKind::ResourceBusy;
}

class Loop {
  public:
    Loop(std::shared_ptr<Replica> replica, Sync sync, std::shared_ptr<Signal> signal,
         task::Receiver<task::Unit> wake)
        : replica_(std::move(replica)),
          sync_(std::move(sync)),
          signal_(std::move(signal)),
          wake_(std::move(wake)),
          keys_(jitter_keys()) {}

    [[nodiscard]] SyncWorker::Outcome run() {
        Signal& signal = *signal_;
        if (signal.stop.load()) return {};
        for (;;) {
            if (signal.suspended.load() && !signal.woken.load()) {
                remote_.reset();
                settle_first_ = false;
                wait(std::nullopt);
                if (signal.stop.load()) return {};
                continue;
            }
            if (!signal.woken.load()) {
                if (auto left = signal.paused(clock().now())) {
                    wait(*left);
                    if (signal.stop.load()) return {};
                    continue;
                }
            }
            signal.begin_pass();

            std::optional<Result<sync::Passed>> passed;
            if (!remote_) {
                auto made = sync_.recipe();
                if (made) {
                    remote_ = std::move(*made);
                    // The pause and hold are looked at again before the first pass.
                    if (signal.stop.load()) return {};
                    continue;
                }
                passed.emplace(std::unexpected(Error::remote_io(std::move(made.error()))));
            }
            if (!passed && settle_first_) {
                auto settled = sync_.pass->settled(*replica_, *remote_);
                if (settled && *settled) {
                    signal.synced.store(notebook::now());
                    idle();
                    if (signal.stop.load()) return {};
                    continue;
                }
            }
            if (!passed) passed.emplace(pass_once());
            settle_first_ = passed->has_value();
            if (*passed) signal.synced.store(notebook::now());
            report(*passed);

            if (*passed) {
                const sync::Passed& done = **passed;
                if (done.published) {
                    retries_ = 0;
                    continue;
                }
                if (!done.pending) {
                    retries_ = 0;
                    idle();
                } else {
                    signal.woken.store(false);
                    wait(sync_.interval);
                }
                if (signal.stop.load()) return {};
                continue;
            }
            const Error& error = passed->error();
            if (ends_thread(error)) return std::unexpected(error);
            react(error);
            if (signal.stop.load()) return {};
        }
    }

  private:
    Clock& clock() { return *sync_.clock; }

    void wait(std::optional<nanoseconds> limit) { static_cast<void>(clock().wait(wake_, limit)); }

    // After a cycle that found nothing to do: no polling while a change watcher covers the
    // section.
    void idle() {
        signal_->woken.store(false);
        if (signal_->watched.load()) {
            wait(std::nullopt);
        } else {
            wait(sync_.interval);
        }
    }

    void wait_interval() {
        signal_->woken.store(false);
        wait(sync_.interval);
    }

    // Waits until `until`; wake messages end it early only when stop is set or, with `asked`,
    // when a pass is asked for.
    void wait_until(Instant until, bool asked) {
        for (;;) {
            if (signal_->stop.load() || (asked && signal_->woken.load())) return;
            const Instant now = clock().now();
            if (now >= until) return;
            wait(std::chrono::duration_cast<nanoseconds>(until - now));
        }
    }

    void back_off() {
        if (retries_ != std::numeric_limits<std::uint32_t>::max()) ++retries_;
        const auto cap = static_cast<std::uint64_t>(backoff_cap(retries_).count());
        std::array<std::uint8_t, 4> count{};
        for (std::size_t i = 0; i < count.size(); ++i) {
            count[i] = static_cast<std::uint8_t>(retries_ >> (8 * i));
        }
        const std::uint64_t hash = base::crypto::siphash(keys_, count).value_or(retries_);
        wait_until(clock().now() + milliseconds(hash % cap), false);
    }

    // The one ending besides stop: a section thread that is gone will never answer again.
    static bool ends_thread(const Error& error) { return error.is(Sentence::ThreadStopped); }

    void react(const Error& error) {
        switch (error.kind()) {
            case Error::Kind::Io:
                // Another pass holds the sync lock: look again after the interval.
                if (error.io_error()->kind == IoKind::WouldBlock) {
                    wait_interval();
                } else {
                    retry_later();
                }
                return;
            case Error::Kind::Remote: {
                const auto* commit = error.remote_error();
                if (commit->state == onestore::commit::CommitState::NotCommitted &&
                    busy(commit->error.kind)) {
                    back_off();
                    return;
                }
                remote_.reset();
                wait_interval();
                return;
            }
            case Error::Kind::RemoteIo:
                if (!busy(error.io_error()->kind)) remote_.reset();
                wait_interval();
                return;
            default:
                retry_later();
                return;
        }
    }

    // A failure the remote did not cause (a full disk, a cache that failed, a damaged image): the
    // edits stay queued and the thread tries again later, at once when a pass is asked for.
    void retry_later() {
        signal_->woken.store(false);
        wait_until(clock().now() + RETRY_AFTER, true);
    }

    // The file must still be the one the cache holds: a file put under the section's path in its
    // place is never published into.
    [[nodiscard]] Result<void> same_file() {
        auto stamp = remote_->stamp();
        if (!stamp) return std::unexpected(Error::remote_io(std::move(stamp.error())));
        auto lent = replica_->lock();
        if (!lent) return std::unexpected(std::move(lent.error()));
        auto base = images::base_stamp(**lent);
        if (!base) return std::unexpected(std::move(base.error()));
        if (!std::equal(stamp->header.begin() + GUID_FILE, stamp->header.begin() + GUID_FILE + 16,
                        base->header.begin() + GUID_FILE)) {
            const auto sentence = Sentence::FileReplaced;
            return std::unexpected(
                Error::remote_io(IoError{io_kind(sentence), 0, std::string(text(sentence))}));
        }
        return {};
    }

    [[nodiscard]] Result<sync::Passed> pass_once() {
        if (auto same = same_file(); !same) return std::unexpected(std::move(same.error()));
        return sync_.pass->run(*replica_, *remote_);
    }

    // The reach cell, the events and the application's wake-up, for every pass that ended.
    void report(const Result<sync::Passed>& passed) {
        using sync::Event;
        std::optional<IoError> failure;
        if (!passed) failure = told(passed.error());
        const bool changed = sync_.reach->store(failure);
        std::vector<Event> events;
        if (passed) {
            if (!passed->changed.empty()) events.push_back(Event{Event::Changed{passed->changed}});
            if (passed->published) events.push_back(Event{Event::Published{*passed->published}});
        } else {
            const auto kind = passed.error().kind();
            const Error said = in_our_words(passed.error());
            if (said.is(Sentence::FileBusy)) {
                // Another writer's commit: tried again at once, no failure to tell.
            } else if (kind == Error::Kind::Remote || kind == Error::Kind::RemoteIo) {
                if (said != passed.error()) log_raw(passed.error(), said);
                events.push_back(Event{Event::RemoteFailed{*failure}});
            } else {
                // The same failure pass after pass is told once: a rebuild that failed on a file
                // fails the same way until the file or the queue changes.
                std::string text = said.to_string();
                if (text != last_failed_) {
                    log_raw(passed.error(), said);
                    events.push_back(Event{Event::Failed{text}});
                }
                last_failed_ = std::move(text);
            }
        }
        if (passed) last_failed_.reset();
        if (!changed && events.empty()) return;
        for (auto& event : events) {
            // The application dropped its receiver: nobody is left to wake.
            if (sync_.events.send(std::move(event))) return;
        }
        if (sync_.notify) sync_.notify();
    }

    std::shared_ptr<Replica> replica_;
    Sync sync_;
    std::shared_ptr<Signal> signal_;
    task::Receiver<task::Unit> wake_;
    std::unique_ptr<sync::Remote> remote_;
    std::uint32_t retries_ = 0;
    bool settle_first_ = false;
    // The text of the last pass's failure told as `Failed`; none after a pass that succeeded.
    std::optional<std::string> last_failed_;
    base::crypto::SipKey keys_;
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

bool Reach::store(std::optional<IoError> failure) {
    std::lock_guard guard(lock_);
    const bool changed = !reach_ || reach_->has_value() != failure.has_value();
    reach_ = std::move(failure);
    return changed;
}

std::optional<IoError> Reach::failure() const {
    std::lock_guard guard(lock_);
    if (!reach_) return std::nullopt;
    return *reach_;
}

Recipe folder(std::filesystem::path file, std::filesystem::path cache) {
    return [file = std::move(file),
            cache = std::move(cache)]() -> std::expected<std::unique_ptr<sync::Remote>, IoError> {
        return std::make_unique<sync::FileRemote>(file, cache);
    };
}

milliseconds backoff_cap(std::uint32_t retries) {
    const auto shift = std::min<std::uint32_t>(retries, 5);
    return std::min(milliseconds(50LL << shift), milliseconds(1000));
}

IoError told(const Error& error) {
    if (const Error said = in_our_words(error); said != error) {
        return IoError{said.io_error()->kind, 0, said.to_string()};
    }
    IoError shown = sync::reached(error);
    const auto say = [&](Sentence sentence) {
        shown.message = std::string(text(sentence)) + " (" + io_text(shown) + ")";
        shown.code = 0;
    };
    switch (shown.kind) {
        case IoKind::ResourceBusy:
            if (error.kind() == Error::Kind::Remote) say(Sentence::FileChanged);
            break;
        case IoKind::NotFound:
        case IoKind::PermissionDenied:
        case IoKind::UnexpectedEof:
            if (error.kind() == Error::Kind::Remote || error.kind() == Error::Kind::RemoteIo) {
                say(Sentence::FileUnreachable);
            }
            break;
        default:
            break;
    }
    return shown;
}

}  // namespace notebook::sync_thread

namespace notebook {

Result<sync_thread::SyncWorker> sync_thread::start_sync_replacing(std::shared_ptr<Replica> replica,
                                                        sync_thread::Sync sync) {
    using sync::Event;
    section_thread::Thread& thread = *replica->thread();
    {
        // The section thread's own events go to this session from now on, even when the start
        // is refused below.
        section_thread::Listener listener =
            [sender = sync.events, notify = sync.notify](const std::vector<ExGuid>& pages) mutable {
                if (sender.send(Event{Event::Changed{pages}})) return;
                if (notify) notify();
            };
        section_thread::Listener previous;
        {
            std::lock_guard guard(thread.listener_lock);
            previous = std::exchange(thread.listener, std::move(listener));
        }
        // The old listener goes outside the lock: it may hold the last sender of a channel.
    }
    const auto interval = sync.interval;
    const auto at = std::chrono::steady_clock::now();
    if (interval.count() <= 0 ||
        at.time_since_epoch() > std::chrono::steady_clock::duration::max() - interval) {
        return std::unexpected(Error::io(Sentence::IntervalUnrepresentable));
    }
    if (!sync.pass) return std::unexpected(Error::io(Sentence::NoSyncPass));
    if (!sync.reach) sync.reach = std::make_shared<sync_thread::Reach>();
    if (!sync.clock) sync.clock = sync_thread::steady_clock();

    std::lock_guard guard(thread.signal_lock);
    // A stopped worker's signal lives on in whoever woke it. Only the one the caller hands over
    // as stopped frees the slot, so nobody else can take it between that stop and this start.
    if (const auto held = thread.signal.lock();
        held && (held != sync.relocated || !held->stop.load())) {
        return std::unexpected(Error::io(IoError{IoKind::WouldBlock, 0, {}}));
    }
    auto made = sync_thread::Signal::create();
    sync_thread::Signal& fresh = *made.first;
    fresh.suspended.store(sync.paused);
    fresh.set_delay(sync_thread::WRITE_BEHIND_DELAY);
    if (sync.relocated) fresh.take_over(*sync.relocated);
    sync.relocated.reset();
    auto started = sync_thread::SyncWorker::start(
        "notebook-sync", std::move(made),
        [replica, sync = std::move(sync)](std::shared_ptr<sync_thread::Signal> signal,
                                          task::Receiver<task::Unit> wake) mutable {
            sync_thread::Loop loop(std::move(replica), std::move(sync), std::move(signal),
                              std::move(wake));
            return loop.run();
        });
    if (!started) return std::unexpected(std::move(started.error()));
    thread.signal = started->signal();
    return std::move(*started);
}

}  // namespace notebook
