/*
 * Exercises the signal and handle that steer a background sync thread. The Signal tests pass
 * made-up instants to `written` and `paused`, so the arithmetic of the delay is checked without
 * sleeping. The SyncWorker tests run real threads whose body loops until `stop` is set, blocking
 * on the wake channel between looks at the flag. Ending such a thread therefore takes both the
 * flag and a wake, which `stop` and the destructor each supply.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "notebook/sync_thread/sync_thread.hpp"

namespace notebook::sync_thread {
namespace {

using namespace std::chrono_literals;

// The pause ends at the earlier of last edit plus delay and first edit plus 30 s. With the first
// edit at 0, a 10 s delay and an edit at 20, a question at 21 gets 30 - 21 = 9. An edit at 25
// would allow 35, but the cap leaves 30 - 25 = 5. Nothing remaining is answered with no value, not
// with zero.
TEST(Signal, APassIsHeldBackByTheDelayButNeverPastThirtySeconds) {
    auto [signal, wake] = Signal::create();
    const Instant t0 = std::chrono::steady_clock::now();
    // Nothing noted yet.
    EXPECT_EQ(signal->paused(t0), std::nullopt);
    // With no delay a noted edit holds nothing back.
    signal->written(t0);
    EXPECT_EQ(signal->paused(t0), std::nullopt);

    // Clears the start of the run that the delay-free edit above noted, so the run below begins
    // with the next `written`.
    signal->begin_pass();
    signal->set_delay(10s);
    signal->written(t0);
    EXPECT_EQ(signal->paused(t0), std::chrono::nanoseconds(10s));
    const struct {
        std::chrono::seconds edit;
        std::chrono::seconds asked;
        std::optional<std::chrono::nanoseconds> answer;
    } steps[] = {
        {5s, 5s, 10s},   // each edit moves the pause on
        {10s, 12s, 8s},
        {15s, 15s, 10s},
        {20s, 21s, 9s},
        {25s, 25s, 5s},  // 30 s after the first edit caps it
        {25s, 29s, 1s},
        {25s, 30s, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.asked.count());
        signal->written(t0 + step.edit);
        EXPECT_EQ(signal->paused(t0 + step.asked), step.answer);
    }
    // A new pass starts a new run.
    signal->begin_pass();
    EXPECT_EQ(signal->paused(t0 + 30s), std::nullopt);
    EXPECT_TRUE(wake.try_receive().first.has_value());
}

TEST(Signal, WakesSentBeforeTheWorkerLooksWakeItOnce) {
    auto [signal, wake] = Signal::create();
    signal->wake();
    signal->written();
    signal->wake();
    // Three wakes went into a channel of capacity one, so one message is there and the next look
    // finds it empty. The answer is Timeout rather than Disconnected because the signal still
    // holds the sender.
    EXPECT_TRUE(wake.try_receive().first.has_value());
    EXPECT_EQ(wake.try_receive().second, task::Empty::Timeout);
    // A wake for a worker that has gone is ignored.
    { auto gone = std::move(wake); }
    signal->wake();
}

TEST(Signal, AMovedSectionTakesOverThePauseAndTheSuspension) {
    auto [old, old_wake] = Signal::create();
    auto [fresh, fresh_wake] = Signal::create();
    const Instant t0 = std::chrono::steady_clock::now();
    old->set_delay(3s);
    old->written(t0);
    old->suspended = true;
    old->woken = true;
    fresh->take_over(*old);
    EXPECT_TRUE(fresh->suspended.load());
    // `woken` is not among the things taken over, so a wake noted on the old signal does not count
    // as one for the new.
    EXPECT_FALSE(fresh->woken.load());
    EXPECT_EQ(fresh->paused(t0), std::chrono::nanoseconds(3s));
}

TEST(SyncWorker, StopHandsOnTheLoopsOutcome) {
    const struct {
        const char* name;
        bool fails;
        bool panics;
        std::optional<Sentence> sentence;
    } cases[] = {
        {"ends well", false, false, std::nullopt},
        {"ends with its error", true, false, Sentence::EditsWait},
        {"panics", false, true, Sentence::WorkerPanicked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto worker = SyncWorker::start(
            "notebook-sync",
            [c](std::shared_ptr<Signal> signal, task::Receiver<task::Unit> wake) -> Result<void> {
                while (!signal->stop.load()) (void)wake.receive();
                // The throw leaves the body on the worker's own thread. It has to come back as an
                // outcome of `stop`, since an exception escaping a std::thread ends the whole
                // process.
                if (c.panics) throw std::runtime_error("the loop broke");
                if (c.fails) return std::unexpected(Error::io(Sentence::EditsWait));
                return {};
            });
        ASSERT_TRUE(worker.has_value()) << worker.error();
        auto outcome = std::move(*worker).stop();
        if (!c.sentence) {
            EXPECT_TRUE(outcome.has_value());
        } else {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_TRUE(outcome.error().is(*c.sentence)) << outcome.error();
        }
    }
}

TEST(SyncWorker, DroppingAWorkerStopsItWithoutWaiting) {
    std::weak_ptr<Signal> seen;
    auto [done, ended] = task::channel();
    {
        // The closure owns the sending end, which makes it move-only; `start` accepts it because
        // it takes a std::move_only_function. The receiving end stays outside the block, so it
        // outlives the handle.
        auto worker = SyncWorker::start(
            "notebook-sync", [done = std::move(done)](std::shared_ptr<Signal> signal,
                                                      task::Receiver<task::Unit> wake) mutable {
                while (!signal->stop.load()) (void)wake.receive();
                (void)done.try_send(task::Unit{});
                return Result<void>{};
            });
        ASSERT_TRUE(worker.has_value());
        seen = worker->signal();
    }
    // The thread saw `stop` and ended by itself.
    EXPECT_TRUE(ended.receive_for(10s).first.has_value());
}

}  // namespace
}  // namespace notebook::sync_thread
