/*
 * Turns a finished equation box into a paintable layout. The row is laid out first, then a space
 * is measured in the same context to set the least ascent and descent, and last the items move
 * from baseline to top-left coordinates. A failure at any step is returned in place of a layout.
 */
#include "canvas/math/math_layout.hpp"

#include "base/result/try.hpp"

#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

namespace canvas::math {
namespace {

using Kind = LayoutError::Kind;

bool finite(const MathItem& item) {
    return std::visit(
        [](const auto& i) {
            using T = std::decay_t<decltype(i)>;
            if constexpr (std::is_same_v<T, MathItem::Text>) {
                return std::isfinite(i.x) && std::isfinite(i.y);
            } else if constexpr (std::is_same_v<T, MathItem::Rule>) {
                return std::isfinite(i.x0) && std::isfinite(i.y0) && std::isfinite(i.x1) &&
                       std::isfinite(i.y1);
            } else {
                return std::isfinite(i.x0) && std::isfinite(i.y0) && std::isfinite(i.x1) &&
                       std::isfinite(i.y1) && std::isfinite(i.width);
            }
        },
        item.value);
}

}  // namespace

std::expected<MathLayout, LayoutError> MathLayout::from_box(Context& context, Bx box, float size) {
    // The line a single space makes in the equation font: an equation is never shorter.
    ASSIGN_OR_RETURN(auto space, context.text(" ", size));
    // A text box holds exactly one Text item with at least one line, which the measuring code
    // checks, so neither front() meets an empty list.
    const auto& line = std::get<MathItem::Text>(space.items.front().value).layout->lines.front();
    const float space_ascent = line.baseline - line.top;
    const float space_descent = line.top + line.height - line.baseline;

    const float ascent = larger(finite_or_zero(box.height) + 0.15F * size, space_ascent);
    const float descent = larger(finite_or_zero(box.depth) + 0.15F * size, space_descent);
    // Ink extents that are not finite were already taken as 0, but the width was not, so it is
    // tested here.
    if (!std::isfinite(box.width) || !std::isfinite(ascent) || !std::isfinite(descent))
        return std::unexpected(LayoutError{Kind::InvalidFontMetrics});
    MathLayout out;
    out.items = std::move(box.items);
    for (MathItem& item : out.items) {
        // The baseline was y = 0 and becomes y = ascent, which puts the top edge at 0.
        item.move_by(0, ascent);
        if (!finite(item)) return std::unexpected(LayoutError{Kind::InvalidFontMetrics});
    }
    out.color = context.color;
    out.width = box.width;
    out.ascent = ascent;
    out.height = ascent + descent;
    return out;
}

std::expected<MathLayout, LayoutError> MathLayout::create(Context& context, const Sequence& items,
                                                          float size) {
    ASSIGN_OR_RETURN(auto box, context.row(items, size));
    return from_box(context, std::move(box), size);
}

}  // namespace canvas::math
