#pragma once

// The theme: the named colours widgets choose from, the default text size, the section palettes
// and the style of popups. The application builds it (light, dark or another window style) and
// may change it between frames; the toolkit context owns one for the frame.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "draw/render/colour.hpp"
#include "draw/render/geometry.hpp"

namespace ui::theme {

using Colour = draw::render::Color;  // linear light, straight alpha
using Rgb = draw::render::Rgb;

struct BoxShadow {
    Colour colour{};
    float blur = 0;
    float offset = 0;  // downwards
    float spread = 0;
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

enum class Motion : std::uint8_t { Default, None, Custom };

struct MenuStyle {
    std::vector<BoxShadow> shadows;
    Colour background{};
    Colour outline{};
    Colour text{};
    Colour dim_text{};
    Colour disabled_text{};
    Colour highlight{};
    Colour rule_colour{};
    std::optional<Colour> highlight_outline;
    Motion motion = Motion::Default;
    std::optional<float> motion_duration;  // seconds, read with custom motion only
    float font_size = 13;
    float radius = 6;
    float padding = 4;
    float row_height = 22;
    float row_radius = 4;
    float row_padding = 8;
    float rule_height = 9;
    float rule_inset = 0;
    friend bool operator==(const MenuStyle&, const MenuStyle&) = default;
};

// The built-in icons' colours beyond the text colour.
struct IconPalette {
    std::optional<Rgb> accent;
    std::optional<Rgb> highlight;
    std::optional<Rgb> badge;
    friend bool operator==(const IconPalette&, const IconPalette&) = default;
};

struct Theme {
    std::optional<MenuStyle> menu_override;  // replaces the derived menu style
    Colour background{};
    Colour panel{};
    Colour strip{};
    Colour raised{};
    Colour tint{};
    Colour accent{};
    Colour contrast{};
    Colour selection{};
    Colour shade{};
    Colour text{};
    Colour muted{};
    Colour emphasis{};
    Colour paper{};
    Colour ink{};
    Colour border{};
    Colour surface{};
    Colour shadow{};
    // Saturation factor and lightness of each of the five section colours.
    std::array<std::pair<float, float>, 5> palette{};
    float text_size = 13;
    bool default_chrome = true;

    // The application's default style; the tint takes the system accent colour's hue and
    // saturation (linear RGB). A dark theme may keep white paper.
    static Theme light(const Rgb& system_accent);
    static Theme dark(const Rgb& system_accent, bool white_paper = false);

    Theme clone() const { return *this; }
    MenuStyle menu() const;
    Colour hover() const;
    // Five colours from a section's colour (linear RGB): tabs, page list and window chrome.
    std::array<Colour, 5> section(const Rgb& colour) const;

    friend bool operator==(const Theme&, const Theme&) = default;
};

// An sRGB colour written 0xRRGGBB, in linear light.
Colour hex(std::uint32_t rgb, float alpha = 1);

// a toward b at t, interpolated premultiplied; transparent black when both are transparent.
Colour mix(const Colour& a, const Colour& b, float t);

// The HSL hue (degrees, 0..360) and saturation of a linear colour, taken in sRGB.
struct HueSaturation {
    float hue = 0;
    float saturation = 0;
};
HueSaturation hue_saturation(const Rgb& linear);

// The icons' palette from the section palette's fifth colour, the background the icons stand on
// and the application's highlight colour (0x00BBGGRR), white when it has none.
IconPalette icon_palette(const Colour& palette_colour, const Colour& background,
                         std::optional<std::uint32_t> highlight);

}  // namespace ui::theme
