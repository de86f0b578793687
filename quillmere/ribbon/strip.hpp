#pragma once

// The title strip: the ribbon and, where the program draws the window's caption, its Minimize,
// Maximize or Restore and Close buttons. What it needs of the platform comes in one record, so
// that a made-up system that draws its own caption lays it out the same way.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "quillmere/platform/chrome.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

struct StripPlatform {
    std::uint8_t caption = platform::SYSTEM_CAPTION;
    platform::Version version;
    bool maximized = false;
    // The window's surface draws under the title bar.
    bool under_title_bar = false;
    // The system caption buttons' bounds in points (style 1); none when the query failed.
    std::optional<std::array<float, 2>> caption_bounds;
    std::function<void()> minimize;
    std::function<void()> zoom;
    std::function<void()> close;
};

// The three caption buttons, in order.
struct CaptionButton {
    std::string_view key;
    std::uint32_t code;
};
inline constexpr std::array<CaptionButton, 3> CAPTION_BUTTONS{{
    {"minimize", 8},
    {"maximize", 9},
    {"close", 20},
}};

// The caption area in points: the system's bounds in style 1 when known, else 138 × 34.
std::array<float, 2> caption_area(const StripPlatform& platform);

// Lays out the strip into the current box (root-level "strip" when the program draws any of the
// caption); `tools` fills the ribbon's box "tools". Nothing at all with the system's caption and
// no ribbon. The strip's box, or none when nothing was drawn; `redraw` is set when the hovered
// Close changed.
std::optional<ui::Id> strip(ui::Ui& ui, const ui::theme::Theme& theme,
                            const StripPlatform& platform, bool with_ribbon,
                            const std::function<void()>& tools, bool& redraw);

// A left press on the strip's own room, not on a control in it (only where the program draws the
// caption: its "bar" then takes presses): a second one within the double-click time zooms the
// window, a first one is remembered and waits for the pointer to move the window.
struct StripPress {
    bool zoom = false;
    bool drag = false;
    std::optional<ui::Instant> last;
    friend bool operator==(const StripPress&, const StripPress&) = default;
};
StripPress strip_press(std::optional<ui::Instant> last, ui::Instant now,
                       ui::Clock::duration double_click);
// The strip's "bar", whose presses those are.
ui::Id strip_bar();

// After layout: the least width of the strip's box (its visible children's least widths and
// gaps in a row, the widest in a column, with its padding, rounded up), never under 600 points.
float least_width(const ui::Ui& ui, std::optional<ui::Id> strip);

}  // namespace quillmere
