// The window theme: its colour table in every appearance and chrome style, the contrast accent and
// badge of the icons, and a frame's section palette eased and written back into the toolkit.

#include "quillmere/theme.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "draw/render/colour.hpp"
#include "draw/text/font_system.hpp"

namespace quillmere::theme {
namespace {

using ui::theme::hex;
using ui::theme::Theme;
using namespace std::chrono_literals;

Rgb rgb_of(const Colour& c) {
    return Rgb{c[0], c[1], c[2]};
}

// An HSL colour without the 8-bit step, in linear light.
Rgb exact_hsl(float hue, float saturation, float lightness) {
    const Rgb encoded = draw::render::hsl_encoded(hue, saturation, lightness);
    return Rgb{draw::render::srgb_decode(encoded[0]), draw::render::srgb_decode(encoded[1]),
               draw::render::srgb_decode(encoded[2])};
}

struct Role {
    const char* name;
    Colour Theme::*member;
    std::uint32_t light;
    float light_alpha;
    std::uint32_t dark;
    float dark_alpha;
};

// Every role of the opaque window, by the toolkit's names.
const std::vector<Role> ROLES = {
    {"surface", &Theme::background, 0xFCFCFD, 1, 0x191B1C, 1},
    {"window", &Theme::panel, 0xF4F5F7, 1, 0x1F2223, 1},
    {"strip", &Theme::strip, 0xEBEDF0, 1, 0x272A2B, 1},
    {"panel", &Theme::raised, 0xEBEDF0, 1, 0x272A2B, 1},
    {"tile", &Theme::tint, 0x000000, 0, 0x000000, 0},
    {"accent", &Theme::accent, 0x0079A6, 1, 0x0079A6, 1},
    {"ink", &Theme::contrast, 0x000000, 1, 0xFFFFFF, 1},
    {"selection", &Theme::selection, 0x0078D7, 0.4f, 0x0078D7, 0.5f},
    {"hover", &Theme::shade, 0x000000, 0.1f, 0xFFFFFF, 0.15f},
    {"text", &Theme::text, 0x1F2328, 1, 0xDDDEE0, 1},
    {"dim text", &Theme::muted, 0x7B828C, 1, 0x6B7078, 1},
    {"inverse", &Theme::emphasis, 0x1D1E20, 1, 0xE8E9EB, 1},
    {"paper", &Theme::paper, 0xFFFFFF, 1, 0x1F2022, 1},
    {"paper ink", &Theme::ink, 0x000000, 1, 0xE6E6E6, 1},
    {"border", &Theme::border, 0xCFD3D9, 1, 0x383C3D, 1},
    {"popup", &Theme::surface, 0xFFFFFF, 1, 0x2B2E30, 1},
    {"shadow", &Theme::shadow, 0x000000, 0.3f, 0x000000, 0.6f},
};

TEST(Theme, OpaqueWindowHoldsTheColourTable) {
    for (const bool dark : {false, true}) {
        const Theme t = build(dark, false, false, System{});
        for (const Role& role : ROLES) {
            const Colour want =
                dark ? hex(role.dark, role.dark_alpha) : hex(role.light, role.light_alpha);
            EXPECT_EQ(t.*role.member, want) << role.name << (dark ? " dark" : " light");
        }
        EXPECT_EQ(t.text_size, 13.0f);
        EXPECT_FALSE(t.default_chrome);
        EXPECT_EQ(t.palette[0], dark ? std::make_pair(0.30f, 0.36f) : std::make_pair(0.55f, 0.82f));
        EXPECT_EQ(t.palette[4], dark ? std::make_pair(0.55f, 0.55f) : std::make_pair(0.60f, 0.45f));
    }
    // Light pages keep a dark window's page white with black ink; a light window is unchanged.
    const Theme pages = build(true, true, false, System{});
    EXPECT_EQ(pages.paper, hex(0xFFFFFF));
    EXPECT_EQ(pages.ink, hex(0x000000));
    EXPECT_EQ(pages.background, hex(0x191B1C));
    EXPECT_EQ(build(false, true, false, System{}), build(false, false, false, System{}));
    // Windows 7's chrome styles are for translucent windows only.
    System seven{true, "pills", 0xFF0000FF};
    EXPECT_EQ(build(false, false, false, seven), build(false, false, false, System{}));
}

TEST(Theme, TranslucentWindowLetsTheBackdropThrough) {
    for (const bool dark : {false, true}) {
        const Theme opaque = build(dark, false, false, System{});
        Theme want = opaque;
        want.background = opaque.text;
        want.background[3] = 0.05f;
        want.strip[3] = 0;
        want.raised[3] = 0;
        want.muted = opaque.text;
        want.muted[3] = 0.5f;
        want.border = opaque.text;
        want.border[3] = 0.1f;
        EXPECT_EQ(build(dark, false, true, System{}), want) << dark;
    }
    // Off Windows the system asks for the modern style.
    EXPECT_EQ(for_mode(false, false, true), build(false, false, true, System{}));
}

TEST(Theme, WindowsSevenChromeStyles) {
    const std::uint32_t colorization = 0xC02060E0;
    const Colour tint = system_tint(colorization, false);
    const Theme opaque = build(false, false, false, System{});
    const Colour strip = opaque.strip;
    const Colour clear_strip{strip[0], strip[1], strip[2], 0};
    Colour frosted = strip;
    frosted[3] = 0.85f;
    Colour tile = tint;
    tile[3] = 0.8f;
    struct Case {
        std::optional<std::string> style;
        Colour strip;
        Colour tile;
        Colour border;
        bool tinted_strip;
    };
    const std::vector<Case> cases = {
        {"pills", clear_strip, opaque.background, opaque.border, false},
        {"frost", frosted, Colour{0, 0, 0, 0}, opaque.border, false},
        {"bar", strip, Colour{0, 0, 0, 0}, opaque.border, false},
        {"tint-tiles", clear_strip, tile, hex(0x000000, 0.35f), false},
        {std::nullopt, clear_strip, tile, hex(0x000000, 0.35f), true},
        {"Pills", clear_strip, tile, hex(0x000000, 0.35f), true},
        {"", clear_strip, tile, hex(0x000000, 0.35f), true},
    };
    for (const Case& c : cases) {
        const std::string name = c.style.value_or("unset");
        const Theme t = build(false, false, true, System{true, c.style, colorization});
        EXPECT_EQ(t.strip, c.strip) << name;
        EXPECT_EQ(t.tint, c.tile) << name;
        EXPECT_EQ(t.border, c.border) << name;
        EXPECT_EQ(t.default_chrome, c.tinted_strip) << name;
        // The panel stays opaque and the surface keeps its colour in every style.
        EXPECT_EQ(t.raised, opaque.raised) << name;
        EXPECT_EQ(t.background, opaque.background) << name;
    }
}

TEST(Theme, SystemTintFromTheColorizationColour) {
    // 0xAARRGGBB: hue and saturation from the bytes, saturation weakened by the alpha.
    struct Case {
        std::uint32_t colorization;
        bool dark;
        float hue;
        float saturation;
    };
    // 0x2060E0: hue 60 * (4 + (0x20 - 0x60) / 192) = 220; saturation (192 / 255) / (255 / 256).
    const float s = (192.0f / 255.0f) / (1.0f - (256.0f / 255.0f - 1.0f));
    const std::vector<Case> cases = {
        {0xFF2060E0, false, 220, 0.85f * s},
        {0x002060E0, true, 220, 0.6f * 0.85f * s},
        {0x00000000, false, 0, 0},  // the failed query: grey
        {0x80808080, true, 0, 0},
    };
    for (const Case& c : cases) {
        const Colour tint = system_tint(c.colorization, c.dark);
        EXPECT_EQ(tint[3], 1.0f);
        const ui::theme::HueSaturation hs = ui::theme::hue_saturation(rgb_of(tint));
        const float lightness = c.dark ? 0.12f : 0.84f;
        const Colour want = draw::render::hsl(c.hue, c.saturation, lightness);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(tint[i], want[i], 0.003f) << std::hex << c.colorization << " " << i;
        if (c.saturation == 0) {
            EXPECT_EQ(hs.saturation, 0.0f) << std::hex << c.colorization;
        }
    }
}

TEST(Theme, IconAccentStandsClearOfTheReference) {
    const Theme light = build(false, false, false, System{});
    const Theme dark = build(true, false, false, System{});
    const Theme glass = build(false, false, true, System{});
    const float strip_l = draw::render::oklab(light.strip).l;
    const float window_l = draw::render::oklab(light.panel).l;
    ASSERT_GT(strip_l, 0.5f);
    ASSERT_NE(strip_l, window_l);
    const float dark_l = draw::render::oklab(dark.strip).l;
    ASSERT_LT(dark_l, 0.5f);

    const Colour pale = hex(0xC0D8F0);
    const Colour deep = hex(0x102040);
    struct Case {
        const char* name;
        const Theme* theme;
        Colour accent;
        float lightness;
    };
    const std::vector<Case> cases = {
        // Lighter than the strip allows: darkened to L_r - 0.4.
        {"light window, pale accent", &light, pale, strip_l - 0.4f},
        // Already dark enough: kept.
        {"light window, deep accent", &light, deep, draw::render::oklab(deep).l},
        {"dark window, deep accent", &dark, deep, dark_l + 0.4f},
        {"dark window, pale accent", &dark, pale, draw::render::oklab(pale).l},
        // The transparent strip of a translucent window gives way to the window colour.
        {"translucent window", &glass, pale, window_l - 0.4f},
    };
    for (const Case& c : cases) {
        const ui::theme::IconPalette p = icons(*c.theme, c.accent, std::nullopt);
        ASSERT_TRUE(p.accent && p.badge && p.highlight) << c.name;
        EXPECT_NEAR(draw::render::oklab(*p.accent).l, c.lightness, 2e-3f) << c.name;
        EXPECT_EQ(*p.highlight, (Rgb{1, 1, 1})) << c.name;
    }

    // A saturated blue lifted far out of the gamut is clamped channel by channel.
    const Colour blue = hex(0x0000FF);
    const Rgb lifted = *icons(dark, blue, std::nullopt).accent;
    for (const float channel : lifted) {
        EXPECT_GE(channel, 0.0f);
        EXPECT_LE(channel, 1.0f);
    }
    EXPECT_TRUE(lifted[0] == 0.0f || lifted[1] == 0.0f || lifted[2] == 1.0f);

    // The highlighter colour is 0x00BBGGRR.
    EXPECT_EQ(*icons(light, pale, 0x000080FFu).highlight,
              rgb_of(draw::render::srgb(0xFF, 0x80, 0)));
}

TEST(Theme, BadgeTakesTheFirstHueClearOfTheAccent) {
    const Theme dark = build(true, false, false, System{});
    struct Case {
        float accent_hue;
        float saturation;
        float badge_hue;
    };
    const std::vector<Case> cases = {
        {120, 0.6f, 215}, {190, 0.6f, 30}, {20, 0.6f, 135}, {0, 0, 135},  // grey
    };
    for (const Case& c : cases) {
        // Light enough for a dark window already, so the accent keeps its hue.
        const Rgb accent = exact_hsl(c.accent_hue, c.saturation, 0.7f);
        const ui::theme::IconPalette p =
            icons(dark, Colour{accent[0], accent[1], accent[2], 1}, std::nullopt);
        EXPECT_EQ(*p.badge, rgb_of(draw::render::hsl(c.badge_hue, 0.65f, 0.45f))) << c.accent_hue;
    }
    // A grey section colour gives a grey palette and the first badge hue.
    const auto grey = dark.section(Rgb{0.3f, 0.3f, 0.3f});
    for (const Colour& colour : grey) EXPECT_EQ(colour[0], colour[2]);
    EXPECT_EQ(*icons(dark, grey[4], std::nullopt).badge,
              rgb_of(draw::render::hsl(135, 0.65f, 0.45f)));
}

class FrameStep : public ::testing::Test {
  protected:
    FrameStep() : ui(ui::Instant{} + 1000s, 500ms, draw::text::file_fonts({})) {
        ui.theme = build(false, false, false, System{});
        input.strips = strips(ui.theme, std::nullopt, false);
    }

    // One frame 16 ms after the last.
    Frame step() {
        now += 16ms;
        ui.begin(800, 600, 1, now);
        Frame out = frame(ui, input);
        ui.finish();
        return out;
    }

    ui::Ui ui;
    ui::Instant now = ui::Instant{} + 1000s;
    FrameInput input;
};

TEST_F(FrameStep, WritesThePaletteStripAccentAndIconsBack) {
    const Frame first = step();
    // No section colour: the default #8AA8E4, reached at once on the first frame.
    const Colour fallback = hex(DEFAULT_SECTION_COLOUR);
    EXPECT_EQ(first.palette, ui.theme.section(rgb_of(fallback)));
    EXPECT_EQ(ui.theme.accent, first.palette[4]);
    EXPECT_EQ(ui.theme.strip, hex(0xEBEDF0));
    EXPECT_EQ(ui.icon_palette, icons(ui.theme, first.palette[4], std::nullopt));
    EXPECT_TRUE(ui.icon_palette.accent && ui.icon_palette.badge && ui.icon_palette.highlight);
    // The frame's copy is the toolkit's theme with the paper as it is.
    EXPECT_EQ(first.theme, ui.theme);

    // A page colour colours only the frame's copy, adapted to the paper.
    input.page_colour = 0x0000FF;  // red
    const Frame coloured = step();
    for (std::size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(coloured.theme.paper[c], hex(0xFF0000)[c], 1e-6f);
    EXPECT_EQ(ui.theme.paper, hex(0xFFFFFF));
    ui.theme = build(true, false, false, System{});
    const Frame on_dark = step();
    // On dark paper the red keeps its distance from the page, above it (within the gamut).
    EXPECT_NEAR(draw::render::oklab(on_dark.theme.paper).l,
                draw::render::oklab(hex(0x1F2022)).l + 1 - draw::render::oklab(hex(0xFF0000)).l,
                5e-3f);
    EXPECT_EQ(ui.theme.paper, hex(0x1F2022));
}

TEST_F(FrameStep, ChangesFadeInsteadOfJumping) {
    input.section_colour = exact_hsl(0, 0.8f, 0.5f);
    const Frame red = step();
    const Theme& t = ui.theme;
    const auto green = t.section(exact_hsl(120, 0.8f, 0.5f));
    input.section_colour = exact_hsl(120, 0.8f, 0.5f);
    // The toolkit moves eased values as a frame begins: the change shows from the next frame.
    EXPECT_EQ(step().palette, red.palette);
    const Frame between = step();
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NE(between.palette[i], red.palette[i]) << i;
        EXPECT_NE(between.palette[i], green[i]) << i;
        // Each channel lies between where it was and where it goes.
        for (std::size_t c = 0; c < 3; ++c) {
            const float lo = std::min(red.palette[i][c], green[i][c]);
            const float hi = std::max(red.palette[i][c], green[i][c]);
            EXPECT_GE(between.palette[i][c], lo) << i << c;
            EXPECT_LE(between.palette[i][c], hi) << i << c;
        }
    }
    EXPECT_EQ(ui.theme.accent, between.palette[4]);
    // The icons follow the new section at once; only the palette fades.
    EXPECT_EQ(ui.icon_palette, icons(ui.theme, green[4], std::nullopt));
    Frame last = between;
    for (int i = 0; i < 60; ++i) last = step();
    EXPECT_EQ(last.palette, green);

    // Losing the focus fades the strip to the inactive colour.
    input.strips.inactive = hex(0xFFFFFF);
    input.focused = false;
    step();
    step();
    EXPECT_NE(ui.theme.strip, hex(0xEBEDF0));
    EXPECT_NE(ui.theme.strip, hex(0xFFFFFF));
    for (int i = 0; i < 60; ++i) step();
    EXPECT_EQ(ui.theme.strip, hex(0xFFFFFF));
}

TEST(Theme, StripsFollowTheSystemTitleBarsOnlyWhenOpaque) {
    const Theme t = build(false, false, false, System{});
    const Strips system{hex(0x0050A0), hex(0x808080)};
    EXPECT_EQ(strips(t, std::nullopt, false), (Strips{t.strip, t.strip}));
    EXPECT_EQ(strips(t, system, false), system);
    const Theme glass = build(false, false, true, System{});
    EXPECT_EQ(strips(glass, system, true), (Strips{glass.strip, glass.strip}));
}

}  // namespace
}  // namespace quillmere::theme
