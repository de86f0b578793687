/*
 * Grows a parent box around its children: a child's items are shifted into the parent's
 * coordinates, the extents widened to cover them and the items appended. Recentring consumes a box
 * and hands it back, so calls chain without copying items. Extents grow through larger, so a NaN
 * never replaces a number.
 */
#include "canvas/math/box.hpp"

#include <cmath>
#include <iterator>
#include <type_traits>
#include <utility>

namespace canvas::math {

float larger(float a, float b) {
    return std::fmax(a, b);
}

float finite_or_zero(float value) {
    return std::isfinite(value) ? value : 0.0F;
}

void MathItem::move_by(float dx, float dy) {
    std::visit(
        [&](auto& item) {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, Text>) {
                item.x += dx;
                item.y += dy;
            } else {
                item.x0 += dx;
                item.y0 += dy;
                item.x1 += dx;
                item.y1 += dy;
            }
        },
        value);
}

void Bx::place(Bx child, float dx, float dy) {
    width = larger(width, dx + child.width);
    height = larger(height, child.height - dy);
    depth = larger(depth, child.depth + dy);
    for (MathItem& item : child.items) item.move_by(dx, dy);
    // One growth for the whole child, not one per item.
    items.insert(items.end(), std::make_move_iterator(child.items.begin()),
                 std::make_move_iterator(child.items.end()));
}

Bx Bx::centered(float target) && {
    const float dx = (target - width) / 2;
    for (MathItem& item : items) item.move_by(dx, 0);
    width = target;
    return std::move(*this);
}

Bx Bx::on_axis(float size) && {
    height = finite_or_zero(height);
    depth = finite_or_zero(depth);
    // Positive shift moves down. With height 9, depth 1 and size 12 it is 4 - 3 = 1, giving height
    // 8 and depth 2: 5 either side of the axis at 3.
    const float shift = (height - depth) / 2 - 0.25F * size;
    for (MathItem& item : items) item.move_by(0, shift);
    height -= shift;
    depth += shift;
    return std::move(*this);
}

}  // namespace canvas::math
