#pragma once

// Menus and choosers: a popup surface with an optional filter field over a scrolling list of
// rows, filtered by fuzzy matching as the user types; the activated row is returned in the frame
// of the choice and the popup closes then.

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/lib/ui.hpp"
#include "ui/popup/item.hpp"

namespace ui::popup {

// (mode index, item index) of an activated row.
using Choice = std::pair<std::size_t, std::size_t>;

// A plain menu, as wide as its rows need (at least 140); none while the popup is closed.
std::optional<Choice> menu(Ui& ui, Id popup, Anchor anchor, const std::vector<Item>& items,
                           std::optional<std::string_view> placeholder);

// The chooser over `modes` (the last with the empty prefix). The popup must be open.
std::optional<Choice> choose(Ui& ui, Id popup, std::uint8_t role, Anchor anchor,
                             std::span<const Mode> modes,
                             std::optional<std::string_view> placeholder, float width,
                             float row_height);

// Opens the popup with `text` in its filter and the caret at its end.
void open_with(Ui& ui, Id popup, std::string_view text);

// The menu's width for its rows (the first steps of `menu`).
float menu_width(Ui& ui, const std::vector<Item>& items, bool placeholder);

}  // namespace ui::popup
