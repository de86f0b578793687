#pragma once

// Equation boxes: positioned drawing items (shaped text, filled rules, strokes) measured from a
// baseline, with a width, a height above the baseline and a depth below it. Boxes are built
// bottom-up and moved into their parents; a child's items are moved, never copied.
//
// Coordinates: x to the right, y downwards, the origin at the left end of the baseline; lengths
// in points. The math axis lies 0.25 × size above the baseline.

#include <memory>
#include <variant>
#include <vector>

#include "canvas/layout/text_layout.hpp"
#include "draw/render/geometry.hpp"

namespace canvas::math {

struct MathItem {
    // A laid-out text whose own origin (its top-left corner) is drawn at (x, y). Shared, so that
    // moving an item between boxes never touches the layout.
    struct Text {
        std::shared_ptr<const layout::TextLayout> layout;
        float x = 0;
        float y = 0;
    };
    // A filled axis-aligned rectangle from (x0, y0) to (x1, y1).
    using Rule = draw::render::Bounds;
    // A straight line from (x0, y0) to (x1, y1).
    struct Stroke {
        float x0 = 0;
        float y0 = 0;
        float x1 = 0;
        float y1 = 0;
        float width = 0;
        friend bool operator==(const Stroke&, const Stroke&) = default;
    };

    std::variant<Text, Rule, Stroke> value;

    void move_by(float dx, float dy);

    template <typename T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
};

// An equation box. There is no axis field: the axis is always 0.25 × size above the baseline.
struct Bx {
    std::vector<MathItem> items;
    float width = 0;
    float height = 0;  // above the baseline, positive upwards
    float depth = 0;   // below the baseline, positive downwards

    // Adds `child` at (dx, dy): its items move by the offset and follow this box's own.
    void place(Bx child, float dx, float dy);
    // The content centred in `width`; height and depth stay.
    Bx centered(float width) &&;
    // Moved vertically so that it extends equally far above and below the math axis. An extent
    // that is not finite (a text without ink) counts as 0 here.
    Bx on_axis(float size) &&;
};

// The larger of two values; a NaN operand loses to the other.
float larger(float a, float b);
// The value where it is finite, else 0: how a box without ink measures when used directly.
float finite_or_zero(float value);

}  // namespace canvas::math
