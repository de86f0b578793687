/*
 * Computes a pane's scale, offset and scroll range from plain numbers, with no drawing or input of
 * its own.
 */
#include "quillmere/view.hpp"

#include <algorithm>

namespace quillmere {

View View::at(float window_scale, std::array<std::uint32_t, 2> viewport) {
    View view;
    view.base = 96.0f / 72.0f * window_scale;
    view.scale = view.base;
    view.viewport = viewport;
    return view;
}

void View::zoom_about(float factor, std::array<float, 2> anchor) {
    // Clamped before the offsets are worked out, so at a zoom limit the page stays put instead of
    // drifting.
    const float next = std::clamp(scale * factor, base / 3.0f, base * 16.0f / 3.0f);
    for (int axis = 0; axis < 2; ++axis) {
        // The page point under the anchor, before and after.
        const float point = (anchor[axis] - offset[axis]) / scale;
        offset[axis] = anchor[axis] - point * next;
    }
    // Stored last, because both axes still need the old scale above. With scale 2, offset 20 and
    // anchor 100, the point is 40; at scale 3 the offset becomes -20.
    scale = next;
}

std::array<float, 4> View::scroll() const {
    std::array<float, 4> range{0, 0, 0, 0};
    for (int axis = 0; axis < 2; ++axis) {
        const float overflow = extent[axis] * scale - static_cast<float>(viewport[axis]);
        range[static_cast<std::size_t>(axis) + 2] = std::max(overflow, 0.0f);
    }
    return range;
}

}  // namespace quillmere
