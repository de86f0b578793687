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

}  // namespace
}  // namespace draw::render
