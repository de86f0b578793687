// Which parts of a frame differ from the last one, from the two frames' marks alone: marks both
// frames draw in the same order stand, everything else is a part, however the marks' hashes
// crowd the table they are matched in.

#include "draw/render/damage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace draw::render {
namespace {

// Marks far enough apart that no two of their boxes join.
Mark mark(std::uint64_t hash, std::uint32_t place) {
    return {hash, Scissor{place * 10, 0, 2, 2}};
}

std::vector<Scissor> sorted(std::vector<Scissor> parts) {
    std::ranges::sort(parts, {}, [](const Scissor& s) { return std::pair{s.x, s.y}; });
    return parts;
}

TEST(Damage, MarksDrawnAlikeStandAndTheRestArePartsWhateverTheirHashes) {
    struct Case {
        std::string name;
        std::vector<Mark> before;
        std::vector<Mark> after;
        std::vector<std::uint32_t> parts;  // places of the boxes that changed
    };
    // 1, 17 and 33 fall in one slot of the table, so each is placed past the one before.
    const std::vector<Case> cases = {
        {"nothing changed", {mark(1, 0), mark(2, 1)}, {mark(1, 0), mark(2, 1)}, {}},
        {"a mark taken from the middle",
         {mark(1, 0), mark(2, 1), mark(3, 2)},
         {mark(1, 0), mark(3, 2)},
         {1}},
        {"marks whose hashes share a slot, the first of them gone, are still found",
         {mark(1, 0), mark(17, 1), mark(33, 2), mark(5, 3)},
         {mark(7, 4), mark(17, 1), mark(33, 2), mark(9, 5)},
         {0, 3, 4, 5}},
        {"marks of one slot drawn in another order",
         {mark(1, 0), mark(17, 1), mark(33, 2), mark(5, 3)},
         {mark(8, 6), mark(1, 0), mark(33, 2), mark(17, 1), mark(9, 5)},
         {1, 3, 5, 6}},
        {"two marks drawn in the other order",
         {mark(4, 0), mark(1, 1), mark(2, 2), mark(4, 3)},
         {mark(4, 0), mark(2, 2), mark(1, 1), mark(4, 3)},
         {1}},
        // Only the earliest mark of a hash left is tried: the second, unmoved, is drawn again too.
        {"the same hash twice, its first box moved",
         {mark(6, 0), mark(3, 1), mark(3, 2), mark(6, 3), mark(2, 5)},
         {mark(6, 0), mark(3, 4), mark(3, 2), mark(6, 3), mark(8, 6)},
         {1, 2, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Scissor> expected;
        for (const std::uint32_t place : c.parts) expected.push_back(mark(0, place).box);
        EXPECT_EQ(sorted(damage(c.before, c.after)), sorted(expected));
    }
}

// The parts copied to the window: every changed pixel is copied, and boxes join only while a join
// adds at most the pixels one more copy costs.
TEST(Damage, PartsJoinForCopyingWhileAJoinAddsLessThanACopy) {
    struct Case {
        std::string name;
        std::vector<Scissor> parts;
        std::uint64_t per_copy;
        std::vector<Scissor> copied;
    };
    const std::vector<Case> cases = {
        {"none", {}, 1000, {}},
        {"empty boxes are left out", {{5, 5, 0, 9}, {1, 1, 2, 2}}, 1000, {{1, 1, 2, 2}}},
        {"near boxes join", {{0, 0, 10, 10}, {12, 0, 10, 10}}, 20, {{0, 0, 22, 10}}},
        {"far boxes stay apart", {{0, 0, 10, 10}, {100, 0, 10, 10}}, 20,
         {{0, 0, 10, 10}, {100, 0, 10, 10}}},
        // The cheapest join first: the near pair joins, the far box stays.
        {"only the joins worth a copy",
         {{0, 0, 10, 10}, {0, 11, 10, 10}, {500, 500, 4, 4}},
         100,
         {{0, 0, 10, 21}, {500, 500, 4, 4}}},
        {"overlapping boxes join even at no cost", {{0, 0, 10, 10}, {5, 0, 10, 10}}, 0,
         {{0, 0, 15, 10}}},
        {"a large cost makes one copy", {{0, 0, 2, 2}, {900, 700, 2, 2}, {40, 300, 2, 2}},
         UINT64_MAX, {{0, 0, 902, 702}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Scissor> copied = copies(c.parts, c.per_copy);
        EXPECT_EQ(sorted(copied), sorted(c.copied));
        for (const Scissor& part : c.parts) {
            if (empty(part)) continue;
            EXPECT_TRUE(std::ranges::any_of(
                copied, [&](const Scissor& box) { return intersect(box, part) == part; }));
        }
    }
}

// A frame part on a window of another size: frames sit on the window's bottom-left corner, and
// what lies past its edges is cut (the window system refuses a copy outside the window).
TEST(Damage, FramePartsLandWhereTheFrameSitsOnTheWindowCutAtItsEdges) {
    struct Case {
        std::string name;
        Scissor part;
        std::array<std::uint32_t, 2> frame;
        std::array<std::uint32_t, 2> window;
        Scissor at;
    };
    const std::vector<Case> cases = {
        {"same size", {10, 20, 30, 40}, {100, 80}, {100, 80}, {10, 20, 30, 40}},
        {"a shorter frame sits lower", {10, 0, 30, 10}, {100, 60}, {100, 80}, {10, 20, 30, 10}},
        {"a taller frame's top is cut", {10, 5, 30, 20}, {100, 90}, {100, 80}, {10, 0, 30, 15}},
        {"above the window", {10, 0, 30, 10}, {100, 90}, {100, 80}, {}},
        {"past the right edge", {90, 70, 30, 10}, {120, 80}, {100, 80}, {90, 70, 10, 10}},
        {"right of the window", {100, 0, 5, 5}, {120, 80}, {100, 80}, {}},
        {"no window", {0, 0, 5, 5}, {100, 80}, {0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scissor at = on_window(c.part, c.frame, c.window);
        EXPECT_EQ(empty(at) ? Scissor{} : at, c.at);
    }
}

// Parts are joined only where the join draws no more pixels than the boxes apart, and past
// `MAX_PARTS` by the join that adds the fewest: a window's long thin outline beside a change
// stays a box of its own instead of taking in everything between.
TEST(Damage, PartsJoinOnlyWhereTheJoinDrawsNoMorePixels) {
    struct Case {
        std::string name;
        std::vector<Scissor> added;
        std::vector<Scissor> parts;
    };
    std::vector<Scissor> apart;
    for (std::uint32_t i = 0; i < MAX_PARTS; ++i) apart.push_back({i * 100, 0, 10, 10});
    apart.push_back({312, 0, 10, 10});
    std::vector<Scissor> apart_joined(apart.begin(), apart.end() - 1);
    apart_joined[3] = {300, 0, 22, 10};
    const std::vector<Case> cases = {
        {"an edge along the top, one down the side and a change between",
         {{0, 0, 1000, 6}, {994, 6, 6, 600}, {100, 100, 50, 20}},
         {{0, 0, 1000, 6}, {994, 6, 6, 600}, {100, 100, 50, 20}}},
        {"boxes side by side of one height join", {{0, 0, 10, 10}, {10, 0, 10, 10}},
         {{0, 0, 20, 10}}},
        {"overlapping boxes whose join is smaller join", {{0, 0, 10, 10}, {5, 0, 10, 10}},
         {{0, 0, 15, 10}}},
        {"crossing lines stay apart", {{0, 50, 100, 2}, {50, 0, 2, 100}},
         {{0, 50, 100, 2}, {50, 0, 2, 100}}},
        {"a box inside a part adds nothing", {{0, 0, 10, 10}, {2, 2, 3, 3}}, {{0, 0, 10, 10}}},
        {"a part inside the new box goes", {{2, 2, 3, 3}, {40, 40, 2, 2}, {0, 0, 10, 10}},
         {{40, 40, 2, 2}, {0, 0, 10, 10}}},
        {"past the limit the cheapest join", apart, apart_joined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Scissor> parts;
        for (const Scissor& box : c.added) add_part(parts, box);
        EXPECT_EQ(sorted(parts), sorted(c.parts));
        EXPECT_LE(parts.size(), MAX_PARTS);
        for (const Scissor& box : c.added) {
            EXPECT_TRUE(std::ranges::any_of(
                parts, [&](const Scissor& part) { return intersect(part, box) == box; }));
        }
    }
}

}  // namespace
}  // namespace draw::render
