// SVG path data: parsing every command, drawing up to the first error, and rasterising with both
// fill rules and round strokes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "draw/render/path/path.hpp"

namespace draw::render::path {
namespace {

// Only points[0] carries meaning for a move or a line; expect_elements never looks at the other
// two.
Element move(double x, double y) {
    return {Verb::Move, {Vec{x, y}}};
}
Element line(double x, double y) {
    return {Verb::Line, {Vec{x, y}}};
}
// Two control points, then the end point. The start isn't stored: it is wherever the previous
// element ended, which is why at() below takes it as an argument.
Element cubic(Vec a, Vec b, Vec c) {
    return {Verb::Cubic, {a, b, c}};
}
Element close() {
    return {Verb::Close, {}};
}

// Compares parsed elements with the expected ones, allowing 1e-9 for rounding in relative and
// reflected coordinates. The size check comes first because the loop indexes both lists by the
// same i; when it fails, it ends this helper but not the test that called it.
void expect_elements(const std::vector<Element>& got, const std::vector<Element>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].verb, expected[i].verb);
        // Compares just the points the verb uses: three for a cubic, none for a close, one for a
        // move or a line.
        const int points = got[i].verb == Verb::Cubic ? 3 : got[i].verb == Verb::Close ? 0 : 1;
        for (int p = 0; p < points; ++p) {
            EXPECT_NEAR(got[i].points[p].x, expected[i].points[p].x, 1e-9);
            EXPECT_NEAR(got[i].points[p].y, expected[i].points[p].y, 1e-9);
        }
    }
}

// Relative commands, repeated coordinates and shorthands must all come out as absolute moves,
// lines, cubics and closes. Drawing on after Z without a move yields an extra move to the
// subpath's start, and a relative move after z counts from that start: (5, 5) plus (1, 1) is (6,
// 6). An S that follows no curve takes the current point as its first control point. An arc with a
// zero radius becomes a line, and one that ends where it starts adds nothing.
TEST(PathParse, CommandsBecomeAbsoluteElements) {
    struct Case {
        std::string data;
        std::vector<Element> elements;
    };
    // Quadratics are raised to cubics, whose control points lie two thirds of the way from each
    // end to the quadratic's one. For Q10 10 20 0 from the origin that is 2/3 of 10, or 20 *
    // third, and 20 - 2/3 of 10, or 40 * third. T mirrors (10, 10) about (20, 0) to get (30, -10),
    // hence 80 * third and 100 * third.
    const double third = 1.0 / 3.0;
    const std::vector<Case> cases = {
        {"M10 20 L30 40", {move(10, 20), line(30, 40)}},
        {"m10 20 l5 5 5 5", {move(10, 20), line(15, 25), line(20, 30)}},
        {"M0 0 10 0 10 10", {move(0, 0), line(10, 0), line(10, 10)}},
        {"m1 1 2 2", {move(1, 1), line(3, 3)}},
        {"M0 0 H10 V10 h-5 v-5 Z",
         {move(0, 0), line(10, 0), line(10, 10), line(5, 10), line(5, 5), close()}},
        {"M0 0 Z L10 10", {move(0, 0), close(), move(0, 0), line(10, 10)}},
        {"M5 5 L9 9 z m1 1 l1 0", {move(5, 5), line(9, 9), close(), move(6, 6), line(7, 6)}},
        {"M0 0 C0 10 10 10 10 0 S20 -10 20 0",
         {move(0, 0), cubic({0, 10}, {10, 10}, {10, 0}), cubic({10, -10}, {20, -10}, {20, 0})}},
        {"M0 0 c0 10 10 10 10 0 s10 -10 10 0",
         {move(0, 0), cubic({0, 10}, {10, 10}, {10, 0}), cubic({10, -10}, {20, -10}, {20, 0})}},
        {"M0 0 L5 5 S10 10 20 0", {move(0, 0), line(5, 5), cubic({5, 5}, {10, 10}, {20, 0})}},
        {"M0 0 Q10 10 20 0 T40 0",
         {move(0, 0), cubic({20 * third, 20 * third}, {40 * third, 20 * third}, {20, 0}),
          cubic({80 * third, -20 * third}, {100 * third, -20 * third}, {40, 0})}},
        {"M0 0 T10 0", {move(0, 0), cubic({0, 0}, {10 * third, 0}, {10, 0})}},
        {"M1.5.5 L-1-2 L1e1,2E-1 L.5+.5 L 3. 4",
         {move(1.5, 0.5), line(-1, -2), line(10, 0.2), line(0.5, 0.5), line(3, 4)}},
        {" \t\nM 1 , 2 L3,4 ", {move(1, 2), line(3, 4)}},
        {"M0 0 A0 5 0 0 1 10 0 A5 5 0 0 1 10 0", {move(0, 0), line(10, 0)}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const Path path = parse(c.data);
        EXPECT_FALSE(path.error.has_value());
        expect_elements(path.elements, c.elements);
    }
}

// A segment counts only once all its numbers are read, so a half-given one leaves no element
// behind, while the complete ones before it stay.
TEST(PathParse, AnErrorKeepsWhatCameBefore) {
    struct Case {
        std::string data;
        std::vector<Element> elements;
        // Offset into data of what could not be read. A missing number at the end gives the length
        // of the data, as 8 for "M0 0 L10"; a number out of range gives its own start, as 6 for
        // "M0 0 L1e999 0"; an arc flag other than 0 or 1 gives the flag's place, 12 in the case
        // with a 2.
        std::size_t error;
    };
    const std::vector<Case> cases = {
        {"L10 10", {}, 0},
        {"10 10", {}, 0},
        {"M0 0 L10", {move(0, 0)}, 8},
        {"M0 0 L10 10 X 5", {move(0, 0), line(10, 10)}, 12},
        {"M0 0 L10 10 L", {move(0, 0), line(10, 10)}, 13},
        {"M 10 10 20", {move(10, 10)}, 10},
        {"M0 0 Z 5 5", {move(0, 0), close()}, 7},
        {"M0 0 L1e999 0", {move(0, 0)}, 6},
        {"M0 0 Lnan 0", {move(0, 0)}, 6},
        {"M0 0 L+-1 0", {move(0, 0)}, 6},
        {"M0 0 L,1 1", {move(0, 0)}, 6},
        {"M0 0 A5 5 0 2 0 10 0", {move(0, 0)}, 12},
        {"M0 0 L1 1 L2 2 Ä", {move(0, 0), line(1, 1), line(2, 2)}, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const Path path = parse(c.data);
        ASSERT_TRUE(path.error.has_value());
        EXPECT_EQ(*path.error, c.error);
        expect_elements(path.elements, c.elements);
    }
}

// The point at t on a cubic that starts at from, by the Bernstein form: t = 0 gives from and t = 1
// gives the third point. It makes sense for Verb::Cubic only, as the other verbs don't fill all
// three points.
Vec at(const Element& e, Vec from, double t) {
    const double u = 1 - t;
    const auto& [a, b, c] = e.points;
    return {u * u * u * from.x + 3 * u * u * t * a.x + 3 * u * t * t * b.x + t * t * t * c.x,
            u * u * u * from.y + 3 * u * u * t * a.y + 3 * u * t * t * b.y + t * t * t * c.y};
}

// Checks arcs by geometry instead of by listed control points: points along each cubic must lie on
// the expected ellipse, and the joints must fall where the flags send them.
TEST(PathParse, ArcsBecomeCubicsOnTheirEllipse) {
    struct Case {
        std::string data;
        Vec start, end, centre;
        // The ellipse as it should be drawn, not as written: radii of 1 across a chord of 10 are
        // listed as 5, and a turn of 390° as 30.
        double rx, ry, degrees;
        // One cubic for each quarter turn: two for a half circle, three for three quarters, one
        // for a quarter.
        std::size_t pieces;
        std::optional<Vec> through;  // the end of the first piece
    };
    const std::vector<Case> cases = {
        // Compact flags; the sweep flag picks the side, radii too small grow to fit.
        {"M0 0 a5 5 0 1010 0", {0, 0}, {10, 0}, {5, 0}, 5, 5, 0, 2, Vec{5, 5}},
        {"M0 0 A5 5 0 0 1 10 0", {0, 0}, {10, 0}, {5, 0}, 5, 5, 0, 2, Vec{5, -5}},
        {"M0 0 A1 1 0 0 1 10 0", {0, 0}, {10, 0}, {5, 0}, 5, 5, 0, 2, Vec{5, -5}},
        // Three quarters of a circle about (10, 0).
        {"M0 0 A10 10 0 1 1 10 10", {0, 0}, {10, 10}, {10, 0}, 10, 10, 0, 3, Vec{10, -10}},
        // A quarter of an ellipse turned by 30°, from the end of its long axis to its short one.
        {"M17.320508075688775 10 A20 10 30 0 1 -5 8.660254037844387",
         {17.320508075688775, 10},
         {-5, 8.660254037844387},
         {0, 0},
         20,
         10,
         30,
         1,
         std::nullopt},
        // The same turned by 390°.
        {"M17.320508075688775 10 A20 10 390 0 1 -5 8.660254037844387",
         {17.320508075688775, 10},
         {-5, 8.660254037844387},
         {0, 0},
         20,
         10,
         30,
         1,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const Path path = parse(c.data);
        ASSERT_FALSE(path.error.has_value());
        // The one extra element is the leading move.
        ASSERT_EQ(path.elements.size(), 1 + c.pieces);
        const double phi = c.degrees * M_PI / 180;
        // Turns p back by phi about the centre into the ellipse's own axes and divides by the
        // radii, so the result is 1 exactly on the ellipse. The start (17.32, 10) turns back to
        // (20, 0), and 20 / 20 is 1.
        auto on_ellipse = [&](Vec p) {
            const double dx = p.x - c.centre.x, dy = p.y - c.centre.y;
            const double x = std::cos(phi) * dx + std::sin(phi) * dy;
            const double y = -std::sin(phi) * dx + std::cos(phi) * dy;
            return std::hypot(x / c.rx, y / c.ry);
        };
        Vec from = c.start;
        for (std::size_t i = 1; i < path.elements.size(); ++i) {
            const Element& piece = path.elements[i];
            ASSERT_EQ(piece.verb, Verb::Cubic);
            // A cubic only approximates an elliptical arc, so points inside a piece get a
            // tolerance of 1e-3, far looser than the 1e-9 for the joint below.
            for (double t : {0.25, 0.5, 0.75, 1.0}) {
                EXPECT_NEAR(on_ellipse(at(piece, from, t)), 1, 1e-3);
            }
            // Each piece starts where the last one ended; without this step at() would evaluate
            // later pieces from the wrong point.
            from = piece.points[2];
        }
        // Being on the ellipse doesn't show which way round the arc went; the first joint does.
        // With y growing downwards, sweep 1 from (0, 0) to (10, 0) passes (5, -5) and sweep 0
        // passes (5, 5). Arcs of a single piece have no inner joint to check.
        if (c.through) {
            EXPECT_NEAR(path.elements[1].points[2].x, c.through->x, 1e-9);
            EXPECT_NEAR(path.elements[1].points[2].y, c.through->y, 1e-9);
        }
        // The last piece ends exactly at the given end point.
        EXPECT_EQ(path.elements.back().points[2], c.end);
    }
}

// A pen at scale 1 with no shift; the last value, the stroke width, is 0 because fills don't need
// one.
Pen fill(Paint paint = Paint::NonZero) {
    return {paint, 1, {0, 0}, 0};
}
// A window large enough that it cuts none of the shapes drawn here.
const PixelBox ALL{-100'000, -100'000, 100'000, 100'000};

// Coverage at a pixel in page coordinates. The mask spans only its own box, so a pixel beyond it
// reads as 0, which lets tests probe outside the shape. The mask's size is cast to signed because
// col and row can be negative.
std::uint8_t coverage(const Mask& mask, std::int32_t x, std::int32_t y) {
    const auto col = x - mask.left;
    const auto row = y - mask.top;
    if (col < 0 || row < 0 || col >= static_cast<std::int32_t>(mask.width) ||
        row >= static_cast<std::int32_t>(mask.height)) {
        return 0;
    }
    return mask
        .coverage[static_cast<std::size_t>(row) * mask.width + static_cast<std::size_t>(col)];
}

TEST(PathRaster, FillsWithEitherRule) {
    const Path square = parse("M2 3 H12 V13 H2 Z");
    const auto mask = rasterize(square, fill(), ALL);
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->left, 2);
    EXPECT_EQ(mask->top, 3);
    EXPECT_EQ(mask->width, 10u);
    EXPECT_EQ(mask->height, 10u);
    // The edges lie on whole pixels, so no pixel is partly covered.
    for (auto c : mask->coverage) EXPECT_EQ(c, 255);

    // Two squares wound the same way: the inner one is a hole only under even-odd.
    const Path nested = parse("M0 0 H20 V20 H0 Z M5 5 H15 V15 H5 Z");
    // Pixel (10, 10) lies in both squares and has winding 2: not zero, so filled under one rule,
    // but even, so empty under the other. Pixel (2, 2) lies in the outer square alone and is
    // filled.
    const auto non_zero = rasterize(nested, fill(Paint::NonZero), ALL);
    const auto even_odd = rasterize(nested, fill(Paint::EvenOdd), ALL);
    ASSERT_TRUE(non_zero && even_odd);
    EXPECT_EQ(coverage(*non_zero, 10, 10), 255);
    EXPECT_EQ(coverage(*even_odd, 10, 10), 0);
    EXPECT_EQ(coverage(*even_odd, 2, 2), 255);

    // A half-pixel shift and a scale: edges land inside pixels.
    const auto shifted = rasterize(square, {Paint::NonZero, 2, {0.5, 0}, 0}, ALL);
    // The scale applies before the shift: x 2..12 becomes 4..24, then 4.5..24.5. The mask
    // therefore runs from pixel 4 through 24, 21 wide, and its first column is half covered, about
    // 128 of 255.
    ASSERT_TRUE(shifted.has_value());
    EXPECT_EQ(shifted->left, 4);
    EXPECT_EQ(shifted->width, 21u);
    EXPECT_NEAR(coverage(*shifted, 4, 10), 128, 2);
    EXPECT_EQ(coverage(*shifted, 10, 10), 255);
}

TEST(PathRaster, StrokesHaveRoundCapsAndJoins) {
    // A zero-length segment with round caps is a dot of the width.
    const auto dot = rasterize(parse("M10 10 L10 10"), {Paint::Stroke, 1, {0, 0}, 6}, ALL);
    ASSERT_TRUE(dot.has_value());
    ASSERT_GT(dot->width, 0u);
    EXPECT_EQ(coverage(*dot, 10, 10), 255);
    EXPECT_GT(coverage(*dot, 7, 9), 100);  // the side of the circle
    EXPECT_LT(coverage(*dot, 7, 7), 40);   // its bounding square's corner

    // So is a point the pen touched once: a moveto with nothing after it, alone or between
    // other subpaths; filled, it is nothing.
    for (const char* data : {"M10 10", "M0 30 L20 30 M10 10", "M10 10 M0 30 L20 30"}) {
        SCOPED_TRACE(data);
        const Pen pen{Paint::Stroke, 1, {0, 0}, 6};
        const auto touched = rasterize(parse(data), pen, ALL);
        ASSERT_TRUE(touched.has_value());
        ASSERT_GT(touched->width, 0u);
        EXPECT_EQ(coverage(*touched, 10, 10), 255);
        EXPECT_GT(coverage(*touched, 7, 9), 100);
        EXPECT_LT(coverage(*touched, 7, 7), 40);
        // The dot ends at y = 13 and the stroke along y = 30 begins at 27, so ink here would mean
        // that the separate subpaths had been joined.
        EXPECT_EQ(coverage(*touched, 10, 14), 0);
        const auto box = pixel_bounds(parse(data), pen);
        ASSERT_TRUE(box.has_value());
        // Upper limits only, because the neighbouring stroke, where there is one, widens the box
        // to the left beyond the dot.
        EXPECT_LE(box->left, 7);
        EXPECT_LE(box->top, 7);
    }
    const auto lone = pixel_bounds(parse("M10 10"), {Paint::Stroke, 1, {0, 0}, 6});
    ASSERT_TRUE(lone.has_value());
    // Half the width of 6 on each side of (10, 10).
    EXPECT_EQ(*lone, (PixelBox{7, 7, 13, 13}));

    // A sharp turn: a round join reaches a half width past the vertex; a bevel would not.
    const auto turn = rasterize(parse("M0 0 L20 2 L0 4"), {Paint::Stroke, 1, {0, 0}, 2}, ALL);
    ASSERT_TRUE(turn.has_value());
    // The join is a disc of radius 1 about (20, 2), so it reaches x = 21 and covers most of these
    // two pixels; a bevel would stop near x = 20.1 and leave them almost empty.
    EXPECT_GT(coverage(*turn, 20, 1), 60);
    EXPECT_GT(coverage(*turn, 20, 2), 60);
    EXPECT_EQ(coverage(*turn, 21, 2), 0);

    const auto bounds = pixel_bounds(parse("M0 0 L20 2 L0 4"), {Paint::Stroke, 1, {0, 0}, 2});
    ASSERT_TRUE(bounds.has_value());
    // The half width of 1 is added all round: the caps at (0, 0) and (0, 4) give -1, -1 and 5, the
    // join gives 21.
    EXPECT_EQ(*bounds, (PixelBox{-1, -1, 21, 5}));
}

TEST(PathRaster, BoundsWindowsAndEmptyResults) {
    // A curve's bounds are its extremes, not its control points (y reaches 7.5).
    const auto curve = pixel_bounds(parse("M0 0 C0 10 10 10 10 0"), fill());
    ASSERT_TRUE(curve.has_value());
    // Bounds are rounded outwards to whole pixels, so 7.5 becomes 8; the control points would have
    // given 10.
    EXPECT_EQ(*curve, (PixelBox{0, 0, 10, 8}));

    // The mask is the overlap of shape and window: 0..10 cut by -3..5 and -3..4 leaves 5 by 4
    // pixels, starting at the shape's corner and not the window's.
    const auto window = rasterize(parse("M0 0 H10 V10 H0 Z"), fill(), {-3, -3, 5, 4});
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->left, 0);
    EXPECT_EQ(window->top, 0);
    EXPECT_EQ(window->width, 5u);
    EXPECT_EQ(window->height, 4u);

    // Nothing to fill is a success with an empty mask, not a missing result. That holds for no
    // data, a lone move, lines that enclose no area, and data that fails at its first character.
    for (const char* empty : {"", "M0 0", "M0 0 L10 0", "M0 0 L10 0 L20 0 Z", "X"}) {
        SCOPED_TRACE(empty);
        const auto mask = rasterize(parse(empty), fill(), ALL);
        ASSERT_TRUE(mask.has_value());
        EXPECT_EQ(mask->width, 0u);
        EXPECT_TRUE(mask->coverage.empty());
    }
    // Outside the window: nothing.
    const auto outside = rasterize(parse("M0 0 H10 V10 H0 Z"), fill(), {20, 20, 30, 30});
    ASSERT_TRUE(outside.has_value());
    EXPECT_EQ(outside->width, 0u);

    // Drawn up to the error: the square, not the broken second subpath.
    const auto broken = rasterize(parse("M0 0 H10 V10 H0 Z M20 20 L30"), fill(), ALL);
    ASSERT_TRUE(broken.has_value());
    // The move to (20, 20) survives parsing but has no area, so it must not stretch the mask
    // beyond the square.
    EXPECT_EQ(broken->width, 10u);
    EXPECT_EQ(broken->height, 10u);
}

}  // namespace
}  // namespace draw::render::path
