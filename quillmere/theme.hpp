#pragma once

// The window's colours: the toolkit theme for an appearance (light or dark, light pages, a
// translucent window and the older chrome styles of Windows 7), and each main-window frame's
// section palette, eased from frame to frame, with the strip, accent and icon colours it writes
// back into the toolkit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/lib/ui.hpp"
#include "ui/theme/theme.hpp"

namespace quillmere::theme {

using Colour = ui::theme::Colour;
using Rgb = ui::theme::Rgb;

// A section with no colour of its own is drawn as #8AA8E4.
inline constexpr std::uint32_t DEFAULT_SECTION_COLOUR = 0x8AA8E4;  // 0xRRGGBB

// What the system says about the window's chrome. Only Windows answers; elsewhere a translucent
// window takes the modern style and the tint is grey.
struct System {
    // Windows before 6.2: a translucent window uses one of the older chrome styles.
    bool before_windows_8 = false;
    // QUILLMERE_W7_CHROME: "pills", "frost", "bar" or "tint-tiles"; anything else is the default.
    std::optional<std::string> w7_chrome;
    // The window manager's colorization colour, 0xAARRGGBB; 0 when the query failed.
    std::uint32_t colorization = 0;
};

// This system's answers.
System current_system();

// The theme of an appearance. `light_pages` keeps pages white in a dark window; `translucent`
// lets the system backdrop show through the window's surface.
ui::theme::Theme build(bool dark, bool light_pages, bool translucent, const System& system);
// The same on this system: what the state calls whenever the appearance changes.
ui::theme::Theme for_mode(bool dark, bool light_pages, bool translucent);

// The tint of the default Windows 7 chrome from the colorization colour (alpha 1).
Colour system_tint(std::uint32_t colorization, bool dark);

// The title-strip colours of the active and the inactive window.
struct Strips {
    Colour active{};
    Colour inactive{};
    friend bool operator==(const Strips&, const Strips&) = default;
};

// Both strips in the theme's strip colour, or the system's title-bar colours when the user has
// turned on accent colours on title bars (`system_title_bars`) and the window is not translucent.
Strips strips(const ui::theme::Theme& theme, const std::optional<Strips>& system_title_bars,
              bool translucent);

// What one main-window frame's theme step reads besides the toolkit.
struct FrameInput {
    // The colour of the shown section (or of the section a pending load targets), linear; none
    // for a section without colour or no notebook view.
    std::optional<Rgb> section_colour;
    Strips strips;
    bool focused = true;
    // The toolbar's highlighter colour, 0x00BBGGRR.
    std::optional<std::uint32_t> highlighter;
    // The shown page's colour, or the page-colour preview set since the last frame (the caller
    // clears the preview after this frame), 0x00BBGGRR.
    std::optional<std::uint32_t> page_colour;
};

struct Frame {
    // The eased section palette: top, bottom, tab, edge, accent.
    std::array<Colour, 5> palette{};
    // The theme the frame is laid out with: the toolkit's, its paper in the page's colour.
    ui::theme::Theme theme;
};

// The contrast accent, badge and highlight of the icons for a section palette's accent on the
// theme (measured against its strip when that is opaque, else its window colour).
ui::theme::IconPalette icons(const ui::theme::Theme& theme, const Colour& palette_accent,
                             std::optional<std::uint32_t> highlighter);

// The theme step at the start of a main-window frame, between the toolkit's `begin` and its
// `finish`: eases the section palette and the strip under root-level ids, writes the strip and
// accent into `ui.theme` and the icon colours into `ui.icon_palette`.
Frame frame(ui::Ui& ui, const FrameInput& input);

}  // namespace quillmere::theme
