// Job threads and replies: every job is counted until its last action, gets its 2 MiB stack, and
// a reply answered after the loop ended runs nothing.

#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>
#include <thread>

#include "base/os/thread.hpp"
#include "quillmere/jobs.hpp"

namespace quillmere {
namespace {

// Waits (as tests may) until `holds`, at most a minute.
template <class F>
bool eventually(F holds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!holds()) {
        // The deadline is looked at after a failed check, so the condition is tested at least
        // once, and one that already holds returns true without a sleep.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Records user events; runs replies against no state, counting them.
struct Collector final : platform::Handler {
    // Set by each test before run(); called on the loop's thread, where the tests start their jobs
    // and send their events. Left empty, it is skipped.
    std::function<void(platform::EventLoop&)> on_resume;
    int redraws = 0;
    int replies = 0;
    bool quit_on_reply = false;
    void resumed(platform::EventLoop& loop) override {
        if (on_resume) on_resume(loop);
    }
    void window_event(platform::EventLoop&, std::uint32_t, platform::WindowEvent) override {}
    void user_event(platform::EventLoop& loop, UserEvent event) override {
        if (std::holds_alternative<UserEvent::Redraw>(event.kind)) ++redraws;
        if (std::holds_alternative<UserEvent::Reply>(event.kind)) {
            // The event is counted here and nothing more: the callback the Reply was built with is
            // not called by this handler.
            ++replies;
            if (quit_on_reply) loop.exit();
        }
        if (std::holds_alternative<UserEvent::Quit>(event.kind)) loop.exit();
    }
    void about_to_wait(platform::EventLoop&) override {}
    void exiting(platform::EventLoop&) override {}
};

TEST(Jobs, RunningCountsEveryJobUntilItsLastActionFailedOrNot) {
    // RUNNING is shared by the whole test process, so a job left over from an earlier test would
    // spoil the exact counts below.
    ASSERT_TRUE(eventually([] { return RUNNING.load() == 0; }));
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    Collector collector;
    // Holds all eight jobs inside their bodies, so that none can finish before the count is read.
    std::latch release(1);
    collector.on_resume = [&](platform::EventLoop& l) {
        for (int i = 0; i < 8; ++i) {
            // Half of them fail: their reply carries the failure; the others answer nothing.
            Reply<int> reply(l.proxy(), [](State&, int) -> std::expected<void, Error> {
                return std::unexpected(Error::plain("Copying the page failed: it is gone."));
            });
            // The latch is captured by reference: the wait for a count of zero at the end of the
            // test keeps it alive until no job can still touch it. The lambda is mutable because
            // answering consumes the reply.
            spawn([&release, i, reply = std::move(reply)]() mutable {
                release.wait();
                if (i % 2 == 0) std::move(reply).answer(i);
            });
        }
        // Read straight after the loop, with no wait: spawn has to count a job before it returns,
        // not when its thread first runs.
        EXPECT_EQ(RUNNING.load(), 8u);
        release.count_down();
        // A ninth job, counted too, so a count of 1 means that only it is left. The others have
        // sent their replies by then, which puts Quit behind them in the queue.
        spawn([proxy = l.proxy()] {
            ASSERT_TRUE(eventually([] { return RUNNING.load() == 1; }));
            (void)proxy.send(UserEvent{UserEvent::Quit{}});
        });
    };
    ASSERT_TRUE((*loop)->run(collector).has_value());
    // The quitting job sends its event before it ends, so run() can return while that job is still
    // counted.
    EXPECT_TRUE(eventually([] { return RUNNING.load() == 0; }));
    // The even values of i answer: 0, 2, 4 and 6.
    EXPECT_EQ(collector.replies, 4);
}

TEST(Jobs, AJobHasA2MiBStackAndCapturesGoBeforeItIsUncounted) {
    ASSERT_TRUE(eventually([] { return RUNNING.load() == 0; }));
    std::atomic<std::size_t> stack{0};
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    // The pointer is moved in, which leaves the job as its only owner; the weak pointer then tells
    // when the captures are destroyed.
    spawn([&stack, captured = std::move(captured)] { stack = base::os::this_thread_stack_size(); });
    // Once the count is back, the job's captures are gone too.
    EXPECT_TRUE(eventually([&] { return RUNNING.load() == 0; }));
    // Checked without a further wait: if the count fell before the captures were destroyed, this
    // would fail now and then.
    EXPECT_TRUE(watch.expired());
    EXPECT_GE(stack.load(), JOB_STACK);
    // The system may give more than was asked for, so the size is only bounded from above, under
    // the 8 MiB that Linux threads commonly get.
    EXPECT_LT(stack.load(), 8u * 1024 * 1024);
}

TEST(Jobs, TheFileDialogAnswerIsTakenOnce) {
    ANSWER.set("/tmp/first.one");
    ANSWER.set("/tmp/second.one");
    EXPECT_EQ(ANSWER.take(), std::filesystem::path("/tmp/second.one"));
    // The second set replaced the first, and taking empties the slot, so neither path is left for
    // a later taker.
    EXPECT_EQ(ANSWER.take(), std::nullopt);
}

TEST(Replies, AnUnansweredReplyLetsGoOfWhatItHolds) {
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    auto held = std::make_shared<int>(0);
    {
        Reply<int> reply((*loop)->proxy(),
                         [held](State&, int) -> std::expected<void, Error> { return {}; });
        // One owner is the local pointer, the other the callback inside the reply.
        EXPECT_EQ(held.use_count(), 2);
    }
    EXPECT_EQ(held.use_count(), 1);
}

TEST(Replies, AnsweredAfterTheLoopEndedNothingRuns) {
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    auto held = std::make_shared<int>(0);
    Reply<int> late((*loop)->proxy(), [held](State&, int value) -> std::expected<void, Error> {
        *held = value;
        return {};
    });
    Collector collector;
    collector.on_resume = [](platform::EventLoop& l) {
        (void)l.proxy().send(UserEvent{UserEvent::Quit{}});
    };
    ASSERT_TRUE((*loop)->run(collector).has_value());
    // The proxy was made before the loop ran and is used after run() returned. The value 5 must
    // not reach the callback, yet the callback must still be destroyed, which the use count of 1
    // shows.
    std::move(late).answer(5);
    EXPECT_EQ(*held, 0);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(collector.replies, 0);
}

TEST(Replies, AfterAnswersFromItsOwnThreadAndNothingAnswersNothing) {
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    Collector collector;
    // The loop ends with the first reply; the cancelled one has let go by then.
    collector.quit_on_reply = true;
    auto held = std::make_shared<int>(0);
    // Once the pointer is moved into the first reply, this watch expires exactly when that reply
    // lets go of its callback.
    std::weak_ptr<int> cancelled = held;
    collector.on_resume = [&](platform::EventLoop& l) {
        // A cancelled dialog: its reply is dropped unanswered, releasing what it holds.
        Reply<int>::after(
            Reply<int>(l.proxy(), [held = std::move(held)](
                                      State&, int) { return std::expected<void, Error>{}; }),
            [] { return std::optional<int>(); });
        Reply<int>::after(
            Reply<int>(l.proxy(), [](State&, int) -> std::expected<void, Error> { return {}; }),
            [cancelled] {
                // Waiting here puts the answer 3 after the release of the cancelled reply, so the
                // loop cannot end before it. EXPECT is used because ASSERT cannot return from a
                // lambda that gives a value.
                EXPECT_TRUE(eventually([&] { return cancelled.expired(); }));
                return std::optional<int>(3);
            });
    };
    ASSERT_TRUE((*loop)->run(collector).has_value());
    // Only the job that gave 3 sent an event; an empty optional sends none.
    EXPECT_EQ(collector.replies, 1);
    EXPECT_TRUE(cancelled.expired());
}

TEST(Prompts, TheLastHolderLettingGoAsksForARedraw) {
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    Collector collector;
    collector.on_resume = [](platform::EventLoop& l) {
        auto prompt = std::make_shared<Prompt>(l.proxy());
        std::weak_ptr<Prompt> kept = prompt;
        auto holder = prompt;
        // The first of two owners goes, and the prompt must live on. A redraw asked for here as
        // well would make the count at the end 2.
        prompt.reset();
        EXPECT_FALSE(kept.expired());
        holder.reset();
        EXPECT_TRUE(kept.expired());
        (void)l.proxy().send(UserEvent{UserEvent::Quit{}});
    };
    ASSERT_TRUE((*loop)->run(collector).has_value());
    EXPECT_EQ(collector.redraws, 1);
}

}  // namespace
}  // namespace quillmere
