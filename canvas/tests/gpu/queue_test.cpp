/*
 * Runs real jobs through queue::queue on its own worker thread and checks their order, timing and
 * wake-ups. A test hands over a closure, a start instant and a CountingWaker, keeps the returned
 * slot, and polls with eventually until the wakes or the slot's take show that the job is over.
 * One thread works through the jobs in queue order, so a later job's wake also proves that an
 * earlier one is finished or skipped. Closures here capture test locals by reference, so a test
 * has to wait for its jobs before those locals go out of scope.
 */
#include "canvas/gpu/page/queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/clock.hpp"
#include "base/os/thread.hpp"
#include "draw/render/raster_image.hpp"

namespace canvas::gpu::page {
namespace {

using namespace std::chrono_literals;

class CountingWaker final : public Waker {
  public:
    // Called from the worker thread while the test thread reads the count, hence the atomic; the
    // method is const in Waker, hence the mutable counter.
    void wake() const override { wakes.fetch_add(1); }
    mutable std::atomic<int> wakes{0};
};

// Polls until `done` holds; generous, so that a loaded machine only makes it slower.
template <class F>
bool eventually(F done) {
    // Gives up after 20,000 sleeps of at least 1 ms, so a condition that never holds costs 20
    // seconds or more before the test fails.
    for (int i = 0; i < 20'000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

Instant now() {
    return base::os::monotonic_time();
}

struct Where {
    std::string name;
    std::thread::id thread;
};

// Counts this process's threads by the name Linux reports in each task's comm file. The kernel
// keeps only 15 characters of a name there, so a longer argument would match nothing; "page
// pictures" has 13.
int threads_named(const std::string& name) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        // getline has dropped the newline that ends the comm entry, so whole names compare equal.
        // A thread that exits in the middle of the scan leaves the line empty and is not counted.
        n += line == name;
    }
    return n;
}

TEST(GpuPictureThread, OneThreadNamedPagePicturesRunsEveryKindOfJob) {
    const auto waker = std::make_shared<CountingWaker>();
    auto where = [] { return Where{base::os::this_thread_name(), std::this_thread::get_id()}; };
    auto first = queue::queue<Where>(where, now(), waker);
    // A different result type from the first job, to show that the thread is shared between
    // instantiations of queue and not created for each type.
    auto second = queue::queue<std::pair<Where, int>>(
        [&] {
            return std::pair{where(), 2};
        },
        now(), waker);
    std::optional<Where> a;
    std::optional<std::pair<Where, int>> b;
    ASSERT_TRUE(eventually([&] {
        // A slot is asked only until it yields, so a later empty take cannot overwrite a result
        // already held.
        if (!a) a = first->take();
        if (!b) b = second->take();
        return a && b;
    }));
    EXPECT_EQ(a->name, "page pictures");
    EXPECT_EQ(b->first.name, "page pictures");
    EXPECT_EQ(a->thread, b->first.thread);
    EXPECT_NE(a->thread, std::this_thread::get_id());
    EXPECT_EQ(threads_named("page pictures"), 1);
    // Polled instead of read once, so the test does not rely on a result becoming visible only
    // after its wake has been counted.
    EXPECT_TRUE(eventually([&] { return waker->wakes == 2; }));
}

TEST(GpuPictureThread, AReleasedDelayedJobDoesNoWorkAndWakesNobody) {
    // The release must come before the job's start; a machine too loaded to manage that within
    // 150 ms gets another try.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The waker and the flag are new for each attempt, so a job that ran in a late attempt
        // cannot spoil the next one.
        const auto waker = std::make_shared<CountingWaker>();
        std::atomic<bool> worked{false};
        const auto queued = now();
        auto slot = queue::queue<int>([&] { return worked = true, 1; }, queued + 150ms, waker);
        std::this_thread::sleep_for(16ms);
        const auto released = now();
        slot.reset();
        // A job behind it runs only after it.
        const auto marker_waker = std::make_shared<CountingWaker>();
        auto marker = queue::queue<int>([] { return 2; }, now(), marker_waker);
        ASSERT_TRUE(eventually([&] { return marker_waker->wakes == 1; }));
        // With a release 150 ms or more after queueing, the job may rightly have started, so its
        // flag and wake count prove nothing and the attempt is repeated.
        if (released - queued >= 150ms) continue;
        EXPECT_FALSE(worked);
        EXPECT_EQ(waker->wakes, 0);
        EXPECT_EQ(marker->take(), 2);
        return;
    }
    FAIL() << "the release never came within 150 ms";
}

TEST(GpuPictureThread, JobsWaitBehindADelayedJob) {
    const auto waker = std::make_shared<CountingWaker>();
    const auto queued = now();
    auto delayed = queue::queue<Instant>([] { return now(); }, queued + 150ms, waker);
    // Due at once, yet queued second: it must still run no earlier than the delayed job, about 150
    // ms after its own start instant.
    auto prompt = queue::queue<Instant>([] { return now(); }, queued, waker);
    ASSERT_TRUE(eventually([&] { return waker->wakes == 2; }));
    const auto a = delayed->take();
    const auto b = prompt->take();
    ASSERT_TRUE(a && b);
    EXPECT_GE(*a - queued, 150ms);
    EXPECT_GE(*b, *a);
}

TEST(GpuPictureThread, AFailedDecodeStoresNothingAndStillWakes) {
    const auto waker = std::make_shared<CountingWaker>();
    using Decoded = std::optional<draw::render::RasterImage>;
    auto slot = queue::queue<Decoded>(
        [] {
            const std::vector<std::uint8_t> junk{1, 2, 3, 4, 5, 6, 7, 8};
            auto decoded = draw::render::RasterImage::decode(junk, 10, 10);
            // Failure is turned into an empty optional, which is still a value for the slot to
            // hold.
            return decoded ? Decoded(std::move(*decoded)) : Decoded();
        },
        now() - 1s, waker);
    ASSERT_TRUE(eventually([&] { return waker->wakes == 1; }));
    // There are two layers of optional: the outer one says that the job has delivered, the inner
    // one that the decode gave no image.
    const auto result = slot->take();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->has_value());
}

TEST(GpuPictureThread, AJobWhoseOwnerLeftWhileItWorkedStillFinishesAndWakes) {
    const auto waker = std::make_shared<CountingWaker>();
    std::atomic<bool> started{false};
    std::atomic<bool> go{false};
    auto slot = queue::queue<int>(
        [&] {
            started = true;
            while (!go) std::this_thread::sleep_for(1ms);
            return 7;
        },
        now(), waker);
    // Watches the slot without owning it, so its expiry shows when the last owner let go.
    std::weak_ptr<Slot<int>> watch = slot;
    // The slot may be released only once the job is running; released earlier, the job would be
    // skipped and never wake.
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    slot.reset();
    EXPECT_FALSE(watch.expired());  // the working job holds it
    go = true;
    // Both conditions are polled together because the wake and the worker's release of the slot
    // may come in either order. The wait also keeps `started` and `go` alive while the job uses
    // them.
    EXPECT_TRUE(eventually([&] { return waker->wakes == 1 && watch.expired(); }));
}

}  // namespace
}  // namespace canvas::gpu::page
