#pragma once

// A chosen input: a command from a chord, the ribbon, a menu or the palette, or a value from a
// ribbon gallery. The state runs it (`State::run`) after asking whether it is enabled
// (`State::status`).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quillmere/commands/id.hpp"

namespace quillmere {

// A bullet or a numbering style of a list.
struct ListStyle {
    bool numbering = false;
    std::uint32_t style = 0;
    friend bool operator==(const ListStyle&, const ListStyle&) = default;
};

struct Choice {
    struct Command {
        commands::Id id;
    };
    struct Font {
        std::string face;
    };
    struct Size {
        float points = 0;
    };
    // Colours are 0x00BBGGRR; none takes the colour off.
    struct Highlight {
        std::optional<std::uint32_t> colour;
    };
    struct FontColor {
        std::optional<std::uint32_t> colour;
    };
    struct List {
        std::optional<ListStyle> style;
    };
    struct Table {
        std::uint32_t rows = 0;
        std::uint32_t columns = 0;
    };
    struct PageColor {
        std::optional<std::uint32_t> colour;
    };
    // An index into the rule-line presets.
    struct RuleLines {
        std::optional<std::size_t> preset;
    };
    // A background template's name; none is the gallery's "None".
    struct Background {
        std::optional<std::string_view> name;
    };
    struct Pen {
        std::size_t index = 0;
    };
    // None opens the Insert Symbol dialog.
    struct Symbol {
        std::optional<char32_t> character;
    };

    std::variant<Command, Font, Size, Highlight, FontColor, List, Table, PageColor, RuleLines,
                 Background, Pen, Symbol>
        value;

    static Choice of(commands::Id id) { return Choice{Command{id}}; }
    // The command chosen, when it is one.
    const commands::Id* id() const {
        const auto* chosen = std::get_if<Command>(&value);
        return chosen ? &chosen->id : nullptr;
    }
};

// Whether a choice is enabled now, and whether it shows as checked (none: not a toggle).
struct Status {
    bool enabled = false;
    std::optional<bool> checked;
    friend bool operator==(const Status&, const Status&) = default;
};

// One pen of the ribbon's pen set.
struct PenTip {
    // 0: the automatic colour, 1: `colour`.
    std::uint8_t kind = 0;
    // 0x00BBGGRR.
    std::uint32_t colour = 0;
    // Page ink units.
    float width = 0;
    bool highlighter = false;
    friend bool operator==(const PenTip&, const PenTip&) = default;
};

// The colour of a section that has none, 0x00BBGGRR.
inline constexpr std::uint32_t DEFAULT_SECTION_COLOUR = 138 | (168 << 8) | (228 << 16);

// The pen set for a section of `section_colour`: the first pen in its hue, fourteen fixed ones.
std::array<PenTip, 15> pen_set(std::uint32_t section_colour);

}  // namespace quillmere
