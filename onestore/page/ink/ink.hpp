#pragma once

// Ink in the page model: strokes with their pen, drawn shapes, and the stored number forms their
// paths use.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string_view>
#include <variant>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/document/compact.hpp"
#include "onestore/document/document.hpp"
#include "onestore/document/element.hpp"
#include "onestore/document/format.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::page::ink {

using revisions::ExGuid;

// A position or size pair in points. Defaulted equality compares floats as numbers: NaN never
// equals, 0 equals -0.
struct Point {
    float x = 0;
    float y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

// Left, top, width and height, in points.
struct Rect {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// One pen stroke.
struct InkStroke {
    ExGuid id;
    std::vector<Point> points;
    // Pen size in points; 0 when the style gives none.
    float width = 0;
    float height = 0;
    // The style's values as stored.
    std::optional<std::uint32_t> color;
    std::optional<std::uint8_t> transparency;
    std::optional<std::uint8_t> pen_tip;
    std::optional<std::uint8_t> raster_operation;
    // One per point, 0 at the dimension's minimum and 1 at its maximum; empty without pressure.
    std::vector<float> pressure;

    // Reads the stroke `id` of `revision`; the scales come from the drawing that lists it.
    [[nodiscard]] static std::expected<InkStroke, store::Error> read(
        const document::Revision& revision, const ExGuid& id, float scale_x, float scale_y);

    friend bool operator==(const InkStroke&, const InkStroke&) = default;
};

// The shapes that can be drawn; the numbers are part of the model.
enum class ShapeKind : std::uint8_t { Line = 0, Arrow = 1, Rectangle = 2, Ellipse = 3 };

// "Line", "Arrow", "Rectangle", "Ellipse".
std::string_view name(ShapeKind kind);
// The kind whose name is exactly `text`.
std::optional<ShapeKind> shape_kind_from_name(std::string_view text);
std::ostream& operator<<(std::ostream& out, ShapeKind kind);

// The stored form of a recognised shape: the ink object's shape kind and one property.
struct StoredShape {
    std::uint8_t shape_kind = 0;
    std::uint32_t property_id = 0;
    std::vector<std::uint8_t> bytes;

    friend bool operator==(const StoredShape&, const StoredShape&) = default;
};

// A shape recognised in a drawing.
struct InkShape {
    struct Line {
        Point start;
        Point end;

        friend bool operator==(const Line&, const Line&) = default;
    };
    struct Closed {
        // An affine transform; the fifth and sixth numbers are the translation, in points.
        std::array<float, 6> transform{};
        // In the shape's own coordinates, which the transform maps onto the page.
        std::vector<Point> anchors;

        friend bool operator==(const Closed&, const Closed&) = default;
    };

    static constexpr std::uint8_t STORED_LINE = 11;
    static constexpr std::uint8_t STORED_CLOSED = 12;
    static constexpr std::uint32_t LINE_PROPERTY = store::property::INK_LINE;
    static constexpr std::uint32_t ANCHORS_PROPERTY = store::property::INK_ANCHORS;

    std::variant<Line, Closed> value;

    // The shape of an ink object; none when it is absent or cannot be read.
    static std::optional<InkShape> read(const document::Kind::Ink& ink);
    StoredShape stored() const;

    friend bool operator==(const InkShape&, const InkShape&) = default;
};

// One drawing.
struct Ink {
    ExGuid id;
    document::Layout layout;
    std::vector<InkStroke> strokes;
    // Nested drawings, each complete, in stored order.
    std::vector<Ink> groups;
    // Out of line: most drawings have none, and drawings stand in paragraphs.
    document::OptionalBox<InkShape> shape;

    // How deeply drawings may nest inside one another.
    static constexpr std::size_t MAX_DEPTH = 64;

    // Reads the drawing `id` of `revision`, whose element `element` must be of kind Ink.
    [[nodiscard]] static std::expected<Ink, store::Error> read(const document::Revision& revision,
                                                               const ExGuid& id,
                                                               const document::Element& element);

    // A new drawing of `kind` dragged from `from` to `to`, its strokes in the style of `pen`.
    [[nodiscard]] static std::expected<Ink, store::Error> drawn(ShapeKind kind, Point from,
                                                                Point to, const InkStroke& pen);

    // The box every point of the drawing and its nested drawings covers; none without points.
    std::optional<Rect> bounds() const;

    friend bool operator==(const Ink&, const Ink&) = default;
};

// An unsigned number of the packet stream, at most ten bytes; the cursor stands after it.
[[nodiscard]] std::expected<std::uint64_t, store::Error> multi_byte(bytes::Cursor& cursor);

// A packet value: the number without its low bit, negated when that bit is set.
std::int64_t signed_value(std::uint64_t number);

}  // namespace onestore::page::ink
