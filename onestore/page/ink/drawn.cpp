/*
 * Turns a shape dragged from one point to another into ink: strokes that trace its outline, plus a
 * shape record. drawn_with orders the corners into a box, takes the outline from point_lists,
 * snaps its points and makes one stroke per list. shape_of works from the corners before snapping,
 * so record and strokes can differ slightly. Stroke ids are drawn first and the ink's own id last;
 * if one draw fails, the call returns the error and no ink.
 */
#include "onestore/page/ink/drawn.hpp"

#include "base/result/try.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "base/invariant/invariant.hpp"

namespace onestore::page::ink {

namespace {

// The 32-bit floats nearest atan(1/2) and 2 pi, and the sine at the latter.
constexpr float ARROW_HEAD_ANGLE = 0.4636476f;
constexpr float FULL_TURN = 6.2831855f;
// FULL_TURN lies about 1.75e-7 above 2 pi, so its sine is this small positive number and not 0.
constexpr float SINE_OF_FULL_TURN = 1.7484555e-7f;
constexpr int ELLIPSE_STEPS = 50;

constexpr float SHAPE_UNIT = 36.0f;

// What storing a shape coordinate and reading it back gives.
float stored_and_read(float value) {
    // Both operations round, so the result can differ from `value` in its last bits. The
    // expression must not be simplified away.
    return value / SHAPE_UNIT * SHAPE_UNIT;
}

Point head_end(Point to, float length, float angle) {
    return Point{to.x + length * std::cos(angle), to.y + length * std::sin(angle)};
}

std::vector<std::vector<Point>> point_lists(ShapeKind kind, Point from, Point to, float left,
                                            float top, float right, float bottom, float pen_width) {
    switch (kind) {
        case ShapeKind::Line:
            return {{from, to}};
        case ShapeKind::Arrow: {
            std::vector<std::vector<Point>> lists{{from, to}};
            // An arrow of no length has no direction for a head, so it keeps the shaft alone and
            // yields one list, not two.
            if (std::hypot(from.x - to.x, from.y - to.y) > 0.0f) {
                // The angle points from the tip back along the shaft, so both barbs trail behind
                // the tip. From (0,0) to (10,0) with pen width 2, theta is pi and the length 12,
                // which puts the barbs near (-0.7, -5.4) and (-0.7, 5.4).
                const float theta = std::atan2(from.y - to.y, from.x - to.x);
                const float length = 2.0f * pen_width + 8.0f;
                lists.push_back({head_end(to, length, theta + ARROW_HEAD_ANGLE), to,
                                 head_end(to, length, theta - ARROW_HEAD_ANGLE)});
            }
            return lists;
        }
        case ShapeKind::Rectangle:
            return {{{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}}};
        case ShapeKind::Ellipse: {
            const float rx = (right - left) * 0.5f;
            const float cx = left + rx;
            const float ry = (bottom - top) * 0.5f;
            const float cy = top + ry;
            std::vector<Point> points;
            points.reserve(ELLIPSE_STEPS + 1);
            for (int i = 0; i < ELLIPSE_STEPS; ++i) {
                // Steps of 7.2 degrees, starting at the rightmost point; with the closing point
                // the list holds 51.
                const float phi =
                    static_cast<float>(i) * FULL_TURN / static_cast<float>(ELLIPSE_STEPS);
                points.push_back(Point{cx + rx * std::cos(phi), cy + ry * std::sin(phi)});
            }
            // Closes on the values at the float nearest 2 pi rather than on the first point.
            points.push_back(Point{cx + rx, cy + ry * SINE_OF_FULL_TURN});
            return {std::move(points)};
        }
    }
    quillmere_invariant(false, "a shape kind is one of the four named kinds");
    return {};
}

InkShape shape_of(ShapeKind kind, Point from, Point to, float left, float top, float right,
                  float bottom) {
    // An arrow is recorded as a plain line, so its head exists only in the strokes. The ends keep
    // their drawn order here, unlike the box.
    if (kind == ShapeKind::Line || kind == ShapeKind::Arrow) {
        return InkShape{InkShape::Line{{stored_and_read(from.x), stored_and_read(from.y)},
                                       {stored_and_read(to.x), stored_and_read(to.y)}}};
    }
    InkShape::Closed closed;
    // Scale and offset that carry the unit-square anchors below onto the box: for (10,20) to
    // (40,60) about {30, 0, 0, 40, 10, 20}, so anchor (0.5, 0) lands at (25, 20).
    closed.transform = {stored_and_read(right - left),
                        0.0f,
                        0.0f,
                        stored_and_read(bottom - top),
                        stored_and_read(left),
                        stored_and_read(top)};
    if (kind == ShapeKind::Rectangle) {
        closed.anchors = {{0, 0}, {0.5f, 0}, {1, 0}, {1, 0.5f},
                          {1, 1}, {0.5f, 1}, {0, 1}, {0, 0.5f}};
    } else {
        closed.anchors = {{0.5f, 0}, {1, 0.5f}, {0.5f, 1}, {0, 0.5f}};
    }
    return InkShape{std::move(closed)};
}

// The source's own error is dropped and replaced by this one.
[[nodiscard]] std::expected<ExGuid, store::Error> draw(const IdSource& ids) {
    auto id = ids();
    if (!id) return std::unexpected(store::Error{store::FormatKind::SystemRandomSourceFailed, 0});
    return *id;
}

}  // namespace

float snapped(float coordinate) {
    // Rounds to whole steps of 72/2540: 10 becomes 352.78, then 353 steps, and comes back as about
    // 10.0063.
    const float steps = std::round(coordinate * 2540.0f / 72.0f);
    std::int64_t n = 0;
    // 2^63 is exact as a float; anything at or past it saturates.
    constexpr float LIMIT = 9223372036854775808.0f;
    // NaN and out-of-range values must be caught before the cast below, since converting them to
    // an integer is undefined behaviour.
    if (std::isnan(steps)) {
        n = 0;
    } else if (steps >= LIMIT) {
        n = std::numeric_limits<std::int64_t>::max();
    } else if (steps <= -LIMIT) {
        n = std::numeric_limits<std::int64_t>::min();
    } else {
        n = static_cast<std::int64_t>(steps);
    }
    return static_cast<float>(n) * 72.0f / 2540.0f;
}

std::expected<Ink, store::Error> drawn_with(ShapeKind kind, Point from, Point to,
                                            const InkStroke& pen, const IdSource& ids) {
    // Ordering the corners makes the box the same whichever way the shape was dragged, with no
    // negative width or height.
    const float left = std::fmin(from.x, to.x);
    const float right = std::fmax(from.x, to.x);
    const float top = std::fmin(from.y, to.y);
    const float bottom = std::fmax(from.y, to.y);

    Ink ink;
    for (std::vector<Point>& points :
         point_lists(kind, from, to, left, top, right, bottom, pen.width)) {
        ASSIGN_OR_RETURN(auto id, draw(ids));
        for (Point& point : points) point = Point{snapped(point.x), snapped(point.y)};
        InkStroke stroke;
        stroke.id = id;
        stroke.points = std::move(points);
        stroke.width = pen.width;
        stroke.height = pen.height;
        stroke.color = pen.color;
        stroke.transparency = pen.transparency;
        stroke.pen_tip = pen.pen_tip;
        stroke.raster_operation = pen.raster_operation;
        ink.strokes.push_back(std::move(stroke));
    }
    ASSIGN_OR_RETURN(auto id, draw(ids));
    ink.id = id;
    ink.shape = shape_of(kind, from, to, left, top, right, bottom);
    return ink;
}

std::expected<Ink, store::Error> Ink::drawn(ShapeKind kind, Point from, Point to,
                                            const InkStroke& pen) {
    return drawn_with(kind, from, to, pen, [] { return text::new_id(); });
}

}  // namespace onestore::page::ink
