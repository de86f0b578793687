#pragma once

// A laid-out equation as the outline layout keeps it and the page scene paints it: the items of
// its box moved so that coordinates count from the top-left corner, with room of 0.15 × size
// above and below the ink and at least the extents of a space in the equation font, so that an
// equation line is never shorter than a line of text around it.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "canvas/layout/error.hpp"
#include "canvas/math/box.hpp"
#include "canvas/math/context.hpp"

namespace canvas::math {

struct MathLayout {
    std::vector<MathItem> items;  // from the top-left corner
    // Rules and strokes take it too; none for the default text colour.
    std::optional<std::uint32_t> color;
    float width = 0;
    float height = 0;  // ascent plus descent
    float ascent = 0;  // from the top to the baseline

    // The box of a row laid out at `size` in `context`. Refuses with `InvalidFontMetrics` a box
    // with a coordinate or extent that is not finite, so that nothing painted is NaN.
    [[nodiscard]] static std::expected<MathLayout, LayoutError> from_box(Context& context, Bx box,
                                                                         float size);
    // `Context::row` and then `from_box`.
    [[nodiscard]] static std::expected<MathLayout, LayoutError> create(Context& context,
                                                                       const Sequence& items,
                                                                       float size);
};

}  // namespace canvas::math
