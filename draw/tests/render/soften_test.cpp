#include "draw/render/soften.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace draw::render {
namespace {

TEST(Soften, OnePixelWithHalfAPixelRadiusSpreadsOverSevenBySeven) {
    const Mask dot{.left = 10, .top = -4, .width = 1, .height = 1, .coverage = {255}};
    const Mask soft = soften(dot, 0.5f);
    EXPECT_EQ(soft.width, 7u);
    EXPECT_EQ(soft.height, 7u);
    EXPECT_EQ(soft.left, 7);
    EXPECT_EQ(soft.top, -7);
    // Three passes of a 3-sample box make the kernel 1 3 6 7 6 3 1 over 27 on each axis.
    const int kernel[7] = {1, 3, 6, 7, 6, 3, 1};
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const double want = 255.0 * kernel[x] * kernel[y] / (27.0 * 27.0);
            EXPECT_NEAR(soft.coverage[y * 7 + x], want, 0.5) << x << "," << y;
        }
    }
}

TEST(Soften, ReachFollowsTheRadius) {
    struct Case {
        float radius;
        std::uint64_t reach;
    };
    const Case cases[] = {{0.5f, 1},
                          {2, 1},
                          {2.1f, 2},
                          {7, 4},
                          {0, 1},
                          {-3, 1},
                          {std::numeric_limits<float>::quiet_NaN(), 1},
                          {std::numeric_limits<float>::infinity(), 1}};
    for (const auto& c : cases) EXPECT_EQ(soften_reach(c.radius), c.reach) << c.radius;
}

TEST(Soften, KeepsTheCoverageAndBlursAnEdgeSymmetrically) {
    // A filled 40×30 block: the blur spreads it but keeps its total and its symmetry.
    Mask block{.left = 0,
               .top = 0,
               .width = 40,
               .height = 30,
               .coverage = std::vector<std::uint8_t>(1200, 255)};
    const Mask soft = soften(block, 6);  // r = 3, grown by 9 on every side
    ASSERT_EQ(soft.width, 58u);
    ASSERT_EQ(soft.height, 48u);
    EXPECT_EQ(soft.left, -9);
    EXPECT_EQ(soft.top, -9);
    const long total = std::accumulate(soft.coverage.begin(), soft.coverage.end(), 0L);
    EXPECT_NEAR(total, 1200L * 255, 1200L * 255 / 100);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return soft.coverage[y * 58 + x]; };
    for (std::uint32_t y = 0; y < soft.height; ++y) {
        for (std::uint32_t x = 0; x < soft.width; ++x) {
            ASSERT_EQ(at(x, y), at(57 - x, y)) << x << "," << y;
            ASSERT_EQ(at(x, y), at(x, 47 - y)) << x << "," << y;
        }
    }
    // The corner stays empty; across the edge the two pixels beside it share one full pixel
    // (the kernel is symmetric), the inner one above half; the centre stays full.
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_NEAR(at(8, 24) + at(9, 24), 255, 1);
    EXPECT_GT(at(9, 24), 128);
    EXPECT_EQ(at(29, 24), 255);
}

}  // namespace
}  // namespace draw::render
