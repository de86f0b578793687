#pragma once

// The layout solver: one pass per axis over flat index lists. Every box gets a size from its rule,
// containers distribute their room among their children by strictness, toolbar items fold, labels
// wrap or are cut, popups are placed next to their anchors and every rectangle is snapped to the
// device-pixel grid. Boxes are opened parents first, so index order is a top-down order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ui/lib/ui.hpp"

namespace ui::layout {

// Sizes, places and snaps one group (an anchored box with its non-anchored descendants, or the
// root with everything not anchored), both axes; `group` is in index order.
void solve_group(Ui& ui, std::span<const std::size_t> group);

// `std::round` (halves away from zero, signed zeros and non-finite values kept) without a library
// call: layout snaps four edges of every box each frame.
float round_half_away(float value);
// The same of four values at once, as a box's edges are.
std::array<float, 4> round_half_away(const std::array<float, 4>& values);

// On the box's main axis the counted children's sizes and gaps; on its cross axis the largest.
float flow(const Boxes& boxes, std::size_t index, int axis);

// The least fraction of its size the box keeps; a container gives up only what its children can.
float strictness(const Boxes& boxes, std::size_t index, int axis);

// Appends the foldable boxes of `list` still in their full form, looking through rows.
void unfolded(const Boxes& boxes, std::span<const std::size_t> list,
              std::vector<std::size_t>& out);

// The least width the box can take (folded, shrunk as far as its strictness allows).
float least(const Boxes& boxes, std::size_t index);

}  // namespace ui::layout

namespace ui {

// A placed popup: its anchor kind, anchor rectangle and rectangle.
struct Placed {
    std::uint32_t kind = Anchor::Modal;
    Rect anchor{};
    Rect rect{};

    // The popup's transform at opening progress `progress`; without `animate` it only fades.
    static Transform motion(const Placed& placed, float progress, bool animate);
};

}  // namespace ui
