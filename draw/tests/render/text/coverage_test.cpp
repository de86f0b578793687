#include "draw/render/text/coverage.hpp"

#include <gtest/gtest.h>

#include "draw/render/colour.hpp"

namespace draw::render::text {
namespace {

TEST(Coverage, BucketsFollowTheSrgbLightness) {
    EXPECT_EQ(lightness_bucket({0, 0, 0, 1}), 0);
    EXPECT_EQ(lightness_bucket({1, 1, 1, 1}), 16);
    // Mid-grey in sRGB (128) is a fifth of the light but half way up the buckets.
    EXPECT_EQ(lightness_bucket(srgb(128, 128, 128)), 8);
    // Green weighs most: pure green is light, pure blue dark.
    EXPECT_GT(lightness_bucket({0, 1, 0, 1}), 12);
    EXPECT_LT(lightness_bucket({0, 0, 1, 1}), 6);
    // Alpha plays no part.
    EXPECT_EQ(lightness_bucket({1, 1, 1, 0}), 16);
}

TEST(Coverage, DarkTextGainsCoverageWhiteKeepsIt) {
    const CoverageTable black = coverage_table(0);
    EXPECT_EQ(black[0], 0);
    EXPECT_EQ(black[255], 255);
    EXPECT_GT(black[128], 180);  // well above 128
    // The correction never reverses the order of coverage values.
    for (int i = 1; i < 256; ++i) EXPECT_GE(black[i], black[i - 1]) << i;

    const CoverageTable white = coverage_table(16);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(white[i], i);

    // Blending black with the corrected coverage in linear light over white gives what the
    // original coverage gives in sRGB: 1 - c' = decode(1 - c).
    for (const int c : {32, 128, 200}) {
        const float want = 1 - srgb_decode(1 - c / 255.0f);
        EXPECT_NEAR(black[c] / 255.0f, want, 0.5f / 255 + 1e-6f) << c;
    }
    // Lighter text needs less help.
    EXPECT_LT(coverage_table(8)[128], black[128]);
    EXPECT_GT(coverage_table(8)[128], 128);
}

TEST(Coverage, PositionsSnapToQuarterPixels) {
    struct Case {
        float x, y;
        QuarterPixel want;
    };
    const Case cases[] = {
        {10.05f, 0, {10, 0, 0, 0}},   {10.1f, 0, {10, 0, 0, 0}},      {10.2f, 0, {10, 0, 1, 0}},
        {10.9f, 5.5f, {11, 5, 0, 2}}, {-0.3f, -2.0f, {-1, -2, 3, 0}}, {-0.1f, 3.75f, {0, 3, 0, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quarter_pixel(c.x, c.y), c.want) << c.x << ", " << c.y;
    }
}

}  // namespace
}  // namespace draw::render::text
