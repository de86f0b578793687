// The periodic sync thread on fake time: a scripted pass and settled check, a clock whose waits
// end only when the test moves time on or wakes the thread, and one log of what the thread did in
// order ("remote", "pass", "settled", "wait 2000ms", "wait -" for a wait without limit).

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "notebook/tests/support/vfs.hpp"
#include "notebook/sync_thread/engine.hpp"
#include "notebook/sync_thread/loop.hpp"

namespace notebook::sync_thread {
namespace {

using namespace std::chrono_literals;
using sync::Event;
using std::chrono::nanoseconds;

class Log {
  public:
    void add(std::string line, bool waiting = false) {
        {
            std::lock_guard guard(lock_);
            lines_.push_back(std::move(line));
            waiting_ = waiting;
        }
        changed_.notify_all();
    }
    void resumed() {
        std::lock_guard guard(lock_);
        waiting_ = false;
    }
    // The lines once there are at least `count` and the thread waits; what there is after 20 s.
    std::vector<std::string> at(std::size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, 20s, [&] { return lines_.size() >= count && waiting_; });
        return lines_;
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(lock_);
        return lines_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool waiting_ = false;
};

std::string duration_text(std::optional<nanoseconds> limit) {
    if (!limit) return "wait -";
    return "wait " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*limit).count()) +
           "ms";
}

class FakeClock final : public Clock {
  public:
    explicit FakeClock(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    Instant now() override {
        std::lock_guard guard(lock_);
        return now_;
    }
    bool wait(task::Receiver<task::Unit>& wake, std::optional<nanoseconds> limit) override {
        std::optional<Instant> until;
        {
            std::lock_guard guard(lock_);
            if (limit) until = now_ + *limit;
            last_limit_ = limit;
        }
        log_->add(duration_text(limit), true);
        for (;;) {
            // Wake messages are real; time is not.
            if (wake.receive_for(1ms).first) break;
            std::lock_guard guard(lock_);
            if (until && now_ >= *until) {
                log_->resumed();
                return false;
            }
        }
        log_->resumed();
        return true;
    }
    void advance(nanoseconds by) {
        std::lock_guard guard(lock_);
        now_ += by;
    }
    std::optional<nanoseconds> last_limit() {
        std::lock_guard guard(lock_);
        return last_limit_;
    }

  private:
    std::shared_ptr<Log> log_;
    std::mutex lock_;
    Instant now_ = std::chrono::steady_clock::now();
    std::optional<nanoseconds> last_limit_;
};

// Each pass or settled check takes the next scripted answer of its kind: none left, a pass that
// found nothing to do and a check that says no.
class Script final : public sync::Pass {
  public:
    explicit Script(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    void pass(Result<sync::Passed> result) {
        std::lock_guard guard(lock_);
        passes_.push_back(std::move(result));
    }
    void settle(Result<bool> answer) {
        std::lock_guard guard(lock_);
        checks_.push_back(std::move(answer));
    }

    [[nodiscard]] Result<sync::Passed> run(Replica&, sync::Remote&) override {
        log_->add("pass");
        std::lock_guard guard(lock_);
        if (passes_.empty()) return sync::Passed{};
        auto next = std::move(passes_.front());
        passes_.pop_front();
        return next;
    }
    [[nodiscard]] Result<bool> settled(Replica&, sync::Remote&) override {
        log_->add("settled");
        std::lock_guard guard(lock_);
        if (checks_.empty()) return false;
        auto next = std::move(checks_.front());
        checks_.pop_front();
        return next;
    }

  private:
    std::shared_ptr<Log> log_;
    std::mutex lock_;
    std::deque<Result<sync::Passed>> passes_;
    std::deque<Result<bool>> checks_;
};

// A remote over the replica's own base image, so that the thread's check of the file's identity
// passes.
class SameFile final : public sync::Remote {
  public:
    explicit SameFile(std::vector<std::uint8_t> image) : image_(std::move(image)) {}
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, IoError> read() override {
        return image_;
    }
    [[nodiscard]] std::expected<onestore::commit::Stamp, IoError> stamp() override {
        onestore::commit::Stamp stamp;
        std::copy_n(image_.begin(), stamp.header.size(), stamp.header.begin());
        stamp.length = image_.size();
        return stamp;
    }

    // The scripted pass never publishes.
    [[nodiscard]] std::expected<void, sync::CommitError> publish(
        const onestore::commit::Transaction&) override {
        return std::unexpected(sync::CommitError{onestore::commit::CommitState::NotCommitted,
                                                 IoError{IoKind::Unsupported, 0, {}}});
    }
    [[nodiscard]] std::expected<onestore::commit::HeaderBytes, sync::CommitError> confirm(
        const onestore::commit::Stamp&, std::span<const onestore::commit::Patch>) override {
        return std::unexpected(sync::CommitError{onestore::commit::CommitState::NotCommitted,
                                                 IoError{IoKind::Unsupported, 0, {}}});
    }

  private:
    std::vector<std::uint8_t> image_;
};

[[nodiscard]] Error remote(onestore::commit::CommitState state, IoKind kind) {
    return Error::remote(onestore::commit::CommitError{state, IoError{kind, 0, "held"}});
}

class LoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        started = testing::start_replica();
        ASSERT_NE(started, nullptr);
        auto [sender, receiver] = task::make_channel<Event>();
        events_sender = std::move(sender);
        events = std::move(receiver);
    }
    void TearDown() override {
        if (worker) static_cast<void>(std::move(*worker).stop());
    }

    Sync sync_with(bool paused = false) {
        Sync sync;
        sync.recipe = [this]() -> std::expected<std::unique_ptr<sync::Remote>, IoError> {
            log->add("remote");
            std::lock_guard guard(recipe_lock);
            if (!recipe_failures.empty()) {
                auto failure = std::move(recipe_failures.front());
                recipe_failures.pop_front();
                return std::unexpected(std::move(failure));
            }
            return std::make_unique<SameFile>(testing::small_section());
        };
        sync.pass = script;
        sync.events = events_sender;
        sync.notify = [this] { ++notified; };
        sync.paused = paused;
        sync.reach = reach;
        sync.clock = clock;
        return sync;
    }
    void start(bool paused = false) {
        auto made = sync_thread::start_sync_replacing(started->replica, sync_with(paused));
        ASSERT_TRUE(made.has_value()) << made.error();
        worker.emplace(std::move(*made));
    }
    Signal& signal() { return *worker->signal(); }
    // Sets a flag and wakes the thread, as every party does.
    void set(std::atomic<bool>& flag, bool value = true) {
        flag.store(value);
        signal().wake();
    }
    std::vector<Event> drained() {
        std::vector<Event> seen;
        while (auto event = events.try_receive().first) seen.push_back(std::move(*event));
        return seen;
    }
    // The log from line `from` on, once the thread waits with at least `count` lines after it.
    std::vector<std::string> after(std::size_t from, std::size_t count) {
        auto lines = log->at(from + count);
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                lines.end()};
    }

    std::unique_ptr<testing::Started> started;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(log);
    std::shared_ptr<Script> script = std::make_shared<Script>(log);
    std::shared_ptr<Reach> reach = std::make_shared<Reach>();
    std::mutex recipe_lock;
    std::deque<IoError> recipe_failures;
    task::Sender<Event> events_sender;
    task::Receiver<Event> events;
    std::atomic<int> notified{0};
    std::optional<SyncWorker> worker;
};

using Lines = std::vector<std::string>;

TEST_F(LoopTest, AQuietSectionCostsOneSettledCheckPerIntervalAndNothingWhileWatched) {
    script->settle(true);
    script->settle(true);
    script->settle(false);
    start();
    // The first cycle makes the remote, then a full pass follows: no settled check before it.
    EXPECT_EQ(log->at(3), (Lines{"remote", "pass", "wait 2000ms"}));
    EXPECT_NE(signal().synced.load(), 0U);
    clock->advance(2s);
    EXPECT_EQ(after(3, 2), (Lines{"settled", "wait 2000ms"}));
    // Covered by a change watcher: no polling, only wake messages run a cycle.
    signal().watched.store(true);
    clock->advance(2s);
    EXPECT_EQ(after(5, 2), (Lines{"settled", "wait -"}));
    clock->advance(1h);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(log->lines().size(), 7U);
    // A check that says no runs the pass.
    signal().wake();
    EXPECT_EQ(after(7, 3), (Lines{"settled", "pass", "wait -"}));
}

TEST_F(LoopTest, WhatAPassReportsDecidesTheNextWait) {
    const auto published = [] {
        sync::Passed passed;
        passed.published = sync::Published{1, ExGuid{}};
        return passed;
    };
    const auto pending = [] {
        sync::Passed passed;
        passed.pending = true;
        return passed;
    };
    // Published: the next cycle follows at once (its settled check first, as after any pass that
    // ended well). A batch still waiting: after the interval, also while watched.
    script->pass(published());
    script->pass(published());
    script->pass(pending());
    start();
    signal().watched.store(true);
    EXPECT_EQ(log->at(7),
              (Lines{"remote", "pass", "settled", "pass", "settled", "pass", "wait 2000ms"}));
    // Nothing queued and watched: no limit.
    clock->advance(2s);
    EXPECT_EQ(after(7, 3), (Lines{"settled", "pass", "wait -"}));
}

TEST_F(LoopTest, APausedThreadDropsItsRemoteAndRunsOnlyWhenAsked) {
    start(true);
    EXPECT_EQ(log->at(1), (Lines{"wait -"}));
    clock->advance(1h);
    // Asked while paused: the loop runs to its next wait, then sleeps again.
    set(signal().woken);
    EXPECT_EQ(after(1, 3), (Lines{"remote", "pass", "wait 2000ms"}));
    clock->advance(2s);
    EXPECT_EQ(after(4, 1), (Lines{"wait -"}));
    // Unpaused: the remote was dropped, so it is made again, and a full pass follows.
    set(signal().suspended, false);
    EXPECT_EQ(after(5, 3), (Lines{"remote", "pass", "wait 2000ms"}));
    // Paused while idle: the remote goes at once.
    set(signal().suspended);
    EXPECT_EQ(after(8, 1), (Lines{"wait -"}));
    set(signal().suspended, false);
    EXPECT_EQ(after(9, 3), (Lines{"remote", "pass", "wait 2000ms"}));
}

TEST_F(LoopTest, WrittenEditsHoldThePassBackTwoSecondsButNeverPastThirty) {
    start();
    EXPECT_EQ(log->at(3), (Lines{"remote", "pass", "wait 2000ms"}));
    // Each write moves the hold on...
    signal().written(clock->now());
    EXPECT_EQ(after(3, 1), (Lines{"wait 2000ms"}));
    std::size_t seen = 4;
    for (int second = 1; second <= 29; ++second) {
        clock->advance(1s);
        signal().written(clock->now());
        auto lines = after(seen, 1);
        ASSERT_EQ(lines.size(), 1U) << second;
        ++seen;
        if (second == 29) {
            EXPECT_EQ(lines[0], "wait 1000ms");
        }
    }
    // ...until 30 s after the first: then the pass runs.
    clock->advance(1s);
    EXPECT_EQ(after(seen, 3), (Lines{"settled", "pass", "wait 2000ms"}));
    seen += 3;
    // An asked-for pass is not held.
    signal().written(clock->now());
    EXPECT_EQ(after(seen, 1), (Lines{"wait 2000ms"}));
    set(signal().woken);
    EXPECT_EQ(after(seen + 1, 3), (Lines{"settled", "pass", "wait 2000ms"}));
}

TEST_F(LoopTest, EachFailureIsRetriedAsItsKindSays) {
    using onestore::commit::CommitState;
    const struct {
        const char* name;
        Error error;
        // What follows the pass: the wait, and whether the next cycle makes the remote again.
        std::string wait;
        bool remade;
    } cases[] = {
        {"another pass holds the sync lock", Error::io(IoError{IoKind::WouldBlock, 0, {}}),
         "wait 2000ms", false},
        {"remote busy reading", Error::remote_io(IoError{IoKind::ResourceBusy, 0, "busy"}),
         "wait 2000ms", false},
        {"remote gone", Error::remote_io(IoError{IoKind::NotFound, 0, "gone"}), "wait 2000ms",
         true},
        {"commit uncertain", remote(CommitState::Unknown, IoKind::WouldBlock), "wait 2000ms", true},
        {"commit failed otherwise", remote(CommitState::NotCommitted, IoKind::PermissionDenied),
         "wait 2000ms", true},
        // Failures of the cache or the section no longer end the thread: the edits wait.
        {"a full disk", Error::io(IoError{IoKind::Other, 0, "database or disk is full"}),
         "wait 31000ms", false},
        {"a damaged image", Error::io(Sentence::NoBaseImage), "wait 31000ms", false},
        {"a database failure", Error::database(sqlite::Error{13, "database or disk is full"}),
         "wait 31000ms", false},
    };
    start();
    std::size_t seen = log->at(3).size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script->pass(std::unexpected(c.error));
        set(signal().woken);
        auto lines = after(seen, 3);
        ASSERT_GE(lines.size(), 3U);
        EXPECT_EQ(lines[0], "settled");
        EXPECT_EQ(lines[1], "pass");
        EXPECT_EQ(lines[2], c.wait);
        seen += 3;
        clock->advance(31s);
        // The next cycle: a full pass (no settled check after a failure), the remote made again
        // only when it was dropped.
        lines = after(seen, c.remade ? 3 : 2);
        EXPECT_EQ(lines, c.remade ? (Lines{"remote", "pass", "wait 2000ms"})
                                  : (Lines{"pass", "wait 2000ms"}));
        seen += lines.size();
        const auto failure = reach->failure();
        EXPECT_FALSE(failure.has_value());
        const auto told_events = drained();
        ASSERT_FALSE(told_events.empty());
        const bool at_remote =
            c.error.kind() == Error::Kind::Remote || c.error.kind() == Error::Kind::RemoteIo;
        if (at_remote) {
            EXPECT_TRUE(std::holds_alternative<Event::RemoteFailed>(told_events[0].value));
        } else {
            // A full disk is told in our words; the others are sentences already.
            EXPECT_EQ(told_events[0], Event{Event::Failed{in_our_words(c.error).to_string()}});
        }
    }
}

TEST_F(LoopTest, ARetryOfAFullDiskStartsAtOnceWhenAsked) {
    script->pass(std::unexpected(Error::database(sqlite::Error{13, "database or disk is full"})));
    start();
    EXPECT_EQ(log->at(3), (Lines{"remote", "pass", "wait 31000ms"}));
    // A section thread's wake alone does not end the wait; a pass asked for does.
    signal().written(clock->now());
    EXPECT_EQ(after(3, 1), (Lines{"wait 31000ms"}));
    set(signal().woken);
    EXPECT_EQ(after(4, 2), (Lines{"pass", "wait 2000ms"}));
}

TEST_F(LoopTest, OnlyAGoneSectionThreadEndsTheThread) {
    script->pass(std::unexpected(Error::io(Sentence::ThreadStopped)));
    start();
    ASSERT_TRUE(testing::eventually([&] { return log->lines().size() >= 2; }));
    auto ended = std::move(*worker).stop();
    worker.reset();
    ASSERT_FALSE(ended.has_value());
    EXPECT_TRUE(ended.error().is(Sentence::ThreadStopped)) << ended.error();
    EXPECT_EQ(log->lines(), (Lines{"remote", "pass"}));
    // It was told before it ended.
    EXPECT_EQ(reach->failure(), (IoError{IoKind::Other, 0, "The section thread stopped"}));
    EXPECT_EQ(drained(), (std::vector<Event>{Event{Event::Failed{"The section thread stopped"}}}));
}

TEST_F(LoopTest, BusyCommitsBackOffUnderASecondAndStopCutsItShort) {
    using onestore::commit::CommitState;
    constexpr int BUSY = 8;
    for (int i = 0; i < BUSY; ++i) {
        const IoKind kind = i % 2 == 0 ? IoKind::WouldBlock : IoKind::ResourceBusy;
        script->pass(std::unexpected(remote(CommitState::NotCommitted, kind)));
    }
    start();
    // Time moves only while the thread waits; a zero jitter makes no wait at all.
    for (std::size_t seen = 1;;) {
        auto lines = log->at(seen);
        ASSERT_GE(lines.size(), seen);
        if (lines.back() == "wait 2000ms") break;
        seen = lines.size() + 1;
        clock->advance(1s);
    }
    // After the n-th busy failure a wait under 50 ms << n (at most 1 s), then the next pass with
    // no settled check; the pass after the last failure ends well.
    const std::int64_t caps[] = {100, 200, 400, 800, 1000, 1000, 1000, 1000};
    const auto lines = log->lines();
    int failures = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        if (lines[i] == "pass") {
            ++failures;
            continue;
        }
        if (lines[i] == "wait 2000ms") break;
        ASSERT_TRUE(lines[i].starts_with("wait ")) << lines[i];
        ASSERT_GE(failures, 1);
        ASSERT_LE(failures, BUSY);
        EXPECT_LT(std::stoll(lines[i].substr(5)), caps[failures - 1]);
    }
    EXPECT_EQ(failures, BUSY + 1);
    EXPECT_EQ(backoff_cap(0), 50ms);
    EXPECT_EQ(backoff_cap(std::numeric_limits<std::uint32_t>::max()), 1000ms);

    // A stop during a back-off does not wait the jitter out (fake time never moves here).
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::size_t seen = log->lines().size();
        script->pass(std::unexpected(remote(CommitState::NotCommitted, IoKind::WouldBlock)));
        set(signal().woken);
        auto now = log->at(seen + 3);
        if (now.back() == "wait 2000ms") continue;
        // Only moving the fake clock could end the back-off, and it moves only for a hung stop.
        std::optional<SyncWorker::Outcome> ended;
        EXPECT_TRUE(testing::returns_while_held([&] { ended = std::move(*worker).stop(); },
                                                [&] { clock->advance(1h); }));
        worker.reset();
        ASSERT_TRUE(ended.has_value());
        EXPECT_TRUE(ended->has_value());
        break;
    }
}

TEST_F(LoopTest, TheApplicationIsWokenWhenTheReachChangesOrEventsCome) {
    const IoError gone{IoKind::NotFound, 0, "gone"};
    const IoError other{IoKind::NotFound, 0, "gone elsewhere"};
    sync::Passed changed;
    changed.changed = {ExGuid{}};
    script->pass(std::unexpected(Error::remote_io(gone)));
    script->pass(std::unexpected(Error::remote_io(other)));
    script->pass(sync::Passed{});
    script->pass(changed);
    start();
    std::size_t seen = log->at(3).size();
    // The first pass fills the cell: a change, told with its event.
    EXPECT_EQ(notified.load(), 1);
    EXPECT_EQ(reach->failure()->kind, IoKind::NotFound);
    EXPECT_EQ(drained().size(), 1U);
    const struct {
        const char* name;
        int wakes;
        std::size_t events;
        bool reached;
    } cycles[] = {
        // Another text is no change, but the event still wakes the application.
        {"a second failure", 2, 1, false},
        // No event, yet the reach changed.
        {"a pass after the failures", 3, 0, true},
        {"a pass with changed pages", 4, 1, true},
        {"a pass with nothing to tell", 4, 0, true},
    };
    for (const auto& c : cycles) {
        SCOPED_TRACE(c.name);
        clock->advance(2s);
        auto lines = log->at(seen + 2);
        ASSERT_GT(lines.size(), seen);
        seen = lines.size();
        EXPECT_EQ(notified.load(), c.wakes);
        EXPECT_EQ(drained().size(), c.events);
        EXPECT_EQ(reach->failure().has_value(), !c.reached);
    }
    // A receiver that is gone does not stop the thread.
    { auto gone_receiver = std::move(events); }
    script->pass(changed);
    set(signal().woken);
    EXPECT_GE(log->at(seen + 3).size(), seen + 3);
    EXPECT_EQ(notified.load(), 4);
}

TEST_F(LoopTest, ARemoteThatCannotBeMadeIsAFailedPassRetriedAfterTheInterval) {
    recipe_failures.push_back(IoError{IoKind::NotFound, 0, "no route to the server"});
    start();
    EXPECT_EQ(log->at(2), (Lines{"remote", "wait 2000ms"}));
    EXPECT_EQ(reach->failure()->kind, IoKind::NotFound);
    const auto told_events = drained();
    ASSERT_EQ(told_events.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<Event::RemoteFailed>(told_events[0].value));
    clock->advance(2s);
    EXPECT_EQ(after(2, 3), (Lines{"remote", "pass", "wait 2000ms"}));
    EXPECT_FALSE(reach->failure().has_value());
}

TEST_F(LoopTest, OneThreadPerReplicaAndTheListenerIsReplacedEvenWhenRefused) {
    start();
    auto [other_sender, other_events] = task::make_channel<Event>();
    Sync second = sync_with();
    second.events = other_sender;
    auto refused = sync_thread::start_sync_replacing(started->replica, std::move(second));
    ASSERT_FALSE(refused.has_value());
    ASSERT_NE(refused.error().io_error(), nullptr);
    EXPECT_EQ(refused.error().io_error()->kind, IoKind::WouldBlock);
    // The section thread's own events go to the refused start's channel.
    started->thread().reload({ExGuid{}});
    EXPECT_EQ(other_events.try_receive().first, (Event{Event::Changed{{ExGuid{}}}}));
    EXPECT_FALSE(events.try_receive().first.has_value());

    Sync never = sync_with();
    never.interval = nanoseconds(0);
    auto zero = sync_thread::start_sync_replacing(started->replica, std::move(never));
    ASSERT_FALSE(zero.has_value());
    EXPECT_TRUE(zero.error().is(Sentence::IntervalUnrepresentable)) << zero.error();

    // A relocated section's thread (over the replica opened at the new place) takes over the
    // old one's pause and hold.
    signal().set_delay(7s);
    signal().written(clock->now());
    signal().suspended.store(true);
    std::shared_ptr<Signal> old = worker->signal();
    EXPECT_TRUE(std::move(*worker).stop().has_value());
    worker.reset();
    auto relocated = testing::start_replica();
    ASSERT_NE(relocated, nullptr);
    Sync moved = sync_with();
    moved.relocated = old;
    auto again = sync_thread::start_sync_replacing(relocated->replica, std::move(moved));
    ASSERT_TRUE(again.has_value()) << again.error();
    worker.emplace(std::move(*again));
    EXPECT_TRUE(signal().suspended.load());
    EXPECT_EQ(signal().pause().delay, nanoseconds(7s));
    EXPECT_TRUE(std::move(*worker).stop().has_value());
    worker.reset();
}

// A worker restarted over the same replica (a section followed to its new name): the stopped
// worker's signal, still held by others, keeps the slot for the start that hands it over and
// for no other.
TEST_F(LoopTest, OnlyTheStartHandedTheStoppedWorkerTakesItsPlace) {
    start();
    const std::shared_ptr<Signal> old = worker->signal();
    const auto refused = [&](const std::shared_ptr<Signal>& relocated, const char* what) {
        Sync sync = sync_with();
        sync.relocated = relocated;
        auto made = sync_thread::start_sync_replacing(started->replica, std::move(sync));
        ASSERT_FALSE(made.has_value()) << what;
        ASSERT_NE(made.error().io_error(), nullptr) << what;
        EXPECT_EQ(made.error().io_error()->kind, IoKind::WouldBlock) << what;
    };
    refused(old, "handed over while it still runs");
    EXPECT_TRUE(std::move(*worker).stop().has_value());
    worker.reset();
    refused(nullptr, "stopped, but not handed over");

    Sync moved = sync_with();
    moved.relocated = old;
    auto again = sync_thread::start_sync_replacing(started->replica, std::move(moved));
    ASSERT_TRUE(again.has_value()) << again.error();
    worker.emplace(std::move(*again));
    EXPECT_NE(worker->signal(), old);
    refused(old, "handed over again once replaced");
}

TEST_F(LoopTest, ASectionThreadsWritesReachTheThreadWithTheTwoSecondDelay) {
    start(true);
    EXPECT_EQ(signal().pause().delay, nanoseconds(WRITE_BEHIND_DELAY));
    // The section thread finds the signal through the replica, and its write wakes the thread.
    log->at(1);
    started->thread().wake_sync();
    EXPECT_TRUE(signal().pause().since.has_value());
    EXPECT_EQ(after(1, 1), (Lines{"wait -"}));
}

// A full disk under the real engine: the cache cannot take the seal, the thread goes on, and once
// there is room again the queued edit reaches the section file. The section opens again on the
// full disk, so its log has no room ahead for the seal either.
TEST(LoopOnADisk, AFullDiskIsRetriedUntilTheEditReachesTheFile) {
    testing::FaultyVfs vfs;
    auto started = testing::start_replica();
    ASSERT_NE(started, nullptr);
    const std::filesystem::path file = started->folder.path() / "Section.one";
    ASSERT_TRUE(base::os::replace_file(file, testing::small_section()).has_value());
    auto id = started->replica->apply("Tester", testing::color_edit(0x00ABCDEF));
    ASSERT_TRUE(id.has_value()) << id.error();
    started->replica.reset();
    vfs.limit_growth(testing::Target::Any, 0);
    auto reopened = Replica::open_with(started->cache, std::nullopt, section_thread::Services{});
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    started->replica = std::move(*reopened);

    auto log = std::make_shared<Log>();
    auto clock = std::make_shared<FakeClock>(log);
    auto [sender, events] = task::make_channel<Event>();
    Sync sync;
    sync.recipe = folder(file, started->cache);
    sync.pass = engine_pass();
    sync.events = sender;
    sync.clock = clock;
    auto worker = sync_thread::start_sync_replacing(started->replica, std::move(sync));
    ASSERT_TRUE(worker.has_value()) << worker.error();
    // The edit was written just before the thread started, so the thread may first hold its pass
    // for the write-behind delay: the fake clock lets each such hold pass. Then the first pass
    // fails on the full disk and says so, and the thread waits 31 s to try again.
    auto lines = log->at(1);
    for (int held = 0; held < 5 && lines.back() != "wait 31000ms"; ++held) {
        EXPECT_LE(clock->last_limit().value_or(PAUSE_CAP), PAUSE_CAP) << lines.back();
        clock->advance(PAUSE_CAP);
        lines = log->at(lines.size() + 1);
    }
    std::string seen;
    for (const auto& line : lines) seen += line + "; ";
    EXPECT_EQ(lines.back(), "wait 31000ms") << seen;
    // One retry wait: a wake before its end (the edit's own notice) waits again for what is left,
    // which on the unmoved fake clock is the same 31 s, and nothing else comes between.
    const auto first = std::find(lines.begin(), lines.end(), "wait 31000ms");
    EXPECT_TRUE(std::all_of(first, lines.end(), [](const auto& l) { return l == "wait 31000ms"; }))
        << seen;
    EXPECT_GT(vfs.failures(), 0);
    auto failed = events.try_receive().first;
    ASSERT_TRUE(failed.has_value());
    ASSERT_TRUE(std::holds_alternative<Event::Failed>(failed->value));
    EXPECT_NE(std::get<Event::Failed>(failed->value).sentence.find("full"), std::string::npos)
        << std::get<Event::Failed>(failed->value).sentence;

    vfs.clear();
    const bool published = testing::eventually([&] {
        clock->advance(31s);
        return testing::image_color(base::testing::read_file(file)) == 0x00ABCDEFU;
    });
    EXPECT_TRUE(published);
    EXPECT_TRUE(std::move(*worker).stop().has_value());
}

// A rebuild that failed on a file fails the same way on every pass until the file or the queue
// changes: the application hears it once, and again only after something else happened.
TEST_F(LoopTest, TheSameFailurePassAfterPassIsToldOnce) {
    const Error stuck = Error::io(IoKind::InvalidData, "The snapshot does not merge");
    const Error other = Error::io(IoKind::InvalidData, "Something else failed");
    const std::vector<Result<sync::Passed>> results = {
        std::unexpected(stuck), std::unexpected(stuck), std::unexpected(other),
        sync::Passed{},         std::unexpected(stuck), std::unexpected(stuck),
    };
    for (const auto& result : results) script->pass(result);
    start();
    const auto passes = [&] {
        const auto lines = log->lines();
        return static_cast<std::size_t>(std::ranges::count(lines, std::string("pass")));
    };
    ASSERT_TRUE(testing::eventually([&] { return passes() == 1; }));
    for (std::size_t n = 2; n <= results.size(); ++n) {
        // Each pass waits for its wake once the one before it is told.
        ASSERT_TRUE(testing::eventually([&] {
            const auto lines = log->lines();
            return !lines.empty() && lines.back().starts_with("wait");
        }));
        set(signal().woken);
        ASSERT_TRUE(testing::eventually([&] { return passes() == n; }));
    }
    ASSERT_TRUE(testing::eventually([&] {
        const auto lines = log->lines();
        return lines.back().starts_with("wait");
    }));
    EXPECT_EQ(drained(), (std::vector<Event>{Event{Event::Failed{stuck.to_string()}},
                                             Event{Event::Failed{other.to_string()}},
                                             Event{Event::Failed{stuck.to_string()}}}));
}

}  // namespace
}  // namespace notebook::sync_thread
