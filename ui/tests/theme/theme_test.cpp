/*
 * Checks the theme's built-in colours, colour mixing, the derived menu style, section palettes,
 * hue measuring and icon colours. Inputs often come from exact_hsl(), while expected values are
 * built with the draw::render functions or worked out by hand. Where a Theme is needed it is made
 * from the accent BLUE. Menu and hover styles are computed from its current fields, so some tests
 * change a field and ask again.
 */
#include "ui/theme/theme.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "draw/render/colour.hpp"

namespace {

using namespace ui::theme;

Rgb rgb_of(const Colour& c) {
    return Rgb{c[0], c[1], c[2]};
}

// A linear colour from HSL without the 8-bit step, for inputs.
Rgb exact_hsl(float hue, float saturation, float lightness) {
    // This equals saturation times the smaller of lightness and 1 - lightness. For BLUE it is
    // 0.42, and hue / 30 is about 6.87. Red then has k = 6.87, clamps to 1 and gives 0; green has
    // k = 2.87 and gives about 0.476; blue has k = 10.87, clamps to -1 and gives 0.84. These are
    // sRGB values, decoded to linear at the end of the loop.
    const float a = saturation * (1 - std::fabs(2 * lightness - 1)) / 2;
    Rgb out{};
    const float n[3] = {0, 8, 4};
    for (int i = 0; i < 3; ++i) {
        float k = std::fmod(n[i] + hue / 30, 12.0f);
        const float f = lightness - a * std::clamp(std::min(k - 3, 9 - k), -1.0f, 1.0f);
        out[i] = draw::render::srgb_decode(f);
    }
    return out;
}

const Rgb BLUE = exact_hsl(206, 1, 0.42f);

TEST(Theme, DefaultStylesHoldTheirColours) {
    const Theme light = Theme::light(BLUE);
    EXPECT_EQ(light.text, draw::render::srgb(0x1F, 0x23, 0x28));
    EXPECT_EQ(light.selection[3], 0.4f);
    EXPECT_EQ(light.strip, (Colour{0, 0, 0, 0}));
    EXPECT_EQ(light.text_size, 13.0f);
    // The tint keeps the system accent's hue at the style's lightness, translucent.
    const Colour tint = light.tint;
    EXPECT_EQ(tint[3], 0.8f);
    EXPECT_NEAR(hue_saturation(rgb_of(tint)).hue, 206, 2);
    EXPECT_NEAR(hue_saturation(rgb_of(Theme::dark(BLUE).tint)).hue, 206, 3);

    const Theme dark = Theme::dark(BLUE);
    EXPECT_EQ(dark.paper, draw::render::srgb(0x1F, 0x20, 0x22));
    const Theme white = Theme::dark(BLUE, true);
    EXPECT_EQ(white.paper, draw::render::srgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(white.ink, draw::render::srgb(0, 0, 0));
    EXPECT_EQ(dark.palette[4], std::make_pair(0.55f, 0.55f));
}

TEST(Theme, HoverMixesBackgroundAndAccentPremultiplied) {
    Theme theme = Theme::light(BLUE);
    // With both ends transparent the mixed alpha is 0, and dividing the premultiplied colour by it
    // would give NaN.
    theme.background = Colour{0, 0, 0, 0};
    theme.accent = Colour{0, 0, 0, 0};
    EXPECT_EQ(theme.hover(), (Colour{0, 0, 0, 0})) << "no division by zero";

    // A transparent start takes the end's colour, only its alpha grows.
    EXPECT_EQ(mix(Colour{1, 0, 0, 0}, Colour{0, 0, 1, 1}, 0.35f), (Colour{0, 0, 1, 0.35f}));
    // Alpha is 0.5 * 1 + 0.5 * 0.5 = 0.75. Premultiplied red is 0.5 and blue 0.5 * 0.5 = 0.25;
    // dividing both by 0.75 gives 2/3 and 1/3.
    const Colour half = mix(Colour{1, 0, 0, 1}, Colour{0, 0, 1, 0.5f}, 0.5f);
    EXPECT_FLOAT_EQ(half[3], 0.75f);
    EXPECT_FLOAT_EQ(half[0], 0.5f / 0.75f);
    EXPECT_FLOAT_EQ(half[2], 0.25f / 0.75f);
    theme = Theme::light(BLUE);
    EXPECT_EQ(theme.hover(), mix(theme.background, theme.accent, 0.35f));
}

TEST(Theme, MenuStyleIsDerivedUnlessOverridden) {
    Theme theme = Theme::dark(BLUE);
    const MenuStyle derived = theme.menu();
    ASSERT_EQ(derived.shadows.size(), 1u);
    EXPECT_EQ(derived.shadows[0], (BoxShadow{theme.shadow, 12, 4, 0}));
    EXPECT_EQ(derived.background, theme.surface);
    EXPECT_EQ(derived.outline, theme.border);
    EXPECT_EQ(derived.dim_text, theme.muted);
    EXPECT_EQ(derived.highlight, theme.hover());
    EXPECT_FALSE(derived.highlight_outline);
    EXPECT_EQ(derived.motion, Motion::Default);
    EXPECT_EQ(derived.row_height, 22.0f);
    // The style is worked out when menu() is called, so a later change to the theme shows in it.
    theme.text_size = 15;
    EXPECT_EQ(theme.menu().font_size, 15.0f);

    MenuStyle own = derived;
    own.radius = 0;
    own.shadows.push_back(BoxShadow{Colour{1, 0, 0, 1}, 3, 1, 1});
    theme.menu_override = own;
    EXPECT_EQ(theme.menu(), own);

    // A clone shares nothing with its source.
    Theme copy = theme.clone();
    copy.menu_override->shadows.clear();
    // The derived shadow and the one pushed make two; clearing the copy's list must not reach
    // them.
    EXPECT_EQ(theme.menu().shadows.size(), 2u);
}

TEST(Theme, SectionPalettesFollowTheHueAndWeakenWithGreyerColours) {
    const Theme theme = Theme::light(BLUE);
    // Grey: five greys at the five lightnesses.
    const auto grey = theme.section(Rgb{0.2f, 0.2f, 0.2f});
    for (std::size_t i = 0; i < 5; ++i) {
        // A palette entry is a saturation and a lightness. A grey colour brings the saturations
        // down to 0 and keeps the lightnesses.
        EXPECT_EQ(grey[i], draw::render::hsl(0, 0, theme.palette[i].second)) << i;
        EXPECT_EQ(grey[i][0], grey[i][2]);
    }
    // Pure red: full strength, the second colour turned by 10 degrees.
    const auto red = theme.section(Rgb{1, 0, 0});
    for (std::size_t i = 0; i < 5; ++i) {
        const float hue = i == 1 ? 10.0f : 0.0f;
        EXPECT_EQ(red[i], draw::render::hsl(hue, theme.palette[i].first, theme.palette[i].second))
            << i;
    }
    // Saturation 0.2: every palette saturation scaled by 0.2 / 0.35.
    const auto weak = theme.section(exact_hsl(120, 0.2f, 0.5f));
    // The factor is about 0.57, so a palette saturation of 0.55 would become about 0.31. Red, with
    // saturation 1, was not scaled above 1.
    for (std::size_t i = 0; i < 5; ++i) {
        const float hue = i == 1 ? 130.0f : 120.0f;
        const Colour want =
            draw::render::hsl(hue, theme.palette[i].first * 0.2f / 0.35f, theme.palette[i].second);
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(weak[i][c], want[c], 0.004f) << i;
    }
}

TEST(Theme, HueAndSaturationOfLinearColours) {
    struct Case {
        Rgb colour;
        float hue, saturation;
    };
    // The cases made of 0 and 1 are the same in linear and sRGB form. The last one is not: it
    // fails if the channels are not encoded before they are measured. Grey has no hue and reports
    // 0.
    const std::vector<Case> cases = {
        {{1, 0, 0}, 0, 1},
        {{0, 1, 0}, 120, 1},
        {{0, 0, 1}, 240, 1},
        {{1, 0, 1}, 300, 1},
        {{1, 1, 0}, 60, 1},
        {{0.5f, 0.5f, 0.5f}, 0, 0},
        {exact_hsl(206, 0.4f, 0.3f), 206, 0.4f},
    };
    for (const Case& c : cases) {
        const HueSaturation hs = hue_saturation(c.colour);
        EXPECT_NEAR(hs.hue, c.hue, 0.01f) << c.hue;
        EXPECT_NEAR(hs.saturation, c.saturation, 1e-4f) << c.hue;
    }
}

TEST(Theme, IconPaletteStandsClearOfItsBackground) {
    const Colour dark_ground = [] {
        Rgb g = draw::render::from_oklab(draw::render::Oklab{0.2f, 0, 0});
        return Colour{g[0], g[1], g[2], 1};
    }();
    const Colour light_ground = [] {
        Rgb g = draw::render::from_oklab(draw::render::Oklab{0.9f, 0, 0});
        return Colour{g[0], g[1], g[2], 1};
    }();
    const Colour mid = draw::render::hsl(0, 0.6f, 0.45f);
    // The same red must end at Oklab lightness 0.6 or more on the dark ground and at 0.5 or less
    // on the light one; 1e-3 allows for rounding.
    EXPECT_GE(draw::render::oklab(*icon_palette(mid, dark_ground, {}).accent).l, 0.6f - 1e-3f);
    EXPECT_LE(draw::render::oklab(*icon_palette(mid, light_ground, {}).accent).l, 0.5f + 1e-3f);

    // Badges take the first of 135, 215 and 30 at least 60 degrees from the accent's hue.
    struct Case {
        float hue;
        float badge;
    };
    // Hue 175 is 40 degrees from both 135 and 215, so it gets 30. Hue 90 is 45 from 135 and gets
    // 215. Hue 240 gets 135, which is 105 away, so 215 is not tried.
    for (const Case c : {Case{135, 215}, Case{175, 30}, Case{0, 135}, Case{300, 135}, Case{90, 215},
                         Case{240, 135}}) {
        const Rgb in = exact_hsl(c.hue, 0.7f, 0.5f);
        // On black these accents are already lighter than the rule asks, so their hue stays.
        const IconPalette palette =
            icon_palette(Colour{in[0], in[1], in[2], 1}, Colour{0, 0, 0, 1}, 0x00FF8000u);
        const Colour want = draw::render::hsl(c.badge, 0.65f, 0.45f);
        EXPECT_EQ(*palette.badge, rgb_of(want)) << c.hue;
        // The packed highlight has red in its lowest byte: 0x00FF8000 is red 00, green 80, blue
        // FF.
        EXPECT_EQ(*palette.highlight, rgb_of(draw::render::srgb(0x00, 0x80, 0xFF)));
    }
    EXPECT_EQ(*icon_palette(mid, dark_ground, {}).highlight, (Rgb{1, 1, 1}));

    // A grey accent is grey after the lightness change too: its badge takes the first hue.
    const Colour first = draw::render::hsl(135, 0.65f, 0.45f);
    // Rounding in a grey could read as a hue near 135 and push the badge on to 215, so several
    // greys are tried on several grounds.
    for (const float grey : {0.05f, 0.2f, 0.45f, 0.7f, 0.95f}) {
        const Colour g{grey, grey, grey, 1};
        for (const Colour& ground : {dark_ground, light_ground, Colour{0, 0, 0, 1}})
            EXPECT_EQ(*icon_palette(g, ground, {}).badge, rgb_of(first)) << grey;
    }
}

}  // namespace
