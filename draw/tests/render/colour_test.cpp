#include "draw/render/colour.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace draw::render {
namespace {

void expect_near(const Color& got, const Color& want, float within, const char* what) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], within) << what << " channel " << c;
}

TEST(Colour, SrgbBytesBecomeLinear) {
    expect_near(srgb(255, 255, 255), {1, 1, 1, 1}, 0, "white");
    expect_near(srgb(0, 0, 0), {0, 0, 0, 1}, 0, "black");
    expect_near(srgb(128, 128, 128), {0.2158f, 0.2158f, 0.2158f, 1}, 0.0001f, "grey");
    // Below the knee the curve is linear: 10/255/12.92.
    expect_near(srgb(10, 0, 255), {10.0f / 255 / 12.92f, 0, 1, 1}, 1e-7f, "dark red, blue");
}

TEST(Colour, HslIsQuantisedToBytesBeforeLinearising) {
    struct Case {
        const char* what;
        float h, s, l;
        Color want;
    };
    const float g128 = srgb(0, 128, 0)[1];
    const Case cases[] = {
        {"red", 0, 1, 0.5f, {1, 0, 0, 1}},
        {"dark green rounds 127.5 up", 120, 1, 0.25f, {0, g128, 0, 1}},
        {"blue", 240, 1, 0.5f, {0, 0, 1, 1}},
        {"-120 is 240", -120, 1, 0.5f, {0, 0, 1, 1}},
        {"480 is 120", 480, 1, 0.5f, {0, 1, 0, 1}},
        {"no saturation is grey", 77, 0, 0.5f, srgb(128, 128, 128)},
        {"white", 10, 1, 1, {1, 1, 1, 1}},
        {"yellow", 60, 1, 0.5f, {1, 1, 0, 1}},
    };
    for (const auto& c : cases) expect_near(hsl(c.h, c.s, c.l), c.want, 1e-6f, c.what);
    EXPECT_NEAR(g128, 0.2158f, 0.0001f);
}

TEST(Colour, OklabBothWays) {
    const Oklab white = oklab(Color{1, 1, 1, 1});
    EXPECT_NEAR(white.l, 1, 1e-4f);
    EXPECT_NEAR(white.a, 0, 1e-4f);
    EXPECT_NEAR(white.b, 0, 1e-4f);
    const Rgb back = from_oklab({1, 0, 0});
    for (float c : back) EXPECT_NEAR(c, 1, 1e-3f);
    // Published value for linear red.
    const Oklab red = oklab(Rgb{1, 0, 0});
    EXPECT_NEAR(red.l, 0.6279f, 1e-3f);
    EXPECT_NEAR(red.a, 0.2249f, 1e-3f);
    EXPECT_NEAR(red.b, 0.1258f, 1e-3f);
    // Out of gamut: clamped.
    const Rgb bright = from_oklab({1.5f, 0.3f, 0});
    for (float c : bright) {
        EXPECT_GE(c, 0);
        EXPECT_LE(c, 1);
    }
    EXPECT_EQ(bright[0], 1);
    // A round trip of an in-gamut colour.
    const Rgb teal = from_oklab(oklab(Rgb{0.1f, 0.5f, 0.4f}));
    EXPECT_NEAR(teal[0], 0.1f, 1e-4f);
    EXPECT_NEAR(teal[1], 0.5f, 1e-4f);
    EXPECT_NEAR(teal[2], 0.4f, 1e-4f);
}

TEST(Colour, LegibleLightensDarkTextOnlyOnDarkGrounds) {
    const Color black_text{0, 0, 0, 0.7f};
    const Color ink{0.9f, 0.9f, 0.9f, 1};  // the paper's own text colour
    const Rgb black{0, 0, 0};
    const Rgb white{1, 1, 1};
    const Rgb light_yellow{1, 1, 0.6f};

    // Black and near-black grey take the paper's text colour, their alpha kept.
    for (const Color& dark : {black_text, Color{0.02f, 0.02f, 0.02f, 0.7f}}) {
        EXPECT_EQ(legible(dark, black, std::nullopt, ink), (Color{0.9f, 0.9f, 0.9f, 0.7f}));
    }
    // On a dark paper whose text colour is dark too, black is lightened instead.
    const Color lifted = legible(black_text, black, std::nullopt, {0, 0, 0, 1});
    EXPECT_NEAR(oklab(lifted).l, 0.4f, 1e-3f);
    EXPECT_NEAR(lifted[0], lifted[1], 1e-4f);  // still grey
    EXPECT_NEAR(lifted[1], lifted[2], 1e-4f);
    EXPECT_EQ(lifted[3], 0.7f);  // alpha kept

    struct Unchanged {
        const char* what;
        std::optional<Rgb> paper, background;
    };
    const Unchanged unchanged[] = {
        {"no paper", std::nullopt, std::nullopt},
        {"white paper", white, std::nullopt},
        {"light background on black paper", black, light_yellow},
        // The background decides only on a dark paper.
        {"dark background on white paper", white, black},
    };
    for (const auto& c : unchanged) {
        EXPECT_EQ(legible(black_text, c.paper, c.background, ink), black_text) << c.what;
    }
    // Light enough already: unchanged.
    const Color pale{0.6f, 0.6f, 0.6f, 1};
    EXPECT_EQ(legible(pale, black, std::nullopt, ink), pale);

    // Dark red is a colour, not black: it keeps its hue and grows lighter.
    const Color dark_red{0.05f, 0, 0, 1};
    const Color red = legible(dark_red, black, std::nullopt, ink);
    const Oklab before = oklab(dark_red);
    const Oklab after = oklab(red);
    EXPECT_GT(after.l, before.l);
    EXPECT_NEAR(after.l, 0.4f, 0.02f);
    EXPECT_GT(red[0], red[1]);
    EXPECT_NEAR(std::atan2(after.b, after.a), std::atan2(before.b, before.a), 0.05f);
    // On a dark grey ground the target rises with it.
    const Rgb grey{0.05f, 0.05f, 0.05f};
    EXPECT_NEAR(oklab(legible(dark_red, black, grey, ink)).l, oklab(grey).l + 0.4f, 0.02f);
}

}  // namespace
}  // namespace draw::render
