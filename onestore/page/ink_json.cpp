// Ink drawings in JSON: a drawing (with its nested groups, to any depth), its strokes and its
// shape. A stroke's last two fields may be left out of its array form; its colour, transparency
// and pen tip only of its object form.

#include "base/result/try.hpp"
#include "onestore/document/format_json.hpp"
#include "onestore/document/json_values.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/page/optional_json.hpp"

namespace onestore::page {

using json::Error;
using json::Presence;
using namespace document::json_values;

namespace {

// The position of a field here is the index that `ink_of` switches on, so inserting or reordering
// fields means changing both.
constexpr json::Field INK_FIELDS[] = {
    {"id"}, {"layout"}, {"strokes"}, {"groups"}, {"shape", Presence::Defaulted},
};
constexpr json::Record INK{"Ink", INK_FIELDS};

// `stroke_of` picks the member by position in this list, and `write_stroke` emits the same names
// in the same order; keep the three in step.
constexpr json::Field STROKE_FIELDS[] = {
    {"id"},
    {"points"},
    {"width"},
    {"height"},
    {"color", Presence::Optional},
    {"transparency", Presence::Optional},
    {"pen_tip", Presence::Optional},
    {"raster_operation", Presence::Defaulted},
    {"pressure", Presence::Defaulted},
};
constexpr json::Record STROKE{"InkStroke", STROKE_FIELDS};

// `shape_of` takes index 0 as the line and anything else as the closed shape, so the order
// matters.
constexpr json::Variant SHAPE_VARIANTS[] = {{"Line", json::Data::Newtype},
                                            {"Closed", json::Data::Struct}};
constexpr json::Enumeration SHAPE{SHAPE_VARIANTS};

constexpr json::Field CLOSED_FIELDS[] = {{"transform"}, {"anchors"}};
constexpr json::Record CLOSED{"InkShape::Closed", CLOSED_FIELDS, false, true};

// A point is an array of exactly two floats, x then y, as `write_point` writes it: [72, 36] rather
// than an object with names.
template <class In>
[[nodiscard]] std::expected<Point, Error> point_of(In& in) {
    ASSIGN_OR_RETURN(auto pair, json::read_fixed<2>(in, F32));
    return Point{(pair)[0], (pair)[1]};
}

// Generic lambdas wrap the templates because a function template's name cannot be passed as an
// argument on its own; this way one reader serves any input type.
constexpr auto POINT = [](auto& in) { return point_of(in); };
constexpr auto POINTS = [](auto& in) { return json::read_list(in, POINT); };

template <class In>
[[nodiscard]] std::expected<ink::InkStroke, Error> stroke_of(In& in) {
    ink::InkStroke s;
    // The lambda's return type is deduced, so every case has to return the same type; `into`
    // stores a value that was read or passes its error on.
    auto done = json::read_record(in, STROKE, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(s.id, IDENTITY(v));
            case 1:
                return into(s.points, POINTS(v));
            case 2:
                return into(s.width, F32(v));
            case 3:
                return into(s.height, F32(v));
            case 4:
                return into(s.color, optional(INTEGER<std::uint32_t>)(v));
            case 5:
                return into(s.transparency, optional(INTEGER<std::uint8_t>)(v));
            case 6:
                return into(s.pen_tip, optional(INTEGER<std::uint8_t>)(v));
            case 7:
                return into(s.raster_operation, optional(INTEGER<std::uint8_t>)(v));
            // The last index, for `pressure`. A field added after it would land here too unless it
            // gets its own case.
            default:
                return into(s.pressure, json::read_list(v, F32));
        }
    });
    if (!done) return std::unexpected(done.error());
    return s;
}

constexpr auto STROKES = [](auto& in) {
    return json::read_list(in, [](auto& e) { return stroke_of(e); });
};

template <class In>
[[nodiscard]] std::expected<ink::InkShape, Error> shape_of(In& in) {
    ink::InkShape shape;
    // The return type is spelled out because `return {}` gives the compiler nothing to deduce it
    // from.
    auto index = json::read_enum(in, SHAPE, [&](std::size_t i, auto& v) -> std::expected<void, Error> {
        if (i == 0) {
            // A line is an array of its two ends, start first: [[0, 0], [72, 36]] runs from the
            // origin to x 72, y 36.
            ASSIGN_OR_RETURN(auto ends, json::read_fixed<2>(v, POINT));
            shape.value = ink::InkShape::Line{(ends)[0], (ends)[1]};
            return {};
        }
        // Filled on the side and moved into the variant once the whole record has been read, so a
        // failed read does not switch the shape over to a half-filled one.
        ink::InkShape::Closed closed;
        auto done = json::read_record(v, CLOSED, [&](std::size_t field, auto& e) {
            if (field == 0) return into(closed.transform, json::read_fixed<6>(e, F32));
            return into(closed.anchors, POINTS(e));
        });
        if (!done) return done;
        shape.value = std::move(closed);
        return {};
    });
    if (!index) return std::unexpected(index.error());
    return shape;
}

// Wraps `shape_of` for the place where a drawing may have no shape; `write_ink_shape` writes null
// for that case.
template <class In>
[[nodiscard]] std::expected<std::optional<ink::InkShape>, Error> optional_shape_of(In& in) {
    return json::read_optional(in, [](auto& v) { return shape_of(v); });
}

template <class In>
[[nodiscard]] std::expected<ink::Ink, Error> ink_of(In& in) {
    ink::Ink ink;
    auto done = json::read_record(in, INK, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(ink.id, IDENTITY(v));
            case 1:
                return into(ink.layout, document::read_layout(v));
            case 2:
                return into(ink.strokes, STROKES(v));
            case 3:
                // Nested drawings are read by the same function, so a group accepts exactly the
                // fields that an outermost drawing does.
                return into(ink.groups, json::read_list(v, [](auto& e) { return ink_of(e); }));
            default:
                return into(ink.shape, optional_shape_of(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return ink;
}

void write_point(json::Writer& out, const Point& p) {
    out.begin_array();
    out.f32(p.x);
    out.f32(p.y);
    out.end_array();
}

void write_points(json::Writer& out, std::span<const Point> points) {
    out.begin_array();
    for (const auto& p : points) write_point(out, p);
    out.end_array();
}

// Every key is written, including those of absent optional values, although the object form may
// leave some of them out when read.
void write_stroke(json::Writer& out, const ink::InkStroke& s) {
    out.begin_object();
    out.key("id");
    json::write_identity(out, s.id);
    out.key("points");
    write_points(out, s.points);
    out.key("width");
    out.f32(s.width);
    out.key("height");
    out.f32(s.height);
    out.key("color");
    write_optional_unsigned(out, s.color);
    out.key("transparency");
    write_optional_unsigned(out, s.transparency);
    out.key("pen_tip");
    write_optional_unsigned(out, s.pen_tip);
    out.key("raster_operation");
    write_optional_unsigned(out, s.raster_operation);
    out.key("pressure");
    write_floats(out, s.pressure);
    out.end_object();
}

}  // namespace

// Both overloads run the same template, one over a streaming reader and one over a parsed tree, so
// the accepted form and its checks cannot drift apart.
std::expected<ink::Ink, Error> read_ink(json::Reader& in) {
    return ink_of(in);
}
std::expected<ink::Ink, Error> read_ink(const json::Tree& value) {
    return ink_of(value);
}

std::expected<std::vector<ink::InkStroke>, Error> read_strokes(json::Reader& in) {
    return STROKES(in);
}
std::expected<std::vector<ink::InkStroke>, Error> read_strokes(const json::Tree& value) {
    return STROKES(value);
}

std::expected<std::optional<ink::InkShape>, Error> read_ink_shape(json::Reader& in) {
    return optional_shape_of(in);
}
std::expected<std::optional<ink::InkShape>, Error> read_ink_shape(const json::Tree& value) {
    return optional_shape_of(value);
}

// Writes the bare array that `read_strokes` accepts; `write_ink` uses it for the strokes of a
// drawing as well.
void write_strokes(json::Writer& out, std::span<const ink::InkStroke> strokes) {
    out.begin_array();
    for (const auto& s : strokes) write_stroke(out, s);
    out.end_array();
}

void write_ink_shape(json::Writer& out, const document::OptionalBox<ink::InkShape>& shape) {
    if (!shape) {
        out.null();
        return;
    }
    // An object with a single key that names the variant, matching SHAPE_VARIANTS, with the
    // shape's data as its value.
    out.begin_object();
    if (const auto* line = std::get_if<ink::InkShape::Line>(&shape->value)) {
        out.key("Line");
        out.begin_array();
        write_point(out, line->start);
        write_point(out, line->end);
        out.end_array();
    } else {
        // With two alternatives in the variant, what is not a line must be closed, so this `get`
        // cannot throw for a shape that holds a value.
        const auto& closed = std::get<ink::InkShape::Closed>(shape->value);
        out.key("Closed");
        out.begin_object();
        out.key("transform");
        write_floats(out, closed.transform);
        out.key("anchors");
        write_points(out, closed.anchors);
        out.end_object();
    }
    out.end_object();
}

// Keys follow INK_FIELDS in name and order. The function calls itself for the groups, so stack use
// grows with the depth of nesting.
void write_ink(json::Writer& out, const ink::Ink& ink) {
    out.begin_object();
    out.key("id");
    json::write_identity(out, ink.id);
    out.key("layout");
    document::write_layout(out, ink.layout);
    out.key("strokes");
    write_strokes(out, ink.strokes);
    out.key("groups");
    out.begin_array();
    for (const auto& group : ink.groups) write_ink(out, group);
    out.end_array();
    out.key("shape");
    // Written even without a shape, as null, although a reader may find the field left out.
    write_ink_shape(out, ink.shape);
    out.end_object();
}

}  // namespace onestore::page
