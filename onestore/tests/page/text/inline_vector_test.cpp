/*
 * Runs edits on an InlineVector with room for one value in place, checking both the order of the
 * values and how many stay alive. Each Counted value holds a share of one counter, so the
 * counter's use count shows a value leaked or destroyed too early. A table of cases gives a start,
 * an edit and the names expected; one loop builds, edits, copies, moves and destroys each vector.
 * A second test reads a vector of ints through comparison, span, checked access and reverse
 * iteration.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "onestore/page/text/inline_vector.hpp"
#include "onestore/tests/support/counted.hpp"

namespace onestore::page {
namespace {

using onestore::testing::Counted;

using Values = InlineVector<Counted, 1>;

std::vector<std::string> names(const Values& values) {
    std::vector<std::string> out;
    for (const auto& value : values) out.push_back(value.name);
    return out;
}

// The temporary gives up its share of the counter before the next push, so a finished list of
// three names leaves three shares beside the caller's own.
Values made_of(const std::shared_ptr<int>& counter, const std::vector<const char*>& list) {
    Values out;
    for (const char* name : list) out.push_back(Counted{counter, name});
    return out;
}

// Every edit, from a vector that keeps its value in place and from one on the heap.
TEST(InlineVector, EditsKeepOrderAndDestroyEveryValueOnce) {
    struct Case {
        const char* name;
        std::vector<const char*> start;
        std::function<void(Values&, const std::shared_ptr<int>&)> edit;
        std::vector<std::string> expected;
    };
    // With one place inside the vector, a start of one name tests the value kept in place, and two
    // or more test the heap. The case that copies v[0] while growing passes a reference into the
    // storage being replaced, so the new value must be built before the old one is lost.
    const std::vector<Case> cases = {
        {"push past the place",
         {"a"},
         [](Values& v, auto& c) {
             v.push_back({c, "b"});
         },
         {"a", "b"}},
        {"push onto the heap",
         {"a", "b"},
         [](Values& v, auto& c) {
             v.push_back({c, "c"});
         },
         {"a", "b", "c"}},
        {"a copy of its own value while growing",
         {"a"},
         [](Values& v, auto&) { v.emplace_back(v[0]); },
         {"a", "a"}},
        {"insert at the front",
         {"b", "c"},
         [](Values& v, auto& c) {
             v.insert(v.begin(), Counted{c, "a"});
         },
         {"a", "b", "c"}},
        {"insert into the place",
         {},
         [](Values& v, auto& c) {
             v.insert(v.end(), Counted{c, "a"});
         },
         {"a"}},
        {"erase in the middle",
         {"a", "b", "c"},
         [](Values& v, auto&) { v.erase(v.begin() + 1); },
         {"a", "c"}},
        {"erase a range",
         {"a", "b", "c", "d"},
         [](Values& v, auto&) { v.erase(v.begin(), v.begin() + 3); },
         {"d"}},
        {"pop the last", {"a", "b"}, [](Values& v, auto&) { v.pop_back(); }, {"a"}},
        {"clear the heap", {"a", "b", "c"}, [](Values& v, auto&) { v.clear(); }, {}},
        {"resize down", {"a", "b", "c"}, [](Values& v, auto&) { v.resize(1); }, {"a"}},
        {"assign a copy",
         {"a"},
         [](Values& v, auto& c) {
             v = made_of(c, {"x", "y", "z"});
         },
         {"x", "y", "z"}},
        {"move a heap in",
         {"a"},
         [](Values& v, auto& c) {
             Values other = made_of(c, {"x", "y"});
             // The source must read as empty at once. It is destroyed when the edit returns,
             // before the loop reads the use count.
             v = std::move(other);
             EXPECT_TRUE(other.empty());
         },
         {"x", "y"}},
        {"move a place in",
         {"a", "b"},
         [](Values& v, auto& c) {
             Values other = made_of(c, {"x"});
             v = std::move(other);
             EXPECT_TRUE(other.empty());
         },
         {"x"}},
    };
    for (const auto& c : cases) {
        const auto counter = std::make_shared<int>(0);
        {
            Values values = made_of(counter, c.start);
            c.edit(values, counter);
            EXPECT_EQ(names(values), c.expected) << c.name;
            // One share belongs to the local counter and one to each live value: after erasing
            // three of four names, the count must be 2.
            EXPECT_EQ(counter.use_count(), static_cast<long>(1 + c.expected.size())) << c.name;

            const Values copy = values;
            EXPECT_EQ(copy, values) << c.name;
            Values moved = std::move(values);
            EXPECT_EQ(names(moved), c.expected) << c.name;
        }
        // The inner scope has destroyed the edited vector, its copy and the moved one, so only the
        // local share may remain.
        EXPECT_EQ(counter.use_count(), 1) << c.name;
    }
}

TEST(InlineVector, ReadsAsTheVectorAndTheSpanOfItsValues) {
    const std::vector<int> plain{1, 2, 3};
    InlineVector<int, 1> values(plain);
    EXPECT_EQ(values, plain);
    EXPECT_FALSE(values == (std::vector<int>{1, 2}));
    const std::span<const int> view = values;
    EXPECT_EQ(view.size(), 3U);
    // Equal addresses show that the span views the vector's own storage.
    EXPECT_EQ(view.data(), values.data());
    EXPECT_EQ(values.at(2), 3);
    EXPECT_THROW(static_cast<void>(values.at(3)), std::out_of_range);
    EXPECT_EQ(std::vector<int>(values.rbegin(), values.rend()), (std::vector<int>{3, 2, 1}));
}

}  // namespace
}  // namespace onestore::page
