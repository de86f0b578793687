#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "onestore/document/format.hpp"
#include "onestore/page/text/shared_box.hpp"
#include "onestore/tests/support/counted.hpp"

namespace onestore::page {
namespace {

using onestore::testing::Counted;

using Box = SharedBox<Counted>;

// Copies share one value until one is written; the write reaches that copy alone, and every
// value made is destroyed once.
TEST(SharedBox, AWriteReachesOnlyTheCopyWritten) {
    const auto counter = std::make_shared<int>(0);
    {
        Box first(Counted{counter, "a"});
        Box second = first;
        Box third;
        third = second;
        EXPECT_TRUE(first.shares(second));
        EXPECT_TRUE(first.shares(third));
        EXPECT_EQ(counter.use_count(), 2);

        second.edit().name = "b";
        EXPECT_FALSE(first.shares(second));
        EXPECT_TRUE(first.shares(third));
        EXPECT_EQ(first->name, "a");
        EXPECT_EQ(second->name, "b");
        EXPECT_EQ(third->name, "a");
        EXPECT_EQ(counter.use_count(), 3);

        // Assigning a value to a shared box leaves the others as they were.
        third = Counted{counter, "c"};
        EXPECT_EQ(first->name, "a");
        EXPECT_EQ(third->name, "c");

        // A box alone takes the value in place, and a moved-from box reads as a default value.
        Box moved = std::move(first);
        EXPECT_EQ(moved->name, "a");
        EXPECT_FALSE(first.held());
        EXPECT_EQ(first->name, "");
        moved = Counted{counter, "d"};
        EXPECT_EQ(moved->name, "d");
        EXPECT_EQ(counter.use_count(), 4);
    }
    EXPECT_EQ(counter.use_count(), 1);
}

// An empty box reads as a default value and holds one only once written.
TEST(SharedBox, AnEmptyBoxReadsAsTheDefault) {
    SharedBox<document::Format> empty;
    EXPECT_FALSE(empty.held());
    EXPECT_EQ(*empty, document::Format{});
    EXPECT_EQ(empty, SharedBox<document::Format>(document::Format{}));

    SharedBox<document::Format> copy = empty;
    copy.edit().bold = true;
    EXPECT_TRUE(copy.held());
    EXPECT_EQ(copy->bold, true);
    EXPECT_EQ(empty->bold, std::nullopt);
}

// Boxes compare by value: one format that is unequal to itself stays so when a box shares it.
TEST(SharedBox, ComparesTheValuesNotTheBlocks) {
    document::Format nan;
    nan.space_before = std::numeric_limits<float>::quiet_NaN();
    const SharedBox<document::Format> a(nan);
    const SharedBox<document::Format> b = a;
    ASSERT_TRUE(a.shares(b));
    EXPECT_FALSE(a == b);

    document::Format bold;
    bold.bold = true;
    EXPECT_TRUE(SharedBox<document::Format>(bold) == SharedBox<document::Format>(bold));
    EXPECT_TRUE(SharedBox<document::Format>(bold) == bold);
    EXPECT_FALSE(SharedBox<document::Format>(bold) == document::Format{});
}

}  // namespace
}  // namespace onestore::page
