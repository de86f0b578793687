#pragma once

// The scrolling list inside every menu and chooser. It lays out only the visible rows, keeps a
// highlighted row that keys, the pointer and the chooser move, scrolls smoothly, and keeps the
// rows under the user's eye in place when the rows change (while a filter is typed).

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "ui/lib/ui.hpp"
#include "ui/list/state.hpp"
#include "ui/popup/item.hpp"

namespace ui::list {

// The rows [first, end) that show at `scroll` in a box `visible` high.
struct Range {
    std::size_t first = 0;
    std::size_t end = 0;
};
Range visible_rows(const popup::Matches& matches, double scroll, double visible,
                   float row_height);

// The item a navigation key highlights; `highlighted` when the key changes nothing.
std::optional<std::size_t> key_move(const popup::Matches& matches, NamedKey key,
                                    std::optional<std::size_t> highlighted, double scroll,
                                    double visible, float row_height);

// Keeps the rows the user saw in place after the rows changed: the tracked item when it was in
// view and is still listed, else the first still-listed row that was visible.
void anchor(State& state, const popup::Matches& matches, double visible, float row_height);

// Moves the scroll target so that row `row` shows with 12 units to spare.
void keep_in_view(State& state, const popup::Matches& matches, std::size_t row, double visible,
                  float row_height);

struct Activated {
    bool activated = false;
    std::size_t row = 0;
};

// One frame of the list `id` in the box `spec`. `keys` are the navigation keys the chooser took;
// `highlighted` (an item index) is read and written.
Activated list(Ui& ui, Id id, BoxSpec spec, const popup::Matches& matches,
               std::span<const NamedKey> keys, float row_height, bool hover_highlight,
               std::optional<std::size_t>& highlighted, const theme::MenuStyle& style,
               std::uint8_t role);

}  // namespace ui::list
