/*
 * Checks what Ink::read makes of a drawing: its strokes, pen style, pressure, shape and nested
 * drawings, or the one error that refuses it. Tests start from the fixture's small revision, alter
 * elements or stored bytes in place, read again and compare. Stored values pass through running
 * totals and scaling to 32-bit floats, and the floats are compared exactly, so the order of the
 * rounding steps is part of what is fixed here. Broken strokes, styles and references fail the
 * whole read, while an unusable shape is left out and the drawing still reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "onestore/page/ink/ink.hpp"
#include "onestore/tests/page/ink/ink_fixture.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::page::ink {
namespace {

using namespace fixture;
using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;

// Pulls one coordinate out of the points, so a whole stroke can be compared with a plain list in a
// single check that covers the length too.
std::vector<float> xs(const InkStroke& stroke) {
    std::vector<float> out;
    for (const Point& point : stroke.points) out.push_back(point.x);
    return out;
}

std::vector<float> ys(const InkStroke& stroke) {
    std::vector<float> out;
    for (const Point& point : stroke.points) out.push_back(point.y);
    return out;
}

// The change is made to a drawing that has just been read successfully, so the expected error can
// be put down to that change.
struct FailureCase {
    const char* name;
    std::function<void(Drawing&)> change;
    ErrorKind kind;
};

// Where a case breaks two rules at once, it fixes which error is reported first. A change in the
// order of the reader's checks shows up in those rows.
TEST(InkRead, RefusesBrokenDrawingsWithTheirSentence) {
    const ExGuid elsewhere = testing::exguid_of(99);
    const std::vector<FailureCase> cases = {
        {"data names nothing", [&](Drawing& d) { d.ink().data = elsewhere; },
         ModelKind::MissingInkData},
        {"data is a stroke", [](Drawing& d) { d.ink().data = Drawing::stroke_id(0); },
         ModelKind::InkDataHasTheWrongType},
        {"listed stroke missing",
         [](Drawing& d) { d.revision.elements.erase(Drawing::stroke_id(0)); },
         ModelKind::MissingInkStroke},
        {"listed stroke is a style",
         [](Drawing& d) {
             // The style is present in the revision, so the lookup succeeds and the element's kind
             // is what is refused.
             d.revision.elements.at(Drawing::DATA).kind.get<Kind::InkData>()->strokes = {
                 Drawing::STYLE};
         },
         ModelKind::InkStrokeHasTheWrongType},
        {"stroke without style", [](Drawing& d) { d.stroke(0).style.reset(); },
         ModelKind::MissingInkStrokeStyle},
        {"style names nothing", [&](Drawing& d) { d.stroke(0).style = elsewhere; },
         ModelKind::MissingInkStrokeStyle},
        {"style is ink data", [](Drawing& d) { d.stroke(0).style = Drawing::DATA; },
         ModelKind::InkStrokeStyleHasTheWrongType},
        {"empty dimension table", [](Drawing& d) { d.style().dimensions.clear(); },
         ModelKind::InkDimensionTableHasAnInvalidLength},
        {"dimension table of 40 bytes", [](Drawing& d) { d.style().dimensions.resize(40); },
         ModelKind::InkDimensionTableHasAnInvalidLength},
        {"dimension table of 31 bytes", [](Drawing& d) { d.style().dimensions.resize(31); },
         ModelKind::InkDimensionTableHasAnInvalidLength},
        {"X without Y",
         [](Drawing& d) {
             // Two entries of 32 bytes make a valid table length, so the refusal comes from the
             // missing Y and not from the size.
             d.style().dimensions = dimensions({{X}, {PRESSURE}});
         },
         ModelKind::InkDimensionTableLacksXAndY},
        {"Y without X", [](Drawing& d) { d.style().dimensions = dimensions({{Y}}); },
         ModelKind::InkDimensionTableLacksXAndY},
        {"empty path", [](Drawing& d) { d.stroke(0).path.clear(); },
         ModelKind::InkStrokePacketIsMalformed},
        {"path ends inside a number",
         [](Drawing& d) {
             // 0x08 announces four values. The fourth, 0x86, has its high bit set and asks for a
             // byte that isn't there.
             d.stroke(0).path = {0x08, 4, 4, 6, 0x86};
         },
         ModelKind::InkStrokePacketIsMalformed},
        {"path one value short",
         [](Drawing& d) {
             // The header again announces four values, but the bytes end cleanly after three.
             d.stroke(0).path = {0x08, 4, 4, 6};
         },
         ModelKind::InkStrokePacketIsMalformed},
        {"byte after the last value",
         [](Drawing& d) {
             // The header announces no values, so the second zero byte belongs to nothing.
             // Leftover bytes are refused even when they are zero.
             d.stroke(0).path = {0x00, 0x00};
         },
         ModelKind::InkStrokePacketIsMalformed},
        {"header claims far more than is there",
         [](Drawing& d) {
             // The header stands for 2^61 values with a single byte behind it. Memory can't be
             // reserved on the header's word alone; the case has to end in the ordinary malformed
             // error.
             d.stroke(0).path = number(std::uint64_t{1} << 62);
             d.stroke(0).path.push_back(4);
         },
         ModelKind::InkStrokePacketIsMalformed},
        {"values over the dimensions and a number cut short",
         [](Drawing& d) {
             // Three values don't divide over X and Y, and the third number is also cut short. The
             // malformed bytes are reported before the uneven count.
             d.stroke(0).path = {0x06, 4, 4, 0x86};
         },
         ModelKind::InkStrokePacketIsMalformed},
        {"values over the dimensions and a byte after them",
         [](Drawing& d) {
             // The same precedence with a surplus byte: the count of three is uneven as well, yet
             // the packet is called malformed.
             d.stroke(0).path = path({1, 2, 3});
             d.stroke(0).path.push_back(0);
         },
         ModelKind::InkStrokePacketIsMalformed},
        {"a later stroke's style is broken",
         [](Drawing& d) {
             // The first stroke stays readable, so the reader has to get past it and then refuse
             // the whole drawing instead of returning the strokes it already has.
             const ExGuid other = testing::exguid_of(60);
             d.revision.elements[other] = element(style_of(dimensions({{X}})));
             d.revision.elements[Drawing::stroke_id(1)] =
                 d.revision.elements.at(Drawing::stroke_id(0));
             // The accessor looks the stroke up with at, so the copy must be in the revision
             // before its style can be changed. The copy keeps a sound path, which leaves the
             // style as the sole fault.
             d.stroke(1).style = other;
             d.revision.elements.at(Drawing::DATA)
                 .kind.get<Kind::InkData>()
                 ->strokes.push_back(Drawing::stroke_id(1));
         },
         ModelKind::InkDimensionTableLacksXAndY},
        {"three values over two dimensions",
         [](Drawing& d) {
             // These bytes decode without trouble. Three values just can't be shared evenly by two
             // dimensions, and that has an error of its own.
             d.stroke(0).path = path({1, 2, 3});
         },
         ModelKind::InkStrokePacketDoesNotCoverItsDimensions},
        {"content child names nothing", [&](Drawing& d) { d.ink_element().contents = {elsewhere}; },
         ModelKind::MissingNestedInk},
        {"nested drawing fails",
         [](Drawing& d) {
             // The nested drawing exists but its data doesn't. Its error comes out of the outer
             // read unchanged, with nothing to say that it arose one level down.
             const ExGuid nested = testing::exguid_of(50);
             d.revision.elements[nested] = element(ink_of(testing::exguid_of(51)));
             d.ink_element().contents = {nested};
         },
         ModelKind::MissingInkData},
        {"strokes fail before nested drawings are looked at",
         [&](Drawing& d) {
             // Both the stroke and the child are broken here, and the stroke's error is the one
             // that must come back.
             d.stroke(0).style.reset();
             d.ink_element().contents = {elsewhere};
         },
         ModelKind::MissingInkStrokeStyle},
    };
    for (const FailureCase& c : cases) {
        // A new drawing for each case keeps one change from leaking into the next.
        Drawing drawing;
        ASSERT_TRUE(drawing.read().has_value()) << c.name << ": the unchanged drawing reads";
        c.change(drawing);
        const auto ink = drawing.read();
        ASSERT_FALSE(ink.has_value()) << c.name;
        EXPECT_EQ(ink.error(), (Error{c.kind, 0})) << c.name << ": " << ink.error();
    }
}

// The path is given as raw bytes instead of through path(), so this decoding is checked without
// leaning on the fixture's own encoder.
TEST(InkRead, PointsAreRunningTotalsInPoints) {
    // 08 04 04 06 06: four values, X deltas 2, 2 and Y deltas 3, 3.
    Drawing drawing({{0x08, 0x04, 0x04, 0x06, 0x06}});
    // Sets one layout value so that the comparison below has something to carry over from the
    // element.
    drawing.ink_element().layout.edit().x = 1.5f;
    const auto ink = drawing.read();
    ASSERT_TRUE(ink.has_value()) << ink.error();
    EXPECT_EQ(ink->id, Drawing::INK);
    EXPECT_EQ(ink->layout, drawing.ink_element().layout);
    ASSERT_EQ(ink->strokes.size(), 1u);
    const InkStroke& stroke = ink->strokes[0];
    EXPECT_EQ(stroke.id, Drawing::stroke_id(0));
    // 2·72/2540, 4·72/2540 and 3·72/2540, 6·72/2540 rounded to 32 bits.
    EXPECT_EQ(xs(stroke), (std::vector<float>{0x1.d06da8p-5f, 0x1.d06da8p-4f}));
    EXPECT_EQ(ys(stroke), (std::vector<float>{0x1.5c523ep-4f, 0x1.5c523ep-3f}));
    EXPECT_TRUE(stroke.pressure.empty());
    EXPECT_FALSE(ink->shape.has_value());
    EXPECT_TRUE(ink->groups.empty());
}

// The values are deltas grouped by dimension in the table's order: with X and Y and two points,
// {2, 2, 3, 3} is both X deltas and then both Y deltas. An absent scale counts as 1.
struct PointCase {
    const char* name;
    std::vector<Dimension> table;
    std::vector<std::int64_t> values;
    std::optional<float> scale_x;
    std::optional<float> scale_y;
    std::vector<float> x;
    std::vector<float> y;
};

// Totals are summed as 64-bit integers, turned into floats, scaled, multiplied by 72 and divided
// by 2540, with a rounding at each step. For deltas -5 and 3 the totals are -5 and -2, which give
// about -0.142 and -0.057.
TEST(InkRead, PointArithmeticRoundsEachStepToThirtyTwoBits) {
    // Large enough that two of them overflow a signed 64-bit total, yet still encodable: shifted
    // up for the sign bit it becomes 2^63, which fits an unsigned number.
    const std::int64_t top = std::int64_t{1} << 62;
    const std::vector<PointCase> cases = {
        {"no values, no points", XY, {}, {}, {}, {}, {}},
        {"negative deltas", XY, {-5, 3, 0, 0}, {}, {}, {-0x1.22448ap-3f, -0x1.d06da8p-5f}, {0, 0}},
        // 2·2 and 4·2, while y keeps its own scale of 1.
        {"scale_x doubles x",
         XY,
         {2, 2, 3, 3},
         2.0f,
         {},
         {0x1.d06da8p-4f, 0x1.d06da8p-3f},
         {0x1.5c523ep-4f, 0x1.5c523ep-3f}},
        // 11 · 0.1f rounds before the ×72; computing in double would give 0x1.fedf06p-6.
        {"scale rounded before the ×72", XY, {11, 0}, 0.1f, {}, {0x1.fedf08p-6f}, {0}},
        // 2^24 + 1 becomes 2^24 as a float first; directly it would be 0x1.d06daap+18.
        {"total rounded to a float first", XY, {16777217, 0}, {}, {}, {0x1.d06da8p+18f}, {0}},
        // 2^62 + 2^62 wraps to −2^63.
        {"totals wrap around",
         XY,
         {top, top, 0, 0},
         {},
         {},
         {0x1.d06da8p+56f, -0x1.d06da8p+57f},
         {0, 0}},
        {"other dimensions are skipped, Y before X",
         {{TILT}, {Y}, {X}},
         {9, 9, 3, 3, 2, 2},
         {},
         {},
         {0x1.d06da8p-5f, 0x1.d06da8p-4f},
         {0x1.5c523ep-4f, 0x1.5c523ep-3f}},
        {"the first X entry counts",
         {{X}, {Y}, {X}},
         {2, 3, 9},
         {},
         {},
         {0x1.d06da8p-5f},
         {0x1.5c523ep-4f}},
    };
    for (const PointCase& c : cases) {
        Drawing drawing({path(c.values)}, style_of(dimensions(c.table)));
        // The scales belong to the drawing and not to the style or the stroke, so they are set
        // after the fixture has been built.
        drawing.ink().scale_x = c.scale_x;
        drawing.ink().scale_y = c.scale_y;
        const auto ink = drawing.read();
        ASSERT_TRUE(ink.has_value()) << c.name << ": " << ink.error();
        ASSERT_EQ(ink->strokes.size(), 1u) << c.name;
        EXPECT_EQ(xs(ink->strokes[0]), c.x) << c.name;
        EXPECT_EQ(ys(ink->strokes[0]), c.y) << c.name;
    }
}

// What a stroke's coordinates are, worked out from the differences rather than their bytes.
std::vector<float> in_points(const std::vector<std::int64_t>& deltas) {
    std::vector<float> out;
    std::int64_t total = 0;
    for (std::int64_t delta : deltas) {
        // This is plain signed addition, so callers must keep the totals within 64 bits. Wrapping
        // totals are covered in the point table with literal results.
        total += delta;
        // The three steps stay apart because each one rounds. Folding 72/2540 into a single factor
        // could change the last bit, and the comparisons allow no tolerance.
        float value = static_cast<float>(total);
        value = value * 72.0f;
        value = value / 2540.0f;
        out.push_back(value);
    }
    return out;
}

TEST(InkRead, LongStrokesDecodeWhereverLongerNumbersFall) {
    // Runs of one-byte numbers are decoded eight at a time; the numbers of two or more bytes
    // fall before, inside and at the edges of such runs, and where a dimension ends.
    auto deltas = [](std::size_t count, std::vector<std::size_t> longer, std::int64_t big) {
        std::vector<std::int64_t> out;
        for (std::size_t i = 0; i < count; ++i) {
            // Runs from -3 to 3 and is encoded as 0 to 7, so it takes one byte. At i = 0 it is -3,
            // stored as 3 << 1 | 1 = 7.
            const auto small = static_cast<std::int64_t>(i % 7) - 3;
            const bool is_longer = std::find(longer.begin(), longer.end(), i) != longer.end();
            // The sign follows the index, so with 64 at places 3, 7, 8 and 15 the deltas are -64,
            // -64, 64 and -64. 64 is the smallest magnitude that needs two bytes, since it is
            // stored as 128.
            out.push_back(is_longer ? (i % 2 == 0 ? big : -big) : small);
        }
        return out;
    };
    // Both lists in a case must have the same length, because a path is divided evenly among its
    // dimensions.
    struct LongCase {
        const char* name;
        std::vector<std::int64_t> x;
        std::vector<std::int64_t> y;
    };
    const std::vector<LongCase> cases = {
        {"one byte each", deltas(40, {}, 0), deltas(40, {}, 0)},
        {"longer numbers first and last", deltas(17, {0, 16}, 100), deltas(17, {0, 16}, 5000)},
        {"longer numbers inside eight", deltas(24, {3, 7, 8, 15}, 64),
         deltas(24, {1, 2, 9}, 1LL << 40)},
        {"every number longer", deltas(12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 300),
         deltas(12, {}, 0)},
        {"fewer than eight", deltas(5, {2}, 64), deltas(5, {}, 0)},
        {"ten-byte numbers", deltas(9, {4}, std::int64_t{1} << 61), deltas(9, {8}, 1LL << 61)},
    };
    for (const LongCase& c : cases) {
        std::vector<std::int64_t> values = c.x;
        values.insert(values.end(), c.y.begin(), c.y.end());
        // The pressure dimension between them is decoded too, in a stroke after the first.
        Kind::InkStyle style = style_of(dimensions({{X}, {PRESSURE, 0, 4}, {Y}}));
        std::vector<std::int64_t> with_pressure = c.x;
        // The deltas 4 and -4 make totals of 4, 0, 4, 0 and so on. Over the range 0 to 4 that is a
        // pressure of 1 at even places and 0 at odd ones, and a value lost or read twice would
        // break the pattern.
        for (std::size_t i = 0; i < c.x.size(); ++i) with_pressure.push_back(i % 2 == 0 ? 4 : -4);
        with_pressure.insert(with_pressure.end(), c.y.begin(), c.y.end());
        Drawing drawing({path(with_pressure)}, style);
        const auto ink = drawing.read();
        ASSERT_TRUE(ink.has_value()) << c.name << ": " << ink.error();
        const InkStroke& stroke = ink->strokes.at(0);
        EXPECT_EQ(xs(stroke), in_points(c.x)) << c.name;
        EXPECT_EQ(ys(stroke), in_points(c.y)) << c.name;
        ASSERT_EQ(stroke.pressure.size(), c.x.size()) << c.name;
        for (std::size_t i = 0; i < c.x.size(); ++i) {
            EXPECT_EQ(stroke.pressure[i], i % 2 == 0 ? 1.0f : 0.0f) << c.name << " " << i;
        }
    }
}

// The dimension table has to be looked up for each stroke. Under the second style {5, 7} is y = 5
// and x = 7, the reverse of what the first style would give.
TEST(InkRead, EachStrokeIsReadInItsOwnStyle) {
    // Two styles taking turns, the second with its dimensions in another order.
    const ExGuid other = testing::exguid_of(60);
    Drawing drawing({path({1, 2}), path({5, 7}), path({1, 2})});
    drawing.revision.elements[other] = element(style_of(dimensions({{Y}, {X}})));
    drawing.stroke(1).style = other;
    const auto ink = drawing.read();
    ASSERT_TRUE(ink.has_value()) << ink.error();
    ASSERT_EQ(ink->strokes.size(), 3u);
    EXPECT_EQ(xs(ink->strokes[0]), in_points({1}));
    EXPECT_EQ(xs(ink->strokes[1]), in_points({7}));
    EXPECT_EQ(ys(ink->strokes[1]), in_points({5}));
    // Strokes 0 and 2 share their bytes and their style, so equal points show that the style used
    // between them left nothing behind.
    EXPECT_EQ(ink->strokes[0].points, ink->strokes[2].points);
}

TEST(InkRead, AHeaderOfZeroAloneIsAStrokeWithoutPoints) {
    // The count is the header without its low bit, so 0x01 also announces no values. Both strokes
    // stay in the list with no points; neither is dropped or refused.
    Drawing drawing({{0x00}, {0x01}});
    const auto ink = drawing.read();
    ASSERT_TRUE(ink.has_value()) << ink.error();
    ASSERT_EQ(ink->strokes.size(), 2u);
    EXPECT_TRUE(ink->strokes[0].points.empty());
    EXPECT_TRUE(ink->strokes[1].points.empty());
}

// An empty expected list means that the stroke carries no pressure at all, which is different from
// a list of zeros.
struct PressureCase {
    const char* name;
    Dimension pressure;
    std::vector<std::int64_t> deltas;
    std::optional<bool> ignore;
    std::vector<float> expected;
};

// Each pressure is (total - minimum) / (maximum - minimum), computed in floats and not clamped.
// For the range 100 to 356, deltas 164 and 64 give totals 164 and 228, so 64/256 = 0.25 and
// 128/256 = 0.5. A range that isn't positive gives no pressure, and this is judged after rounding:
// 16777216 and 16777217 are the same float.
TEST(InkRead, PressureIsScaledToTheDimensionsRange) {
    const std::int32_t low = std::numeric_limits<std::int32_t>::min();
    const std::int32_t high = std::numeric_limits<std::int32_t>::max();
    const std::vector<PressureCase> cases = {
        {"0 to 1023", {PRESSURE, 0, 1023}, {0, 1023}, {}, {0.0f, 1.0f}},
        {"offset range", {PRESSURE, 100, 356}, {164, 64}, {}, {0.25f, 0.5f}},
        {"rounded quotient", {PRESSURE, 0, 3}, {1, 1}, false, {0x1.555556p-2f, 0x1.555556p-1f}},
        {"outside the range is kept", {PRESSURE, 0, 4}, {-2, 10}, {}, {-0.5f, 2.0f}},
        // −2^31 + 1 is −2^31 as a float, and 2^31 − 1 is 2^31: the range is 2^32.
        {"ends rounded to floats", {PRESSURE, low, high}, {1, -1}, {}, {0.5f, 0.5f}},
        {"minimum equals maximum", {PRESSURE, 7, 7}, {7, 0}, {}, {}},
        {"maximum below minimum", {PRESSURE, 9, 1}, {1, 0}, {}, {}},
        {"ends equal as floats", {PRESSURE, 16777216, 16777217}, {0, 0}, {}, {}},
        {"ignore_pressure", {PRESSURE, 0, 1023}, {0, 1023}, true, {}},
    };
    for (const PressureCase& c : cases) {
        Kind::InkStyle style = style_of(dimensions({{X}, c.pressure, {Y}}));
        // Absent and false both keep the pressure, as the first and third cases show. True drops
        // it although the range is usable.
        style.ignore_pressure = c.ignore;
        // Two deltas for each dimension, in the order X, pressure, Y. The pressure values take up
        // their place in the path even when they are dropped, otherwise Y would be read from the
        // wrong spot.
        std::vector<std::int64_t> values = {1, 1};
        values.insert(values.end(), c.deltas.begin(), c.deltas.end());
        values.insert(values.end(), {2, 2});
        Drawing drawing({path(values)}, style);
        const auto ink = drawing.read();
        ASSERT_TRUE(ink.has_value()) << c.name << ": " << ink.error();
        EXPECT_EQ(ink->strokes.at(0).pressure, c.expected) << c.name;
        // Losing the pressure must not cost the stroke its points.
        EXPECT_EQ(ink->strokes.at(0).points.size(), 2u) << c.name;
    }
}

// Width and height are converted with 72/2540 like coordinates, while colour, transparency, tip
// and raster operation pass through as stored.
TEST(InkRead, PenStyleComesFromTheStyleWithoutTheInkScales) {
    Kind::InkStyle style = style_of(dimensions(XY));
    style.width = 10.0f;
    style.color = 0x00FF8040;
    style.transparency = 0x80;
    style.pen_tip = 1;
    style.raster_operation = 9;
    Drawing drawing({path({2, 3})}, style);
    // Scales other than 1 would show if they reached the pen: the width would come out as
    // 20·72/2540 instead of 10·72/2540.
    drawing.ink().scale_x = 2.0f;
    drawing.ink().scale_y = 3.0f;
    const auto ink = drawing.read();
    ASSERT_TRUE(ink.has_value()) << ink.error();
    const InkStroke& stroke = ink->strokes.at(0);
    // 10·72/2540; the height, absent, is 0.
    EXPECT_EQ(stroke.width, 0x1.22448ap-2f);
    EXPECT_EQ(stroke.height, 0.0f);
    EXPECT_EQ(stroke.color, 0x00FF8040u);
    EXPECT_EQ(stroke.transparency, 0x80);
    EXPECT_EQ(stroke.pen_tip, 1);
    EXPECT_EQ(stroke.raster_operation, 9);

    // The default style sets nothing beyond its table. A missing width becomes 0, but a missing
    // colour or pen tip stays absent, so a caller can tell it from a stored zero.
    Drawing plain;
    const auto bare = plain.read();
    ASSERT_TRUE(bare.has_value()) << bare.error();
    EXPECT_EQ(bare->strokes.at(0).width, 0.0f);
    EXPECT_FALSE(bare->strokes.at(0).color.has_value());
    EXPECT_FALSE(bare->strokes.at(0).pen_tip.has_value());
}

TEST(InkRead, StrokesKeepTheirStoredOrderAndADrawingWithoutDataHasNone) {
    Drawing drawing({path({1, 1}), path({2, 2}), path({3, 3})});
    auto& strokes = drawing.revision.elements.at(Drawing::DATA).kind.get<Kind::InkData>()->strokes;
    // The list decides what is read: stroke 1 is still in the revision but no longer listed, so it
    // doesn't appear, and stroke 2 appears twice because it is listed twice.
    strokes = {Drawing::stroke_id(2), Drawing::stroke_id(0), Drawing::stroke_id(2)};
    const auto ink = drawing.read();
    ASSERT_TRUE(ink.has_value()) << ink.error();
    ASSERT_EQ(ink->strokes.size(), 3u);
    EXPECT_EQ(ink->strokes[0].id, Drawing::stroke_id(2));
    EXPECT_EQ(ink->strokes[1].id, Drawing::stroke_id(0));
    EXPECT_EQ(ink->strokes[0], ink->strokes[2]);

    // Having no data reference means an empty drawing. A reference that names nothing is an error
    // instead, as the failure table shows.
    drawing.ink().data.reset();
    const auto empty = drawing.read();
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_TRUE(empty->strokes.empty());
}

// Copies each float's bits, lowest byte first, so infinities and NaNs reach the reader as they
// are.
Bytes floats(std::initializer_list<float> numbers) {
    Bytes out;
    for (float number : numbers) put_u32(out, std::bit_cast<std::uint32_t>(number));
    return out;
}

// The kind and the two byte strings are set independently, so a case can store both strings, or
// one that doesn't belong to its kind. An absent expected shape still goes with a successful read.
struct ShapeCase {
    const char* name;
    std::optional<std::uint8_t> kind;
    std::optional<Bytes> line;
    std::optional<Bytes> anchors;
    std::optional<InkShape> expected;
};

// A line is exactly four floats, each multiplied by 36: 1, 0.5, -2, 0.25 become 36, 18, -72, 9. A
// closed shape is six transform floats, also multiplied by 36, followed by unscaled anchor pairs,
// so 24 bytes plus a multiple of 8. Finiteness is judged after scaling: 1e38 is a finite float,
// but 36 times that is not.
TEST(InkRead, TheStoredShapeIsReadOrLeftOut) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Bytes line = floats({1.0f, 0.5f, -2.0f, 0.25f});
    const Bytes closed = floats({2, 0, 0, 1, 0.5f, 1, 0.5f, 0, 1, 0.5f});
    const InkShape read_line{InkShape::Line{{36, 18}, {-72, 9}}};
    const InkShape read_closed{InkShape::Closed{{72, 0, 0, 36, 18, 36}, {{0.5f, 0}, {1, 0.5f}}}};
    const std::vector<ShapeCase> cases = {
        {"line", 11, line, {}, read_line},
        {"closed", 12, {}, closed, read_closed},
        {"closed without anchors",
         12,
         {},
         floats({1, 0, 0, 1, 0, 0}),
         InkShape{InkShape::Closed{{36, 0, 0, 36, 0, 0}, {}}}},
        {"both present, kind decides", 11, line, closed, read_line},
        {"no kind", {}, line, closed, std::nullopt},
        {"another kind", 13, line, closed, std::nullopt},
        {"line of 12 bytes", 11, floats({1, 2, 3}), {}, std::nullopt},
        {"line of 20 bytes", 11, floats({1, 2, 3, 4, 5}), {}, std::nullopt},
        {"line kind, only anchors", 11, {}, closed, std::nullopt},
        {"anchors of 28 bytes", 12, {}, floats({1, 0, 0, 1, 0, 0, 1}), std::nullopt},
        {"anchors of 20 bytes", 12, {}, floats({1, 0, 0, 1, 0}), std::nullopt},
        {"closed kind, only a line", 12, line, {}, std::nullopt},
        {"line overflows to infinity", 11, floats({1e38f, 0, 0, 0}), {}, std::nullopt},
        {"line NaN", 11, floats({0, nan, 0, 0}), {}, std::nullopt},
        {"transform overflows", 12, {}, floats({1, 0, 0, 1, 0, 1e38f}), std::nullopt},
        {"anchor infinite", 12, {}, floats({1, 0, 0, 1, 0, 0, inf, 0}), std::nullopt},
        {"anchor NaN", 12, {}, floats({1, 0, 0, 1, 0, 0, 0, nan}), std::nullopt},
    };
    for (const ShapeCase& c : cases) {
        Drawing drawing;
        drawing.ink().shape_kind = c.kind;
        drawing.ink().line = c.line;
        drawing.ink().anchors = c.anchors;
        const auto ink = drawing.read();
        // An unusable shape must not refuse the drawing, in contrast to an unusable stroke.
        ASSERT_TRUE(ink.has_value()) << c.name << ": " << ink.error();
        EXPECT_EQ(ink->shape, c.expected) << c.name;
        // Reading the shape directly from the stored ink has to agree with what the full read put
        // in the drawing.
        EXPECT_EQ(InkShape::read(drawing.ink()), c.expected) << c.name;
    }
}

// Drawing number `n` of a test's own: exguid_of(60, n).
ExGuid nested_id(std::uint32_t n) {
    // 60 is apart from the 1, 2, 3 and 10 that the fixture uses, so nested drawings don't
    // overwrite its own elements.
    return testing::exguid_of(60, n);
}

TEST(InkRead, NestedDrawingsAreReadInOrderAndOtherChildrenSkipped) {
    Drawing drawing;
    const ExGuid picture = testing::exguid_of(70);
    drawing.revision.elements[picture] = element(Kind::Image{});
    // Two empty drawings, the second with its own shape and an inner drawing that has strokes.
    Kind::Ink second;
    second.shape_kind = 11;
    second.line = floats({1, 1, 2, 2});
    drawing.revision.elements[nested_id(1)] = element(Kind::Ink{});
    drawing.revision.elements[nested_id(2)] = element(second);
    drawing.revision.elements[nested_id(2)].contents = {nested_id(3)};
    // The inner drawing shares its data with the outermost one, so the same stroke is read twice
    // under two different scales.
    drawing.revision.elements[nested_id(3)] = element(ink_of(Drawing::DATA));
    drawing.revision.elements[nested_id(3)].layout.edit().max_width = 4.0f;
    drawing.ink().scale_x = 2.0f;
    // Drawing 2 is listed before drawing 1, so the result shows that content order counts and not
    // the order of ids. The picture stands both before and between them to show that skipping it
    // shifts nothing.
    drawing.ink_element().contents = {picture, nested_id(2), picture, nested_id(1)};

    const auto ink = drawing.read();
    ASSERT_TRUE(ink.has_value()) << ink.error();
    ASSERT_EQ(ink->groups.size(), 2u);
    const Ink& first = ink->groups[0];
    EXPECT_EQ(first.id, nested_id(2));
    EXPECT_EQ(first.shape, (InkShape{InkShape::Line{{36, 36}, {72, 72}}}));
    ASSERT_EQ(first.groups.size(), 1u);
    const Ink& inner = first.groups[0];
    EXPECT_EQ(inner.id, nested_id(3));
    EXPECT_EQ(inner.layout.max_width, 4.0f);
    // The inner drawing has its own scale of 1, not the outer drawing's 2.
    ASSERT_EQ(inner.strokes.size(), 1u);
    EXPECT_EQ(xs(inner.strokes[0]), (std::vector<float>{0x1.d06da8p-5f, 0x1.d06da8p-4f}));
    EXPECT_EQ(xs(ink->strokes[0]), (std::vector<float>{0x1.d06da8p-4f, 0x1.d06da8p-3f}));
    EXPECT_EQ(ink->groups[1].id, nested_id(1));
    EXPECT_TRUE(ink->groups[1].groups.empty());

    // A child of another kind is passed over without an error, even when it is the sole child. A
    // child that names nothing is refused.
    drawing.ink_element().contents = {picture};
    const auto only_picture = drawing.read();
    ASSERT_TRUE(only_picture.has_value()) << only_picture.error();
    EXPECT_TRUE(only_picture->groups.empty());
}

// The drawing and a chain of `depth` drawings, each inside the one before.
Drawing chain(std::uint32_t depth) {
    // The depth counts the drawings below the top one, so chain(0) would be the plain fixture and
    // chain(3) holds 1, 2 and 3 in turn.
    Drawing drawing;
    ExGuid outer = Drawing::INK;
    for (std::uint32_t n = 1; n <= depth; ++n) {
        drawing.revision.elements[nested_id(n)] = element(Kind::Ink{});
        // The outer element is already stored at this point: it is the fixture's drawing in the
        // first round and the one added in the previous round after that.
        drawing.revision.elements.at(outer).contents = {nested_id(n)};
        outer = nested_id(n);
    }
    return drawing;
}

TEST(InkRead, NestingIsBoundedAndADrawingInsideItselfIsRefused) {
    const Error too_deep{ModelKind::InkIsNestedTooDeeply, 0};

    // The temporary drawing is gone once this line ends, so the result must own all it holds and
    // keep no reference into the revision.
    const auto deepest = chain(Ink::MAX_DEPTH).read();
    ASSERT_TRUE(deepest.has_value()) << deepest.error();
    std::size_t depth = 0;
    // Follows the first group of each level down to a drawing without groups. The top isn't
    // counted, so the limit is the number of levels allowed beneath it.
    for (const Ink* at = &*deepest; !at->groups.empty(); at = &at->groups.front()) ++depth;
    EXPECT_EQ(depth, Ink::MAX_DEPTH);

    const auto deeper = chain(Ink::MAX_DEPTH + 1).read();
    ASSERT_FALSE(deeper.has_value());
    EXPECT_EQ(deeper.error(), too_deep);

    Drawing itself;
    // A cycle has no error of its own. Following it runs into the depth limit, which is also what
    // ends the recursion.
    itself.ink_element().contents = {Drawing::INK};
    ASSERT_FALSE(itself.read().has_value());
    EXPECT_EQ(itself.read().error(), too_deep);

    // Through two others, below the top.
    Drawing loop = chain(3);
    // Drawing 3 now leads back to 1, so the reader goes through 1, 2, 3, 1, 2, 3 until the limit
    // stops it. The top drawing isn't part of the loop.
    loop.revision.elements.at(nested_id(3)).contents = {nested_id(1)};
    ASSERT_FALSE(loop.read().has_value());
    EXPECT_EQ(loop.read().error(), too_deep);
}

// The depth limit alone doesn't hold back this growth, because each layer doubles the drawings
// while adding one element. The expected error is therefore the one for the number of drawings.
TEST(InkRead, SharedNestedDrawingsCannotMultiplyWithoutBound) {
    // Each layer holds the next one twice: 2^40 drawings from 41 elements.
    Drawing layered;
    ExGuid outer = Drawing::INK;
    for (std::uint32_t n = 1; n <= 40; ++n) {
        layered.revision.elements[nested_id(n)] = element(Kind::Ink{});
        // The same id twice is one stored element but two drawings in the result, since a child is
        // read anew for each mention.
        layered.revision.elements.at(outer).contents = {nested_id(n), nested_id(n)};
        outer = nested_id(n);
    }
    const auto ink = layered.read();
    ASSERT_FALSE(ink.has_value());
    EXPECT_EQ(ink.error(), (Error{ModelKind::InkHasTooManyNestedDrawings, 0}));

    // Sharing that stays within the revision's size still reads.
    Drawing shared;
    shared.revision.elements[nested_id(1)] = element(ink_of(Drawing::DATA));
    // Three nested drawings come from a revision of five elements: the fixture's four and the
    // shared one. Repeating an id is thus no fault in itself, and each mention yields its own
    // equal group.
    shared.ink_element().contents = {nested_id(1), nested_id(1), nested_id(1)};
    const auto twice = shared.read();
    ASSERT_TRUE(twice.has_value()) << twice.error();
    ASSERT_EQ(twice->groups.size(), 3u);
    EXPECT_EQ(twice->groups[0], twice->groups[2]);
}

// The caller hands over the element, so a wrong kind here is a programming error and ends the
// process. Wrong kinds reached through stored references come back as ordinary errors.
TEST(InkReadDeathTest, AnElementOfAnotherKindIsABrokenInvariant) {
    Drawing drawing;
    // The picture isn't put in the revision, and the id passed below names a real drawing. The
    // element that is handed in is what gets checked.
    const auto picture = element(Kind::Image{});
    EXPECT_DEATH((void)Ink::read(drawing.revision, Drawing::INK, picture),
                 "an ink drawing is read from an Ink element");
}

}  // namespace
}  // namespace onestore::page::ink
