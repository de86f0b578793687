// The fragment rule against answers found another way: exact Gaussian integrals, brute-force
// distances, finely summed arc lengths.

#include "draw/render/reference/shade.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace draw::render::reference {
namespace {

Varyings plain(std::array<float, 4> shape, float stroke = 0, float blur = 0) {
    Varyings in;
    in.color = {1, 1, 1, 1};
    in.shape = shape;
    in.stroke = stroke;
    in.blur = blur;
    return in;
}

TEST(Shade, AQuadWithoutShapeIsTexelTimesColour) {
    Varyings in = plain({0, 7, 3, 3}, 2);
    in.color = {1, 0.5f, 0.25f, 0.5f};
    in.local = {100, 100};  // far outside any shape: no shape applies
    const Rgba out = shade(in, {0.5f, 1, 1, 0.8f});
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[2], 0.25f);
    EXPECT_FLOAT_EQ(out[3], 0.4f);
}

TEST(Shade, RoundedRectangleCorners) {
    struct Case {
        const char* what;
        std::array<float, 4> shape;
        std::array<float, 2> local;
        float coverage;
    };
    // An ellipse point at parametric angle 45° of the (4, 2) corner centred at (6, 3).
    const float c45 = std::cos(std::numbers::pi_v<float> / 4);
    const std::vector<Case> cases{
        {"sharp corner, inside near it", {10, 5, 0, 0}, {9.5f, 4.5f}, 1},
        {"sharp corner, just outside", {10, 5, 0, 0}, {10.4f, 5.4f}, 0},
        {"sharp edge, on it", {10, 5, 0, 0}, {10, 0}, 0.5f},
        {"circular corner cuts the same point", {10, 5, 3, 3}, {9.5f, 4.5f}, 0},
        {"circular corner, on the arc", {10, 5, 3, 3}, {7 + 3 * c45, 2 + 3 * c45}, 0.5f},
        {"elliptical corner, on the ellipse", {10, 5, 4, 2}, {6 + 4 * c45, 3 + 2 * c45}, 0.5f},
        {"elliptical corner, inside it", {10, 5, 4, 2}, {9, 4}, 0.79f},
        {"elliptical corner, a pixel past the ellipse", {10, 5, 4, 2}, {9.6f, 4.6f}, 0},
        {"rx 0 with ry 5 is square", {10, 5, 0, 5}, {9.9f, 4.9f}, 0.6f},
        {"centre", {10, 5, 3, 3}, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        Varyings in = plain(c.shape);
        in.local = c.local;
        EXPECT_NEAR(shade(in, {1, 1, 1, 1})[3], c.coverage, 0.02) << c.what;
    }
}

TEST(Shade, ASolidBorderCoversOnlyItsWidthInsideTheEdge) {
    struct Case {
        float x;
        float coverage;
    };
    // Half width 10, border 2: the border spans 8..10, half a pixel of antialiasing each side.
    for (const Case c : std::vector<Case>{
             {0, 0}, {7.4f, 0}, {8, 0.5f}, {8.5f, 1}, {9, 1}, {9.5f, 1}, {10, 0.5f}, {10.6f, 0}}) {
        EXPECT_NEAR(rounded_rect({c.x, 0}, {10, 10, 0, 0}, 2), c.coverage, 1e-5) << c.x;
        EXPECT_NEAR(rounded_rect({0, -c.x}, {10, 10, 0, 0}, 2), c.coverage, 1e-5) << c.x;
    }
}

// A point on a rounded rectangle's outline (half size `half`, radii `r`) and the outline's arc
// length from the right middle, going down the right side first (y grows downwards), summed in
// tiny steps.
struct Outline {
    std::vector<std::array<double, 2>> points;
    std::vector<double> along;
};

Outline outline(std::array<double, 2> half, std::array<double, 2> r, double step) {
    Outline o;
    const double sx = half[0] - r[0], sy = half[1] - r[1];
    // One quadrant from (half.x, 0) to (0, half.y), mirrored into the others in walking order.
    std::vector<std::array<double, 2>> quadrant;
    for (double y = 0; y < sy; y += step) quadrant.push_back({half[0], y});
    const int n = 4000;
    for (int i = 0; i <= n; ++i) {
        const double t = std::numbers::pi / 2 * i / n;
        quadrant.push_back({sx + r[0] * std::cos(t), sy + r[1] * std::sin(t)});
    }
    for (double x = sx; x > 0; x -= step) quadrant.push_back({x, half[1]});
    quadrant.push_back({0, half[1]});
    const std::array<std::array<int, 2>, 4> signs{{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};
    for (std::size_t q = 0; q < 4; ++q) {
        const bool reversed = q % 2 == 1;
        for (std::size_t i = 0; i < quadrant.size(); ++i) {
            const auto& p = quadrant[reversed ? quadrant.size() - 1 - i : i];
            o.points.push_back({signs[q][0] * p[0], signs[q][1] * p[1]});
        }
    }
    o.along.push_back(0);
    for (std::size_t i = 1; i < o.points.size(); ++i) {
        o.along.push_back(o.along.back() + std::hypot(o.points[i][0] - o.points[i - 1][0],
                                                      o.points[i][1] - o.points[i - 1][1]));
    }
    return o;
}

TEST(Shade, DashesRunAroundTheOutlineWithPeriodFourWidths) {
    struct Case {
        const char* what;
        std::array<float, 4> shape;
        float width;
    };
    for (const Case& c : std::vector<Case>{{"sharp", {20, 10, 0, 0}, 2},
                                           {"circular corners", {20, 10, 6, 6}, 2},
                                           {"elliptical corners", {30, 12, 9, 4}, 1.5f}}) {
        const double w = c.width;
        // The dashes follow the border's centre line: the outline inset by half the width.
        const Outline o =
            outline({c.shape[0] - w / 2, c.shape[1] - w / 2},
                    {std::max(c.shape[2] - w / 2, 0.0), std::max(c.shape[3] - w / 2, 0.0)}, 0.01);
        const double total = o.along.back();
        int dashes = 0;
        bool in_dash = false;
        for (std::size_t i = 0; i < o.points.size(); ++i) {
            const double s = o.along[i];
            // The pattern starts afresh at the right middle; stay clear of that seam.
            if (s < 0.05 || s > total - 0.05) continue;
            const double phase = std::fmod(s, 4 * w);
            const double expected = std::clamp(w + 0.5 - std::abs(phase - 2 * w), 0.0, 1.0);
            const float got = rounded_rect(
                {static_cast<float>(o.points[i][0]), static_cast<float>(o.points[i][1])}, c.shape,
                -c.width);
            ASSERT_NEAR(got, expected, 0.05) << c.what << " at arc length " << s;
            if (got > 0.5f && !in_dash) ++dashes;
            in_dash = got > 0.5f;
        }
        EXPECT_NEAR(dashes, total / (4 * w), 1.0) << c.what;
    }
}

TEST(Shade, DashesOfASharpCornerFillTheWholeWidthOfEverySide) {
    // Border 2 of a 40 × 20 box: the inner and outer halves of each side carry the same dashes.
    const std::array<float, 4> shape{20, 10, 0, 0};
    int drawn = 0;
    for (float x = -17; x <= 17; x += 0.25f) {
        const float inner = rounded_rect({x, 8.5f}, shape, -2);
        EXPECT_NEAR(inner, rounded_rect({x, 9.5f}, shape, -2), 1e-5) << x;
        EXPECT_NEAR(rounded_rect({x, -8.5f}, shape, -2), rounded_rect({x, -9.5f}, shape, -2), 1e-5)
            << x;
        if (inner > 0.5f) ++drawn;
    }
    // Half of the side is dash.
    EXPECT_NEAR(drawn, 137 / 2, 8);
    for (float y = -7; y <= 7; y += 0.25f) {
        EXPECT_NEAR(rounded_rect({18.5f, y}, shape, -2), rounded_rect({19.5f, y}, shape, -2), 1e-5)
            << y;
    }
}

TEST(Shade, ArcLengths) {
    EXPECT_FLOAT_EQ(arc(std::numbers::pi_v<float> / 2, {3, 3}), 3 * std::numbers::pi_v<float> / 2);
    EXPECT_EQ(arc(std::numbers::pi_v<float> / 2, {0, 0}), 0);
    // A quarter of the (4, 2) ellipse, summed finely.
    double quarter = 0;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        const double t = std::numbers::pi / 2 * (i + 0.5) / n;
        quarter += std::hypot(4 * std::sin(t), 2 * std::cos(t)) * std::numbers::pi / 2 / n;
    }
    EXPECT_NEAR(arc(std::numbers::pi_v<float> / 2, {4, 2}), quarter, quarter * 0.005);
    EXPECT_NEAR(arc(std::numbers::pi_v<float> / 2, {400, 200}), 100 * quarter, quarter * 0.5);
}

double phi(double x) {
    return 0.5 * std::erfc(-x / std::numbers::sqrt2);
}

TEST(Shade, ErfApproximation) {
    for (float x : {-3.0f, -1.0f, -0.3f, 0.0f, 0.2f, 0.7f, 1.5f, 4.0f}) {
        EXPECT_NEAR(erf(x), std::erf(x), 1e-3) << x;
    }
    EXPECT_EQ(erf(0), 0);
}

TEST(Shade, ShadowOfASharpRectangleIsTheBlurredBox) {
    const std::array<float, 2> half{20, 10};
    const float sigma = 3;
    for (const std::array<float, 2> p : std::vector<std::array<float, 2>>{
             {0, 0}, {20, 0}, {0, 10}, {20, 10}, {24, 3}, {-18, -12}, {10, 14}}) {
        const double exact = (phi((p[0] + half[0]) / sigma) - phi((p[0] - half[0]) / sigma)) *
                             (phi((p[1] + half[1]) / sigma) - phi((p[1] - half[1]) / sigma));
        EXPECT_NEAR(shadow(p, half, 0, sigma), exact, 0.02) << p[0] << ", " << p[1];
    }
}

TEST(Shade, ShadowEdges) {
    // Beyond 3σ past an edge nothing is left; across a side the Gaussian tail is below one level.
    EXPECT_EQ(shadow({0, 10 + 3 * 2 + 0.01f}, {20, 10}, 4, 2), 0);
    EXPECT_EQ(shadow({0, -40}, {20, 10}, 4, 2), 0);
    EXPECT_LT(shadow({20 + 3 * 2 + 0.01f, 0}, {20, 10}, 4, 2), 1.0f / 255);
    // A tiny σ approaches the sharp rounded rectangle (within the four samples' 0.14 %).
    EXPECT_NEAR(shadow({0, 0}, {20, 10}, 4, 0.01f), 1, 2e-3);
    EXPECT_NEAR(shadow({19.5f, 0}, {20, 10}, 4, 0.01f), 1, 2e-3);
    EXPECT_NEAR(shadow({20.5f, 0}, {20, 10}, 4, 0.01f), 0, 2e-3);
    EXPECT_NEAR(shadow({19, 9}, {20, 10}, 4, 0.01f), 0, 2e-3);  // cut by the rounded corner
    EXPECT_NEAR(shadow({17, 7}, {20, 10}, 4, 0.01f), 1, 2e-3);
}

// The distance from p to the union of the discs between (−h, 0) radius r0 and (h, 0) radius r1,
// which is their convex hull; exact for points outside.
double hull_distance(std::array<double, 2> p, double h, double r0, double r1) {
    double best = 1e300;
    for (int i = 0; i <= 20000; ++i) {
        const double t = i / 20000.0;
        const double cx = -h + 2 * h * t, r = r0 + (r1 - r0) * t;
        best = std::min(best, std::hypot(p[0] - cx, p[1]) - r);
    }
    return best;
}

TEST(Shade, CapsuleDistance) {
    struct Case {
        const char* what;
        float h, r0, r1;
    };
    const std::vector<std::array<float, 2>> points{{0, 6}, {0, -9},  {-9, 2}, {12, 0},
                                                   {7, 4}, {-6, -5}, {3, 20}, {-20, 0}};
    for (const Case& c : std::vector<Case>{{"equal radii", 5, 2, 2},
                                           {"tapering", 5, 4, 2},
                                           {"widening", 6, 0.5f, 3},
                                           {"one end swallows the other", 1, 5, 1},
                                           {"point", 0, 3, 3}}) {
        for (const auto p : points) {
            const double expected = hull_distance({p[0], p[1]}, c.h, c.r0, c.r1);
            if (expected < 0) continue;
            EXPECT_NEAR(capsule_distance(p, c.h, c.r0, c.r1), expected, 2e-3)
                << c.what << " at " << p[0] << ", " << p[1];
        }
    }
    // Inside: the swallowed end leaves the larger circle's distance.
    EXPECT_NEAR(capsule_distance({3, 0}, 1, 5, 1), -1, 1e-5);
    // Equal radii inside the straight part: the distance to the side.
    EXPECT_NEAR(capsule_distance({1, 0.5f}, 5, 2, 2), -1.5f, 1e-5);
}

TEST(Shade, ARoundedClipCutsEverythingOutsideIt) {
    Varyings in = plain({0, 0, 0, 0});
    in.clip = {10, 10, 4};
    in.clip_local = {0, 0};
    EXPECT_EQ(shade(in, {1, 1, 1, 1})[3], 1);
    in.clip_local = {9.5f, 9.5f};  // inside the square, outside its rounded corner
    EXPECT_EQ(shade(in, {1, 1, 1, 1})[3], 0);
    in.clip_local = {12, 0};
    EXPECT_EQ(shade(in, {1, 1, 1, 1}), (Rgba{0, 0, 0, 0}));
    in.clip = {0, 0, 0};  // no clip
    EXPECT_EQ(shade(in, {1, 1, 1, 1})[3], 1);
}

}  // namespace
}  // namespace draw::render::reference
