/*
 * Checks the channels, replies, tasks and named threads that the rest of the program waits on.
 * Channel sends hand the message back when it was not taken, so an empty optional means success
 * throughout. Task coroutines run on the caller until they await something unfinished, and are
 * then resumed by the thread that finishes it. The tests hold work back with a gate channel where
 * the order of events matters, so those orders don't depend on timing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <string>
#include <thread>

#include "notebook/task/task.hpp"
#include "notebook/task/thread.hpp"
#include "notebook/section_thread/request.hpp"

namespace notebook::task {
namespace {

using namespace std::chrono_literals;

TEST(Channel, TheReceiverSeesEveryMessageBeforeTheDisconnection) {
    auto [sender, receiver] = make_channel<int>();
    // Held in an optional so that the test can destroy this sender at a chosen moment with
    // `reset`.
    std::optional<Sender<int>> copy(sender);
    EXPECT_FALSE(sender.send(1).has_value());
    EXPECT_FALSE(copy->send(2).has_value());
    // Assigning an empty sender drops the first handle. The channel stays open because the copy
    // still counts as a sender.
    sender = Sender<int>();
    EXPECT_EQ(receiver.receive(), 1);
    // One sender is left: nothing waits, but the channel is not closed.
    EXPECT_EQ(receiver.receive(), 2);
    EXPECT_EQ(receiver.try_receive().second, Empty::Timeout);
    EXPECT_FALSE(copy->send(3).has_value());
    copy.reset();
    // A message left behind by the last sender still comes first, without a wait.
    EXPECT_EQ(receiver.try_receive().first, 3);
    EXPECT_EQ(receiver.try_receive().second, Empty::Disconnected);
    EXPECT_EQ(receiver.receive(), std::nullopt);
    EXPECT_EQ(receiver.receive_for(1s).second, Empty::Disconnected);
}

TEST(Channel, ASendAfterTheReceiverWentGivesTheMessageBack) {
    auto [sender, receiver] = make_channel<std::string>();
    EXPECT_TRUE(sender.connected());
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.connected());
    EXPECT_EQ(sender.send("kept"), std::optional<std::string>("kept"));
    // `try_send` pairs the message with the reason for the refusal: Closed here, Full when there
    // is no room.
    auto refused = sender.try_send("also");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->first, Refusal::Closed);
    EXPECT_EQ(refused->second, "also");
}

TEST(Channel, WakesCollapseIntoOne) {
    auto [sender, receiver] = channel();
    EXPECT_FALSE(sender.try_send(Unit{}).has_value());
    auto second = sender.try_send(Unit{});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->first, Refusal::Full);
    EXPECT_TRUE(receiver.try_receive().first.has_value());
    EXPECT_EQ(receiver.try_receive().second, Empty::Timeout);
}

TEST(Channel, AWaitWithALimitEndsWithAMessageOrTheLimit) {
    auto [sender, receiver] = make_channel<int>();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(receiver.receive_for(50ms).second, Empty::Timeout);
    // Only the lower bound is checked, since a busy system may wake the thread late but the wait
    // must not end early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    std::thread later([&sender] {
        std::this_thread::sleep_for(20ms);
        (void)sender.send(7);
    });
    // The limit is far above the 20 ms sleep, so the wait ends through the message and not through
    // the limit.
    EXPECT_EQ(receiver.receive_for(10s).first, 7);
    later.join();
}

TEST(Channel, ABoundedSendWaitsForRoom) {
    // The capacity is one, so the first send fills the channel and the second has to block until a
    // receive makes room.
    auto [sender, receiver] = make_channel<int>(1);
    EXPECT_FALSE(sender.send(1).has_value());
    std::atomic<bool> sent{false};
    std::thread second([&] {
        (void)sender.send(2);
        sent = true;
    });
    // Gives the second thread time to reach its blocked send. A slow start cannot make the next
    // check fail, because `sent` is then still false.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(sent.load());
    EXPECT_EQ(receiver.receive(), 1);
    EXPECT_EQ(receiver.receive(), 2);
    // The message can arrive before the sending thread has stored `sent`, so the flag is read only
    // after the join.
    second.join();
    EXPECT_TRUE(sent.load());
}

TEST(Reply, AnsweredOnceOrClosedWhenDropped) {
    using section_thread::Reply;
    {
        auto [reply, answers] = Reply<int>::channel();
        EXPECT_TRUE(static_cast<bool>(reply));
        reply(5);
        // Answering uses the reply up, and it tests false from then on.
        EXPECT_FALSE(static_cast<bool>(reply));
        EXPECT_EQ(answers.receive(), Result<int>(5));
    }
    {
        auto [reply, answers] = Reply<int>::channel();
        { auto dropped = std::move(reply); }
        // A reply destroyed without an answer gives the asker an error instead of leaving it
        // waiting forever.
        EXPECT_FALSE(answers.receive().has_value());
    }
    {
        // An answer for an asker that has gone is ignored.
        auto [reply, answers] = Reply<int>::channel();
        { auto gone = std::move(answers); }
        reply(std::unexpected(Error::io(Sentence::EditsWait)));
    }
}

TEST(Reply, RequestFailAnswersThroughWhateverReplyItCarries) {
    auto [reply, answers] = section_thread::Reply<std::optional<section_thread::Sealed>>::channel();
    section_thread::Request seal(section_thread::Request::Seal{std::move(reply)});
    std::move(seal).fail(IoKind::WouldBlock, "Edits wait to be written");
    auto answer = answers.receive();
    // There are two layers to check: the outer one says that an answer arrived, the inner one that
    // it is an error.
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_TRUE(answer->error().is(Sentence::EditsWait));
    // No reply: nothing to answer.
    section_thread::Request marker(section_thread::Request::RebuildFailed{});
    std::move(marker).fail(IoKind::Other, "ignored");
}

// Has no suspension point: it blocks the calling thread inside `receive`. The receiver is held by
// reference and must outlive the call.
Task<int> waits_natively(Receiver<int>& receiver) {
    co_return receiver.receive().value_or(-1);
}

Task<int> composes(Receiver<int>& receiver) {
    const int inner = co_await waits_natively(receiver);
    co_return inner + 1;
}

// Notes the thread name after the await, which shows where the coroutine went on. `resumed_on` is
// a reference kept in the suspended frame, so the caller's string must live until the task is
// complete.
Task<int> plus_one(Task<int> inner, std::string& resumed_on) {
    const int value = co_await inner;
    resumed_on = this_thread_name();
    co_return value + 1;
}

TEST(Task, AnAwaitableBodyFinishesWhenItIsCalled) {
    auto [sender, receiver] = make_channel<int>();
    (void)sender.send(41);
    auto body = composes(receiver);
    // The message was sent beforehand, so both nested bodies run to the end within the call: 41 is
    // received and 41 + 1 = 42 returned.
    EXPECT_TRUE(body.done());
    EXPECT_EQ(complete(std::move(body)), 42);
}

// A posted task comes back before its work ran; a coroutine awaiting it suspends, and the
// posted thread resumes it once the value is there.
TEST(Task, APostedTaskReturnsAtOnceAndItsAwaiterSuspendsUntilItIsDone) {
    auto [go, gate] = make_channel<int>();
    std::string ran_on;
    // The work blocks on the gate, so the task cannot be done until the test sends. The last
    // argument supplies the value when the system refuses to start the thread; -2 would then show
    // up in the result.
    auto posted = post<int>(
        "task-test-post",
        [&ran_on, gate = std::move(gate)]() mutable {
            ran_on = this_thread_name();
            return gate.receive().value_or(-1);
        },
        [](const base::os::Error&) { return -2; });
    EXPECT_FALSE(posted.done());
    std::string resumed_on;
    auto awaiting = plus_one(std::move(posted), resumed_on);
    EXPECT_FALSE(awaiting.done());
    (void)go.send(41);
    // `complete` waits for the posted thread, and the two names may be read only after it because
    // that thread writes them.
    EXPECT_EQ(complete(std::move(awaiting)), 42);
    EXPECT_EQ(ran_on, "task-test-post");
    EXPECT_EQ(resumed_on, "task-test-post");
}

TEST(Task, AReadyTaskIsDoneAndAwaitingItDoesNotSuspend) {
    std::string resumed_on = "not resumed";
    auto awaiting = plus_one(Task<int>::ready(6), resumed_on);
    EXPECT_TRUE(awaiting.done());
    // The string no longer holds its first value, so the code after the await has already run, and
    // on the calling thread.
    EXPECT_EQ(resumed_on, this_thread_name());
    EXPECT_EQ(complete(std::move(awaiting)), 7);
}

// Dropping the handle drops only the result: the work still runs to its end.
TEST(Task, ADroppedHandleLeavesItsWorkRunning) {
    auto [go, gate] = make_channel<int>();
    auto [done, finished] = make_channel<int>();
    {
        // The handle is gone at the end of this block while the work still waits at its gate, so
        // the 3 received below can only come from work that outlived its handle.
        auto dropped = post<int>(
            "task-test-drop",
            [gate = std::move(gate), done = std::move(done)]() mutable {
                const int value = gate.receive().value_or(-1);
                (void)done.send(value);
                return value;
            },
            [](const base::os::Error&) { return -2; });
    }
    (void)go.send(3);
    EXPECT_EQ(finished.receive_for(10s).first, 3);
}

TEST(Task, APromiseDroppedUnkeptGivesItsFallback) {
    std::optional<Task<int>> handle;
    {
        Promise<int> promise([] { return -1; });
        // The task is taken out first and outlives the promise. Destroying the promise unkept then
        // completes it with the fallback, -1.
        handle.emplace(promise.task());
        EXPECT_FALSE(handle->done());
    }
    EXPECT_EQ(complete(std::move(*handle)), -1);
    Promise<int> kept([] { return -1; });
    auto task = kept.task();
    std::move(kept).keep(5);
    EXPECT_EQ(complete(std::move(task)), 5);
}

TEST(TaskDeathTest, AThreadThatRefusedWaitsNeverWaits) {
    EXPECT_TRUE(may_wait());
    // The statement runs in a child process, so the refusal does not carry over to this test's
    // thread. Even a task that is already ready ends the process, which catches a forbidden wait
    // without needing a slow one.
    EXPECT_DEATH(
        {
            refuse_waits();
            (void)complete(Task<int>::ready(1));
        },
        "This thread never waits");
}

// Linux takes 15 bytes of thread name and a terminating null. "notebook-section" has 16 characters
// and loses its last one, while "short" stays whole.
TEST(Thread, NamesAreCutToWhatTheSystemTakes) {
    const struct {
        std::string_view given;
        std::string_view seen;
    } cases[] = {
        {"notebook-section", "notebook-sectio"},
        {"notebook-unwritten", "notebook-unwrit"},
        {"short", "short"},
    };
    for (const auto& c : cases) {
        std::string seen;
        auto thread = spawn(c.given, [&seen] { seen = this_thread_name(); });
        ASSERT_TRUE(thread.has_value());
        // The thread writes `seen`, so the join has to come before the comparison.
        thread->join();
        EXPECT_EQ(seen, c.seen);
    }
}

}  // namespace
}  // namespace notebook::task
