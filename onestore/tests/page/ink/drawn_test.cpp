/*
 * Tests turning a drag from one point to another into an Ink: strokes with their points snapped to
 * a grid, a shape that keeps the geometry unsnapped, and identities taken from a source the caller
 * supplies. Most tests call drawn_with through draw() or with a CountingIds, whose numbered
 * identities make the order and number of draws visible. The pen() stroke acts as the style
 * template, and its width also decides the size of an arrow's head. The last tests replace the
 * counter with failing sources and with the process-wide generator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

#include "onestore/page/ink/drawn.hpp"
#include "onestore/page/ink/ink.hpp"
#include "onestore/page/text/identity.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::page::ink {
namespace {

using store::Error;

// Identities exguid_of(1, 1), exguid_of(1, 2), ... in draw order.
struct CountingIds {
    // Counts failed draws too, so after a failure it equals the position of the draw that failed.
    std::uint32_t drawn = 0;
    // The draw, counted from 1, that fails; none fails at 0.
    std::uint32_t fail_at = 0;

    // The returned function points back at this object, which must outlive it and must not be
    // moved while it is in use.
    IdSource source() {
        return [this]() -> std::expected<ExGuid, text::EditError> {
            // Incremented before the comparison, so the count is at least 1 there and a fail_at of
            // 0 does not match.
            ++drawn;
            if (drawn == fail_at)
                return std::unexpected(text::EditError{text::EditError::Kind::Identity});
            return testing::exguid_of(1, drawn);
        };
    }
};

// Width and height differ on purpose: a head length taken from the height would be 2·2 + 8 = 12
// instead of the expected 10. The identity, points and pressure are set so that a test can see
// them replaced or dropped.
InkStroke pen() {
    InkStroke stroke;
    stroke.id = testing::exguid_of(200);
    stroke.points = {{1, 2}, {3, 4}};
    stroke.pressure = {0.25f, 0.75f};
    stroke.width = 1;
    stroke.height = 2;
    stroke.color = 0xFF0000;
    stroke.transparency = 7;
    stroke.pen_tip = 1;
    stroke.raster_operation = 13;
    return stroke;
}

// A failure is recorded but execution goes on with an empty Ink, so callers check the number of
// strokes before indexing into them.
Ink draw(ShapeKind kind, Point from, Point to, const InkStroke& style = pen()) {
    CountingIds ids;
    auto ink = drawn_with(kind, from, to, style, ids.source());
    EXPECT_TRUE(ink.has_value()) << ink.error();
    return ink.value_or(Ink{});
}

TEST(InkSnapping, MovesCoordinatesOntoTheStoredGrid) {
    // One grid step is 72/2540, about 0.02835. A coordinate of 1 is 35.28 steps and goes to 35,
    // about 0.9921. NaN becomes 0, and values too large for the grid stop at 2^63 steps with their
    // sign kept.
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = 0x1.d06da8p+57f;  // 2^63 steps
    const std::vector<std::pair<float, float>> cases = {
        {0.0f, 0.0f},
        // 352.78 steps round to 353.
        {10.0f, 0x1.40339ap+3f},
        {-10.0f, -0x1.40339ap+3f},
        {20.0f, 0x1.40339ap+4f},
        {1.0f, 0x1.fbf7f0p-1f},
        // Exactly half a step rounds away from zero, not to even.
        {0x1.d06da8p-7f, 0x1.d06da8p-6f},
        {-0x1.d06da8p-7f, -0x1.d06da8p-6f},
        {0x1.5c523ep-5f, 0x1.d06da8p-5f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {inf, largest},
        {1e30f, largest},
        {-inf, -largest},
    };
    for (const auto& [coordinate, expected] : cases) {
        EXPECT_EQ(snapped(coordinate), expected) << coordinate;
        // Snapping twice has to equal snapping once, or points would drift each time they passed
        // through it.
        EXPECT_EQ(snapped(expected), expected) << "a snapped coordinate stays put: " << expected;
    }
}

TEST(InkDrawn, ALineIsOneSnappedStrokeAndTheUnsnappedShape) {
    CountingIds ids;
    const auto ink = drawn_with(ShapeKind::Line, {0, 0}, {10, 0}, pen(), ids.source());
    ASSERT_TRUE(ink.has_value()) << ink.error();
    ASSERT_EQ(ink->strokes.size(), 1u);
    const InkStroke& stroke = ink->strokes[0];
    // The stroke ends at about 10.0063, which is 353 steps, while the shape below still says 10.
    EXPECT_EQ(stroke.points, (std::vector<Point>{{0, 0}, {0x1.40339ap+3f, 0}}));
    EXPECT_EQ(ink->shape, (InkShape{InkShape::Line{{0, 0}, {10, 0}}}));
    // The stroke's identity is drawn first, the drawing's last.
    EXPECT_EQ(stroke.id, testing::exguid_of(1, 1));
    EXPECT_EQ(ink->id, testing::exguid_of(1, 2));
    EXPECT_EQ(ids.drawn, 2u);
    EXPECT_TRUE(ink->groups.empty());
    EXPECT_EQ(ink->layout, document::Layout{});

    // The style is the template's; its own points and pressure never appear.
    InkStroke expected = pen();
    expected.id = stroke.id;
    expected.points = stroke.points;
    expected.pressure.clear();
    // Comparing the whole stroke also covers the fields not replaced above, such as color,
    // transparency and pen tip.
    EXPECT_EQ(stroke, expected);
}

TEST(InkDrawn, ALineKeepsTheDragsDirectionInItsShape) {
    const Ink ink = draw(ShapeKind::Line, {100, 20}, {4, 2});
    EXPECT_EQ(ink.shape, (InkShape{InkShape::Line{{100, 20}, {4, 2}}}));
    ASSERT_EQ(ink.strokes.size(), 1u);
    // The first point is where the drag began, even though it lies right of and below the end: 100
    // snaps to 3528 steps, about 100.0063.
    EXPECT_EQ(ink.strokes[0].points.front(), (Point{0x1.900674p+6f, 0x1.40339ap+4f}));
}

TEST(InkDrawn, AnArrowHasAHeadUnlessItHasNoLength) {
    // With start and end equal there is no direction to turn a head around, so just the two-point
    // shaft is drawn.
    const Ink still = draw(ShapeKind::Arrow, {5, 5}, {5, 5});
    ASSERT_EQ(still.strokes.size(), 1u);
    EXPECT_EQ(still.strokes[0].points.size(), 2u);

    CountingIds ids;
    const auto ink = drawn_with(ShapeKind::Arrow, {0, 0}, {100, 0}, pen(), ids.source());
    ASSERT_TRUE(ink.has_value()) << ink.error();
    ASSERT_EQ(ink->strokes.size(), 2u);
    // One draw for the shaft, one for the head and one for the drawing, in that order.
    EXPECT_EQ(ids.drawn, 3u);
    EXPECT_EQ(ink->strokes[1].id, testing::exguid_of(1, 2));
    EXPECT_EQ(ink->id, testing::exguid_of(1, 3));
    EXPECT_EQ(ink->strokes[0].points, (std::vector<Point>{{0, 0}, {0x1.900674p+6f, 0}}));
    // The head exists only as a stroke; the shape is the same Line that a plain line would get.
    EXPECT_EQ(ink->shape, (InkShape{InkShape::Line{{0, 0}, {100, 0}}}));

    // The head is a single stroke running from one end through the arrow's point to the other end,
    // so its ends are at indices 0 and 2.
    const std::vector<Point>& head = ink->strokes[1].points;
    ASSERT_EQ(head.size(), 3u);
    EXPECT_EQ(head[1], (Point{0x1.900674p+6f, 0}));
    // Length 2·1 + 8, at ±atan(1/2) around the way back to the start; snapping moves each end
    // by at most half a grid step in each direction.
    const double half_step = 72.0 / 2540.0 / 2.0;
    // About 26.57 degrees. The ends lie at 180 + 26.57 = 206.57, which atan2 reports as -153.43,
    // and at 153.43.
    const double turn = std::atan(0.5) * 180.0 / std::numbers::pi;
    // θ is π here, so θ + a lies past π: the first end is below the shaft.
    const std::vector<double> angles = {-(180.0 - turn), 180.0 - turn};
    for (std::size_t end = 0; end < 2; ++end) {
        const Point tip = head[end * 2];
        const double dx = tip.x - 100.0;
        const double dy = tip.y;
        EXPECT_NEAR(std::hypot(dx, dy), 10.0, 2 * half_step) << end;
        // Snapping can shift an end by about 0.02 in all, which at length 10 turns it by roughly
        // 0.12 degrees, well within the 0.3 allowed.
        EXPECT_NEAR(std::atan2(dy, dx) * 180.0 / std::numbers::pi, angles[end], 0.3) << end;
        EXPECT_EQ(snapped(tip.x), tip.x);
        EXPECT_EQ(snapped(tip.y), tip.y);
    }

    // A wider pen gives a longer head: 2·5 + 8.
    InkStroke wide = pen();
    wide.width = 5;
    const Ink bold = draw(ShapeKind::Arrow, {0, 0}, {100, 0}, wide);
    ASSERT_EQ(bold.strokes.size(), 2u);
    const Point tip = bold.strokes[1].points[0];
    EXPECT_NEAR(std::hypot(tip.x - 100.0, tip.y), 18.0, 2 * half_step);
}

TEST(InkDrawn, ARectangleIsTheSameWhicheverWayItIsDragged) {
    const Ink forward = draw(ShapeKind::Rectangle, {0, 0}, {20, 10});
    ASSERT_EQ(forward.strokes.size(), 1u);
    const float right = 0x1.40339ap+4f;
    const float bottom = 0x1.40339ap+3f;
    // Five points for four corners: the path returns to its start to close the outline.
    EXPECT_EQ(forward.strokes[0].points,
              (std::vector<Point>{{0, 0}, {right, 0}, {right, bottom}, {0, bottom}, {0, 0}}));
    // The points are corners and edge midpoints of a unit square. The transform holds width 20 and
    // height 10 in places 0 and 3, and left and top in the last two, so (0.5, 0) stands for (10,
    // 0).
    EXPECT_EQ(forward.shape,
              (InkShape{InkShape::Closed{
                  {20, 0, 0, 10, 0, 0},
                  {{0, 0}, {0.5f, 0}, {1, 0}, {1, 0.5f}, {1, 1}, {0.5f, 1}, {0, 1}, {0, 0.5f}}}}));

    // The other three diagonals of the same box; corners must be sorted before the outline is
    // built, for the points to match in order too.
    for (const auto& [from, to] : std::vector<std::pair<Point, Point>>{
             {{20, 10}, {0, 0}}, {{20, 0}, {0, 10}}, {{0, 10}, {20, 0}}}) {
        const Ink other = draw(ShapeKind::Rectangle, from, to);
        ASSERT_EQ(other.strokes.size(), 1u);
        EXPECT_EQ(other.strokes[0].points, forward.strokes[0].points);
        EXPECT_EQ(other.shape, forward.shape);
    }

    // A NaN coordinate gives way to the other corner's.
    const Ink flat =
        draw(ShapeKind::Rectangle, {std::numeric_limits<float>::quiet_NaN(), 36}, {72, 0});
    const auto* closed = std::get_if<InkShape::Closed>(&flat.shape->value);
    ASSERT_NE(closed, nullptr);
    // Both x values become 72, so the width is 0 and the left edge is 72, while y still runs from
    // 0 to 36.
    EXPECT_EQ(closed->transform, (std::array<float, 6>{0, 0, 0, 36, 72, 0}));
}

TEST(InkDrawn, AnEllipseIsFiftyOnePointsOnTheGrid) {
    const Ink ink = draw(ShapeKind::Ellipse, {10, 20}, {110, 70});
    ASSERT_EQ(ink.strokes.size(), 1u);
    const std::vector<Point>& points = ink.strokes[0].points;
    // Fifty steps of 7.2 degrees, plus the closing point.
    ASSERT_EQ(points.size(), 51u);
    const double cx = 60;
    const double cy = 45;
    const double rx = 50;
    const double ry = 25;
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(snapped(points[i].x), points[i].x) << i;
        EXPECT_EQ(snapped(points[i].y), points[i].y) << i;
        const double angle = 2 * std::numbers::pi * static_cast<double>(i) / 50.0;
        // The tolerance is a little more than half a grid step, about 0.0142, and so leaves room
        // for float rounding.
        EXPECT_NEAR(points[i].x, cx + rx * std::cos(angle), 0.02) << i;
        EXPECT_NEAR(points[i].y, cy + ry * std::sin(angle), 0.02) << i;
    }
    // The last point closes at (cx + rx, cy), as the first does.
    EXPECT_EQ(points.back(), points.front());
    // 45 is about 1587.5 grid steps, right at a rounding boundary, so a closing y slightly off 45
    // could snap to a different step from the first point's.
    EXPECT_EQ(points.back(), (Point{snapped(110), snapped(45)}));
    // The shape lists the top, right, bottom and left extremes, starting at the top, whereas the
    // stroke starts at the right.
    EXPECT_EQ(ink.shape,
              (InkShape{InkShape::Closed{{100, 0, 0, 50, 10, 20},
                                         {{0.5f, 0}, {1, 0.5f}, {0.5f, 1}, {0, 0.5f}}}}));

    // Dragged the other way, the same ellipse.
    const Ink back = draw(ShapeKind::Ellipse, {110, 70}, {10, 20});
    EXPECT_EQ(back.strokes.at(0).points, points);
    EXPECT_EQ(back.shape, ink.shape);
}

TEST(InkDrawn, TheShapeIsWhatStoringAndReadingItGives) {
    // 1/3 is not a multiple of a half inch: the shape holds what a stored copy reads back as.
    const float third = 1.0f / 3.0f;
    const Ink ink = draw(ShapeKind::Rectangle, {third, 0}, {100, 0.1f});
    const auto stored = ink.shape->stored();
    document::Kind::Ink kind;
    kind.shape_kind = stored.shape_kind;
    kind.anchors = stored.bytes;
    // Storing the shape and reading it back must change nothing, so any rounding has to be done
    // already when the drawing is made.
    EXPECT_EQ(InkShape::read(kind), ink.shape);
    const auto* closed = std::get_if<InkShape::Closed>(&ink.shape->value);
    ASSERT_NE(closed, nullptr);
    // The expected value repeats the division and multiplication by 36 in float, since the
    // comparison is exact and the rounding is part of the result.
    EXPECT_EQ(closed->transform[4], third / 36.0f * 36.0f);
    EXPECT_EQ(closed->transform[0], (100.0f - third) / 36.0f * 36.0f);
}

TEST(InkDrawn, AFailedDrawGivesNoDrawing) {
    const Error failed{store::FormatKind::SystemRandomSourceFailed, 0};
    // An arrow draws three identities: its two strokes', then its own.
    for (std::uint32_t fail_at = 1; fail_at <= 3; ++fail_at) {
        CountingIds ids;
        ids.fail_at = fail_at;
        const auto ink = drawn_with(ShapeKind::Arrow, {0, 0}, {50, 50}, pen(), ids.source());
        ASSERT_FALSE(ink.has_value()) << fail_at;
        // The source reports a text::EditError, but the caller sees a store Error: an Identity
        // failure arrives as SystemRandomSourceFailed at offset 0.
        EXPECT_EQ(ink.error(), failed) << fail_at;
        EXPECT_EQ(ids.drawn, fail_at) << "no draw after the failed one";
    }

    // The generator's own failure, from a random source that fails.
    text::IdentityState state;
    // Returning false tells new_id_with that no random bytes were delivered, so the failure starts
    // inside the real generator instead of in CountingIds.
    const text::RandomSource broken = [](std::span<std::uint8_t, 16>) { return false; };
    const auto ink = drawn_with(ShapeKind::Ellipse, {0, 0}, {50, 50}, pen(),
                                [&] { return text::new_id_with(state, broken); });
    ASSERT_FALSE(ink.has_value());
    EXPECT_EQ(ink.error(), failed);
}

TEST(InkDrawn, TheProcessGeneratorGivesEveryStrokeAndTheDrawingTheirOwnIdentity) {
    const auto ink = Ink::drawn(ShapeKind::Arrow, {0, 0}, {30, 40}, pen());
    ASSERT_TRUE(ink.has_value()) << ink.error();
    ASSERT_EQ(ink->strokes.size(), 2u);
    // A set drops repeats, so three entries mean that three different identities were given out.
    const std::set<ExGuid> ids = {ink->strokes[0].id, ink->strokes[1].id, ink->id};
    EXPECT_EQ(ids.size(), 3u);
    // A default ExGuid here would mean that an identity was left unset.
    EXPECT_EQ(ids.count(ExGuid{}), 0u);
}

}  // namespace
}  // namespace onestore::page::ink
