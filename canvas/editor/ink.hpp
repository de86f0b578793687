#pragma once

// Ink on a page: a captured pen path made into the stroke it is stored as, the eraser's reach,
// the lasso's choice and the extent of selected drawings. The editor's ink operations (drawing,
// erasing, moving) are `CanvasEditor`'s; these are the geometry they share with the page view.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "onestore/page/ink/ink.hpp"
#include "onestore/page/text/text.hpp"

namespace canvas::editor::ink {

using onestore::page::ink::Point;
using onestore::page::text::EditError;

// One hundredth of a millimetre in points: strokes are stored in whole such units.
inline constexpr float HIMETRIC = 72.0F / 2540.0F;
// A highlighter's stroke height: 4 millimetres.
inline constexpr float HIGHLIGHTER_HEIGHT = 11.338583F;

// An ink pen: its colour (a COLORREF, red in the low byte; none for automatic), its width in
// hundredths of a millimetre, and whether it is a highlighter.
struct Pen {
    std::optional<std::uint32_t> color;
    float width = 35;
    bool highlighter = false;

    // The stroke of `points` (page points) as it is stored, with a new identity: one pressure per
    // point, or none when the counts differ.
    [[nodiscard]] std::expected<onestore::page::ink::InkStroke, EditError> stroke(
        std::span<const Point> points, std::span<const float> pressures) const;
    // The same without an identity: what the view draws while the stroke is being made.
    onestore::page::ink::InkStroke shaped(std::span<const Point> points,
                                          std::span<const float> pressures) const;
    // The stroke style of a drawn shape: colour, width and height, with no points.
    onestore::page::ink::InkStroke style() const;

    friend bool operator==(const Pen&, const Pen&) = default;
};

// A width in hundredths of a millimetre taken to whole units, in points; NaN gives 0.
float himetric_points(float hundredths);

struct Segment {
    Point a;
    Point b;
};

// The least distance between two segments; 0 when they cross. A NaN is never the least.
float segments_distance(const Segment& first, const Segment& second);

// Whether some stroke of `drawing`, or of its nested groups, passes within reach of `probe`:
// half the pen's larger dimension plus `radius`. `offset` is where the drawing stands.
bool group_touched(const onestore::page::ink::Ink& drawing, Point offset, const Segment& probe,
                   float radius);
// Whether one stroke at `offset` is within reach of `probe`.
bool stroke_touched(const onestore::page::ink::InkStroke& stroke, Point offset,
                    const Segment& probe, float radius);

// The box of every stroke point of the drawing, groups included, grown by its stroke's reach, in
// the drawing's own coordinates (x0, y0, x1, y1); none when no point reaches anything (a NaN
// point or reach is left out).
std::optional<std::array<float, 4>> reach_box(const onestore::page::ink::Ink& drawing);

// Whether `probe` may come within `radius` of a stroke's reach of the drawing at `offset`: false
// only when the probe misses the box of every stroke point grown by its reach and `radius`. The
// eraser skips the drawings it rules out without measuring a segment; the second form takes the
// drawing's `reach_box`, which the page keeps, so that a move does not walk every point again.
bool may_touch(const onestore::page::ink::Ink& drawing, Point offset, const Segment& probe,
               float radius);
bool may_touch(const std::optional<std::array<float, 4>>& reach, Point offset,
               const Segment& probe, float radius);

// Every point of the drawing's strokes, then of its groups in order.
std::vector<Point> points(const onestore::page::ink::Ink& drawing);

// Whether the lasso `polygon` (closed from its last point to its first) holds more than half of
// the drawing's points, each moved by `offset`.
bool lasso_holds(const onestore::page::ink::Ink& drawing, Point offset,
                 std::span<const Point> polygon);

// Where a drawing stands: its stored position, 0 for a missing coordinate.
Point offset_of(const onestore::page::ink::Ink& drawing);

}  // namespace canvas::editor::ink
