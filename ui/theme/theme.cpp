/*
 * Turns a handful of sRGB constants and the system accent into linear-light colours, and derives
 * further colours from them on demand. A light or dark theme is filled in once by a factory; the
 * menu style, hover colour and section colours are then computed from its fields at each call, so
 * changing a field changes what they return. Hue work goes through hue_saturation(), which takes
 * linear input, while icon contrast is judged in Oklab.
 */
#include "ui/theme/theme.hpp"

#include <algorithm>
#include <cmath>

#include "base/invariant/invariant.hpp"

namespace ui::theme {

namespace {

using draw::render::hsl;

// Keeps the accent's hue and saturation but replaces its lightness, so a very dark or very bright
// accent still gives a tint that suits the theme. A grey accent has saturation 0 and gives a grey
// tint.
Colour tint_of(const Rgb& system_accent, float lightness) {
    const HueSaturation hs = hue_saturation(system_accent);
    Colour colour = hsl(hs.hue, hs.saturation, lightness);
    colour[3] = 0.8f;
    return colour;
}

// Measures the shorter way round the wheel: for 350 and 10 the plain difference is 340, and 360 -
// 340 gives 20.
float circular_distance(float a, float b) {
    const float d = std::fmod(std::fabs(a - b), 360.0f);
    return std::min(d, 360.0f - d);
}

}  // namespace

// Each cast keeps the low eight bits, so 0x0079A6 splits into 0x00, 0x79 and 0xA6, and bits above
// the 24th are ignored.
Colour hex(std::uint32_t rgb, float alpha) {
    Colour colour =
        draw::render::srgb(static_cast<std::uint8_t>(rgb >> 16),
                           static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb));
    colour[3] = alpha;
    return colour;
}

Theme Theme::light(const Rgb& system_accent) {
    Theme t;
    t.background = hex(0xFCFCFD);
    t.panel = hex(0xF4F5F7);
    t.strip = Colour{0, 0, 0, 0};
    t.raised = hex(0xEBEDF0);
    t.tint = tint_of(system_accent, 0.84f);
    t.accent = hex(0x0079A6);
    t.contrast = hex(0x000000);
    t.selection = hex(0x0078D7, 0.4f);
    t.shade = hex(0x000000, 0.1f);
    t.text = hex(0x1F2328);
    t.muted = hex(0x7B828C);
    t.emphasis = hex(0x1D1E20);
    t.paper = hex(0xFFFFFF);
    t.ink = hex(0x000000);
    t.border = hex(0xCFD3D9);
    t.surface = hex(0xFFFFFF);
    t.shadow = hex(0x000000, 0.3f);
    t.palette = {{{0.55f, 0.82f}, {0.55f, 0.76f}, {0.45f, 0.70f}, {0.30f, 0.52f}, {0.60f, 0.45f}}};
    return t;
}

Theme Theme::dark(const Rgb& system_accent, bool white_paper) {
    Theme t;
    t.background = hex(0x191B1C);
    t.panel = hex(0x1F2223);
    t.strip = Colour{0, 0, 0, 0};
    t.raised = hex(0x272A2B);
    t.tint = tint_of(system_accent, 0.12f);
    t.accent = hex(0x0079A6);
    t.contrast = hex(0xFFFFFF);
    t.selection = hex(0x0078D7, 0.5f);
    t.shade = hex(0xFFFFFF, 0.15f);
    t.text = hex(0xDDDEE0);
    t.muted = hex(0x6B7078);
    t.emphasis = hex(0xE8E9EB);
    t.paper = white_paper ? hex(0xFFFFFF) : hex(0x1F2022);
    t.ink = white_paper ? hex(0x000000) : hex(0xE6E6E6);
    t.border = hex(0x383C3D);
    t.surface = hex(0x2B2E30);
    t.shadow = hex(0x000000, 0.6f);
    t.palette = {{{0.30f, 0.36f}, {0.30f, 0.30f}, {0.22f, 0.25f}, {0.30f, 0.16f}, {0.55f, 0.55f}}};
    return t;
}

MenuStyle Theme::menu() const {
    // The override is returned whole; no theme colour is merged into it, not even the text size.
    if (menu_override) return *menu_override;
    MenuStyle style;
    style.shadows = {BoxShadow{shadow, 12, 4, 0}};
    style.background = surface;
    style.outline = border;
    style.text = text;
    style.dim_text = muted;
    style.disabled_text = muted;
    style.highlight = hover();
    style.rule_colour = border;
    style.font_size = text_size;
    return style;
}

Colour Theme::hover() const {
    return mix(background, accent, 0.35f);
}

std::array<Colour, 5> Theme::section(const Rgb& colour) const {
    const HueSaturation hs = hue_saturation(colour);
    // Fades the section colours toward grey for weakly coloured input: saturation 0.14 gives k =
    // 0.4, and from 0.35 upwards the palette's factors apply in full.
    const float k = std::min(hs.saturation / 0.35f, 1.0f);
    std::array<Colour, 5> out;
    for (std::size_t i = 0; i < 5; ++i) {
        // The second colour leans a little round the wheel so tabs and list differ.
        const float hue = i == 1 ? hs.hue + 10.0f : hs.hue;
        out[i] = hsl(hue, palette[i].first * k, palette[i].second);
    }
    return out;
}

Colour mix(const Colour& a, const Colour& b, float t) {
    const float alpha = a[3] + (b[3] - a[3]) * t;
    // Guards the division by alpha below.
    if (alpha == 0) return Colour{0, 0, 0, 0};
    Colour out{0, 0, 0, alpha};
    // Weighting by alpha keeps a transparent colour from bleeding in: halfway from transparent
    // black to opaque white gives alpha 0.5 and channels 0.5 / 0.5 = 1, white rather than grey.
    for (std::size_t c = 0; c < 3; ++c)
        out[c] = (a[c] * a[3] + (b[c] * b[3] - a[c] * a[3]) * t) / alpha;
    return out;
}

HueSaturation hue_saturation(const Rgb& linear) {
    std::array<float, 3> c{};
    for (std::size_t i = 0; i < 3; ++i) {
        const float v = linear[i];
        c[i] = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    }
    const float max = std::max({c[0], c[1], c[2]});
    const float min = std::min({c[0], c[1], c[2]});
    const float d = max - min;
    HueSaturation out;
    // A grey has no hue, so both results stay 0; this also avoids dividing by zero here and in the
    // saturation.
    if (d == 0) return out;
    float hue;
    if (max == c[0])
        hue = (c[1] - c[2]) / d;
    else if (max == c[1])
        hue = (c[2] - c[0]) / d + 2;
    else
        hue = (c[0] - c[1]) / d + 4;
    hue = std::fmod(hue * 60.0f, 360.0f);
    // When red is the largest channel and blue exceeds green the hue comes out negative: encoded
    // (1, 0, 0.5) gives -30, which becomes 330.
    if (hue < 0) hue += 360.0f;
    out.hue = hue;
    out.saturation = d / (1.0f - std::fabs(max + min - 1.0f));
    return out;
}

IconPalette icon_palette(const Colour& palette_colour, const Colour& background,
                         std::optional<std::uint32_t> highlight) {
    draw::render::Oklab p = draw::render::oklab(palette_colour);
    const draw::render::Oklab g = draw::render::oklab(background);
    // Forces a lightness gap of at least 0.4 from the background: on a background of 0.25 the
    // accent is raised to 0.65 or more, on one of 0.98 it is lowered to 0.58 or less.
    p.l = g.l < 0.5f ? std::max(p.l, g.l + 0.4f) : std::min(p.l, g.l - 0.4f);
    const Rgb accent = draw::render::from_oklab(p);

    // The Oklab round trip leaves a grey a few ulps off grey, which would give it any hue:
    // channels within half an 8-bit step of each other are grey.
    std::array<float, 3> encoded{};
    for (std::size_t i = 0; i < 3; ++i) encoded[i] = draw::render::srgb_encode(accent[i]);
    const auto [low, high] = std::minmax({encoded[0], encoded[1], encoded[2]});
    const float hue = high - low < 0.5f / 255.0f ? 0.0f : hue_saturation(accent).hue;
    std::optional<float> badge_hue;
    // The first hue at least 60 degrees from the accent wins, so the order is a preference. Hue
    // 150 rejects 135 and takes 215; hue 175 is 40 from both and takes 30. Changed candidates must
    // still leave one free for every hue, or the invariant below fails.
    for (const float candidate : {135.0f, 215.0f, 30.0f}) {
        if (circular_distance(candidate, hue) >= 60.0f) {
            badge_hue = candidate;
            break;
        }
    }
    quillmere_invariant(badge_hue.has_value(),
                        "Three hues this far apart leave one clear of any other");
    const Colour badge = hsl(*badge_hue, 0.65f, 0.45f);

    IconPalette out;
    out.accent = accent;
    out.badge = Rgb{badge[0], badge[1], badge[2]};
    if (highlight) {
        // Red sits in the low byte here, the reverse of hex(), so the shifts run the other way.
        const Colour h = draw::render::srgb(static_cast<std::uint8_t>(*highlight),
                                            static_cast<std::uint8_t>(*highlight >> 8),
                                            static_cast<std::uint8_t>(*highlight >> 16));
        out.highlight = Rgb{h[0], h[1], h[2]};
    } else {
        out.highlight = Rgb{1, 1, 1};
    }
    return out;
}

}  // namespace ui::theme
