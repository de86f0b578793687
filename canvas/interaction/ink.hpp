#pragma once

// The page view's tools and its ink state: the tool the pointer works with, the drawings the
// lasso selected, and the ink gesture under way (a pen stroke, a shape, the eraser, a lasso or
// selected ink being moved). The page view's pointer operations start, follow and finish the
// gesture (ink.cpp); only the UI thread touches it.

#include <optional>
#include <variant>
#include <vector>

#include "canvas/editor/ink.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/ink/ink.hpp"

namespace canvas::interaction {

// What a press on the page does: draw a shape, type and select, draw with a pen, erase whole
// strokes, or lasso ink.
struct Tool {
    struct Shape {
        onestore::page::ink::ShapeKind kind = onestore::page::ink::ShapeKind::Line;
        editor::ink::Pen pen;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    struct Text {
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Pen {
        editor::ink::Pen pen;
        friend bool operator==(const Pen&, const Pen&) = default;
    };
    struct Eraser {
        friend bool operator==(const Eraser&, const Eraser&) = default;
    };
    struct Lasso {
        friend bool operator==(const Lasso&, const Lasso&) = default;
    };
    std::variant<Shape, Text, Pen, Eraser, Lasso> value{Text{}};

    bool text() const { return std::holds_alternative<Text>(value); }
    friend bool operator==(const Tool&, const Tool&) = default;
};

namespace ink {

using onestore::page::ink::Point;

// Kept stroke and lasso points lie at least this far apart: a hundredth of a millimetre.
inline constexpr float MIN_POINT_DISTANCE = 0.028346457F;

struct PenStroke {
    std::vector<Point> points;
    // Present only when the press reported a pressure.
    std::vector<float> pressures;
};
struct ShapeStart {
    Point start;
};
struct Erasing {
    Point last;
    bool erased = false;
};
struct LassoPath {
    std::vector<Point> points;
};
struct MoveSelection {
    Point start;
};
using Gesture = std::variant<PenStroke, ShapeStart, Erasing, LassoPath, MoveSelection>;

struct State {
    // The drawings the lasso (or a pick) selected.
    std::vector<onestore::revisions::ExGuid> selected;
    std::optional<Gesture> gesture;
};

// `point` appended to a stroke or lasso path unless it lies closer than the kept distance to
// the last kept point; whether it was kept.
bool keep_point(std::vector<Point>& points, Point point);

}  // namespace ink
}  // namespace canvas::interaction
