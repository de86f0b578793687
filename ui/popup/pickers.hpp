#pragma once

// Galleries of equal cells in up to three sections, the timed submenus of popup menus, and the
// colour grid, custom colour picker and table picker. Each is drawn every frame while its popup
// is open and closes it when the user chooses.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "ui/lib/ui.hpp"
#include "ui/popup/item.hpp"
#include "ui/popup/moves.hpp"

namespace ui::popup {

// The chosen cell (a global index). `cell` fills each cell while its box is current.
std::optional<std::size_t> gallery(Ui& ui, Id popup, Anchor anchor,
                                   std::span<const GallerySection> sections,
                                   std::span<const std::size_t> selected,
                                   const std::function<void(Ui&, std::size_t)>& cell);

// Opens a row's submenu after the pointer rests on it for 200 ms (at once with ArrowRight), and
// closes a submenu another row left open. Call it after the menu has drawn its rows.
void submenus(Ui& ui, Id popup, std::span<const Item> items,
              const std::function<std::optional<Id>(std::size_t)>& submenu_of);

struct GridColour {
    Colour colour{};
    std::string_view name;  // may be empty: announced by its hexadecimal value
};

// A text row's index, or a swatch's colour and its index in the colours given: callers that map
// the choice back to their own table take the index, never compare the colour.
struct GridChoice {
    std::optional<std::size_t> row;
    Colour colour{};
    std::optional<std::size_t> cell;
    friend bool operator==(const GridChoice&, const GridChoice&) = default;
};

std::optional<GridChoice> color_grid(Ui& ui, Id popup, Anchor anchor,
                                     std::span<const std::string_view> labels,
                                     std::span<const GridColour> colours, std::size_t columns);

// The custom colour picker; the colour (0x00BBGGRR) in the frame the user confirms.
std::optional<std::uint32_t> color_picker(Ui& ui, Id popup, Anchor anchor,
                                          std::optional<std::uint32_t> initial,
                                          const std::function<Colour(std::uint32_t)>& preview);

// (columns, rows), 1..10 by 1..8.
std::optional<std::pair<std::size_t, std::size_t>> table_picker(Ui& ui, Id popup, Anchor anchor);

}  // namespace ui::popup
