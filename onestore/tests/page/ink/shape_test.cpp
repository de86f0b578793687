/*
 * Checks the in-memory side of ink: turning a shape into stored bytes and back, the text names of
 * shape kinds, equality of drawings, and the bounding box of strokes and nested drawings. The
 * stored-form tests compare the output of stored() with bytes built by floats(), then feed it
 * through read_back(), which puts the bytes where InkShape::read looks for them. The equality and
 * box tests need no stored data; they build drawings directly, the box tests mostly through
 * drawing_of(). No state is shared between tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "onestore/page/ink/ink.hpp"
#include "onestore/tests/page/ink/ink_fixture.hpp"

namespace onestore::page::ink {
namespace {

using fixture::Bytes;

// Stores each number as its 32 raw bits, so the expected bytes pin the exact float and not a
// rounded print of it.
Bytes floats(std::initializer_list<float> numbers) {
    Bytes out;
    for (float number : numbers) fixture::put_u32(out, std::bit_cast<std::uint32_t>(number));
    return out;
}

// The stored form read back the way the page reader does.
std::optional<InkShape> read_back(const StoredShape& stored) {
    document::Kind::Ink ink;
    ink.shape_kind = stored.shape_kind;
    // The property id decides which field gets the bytes, and the other keeps its default. A shape
    // stored under the wrong id would therefore not read back as the same kind.
    if (stored.property_id == InkShape::LINE_PROPERTY) ink.line = stored.bytes;
    if (stored.property_id == InkShape::ANCHORS_PROPERTY) ink.anchors = stored.bytes;
    return InkShape::read(ink);
}

TEST(InkShapeStored, LinesAndClosedShapesInHalfInches) {
    const InkShape line{InkShape::Line{{36, 72}, {-18, 0}}};
    // Coordinates are divided by 36 and run start x, start y, end x, end y: 36 gives 1, 72 gives 2
    // and -18 gives -0.5.
    EXPECT_EQ(line.stored(), (StoredShape{11, 0x1C001DAC, floats({1.0f, 2.0f, -0.5f, 0.0f})}));

    // The transform is scaled, the anchors are not.
    const InkShape closed{
        InkShape::Closed{{72, 0, 0, 36, 9, -36}, {{0, 0}, {0.5f, 1}, {1, 0.25f}}}};
    // Six transform numbers come first, then x and y of each anchor. All six transform numbers are
    // divided, the last two included: 72 / 36 = 2, 9 / 36 = 0.25 and -36 / 36 = -1. The anchor
    // (0.5, 1) is stored as it is.
    EXPECT_EQ(
        closed.stored(),
        (StoredShape{12, 0x1C001DAA, floats({2, 0, 0, 1, 0.25f, -1, 0, 0, 0.5f, 1, 1, 0.25f})}));

    const InkShape bare{InkShape::Closed{{36, 0, 0, 36, 0, 0}, {}}};
    // Six floats of four bytes make 24, so an empty anchor list adds neither a count nor an end
    // mark.
    EXPECT_EQ(bare.stored().bytes.size(), 24u);
}

TEST(InkShapeStored, ReadingBackGivesTheShapeAgainUpToSinglePrecision) {
    const std::vector<InkShape> shapes = {
        InkShape{InkShape::Line{{0, 0}, {10, 0}}},
        InkShape{InkShape::Line{{123.456f, -7.25f}, {1e-3f, 5e6f}}},
        InkShape{InkShape::Closed{{100.5f, 0, 0, 33.3f, 12.75f, 640},
                                  {{0.5f, 0}, {1, 0.5f}, {0.5f, 1}, {0, 0.5f}}}},
        InkShape{InkShape::Closed{{1, 0.5f, -0.5f, 1, 0, 0}, {}}},
    };
    for (const InkShape& shape : shapes) {
        const auto again = read_back(shape.stored());
        ASSERT_TRUE(again.has_value());
        // Both shapes must hold the same alternative before their numbers are compared, since the
        // flat lists made below no longer say which kind they came from.
        ASSERT_EQ(again->value.index(), shape.value.index());
        std::vector<float> want;
        std::vector<float> got;
        auto numbers = [](const InkShape& s, std::vector<float>& out) {
            if (const auto* l = std::get_if<InkShape::Line>(&s.value)) {
                out = {l->start.x, l->start.y, l->end.x, l->end.y};
                return;
            }
            const auto& c = std::get<InkShape::Closed>(s.value);
            out.assign(c.transform.begin(), c.transform.end());
            for (const Point& anchor : c.anchors) out.insert(out.end(), {anchor.x, anchor.y});
        };
        numbers(shape, want);
        numbers(*again, got);
        ASSERT_EQ(got.size(), want.size());
        // The tolerance grows with the number, so where the wanted value is 0 it is 0 too, and a
        // zero has to come back exactly.
        for (std::size_t i = 0; i < want.size(); ++i) {
            // One division and one multiplication by 36, each within half an ulp.
            EXPECT_NEAR(got[i], want[i], std::fabs(want[i]) * 2.5e-7f) << i;
        }
    }
    // Multiples of 36 in range come back exactly.
    const InkShape exact{InkShape::Line{{36, 72}, {-108, 3600}}};
    // The divided values are 1, 2, -3 and 100, which a float holds exactly, so plain equality can
    // be asked for here.
    EXPECT_EQ(read_back(exact.stored()), exact);
}

TEST(InkShapeKind, NamesAreTheTextForm) {
    const std::vector<std::pair<ShapeKind, std::string_view>> kinds = {
        {ShapeKind::Line, "Line"},
        {ShapeKind::Arrow, "Arrow"},
        {ShapeKind::Rectangle, "Rectangle"},
        {ShapeKind::Ellipse, "Ellipse"},
    };
    // Each kind is checked three ways, through name(), the parser and the stream operator, so the
    // three cannot drift apart when a kind is added or renamed.
    for (const auto& [kind, text] : kinds) {
        EXPECT_EQ(name(kind), text);
        EXPECT_EQ(shape_kind_from_name(text), kind);
        std::ostringstream out;
        out << kind;
        EXPECT_EQ(out.str(), text);
    }
    // Pins the numeric value as well: reordering the enumerators would fail here even if all the
    // names still matched.
    EXPECT_EQ(static_cast<int>(ShapeKind::Ellipse), 3);
    // Matching is case sensitive, and an unknown name gives nullopt, not some default kind.
    EXPECT_EQ(shape_kind_from_name("line"), std::nullopt);
    EXPECT_EQ(shape_kind_from_name(""), std::nullopt);
}

TEST(InkEquality, ComparesFloatsAsNumbersAndGroupsDeeply) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Ink a;
    a.strokes.push_back(InkStroke{});
    a.strokes[0].points = {{0.0f, 1.0f}};
    Ink b = a;
    // 0.0f and -0.0f differ in their bits but are equal as numbers, so a comparison by memory
    // would fail the next check.
    b.strokes[0].points[0].x = -0.0f;
    EXPECT_EQ(a, b);

    // Each drawing now holds a copy of its former self, which puts the 0.0f against -0.0f
    // difference one level down as well.
    a.groups.push_back(a);
    b.groups.push_back(b);
    EXPECT_EQ(a, b);
    Ink copy = a;
    copy.groups[0].strokes[0].pressure = {0.5f};
    EXPECT_NE(copy, a);
    // The copy was deep: the original is unchanged.
    EXPECT_TRUE(a.groups[0].strokes[0].pressure.empty());

    Ink with_nan = a;
    with_nan.strokes[0].points[0].y = nan;
    // A drawing with a NaN is unequal even to itself, so equality must not take a shortcut when
    // both sides are the same object.
    EXPECT_NE(with_nan, with_nan);
}

// Makes one stroke per list of points, in order. An empty list still makes a stroke, which lets
// the cases below tell a drawing with no strokes from one whose strokes have no points.
Ink drawing_of(std::vector<std::vector<Point>> strokes, std::vector<Ink> groups = {}) {
    Ink ink;
    for (auto& points : strokes) {
        InkStroke stroke;
        stroke.points = std::move(points);
        // Pen size plays no part in the box.
        stroke.width = 50;
        stroke.height = 50;
        ink.strokes.push_back(std::move(stroke));
    }
    ink.groups = std::move(groups);
    return ink;
}

struct BoundsCase {
    const char* name;
    Ink ink;
    // nullopt means there is no box at all, which differs from a box of zero width and height, the
    // result for a single point.
    std::optional<Rect> expected;
};

TEST(InkBounds, CoversEveryPointAndEveryNestedBox) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Ink shaped = drawing_of({});
    shaped.shape = InkShape{InkShape::Line{{0, 0}, {100, 100}}};
    // Rect holds left, top, width and height. In "several strokes" x runs from -1 to 5 and y from
    // -2 to 9, giving 6 by 11. NaN is skipped per coordinate: in "a NaN later" the point (nan, 10)
    // adds nothing to x, but its 10 still stretches y to 2..10.
    const std::vector<BoundsCase> cases = {
        {"nothing", drawing_of({}), std::nullopt},
        {"a shape alone", shaped, std::nullopt},
        {"strokes without points", drawing_of({{}, {}}), std::nullopt},
        {"one point", drawing_of({{{5, 7}}}), Rect{5, 7, 0, 0}},
        {"several strokes", drawing_of({{{5, 7}, {-1, 9}}, {}, {{3, -2}}}), Rect{-1, -2, 6, 11}},
        {"a NaN first gives way", drawing_of({{{nan, nan}, {1, 2}, {3, 4}}}), Rect{1, 2, 2, 2}},
        {"a NaN later is passed over", drawing_of({{{1, 2}, {nan, 10}, {3, 4}}}), Rect{1, 2, 2, 8}},
        {"empty nested drawings", drawing_of({}, {drawing_of({}), drawing_of({{}})}), std::nullopt},
        {"nested only", drawing_of({}, {drawing_of({{{2, 3}, {4, 8}}})}), Rect{2, 3, 2, 5}},
        {"nested nested", drawing_of({{{0, 0}}}, {drawing_of({}, {drawing_of({{{-3, 5}}})})}),
         Rect{-3, 0, 3, 5}},
        {"points and nested", drawing_of({{{10, 10}}}, {drawing_of({{{2, 3}, {4, 8}}})}),
         Rect{2, 3, 8, 7}},
    };
    for (const BoundsCase& c : cases) {
        EXPECT_EQ(c.ink.bounds(), c.expected) << c.name;
    }
}

TEST(InkBounds, ANestedBoxContributesItsCornersAsComputed) {
    // The group's far corner is left + width: 1e8 + 3 rounds to 1e8, and so does −3 + 1e8, so
    // the corner is 1e8 and the box 1e8 + 3 wide, again 1e8 as a float.
    const Ink inner = drawing_of({{{-3, 0}, {1e8f, 0}}});
    // Floats near 1e8 are 8 apart, so a difference of 3 is lost in rounding.
    ASSERT_EQ(inner.bounds(), (Rect{-3, 0, 1e8f, 0}));
    const Ink outer = drawing_of({}, {inner});
    EXPECT_EQ(outer.bounds(), (Rect{-3, 0, 1e8f, 0}));

    // Drawings built in memory may nest deeper than the reader allows.
    Ink deep = drawing_of({{{1, 1}}});
    // Each wrapper has no points of its own, so the innermost box must pass through all 1000
    // levels unchanged. Moving the drawing outward avoids copying the whole chain at each step.
    for (int i = 0; i < 1000; ++i) {
        Ink wrapper;
        wrapper.groups.push_back(std::move(deep));
        deep = std::move(wrapper);
    }
    EXPECT_EQ(deep.bounds(), (Rect{1, 1, 0, 0}));
}

}  // namespace
}  // namespace onestore::page::ink
