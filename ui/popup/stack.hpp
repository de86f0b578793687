#pragma once

// The popup stack's records: one entry per open popup, bottom first, and the window's one
// tooltip. Entries above another were opened from inside it or are its submenus.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "ui/lib/event.hpp"
#include "ui/lib/id.hpp"

namespace ui {

struct Hsl {
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    friend bool operator==(const Hsl&, const Hsl&) = default;
};

// A submenu waiting to open from a row: idle, armed until its deadline, or fired.
struct SubmenuTimer {
    enum State : std::uint8_t { Idle, Armed, Fired };
    State state = Idle;
    std::size_t row = 0;
    Instant deadline{};
    friend bool operator==(const SubmenuTimer&, const SubmenuTimer&) = default;
};

struct PopupEntry {
    std::optional<Id> saved_focus;  // given back when this entry is the lowest one removed
    std::optional<std::size_t> highlighted;
    std::optional<Id> opener_row;  // set for submenus only
    std::string filter;
    std::optional<Hsl> picker;
    Instant opened_at{};
    SubmenuTimer submenu;
    Id id{};

    bool submenu_entry() const { return opener_row.has_value(); }
};

struct TooltipState {
    struct Dismissed {
        friend bool operator==(const Dismissed&, const Dismissed&) = default;
    };
    Id target{};
    std::uint64_t requested = 0;  // the frame in which the target last asked
    // Nothing tracked; kept hidden; shown from that frame time on.
    std::variant<std::monostate, Dismissed, Instant> show;
    std::optional<Instant> last_shown;

    bool tracked() const { return !std::holds_alternative<std::monostate>(show); }
};

}  // namespace ui
