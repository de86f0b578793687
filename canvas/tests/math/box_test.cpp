// Equation boxes: placing, centring and setting on the axis move items and extents as the rules
// say, NaN extents lose every maximum, and a box without ink never makes a NaN on the axis.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "canvas/math/box.hpp"
#include "canvas/tests/support/math.hpp"

namespace canvas::math {
namespace {

using namespace canvas::testing;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The rule's top is at -height and its bottom at depth, so y grows downwards from a baseline at 0
// and the ink fills exactly the stated extents. ruled(4, 3, 1) gives a rule from (0, -3) to (4,
// 1).
Bx ruled(float width, float height, float depth) {
    Bx box;
    box.items.emplace_back(MathItem::Rule{0, -height, width, depth});
    box.width = width;
    box.height = height;
    box.depth = depth;
    return box;
}

TEST(MathBox, PlaceCentreAndAxisTable) {
    struct Extent {
        float width, height, depth;
    };
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; one with a
        // capture would not convert.
        Bx (*make)();
        Extent extent;
        std::vector<Seen> items;
    };
    const Case cases[] = {
        {"a child lowered by dy raises the depth to child depth + dy",
         [] {
             // The child's bottom lands at 1 + 5 = 6, which becomes the depth. Its height would be
             // 3 - 5 = -2, which loses to the 0 of the empty box.
             Bx out;
             out.place(ruled(4, 3, 1), 2, 5);
             return out;
         },
         {6, 0, 6},
         {rule(2, 2, 6, 6)}},
        {"a child raised by dy raises the height to child height - dy",
         [] {
             // The mirror case: height is 3 + 2 = 5, while the child's depth of 1 - 2 = -1 loses
             // to 0.
             Bx out;
             out.place(ruled(4, 3, 1), 0, -2);
             return out;
         },
         {4, 5, 0},
         {rule(0, -5, 4, -1)}},
        {"children keep their order and each grows the box only where it reaches further",
         [] {
             // Width is max(1, 1 + 2, 0 + 1) = 3, height max(1, 5, 0.5) = 5 and depth max(1, 0,
             // 0.5) = 1.
             Bx out = ruled(1, 1, 1);
             out.place(ruled(2, 5, 0), 1, 0);
             out.place(ruled(1, 0.5F, 0.5F), 0, 0);
             return out;
         },
         {3, 5, 1},
         {rule(0, -1, 1, 1), rule(1, -5, 3, 0), rule(0, -0.5F, 1, 0.5F)}},
        {"a NaN extent of a child loses to the parent's",
         [] {
             // Only the extents are protected from NaN; the child's item keeps its NaN
             // coordinates, which is why the comparison below has to treat two NaNs as equal.
             Bx out = ruled(2, 2, 2);
             out.place(ruled(NaN, NaN, NaN), 0, 0);
             return out;
         },
         {2, 2, 2},
         {rule(0, -2, 2, 2), rule(0, NaN, NaN, NaN)}},
        {"centred in a wider width moves the content right by half the difference",
         [] { return ruled(4, 1, 1).centered(10); },
         {10, 1, 1},
         {rule(3, -1, 7, 1)}},
        {"centred in a narrower width moves it left",
         [] { return ruled(4, 1, 1).centered(2); },
         {2, 1, 1},
         {rule(-1, -1, 3, 1)}},
        {"10 high and 2 deep at 12 on the axis: shift 1, height 9, depth 3",
         [] { return ruled(1, 10, 2).on_axis(12); },
         {1, 9, 3},
         {rule(0, -9, 1, 3)}},
        {"a box without ink on the axis counts its extents as 0",
         [] {
             // With both infinite extents counted as 0, the shift is (0 - 0) / 2 - 0.25 * 12 = -3,
             // so height becomes 3, depth -3, and the flat rule moves from y = 0 to -3. Left in,
             // -INF minus -INF would make the shift NaN.
             Bx inkless;
             inkless.items.emplace_back(MathItem::Rule{0, 0, 1, 0});
             inkless.width = 1;
             inkless.height = -INF;
             inkless.depth = -INF;
             return std::move(inkless).on_axis(12);
         },
         {1, 3, -3},
         {rule(0, -3, 1, -3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bx box = c.make();
        EXPECT_FLOAT_EQ(box.width, c.extent.width);
        EXPECT_FLOAT_EQ(box.height, c.extent.height);
        EXPECT_FLOAT_EQ(box.depth, c.extent.depth);
        const auto got = seen(box.items);
        // This must stop the test on a mismatch, since the loop indexes both lists by the size of
        // the first.
        ASSERT_EQ(got.size(), c.items.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto same = [](float a, float b) {
                return (std::isnan(a) && std::isnan(b)) || a == b;
            };
            EXPECT_TRUE(same(got[i].x0, c.items[i].x0) && same(got[i].y0, c.items[i].y0) &&
                        same(got[i].x1, c.items[i].x1) && same(got[i].y1, c.items[i].y1))
                << got[i] << " is not " << c.items[i];
        }
    }
}

TEST(MathBox, StrokesAndTextsMoveByBothEnds) {
    Bx child;
    child.items.emplace_back(MathItem::Stroke{0, 0, 1, 2, 0.5F});
    // The layout pointer is null, so this move has to work from the item's coordinates alone.
    child.items.push_back({MathItem::Text{nullptr, 1, -1}});
    Bx out;
    out.place(std::move(child), 10, 20);
    const auto* s = out.items[0].get<MathItem::Stroke>();
    const auto* t = out.items[1].get<MathItem::Text>();
    ASSERT_TRUE(s != nullptr && t != nullptr);
    // Both ends move by (10, 20) and the thickness of 0.5 stays; moving only the first end would
    // change the stroke's slope.
    EXPECT_EQ(*s, (MathItem::Stroke{10, 20, 11, 22, 0.5F}));
    EXPECT_EQ(t->x, 11);
    EXPECT_EQ(t->y, 19);
}

}  // namespace
}  // namespace canvas::math
