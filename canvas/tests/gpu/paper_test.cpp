#include "canvas/gpu/paper.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace canvas::gpu {
namespace {

void expect_near(const Rgba& got, const Rgba& want, float tolerance, const char* what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
}

TEST(GpuPaper, ColorrefDecodesEachByteThroughTheSrgbCurve) {
    struct Case {
        std::uint32_t color;
        Rgba want;
    };
    const float ten = 10.0F / 255.0F / 12.92F;  // at or below the threshold: the straight part
    const float eleven = std::pow((11.0F / 255.0F + 0.055F) / 1.055F, 2.4F);
    for (const auto& c : std::vector<Case>{{0x00FFFFFF, {1, 1, 1, 1}},
                                           {0xFFFFFFFF, {1, 1, 1, 1}},
                                           {0x12FFFFFF, {1, 1, 1, 1}},
                                           {0, {0, 0, 0, 1}},
                                           {255, {1, 0, 0, 1}},
                                           {0x0A0B00, {0, eleven, ten, 1}},
                                           {10, {ten, 0, 0, 1}},
                                           {11, {eleven, 0, 0, 1}}}) {
        EXPECT_EQ(colorref(c.color), c.want) << std::hex << c.color;
    }
    // 11 really lies past the threshold: the straight part would give another value.
    EXPECT_NE(colorref(11)[0], 11.0F / 255.0F / 12.92F);
}

TEST(GpuPaper, TintMirrorsLightnessOnDarkPaperAndKeepsColoursOnWhite) {
    const Paper black{{0, 0, 0, 1}, {1, 1, 1, 1}};
    const Paper white{};
    struct Case {
        const char* what;
        Paper paper;
        Rgba colour;
        Rgba want;
    };
    const Rgba orange = colorref(0x3399FF);
    for (const auto& c : std::vector<Case>{
             {"white on black", black, {1, 1, 1, 0.5F}, {0, 0, 0, 0.5F}},
             {"black on black", black, {0, 0, 0, 1}, {1, 1, 1, 1}},
             {"orange on white", white, orange, orange},
             {"grey on white", white, {0.2F, 0.2F, 0.2F, 0.25F}, {0.2F, 0.2F, 0.2F, 0.25F}}}) {
        expect_near(c.paper.tint(c.colour), c.want, 2e-3F, c.what);
    }
}

TEST(GpuPaper, HalfLightPaperCountsAsLight) {
    // The grey whose OKLab lightness comes out exactly 0.5 in f32.
    const float grey = 0.125F;
    ASSERT_EQ(lightness({grey, grey, grey, 1}), 0.5F);
    const Paper half{{grey, grey, grey, 1}, {0, 0, 0, 1}};
    // Light paper takes 1 − Lc off its lightness: black stays black (dark paper would turn it
    // white).
    expect_near(half.tint({0, 0, 0, 1}), {0, 0, 0, 1}, 0, "on 0.5");
    const float below = std::nextafter(grey, 0.0F);
    const Paper darker{{below, below, below, 1}, {0, 0, 0, 1}};
    ASSERT_LT(lightness(darker.page), 0.5F);
    EXPECT_GT(darker.tint({0, 0, 0, 1})[0], 0.9F);
    // NaN lightness counts as light too.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Paper broken{{nan, nan, nan, 1}, {0, 0, 0, 1}};
    for (const float channel : broken.tint({0.5F, 0.5F, 0.5F, 1}))
        EXPECT_TRUE(channel >= 0 && channel <= 1);
}

TEST(GpuPaper, ResultsStayInsideTheUnitRange) {
    const Paper grey{{0.5F, 0.5F, 0.5F, 1}, {0, 0, 0, 1}};
    const Paper dark_grey{{0.02F, 0.02F, 0.02F, 1}, {1, 1, 1, 1}};
    for (const auto& paper : {grey, dark_grey})
        for (const std::uint32_t colour :
             {0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFFFFFFu, 0u, 0xFF00FFu})
            for (const float channel : paper.tint(colorref(colour)))
                EXPECT_TRUE(channel >= 0 && channel <= 1) << std::hex << colour;
}

TEST(GpuPaper, ColoredSetsThePageFromTheStoredColour) {
    const Paper dark{{0.01F, 0.01F, 0.02F, 0.5F}, {0.9F, 0.9F, 0.9F, 1}};
    EXPECT_EQ(dark.colored(std::nullopt), dark);  // alpha 0.5 kept as it was
    const auto coloured = dark.colored(0xF0F0F0);
    EXPECT_EQ(coloured.page[3], 1.0F);
    EXPECT_EQ(coloured.ink, dark.ink);
    auto want = dark.tint(colorref(0xF0F0F0));
    want[3] = 1;
    EXPECT_EQ(coloured.page, want);
    // A pale page colour on dark paper becomes a tint as far above the paper as it is below white.
    EXPECT_NEAR(lightness(coloured.page),
                lightness(dark.page) + (1 - lightness(colorref(0xF0F0F0))), 1e-3F);
    EXPECT_TRUE(dark.dark());
    EXPECT_FALSE(Paper{}.dark());
    EXPECT_FALSE((Paper{{0.5F, 0.5F, 0.5F, 1}, {0.5F, 0.5F, 0.5F, 1}}.dark()));
}

}  // namespace
}  // namespace canvas::gpu
