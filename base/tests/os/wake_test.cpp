#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/os/wake.hpp"

namespace base::os {
namespace {

using namespace std::chrono_literals;
using Woke = Wake::Woke;

// The bound on every sleep below: a wake that is lost shows as TimedOut, not as a hung test.
constexpr auto LONG = 20s;

TEST(Wake, AWakeGivenBeforeTheSleepEndsItAndIsTakenBackWithTheOthers) {
    auto wake = Wake::make();
    ASSERT_TRUE(wake.has_value());
    wake->wake();
    wake->wake();
    EXPECT_EQ(wake->sleep(-1, LONG), Woke::Woken);
    // Both were taken by the one sleep: the next waits for its bound.
    EXPECT_EQ(wake->sleep(-1, 10ms), Woke::TimedOut);
    EXPECT_EQ(wake->sleep(-1, 0ms), Woke::TimedOut);
}

TEST(Wake, AnotherThreadEndsASleepWithoutBound) {
    auto wake = Wake::make();
    ASSERT_TRUE(wake.has_value());
    std::jthread waker([&] {
        std::this_thread::sleep_for(20ms);
        wake->wake();
    });
    EXPECT_EQ(wake->sleep(-1, LONG), Woke::Woken);
}

TEST(Wake, ADescriptorWithSomethingToReadEndsTheSleepAndAWakeWinsOverIt) {
    auto wake = Wake::make();
    ASSERT_TRUE(wake.has_value());
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(wake->sleep(ends[0], 10ms), Woke::TimedOut);
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    EXPECT_EQ(wake->sleep(ends[0], LONG), Woke::Readable);
    // Still readable (nothing read it): with a wake given too, the wake is said and taken.
    wake->wake();
    EXPECT_EQ(wake->sleep(ends[0], LONG), Woke::Woken);
    EXPECT_EQ(wake->sleep(ends[0], LONG), Woke::Readable);
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace base::os
