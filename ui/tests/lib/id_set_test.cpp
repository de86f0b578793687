#include "ui/lib/id_set.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using ui::Id;

// Ids whose low bits collide, so probes run past their home slot, and Id 0, which is kept aside.
Id nth(std::uint64_t n) {
    return Id{n == 0 ? 0 : (n << 20) | 7};
}

// One set serves frame after frame: what an earlier frame held, including what was placed while
// the table grew, is gone after clearing, and the next frame's Ids are found again.
TEST(IdSet, ClearingForgetsEveryIdOfTheLastFrame) {
    ui::IdSet set;
    for (std::uint64_t n = 0; n < 3000; ++n) ASSERT_TRUE(set.insert(nth(n))) << n;
    for (std::uint64_t n = 0; n < 3000; ++n) ASSERT_FALSE(set.insert(nth(n))) << n;

    set.clear();
    for (std::uint64_t n = 0; n < 3000; ++n) EXPECT_FALSE(set.contains(nth(n))) << n;

    // A smaller frame reusing the grown table: every other Id of the first.
    for (std::uint64_t n = 0; n < 3000; n += 2) EXPECT_TRUE(set.insert(nth(n))) << n;
    for (std::uint64_t n = 0; n < 3000; ++n) EXPECT_EQ(set.contains(nth(n)), n % 2 == 0) << n;

    set.clear();
    set.reserve(10);
    EXPECT_FALSE(set.contains(nth(0)));
    EXPECT_TRUE(set.insert(nth(4)));
    EXPECT_FALSE(set.contains(nth(2)));
}

}  // namespace
