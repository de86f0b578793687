#pragma once

// The rows of menus and choosers. The caller owns the records and passes them every frame; the
// chooser only reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "draw/render/geometry.hpp"

namespace ui::popup {

using Colour = draw::render::Color;

enum class Checked : std::uint8_t { Unchecked, Checked, NotCheckable };

struct Item {
    std::optional<std::string> family;             // of the label; none: the default family
    std::optional<std::vector<std::string>> icon;  // SVG documents
    std::optional<std::string> badge;              // also the row's accessible description
    std::string label;                             // what the filter matches against
    std::string shortcut;                          // empty: none
    std::optional<Colour> text_colour;
    std::optional<Colour> swatch;
    std::optional<Colour> icon_colour;
    Checked checked = Checked::NotCheckable;
    bool submenu = false;
    bool current = false;
    bool disabled = false;
    bool rule_before = false;
    bool heading = false;
    bool unsearchable = false;
    bool fallback = false;  // shown only when a non-empty filter matches nothing

    bool selectable() const { return !disabled && !heading; }
};

// The items behind a filter prefix (the command palette's ">"); a plain menu has one mode with
// the empty prefix.
struct Mode {
    std::string prefix;
    std::vector<Item> items;
};

// The filtered rows the list shows, built anew each frame.
struct Matches {
    struct Position {
        bool listed = false;
        std::size_t row = 0;
    };
    std::vector<std::size_t> rows;       // item indices in display order
    std::vector<Position> positions;     // per item of the mode
    std::vector<std::uint32_t> rules;    // rules above each row; one more entry: the total
    const std::vector<Item>* items = nullptr;
    float rule_height = 9;
    bool unfiltered = true;
    bool icon_column = false;

    // Row r's top from the list content's top, and the content's height.
    double top(std::size_t row, float row_height) const {
        return static_cast<double>(rules[row]) * rule_height +
               static_cast<double>(row) * row_height;
    }
    double height(float row_height) const { return top(rows.size(), row_height); }
    const Item& item_of_row(std::size_t row) const { return (*items)[rows[row]]; }
    std::optional<std::size_t> row_of(std::size_t item) const {
        if (item >= positions.size() || !positions[item].listed) return std::nullopt;
        return positions[item].row;
    }
};

// Builds the rows' positions and rules (rules only above rows of an unfiltered list).
Matches matches(const std::vector<Item>& items, std::vector<std::size_t> rows, bool unfiltered,
                float rule_height);

// The row highlighted when the chooser has none yet: the first current item of an unfiltered
// list; the first row of a filtered one unless it cannot be highlighted.
std::optional<std::size_t> first_highlight(const Matches& matches);

}  // namespace ui::popup
