#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "notebook/now.hpp"

namespace notebook {
namespace {

TEST(EditClock, StampsNeverRepeatAndNeverPrecede1970) {
    NOW_LAST.store(0);
    // Before 1970 the clock is held at 1970 and moves by one per call.
    EXPECT_EQ(now_at(-5'000'000'000), UNIX_EPOCH);
    EXPECT_EQ(now_at(-1), UNIX_EPOCH + 1);
    EXPECT_EQ(now_at(0), UNIX_EPOCH + 2);
    // Two readings within the same 100 ns give consecutive stamps.
    const std::int64_t instant = 1'700'000'000'000'000'050;
    const std::uint64_t first = now_at(instant);
    EXPECT_EQ(first, UNIX_EPOCH + 17'000'000'000'000'000);
    EXPECT_EQ(now_at(instant + 49), first + 1);
    // A clock set back gives the next stamp after the last one, not an earlier one.
    EXPECT_EQ(now_at(instant - 1'000'000'000), first + 2);
    // The real clock reads after 2020 in these units.
    EXPECT_GT(now(), 132'223'104'000'000'000ull);
}

TEST(EditClock, ThreadsGetDistinctIncreasingStamps) {
    constexpr int THREADS = 4;
    constexpr int CALLS = 5000;
    std::vector<std::vector<std::uint64_t>> stamps(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&stamps, t] {
            for (int i = 0; i < CALLS; ++i) stamps[t].push_back(now());
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<std::uint64_t> all;
    for (const auto& own : stamps) {
        EXPECT_TRUE(std::is_sorted(own.begin(), own.end()));
        EXPECT_EQ(std::adjacent_find(own.begin(), own.end()), own.end());
        all.insert(all.end(), own.begin(), own.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
}  // namespace notebook
