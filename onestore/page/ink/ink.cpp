/*
 * Turns stored ink elements into the page model's drawings, converts recognised shapes both ways
 * between their stored bytes and points, and measures drawings. A drawing read goes through one
 * DrawingReader, which walks the nested drawings and hands the strokes to its StrokeReader; that
 * one looks up the stroke's style, then decodes its path bytes into points and pressure. Both
 * readers carry state from one step to the next: the cached style and last element position, the
 * path of open drawings and the nesting budget. A malformed or missing element ends the whole read
 * with an error, while an unreadable shape just yields none.
 */
#include "onestore/page/ink/ink.hpp"

#include "base/result/try.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <utility>

#include "base/invariant/invariant.hpp"

namespace onestore::page::ink {

namespace {

using store::ModelKind;

using store::fail;

// Stored lengths count 1/2540 inch; the model's count 1/72.
constexpr float POINTS_PER_INCH = 72.0f;
constexpr float STORED_PER_INCH = 2540.0f;
// Stored shape coordinates are half inches.
constexpr float POINTS_PER_SHAPE_UNIT = 36.0f;

// A dimension entry is a 16-byte GUID, then the minimum and the maximum at four bytes each; the
// last eight bytes are skipped here.
constexpr std::size_t DIMENSION_SIZE = 32;

// The ink packet-property GUIDs, in stored byte order.
constexpr revisions::Guid DIMENSION_X = {0x8F, 0x6A, 0x8A, 0x59, 0xC0, 0x52, 0xA0, 0x4B,
                                         0x93, 0xAF, 0xAF, 0x35, 0x74, 0x11, 0xA5, 0x61};
constexpr revisions::Guid DIMENSION_Y = {0x75, 0x9F, 0x3F, 0xB5, 0xE0, 0x04, 0x98, 0x44,
                                         0xA7, 0xEE, 0xC3, 0x0D, 0xBB, 0x5A, 0x90, 0x11};
constexpr revisions::Guid DIMENSION_PRESSURE = {0x2D, 0x50, 0x07, 0x73, 0xF4, 0xF9, 0x18, 0x4E,
                                                0xB3, 0xF2, 0x2C, 0xE1, 0xB1, 0xA3, 0x61, 0x0C};

// One row of a style's dimension table. The position of a row in the table is also the position of
// its run of values in the packet stream, so rows that nobody uses must still be counted.
struct Dimension {
    revisions::Guid guid{};
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
};

// Expects a table whose length is a multiple of DIMENSION_SIZE, which `use_style` checks first; a
// partial entry at the end would be left out.
std::vector<Dimension> dimensions_of(std::span<const std::uint8_t> table) {
    std::vector<Dimension> dimensions;
    dimensions.reserve(table.size() / DIMENSION_SIZE);
    for (std::size_t at = 0; at + DIMENSION_SIZE <= table.size(); at += DIMENSION_SIZE) {
        Dimension dimension;
        std::copy_n(table.data() + at, dimension.guid.size(), dimension.guid.begin());
        dimension.minimum = static_cast<std::int32_t>(bytes::load_u32(table.data() + at + 16));
        dimension.maximum = static_cast<std::int32_t>(bytes::load_u32(table.data() + at + 20));
        dimensions.push_back(dimension);
    }
    return dimensions;
}

// When a table repeats a GUID, the first row wins and the later ones are decoded as unused rows.
std::optional<std::size_t> first_of(const std::vector<Dimension>& dimensions,
                                    const revisions::Guid& guid) {
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        if (dimensions[i].guid == guid) return i;
    }
    return std::nullopt;
}

// One number of the packet stream from `at`, which moves past what it reads; false where the
// stream is malformed.
bool next_number(const std::uint8_t*& at, const std::uint8_t* end, std::uint64_t& out) {
    // Seven bits come from each byte, lowest group first, and a set high bit says that another
    // byte follows: 0x96 0x01 gives 22 + (1 << 7) = 150. `out` is written on success alone, but
    // `at` has moved past the bytes looked at even on failure.
    std::uint64_t number = 0;
    for (unsigned k = 0; k < 9; ++k) {
        if (at == end) return false;
        const std::uint8_t byte = *at++;
        number |= std::uint64_t{byte & 0x7Fu} << (7 * k);
        if ((byte & 0x80u) == 0) {
            out = number;
            return true;
        }
    }
    // Nine groups of seven bits leave room for one more bit only.
    if (at == end) return false;
    // The tenth byte supplies bit 63 and has to end the number, so a set high bit here is
    // malformed.
    const std::uint8_t last = *at++;
    if ((last & 0x80u) != 0) return false;
    out = number | std::uint64_t{last} << 63;
    return true;
}

// Running totals wrap around, as the stored differences may.
std::int64_t wrapping_add(std::int64_t total, std::int64_t delta) {
    // Signed overflow is undefined in C++, so the sum is formed in unsigned arithmetic and
    // converted back.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(total) +
                                     static_cast<std::uint64_t>(delta));
}

// Each step rounded to 32 bits.
float to_points(std::int64_t total, float scale) {
    // With a scale of 1, a total of 2540 becomes 2540 * 72 / 2540 = 72 points. Reordering or
    // merging these steps can change the last bits of the result.
    float value = static_cast<float>(total);
    value = value * scale;
    value = value * POINTS_PER_INCH;
    value = value / STORED_PER_INCH;
    return value;
}

// The drawing's scale is not applied to the pen, unlike the points; an absent size becomes 0.
float pen_size(std::optional<float> stored) {
    float value = stored.value_or(0.0f);
    value = value * POINTS_PER_INCH;
    value = value / STORED_PER_INCH;
    return value;
}

// `index` counts floats, not bytes. There is no bounds check, so callers test the length of the
// property beforehand.
float float_at(std::span<const std::uint8_t> bytes, std::size_t index) {
    return std::bit_cast<float>(bytes::load_u32(bytes.data() + 4 * index));
}

// Appends the float's bits lowest byte first, whatever the host's byte order: 1.0f, bits
// 0x3F800000, becomes 00 00 80 3F.
void put_float(std::vector<std::uint8_t>& out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
}

// Decodes the `count` values of one dimension from `at`, handing `take` each running total with
// its index; false where the stream is malformed.
template <class Take>
bool running_totals(const std::uint8_t*& at, const std::uint8_t* end, std::size_t count,
                    Take take) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
    std::int64_t total = 0;
    std::size_t i = 0;
    // The stored numbers are differences with the sign in the low bit. The numbers 10, 4, 3 mean
    // +5, +2, -1, so `take` receives the totals 5, 7, 6 at indexes 0, 1, 2.
    auto add = [&](std::uint64_t number) {
        total = wrapping_add(total, signed_value(number));
        take(i++, total);
    };
    while (i < count) {
        // Most differences fit one byte each: eight bytes are taken at once, up to the first
        // that a longer number begins with.
        if (count - i >= 8 && end - at >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            // After this the first byte of the stream sits in the lowest eight bits on either byte
            // order, which the shifts below rely on.
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            const std::uint64_t high = word & HIGH_BITS;
            if (high == 0) {
                // A byte with a clear high bit is a complete number, so it needs no further
                // decoding.
                for (std::size_t k = 0; k < 8; ++k) add((word >> (8 * k)) & 0xFFu);
                at += 8;
                continue;
            }
            // The lowest set high bit marks the first byte that continues. If that is bit 23, then
            // 23 / 8 = 2, so two one-byte numbers come before the longer one. The result is at
            // most 7, so at least one value is still due afterwards.
            const auto single = static_cast<std::size_t>(std::countr_zero(high) / 8);
            for (std::size_t k = 0; k < single; ++k) add((word >> (8 * k)) & 0xFFu);
            at += single;
        }
        // Reached for a longer number, and near the end, where fewer than eight values or bytes
        // remain; `next_number` checks the end of the stream byte by byte.
        std::uint64_t number = 0;
        if (!next_number(at, end, number)) return false;
        add(number);
    }
    return true;
}

// Reads the strokes of one drawing. Its strokes mostly share one style and lie one after the
// other among the revision's elements, so the last style and stroke are kept for the next.
class StrokeReader {
  public:
    explicit StrokeReader(const document::Revision& revision)
        : revision_(revision), last_(revision.elements.end()) {}

    [[nodiscard]] std::expected<InkStroke, store::Error> read(const ExGuid& id, float scale_x,
                                                              float scale_y);

  private:
    // What reading a stroke needs of its style's dimension table.
    struct Rows {
        // Counts all rows of the table, including those that are decoded and dropped.
        std::size_t count = 0;
        std::size_t x = 0;
        std::size_t y = 0;
        // The pressure row when pressure is read, with its range.
        std::optional<std::size_t> pressure;
        float minimum = 0;
        float range = 0;
    };

    [[nodiscard]] std::expected<void, store::Error> use_style(const ExGuid& id);

    // Held by reference, as are the positions and pointers below that lead into it, so the
    // revision must outlive the reader and stay unchanged meanwhile.
    const document::Revision& revision_;
    document::ElementMap::const_iterator last_;
    // The style of the last stroke and what it gives.
    std::optional<ExGuid> style_id_;
    // Points into the revision's elements, and is meaningful only while `style_id_` is set.
    const document::Kind::InkStyle* style_ = nullptr;
    Rows rows_;
};

// Makes `style_` and `rows_` describe the style `id`, doing the lookup and table parsing again
// only when the style differs from the last one.
std::expected<void, store::Error> StrokeReader::use_style(const ExGuid& id) {
    if (style_id_ && *style_id_ == id) return {};
    // Forgotten before the checks, so that a failure below cannot leave the cache claiming a style
    // it does not hold.
    style_id_.reset();
    auto found = revision_.elements.find(id);
    if (found == revision_.elements.end()) return fail(ModelKind::MissingInkStrokeStyle);
    const auto* style = found->second.kind.get<document::Kind::InkStyle>();
    if (style == nullptr) return fail(ModelKind::InkStrokeStyleHasTheWrongType);
    // Refusing an empty table also keeps `rows.count` above zero, since `read` divides by it.
    if (style->dimensions.empty() || style->dimensions.size() % DIMENSION_SIZE != 0) {
        return fail(ModelKind::InkDimensionTableHasAnInvalidLength);
    }
    const std::vector<Dimension> dimensions = dimensions_of(style->dimensions);
    const auto x_at = first_of(dimensions, DIMENSION_X);
    const auto y_at = first_of(dimensions, DIMENSION_Y);
    if (!x_at || !y_at) return fail(ModelKind::InkDimensionTableLacksXAndY);
    Rows rows;
    rows.count = dimensions.size();
    rows.x = *x_at;
    rows.y = *y_at;
    const auto pressure_at = first_of(dimensions, DIMENSION_PRESSURE);
    if (pressure_at && !style->ignore_pressure.value_or(false)) {
        const auto minimum = static_cast<float>(dimensions[*pressure_at].minimum);
        const auto maximum = static_cast<float>(dimensions[*pressure_at].maximum);
        // An empty or inverted range would make the later division meaningless, so such a stroke
        // is read without pressure and the row is merely skipped.
        if (maximum > minimum) {
            rows.pressure = *pressure_at;
            rows.minimum = minimum;
            rows.range = maximum - minimum;
        }
    }
    // The cache is filled in one go once nothing can fail any more.
    style_id_ = id;
    style_ = style;
    rows_ = rows;
    return {};
}

std::expected<InkStroke, store::Error> StrokeReader::read(const ExGuid& id, float scale_x,
                                                          float scale_y) {
    // Tries the element right after the last stroke before searching the map. With no last stroke,
    // or when the guess is wrong, the ordinary lookup decides, so the order of strokes affects
    // speed and not the result.
    auto found = last_ == revision_.elements.end() ? last_ : std::next(last_);
    if (found == revision_.elements.end() || found->first != id) {
        found = revision_.elements.find(id);
    }
    if (found == revision_.elements.end()) return fail(ModelKind::MissingInkStroke);
    last_ = found;
    const auto* stroke = found->second.kind.get<document::Kind::InkStroke>();
    if (stroke == nullptr) return fail(ModelKind::InkStrokeHasTheWrongType);
    if (!stroke->style) return fail(ModelKind::MissingInkStrokeStyle);
    // Must come before `rows_` and `style_` are used, as both describe whichever style was loaded
    // last.
    RETURN_IF_ERROR(use_style(*stroke->style));
    const Rows& rows = rows_;

    // The values come one dimension after the other, each a run of differences.
    const std::span<const std::uint8_t> path = stroke->path;
    const std::uint8_t* at = path.data();
    const std::uint8_t* const end = at + path.size();
    std::uint64_t header = 0;
    if (!next_number(at, end, header)) return fail(ModelKind::InkStrokePacketIsMalformed);
    // The header's low bit is dropped and the rest counts the values of all dimensions together: a
    // header of 12 means 6 values, which with three dimensions makes 2 points.
    const std::uint64_t values = header >> 1;
    // Every value takes one byte at least.
    if (values > static_cast<std::uint64_t>(end - at)) {
        return fail(ModelKind::InkStrokePacketIsMalformed);
    }
    if (values % rows.count != 0) {
        // A malformed stream is refused before a short one.
        for (std::uint64_t i = 0; i < values; ++i) {
            std::uint64_t number = 0;
            if (!next_number(at, end, number)) return fail(ModelKind::InkStrokePacketIsMalformed);
        }
        if (at != end) return fail(ModelKind::InkStrokePacketIsMalformed);
        return fail(ModelKind::InkStrokePacketDoesNotCoverItsDimensions);
    }
    const auto count = static_cast<std::size_t>(values / rows.count);

    InkStroke result;
    result.id = id;
    // The size is bounded by the check above against the bytes left, so a huge count in the header
    // cannot cause a huge allocation.
    result.points.resize(count);
    if (rows.pressure) result.pressure.resize(count);
    for (std::size_t row = 0; row < rows.count; ++row) {
        bool read = true;
        if (row == rows.x) {
            read = running_totals(at, end, count, [&](std::size_t i, std::int64_t total) {
                result.points[i].x = to_points(total, scale_x);
            });
        } else if (row == rows.y) {
            read = running_totals(at, end, count, [&](std::size_t i, std::int64_t total) {
                result.points[i].y = to_points(total, scale_y);
            });
        } else if (row == rows.pressure) {
            read = running_totals(at, end, count, [&](std::size_t i, std::int64_t total) {
                // Maps the range onto 0 to 1 without clamping: with a minimum of 0 and a maximum
                // of 1000, a total of 250 gives 0.25, and a total outside the range gives a value
                // outside 0 to 1.
                const float above = static_cast<float>(total) - rows.minimum;
                result.pressure[i] = above / rows.range;
            });
        } else {
            // Unused dimensions still have to be decoded, because the next row starts where this
            // one ends.
            read = running_totals(at, end, count, [](std::size_t, std::int64_t) {});
        }
        if (!read) return fail(ModelKind::InkStrokePacketIsMalformed);
    }
    // Bytes left over after the last row make the stroke malformed, so the count and the data must
    // agree exactly.
    if (at != end) return fail(ModelKind::InkStrokePacketIsMalformed);

    const auto& style = *style_;
    result.width = pen_size(style.width);
    result.height = pen_size(style.height);
    result.color = style.color;
    result.transparency = style.transparency;
    result.pen_tip = style.pen_tip;
    result.raster_operation = style.raster_operation;
    return result;
}

// One read of a drawing and everything nested in it.
class DrawingReader {
  public:
    // The budget for nested drawings starts at the number of elements in the revision and is
    // shared by the whole recursive read. Use a fresh reader for each outermost drawing.
    explicit DrawingReader(const document::Revision& revision)
        : revision_(revision), strokes_(revision), nested_budget_(revision.elements.size()) {}

    [[nodiscard]] std::expected<Ink, store::Error> read(const ExGuid& id,
                                                        const document::Element& element) {
        const auto* kind = element.kind.get<document::Kind::Ink>();
        quillmere_invariant(kind != nullptr, "an ink drawing is read from an Ink element");
        Ink ink;
        if (kind->data) {
            auto found = revision_.elements.find(*kind->data);
            if (found == revision_.elements.end()) return fail(ModelKind::MissingInkData);
            const auto* data = found->second.kind.get<document::Kind::InkData>();
            if (data == nullptr) return fail(ModelKind::InkDataHasTheWrongType);
            // Each drawing applies its own scales to its own strokes; a nested drawing does not
            // inherit those of the one around it.
            const float scale_x = kind->scale_x.value_or(1.0f);
            const float scale_y = kind->scale_y.value_or(1.0f);
            ink.strokes.reserve(data->strokes.size());
            for (const ExGuid& stroke_id : data->strokes) {
                ASSIGN_OR_RETURN(auto stroke, strokes_.read(stroke_id, scale_x, scale_y));
                ink.strokes.push_back(std::move(stroke));
            }
        }
        // The drawing enters the path before its children are read, so that a child referring back
        // to it is found. An error leaves the path as it is, which is fine because the whole read
        // is given up.
        path_.push_back(id);
        for (const ExGuid& child_id : element.contents) {
            auto found = revision_.elements.find(child_id);
            if (found == revision_.elements.end()) return fail(ModelKind::MissingNestedInk);
            // Contents of another kind are passed over, but a child that is not in the revision at
            // all is an error.
            if (!found->second.kind.is<document::Kind::Ink>()) continue;
            // Too deep, or inside itself, which would nest without end.
            if (path_.size() > Ink::MAX_DEPTH ||
                std::find(path_.begin(), path_.end(), child_id) != path_.end()) {
                return fail(ModelKind::InkIsNestedTooDeeply);
            }
            // Without sharing, no read meets more drawings than the revision holds; shared
            // drawings nested in layers would otherwise multiply without bound.
            if (nested_budget_ == 0) return fail(ModelKind::InkHasTooManyNestedDrawings);
            --nested_budget_;
            ASSIGN_OR_RETURN(auto group, read(child_id, found->second));
            ink.groups.push_back(std::move(group));
        }
        path_.pop_back();
        ink.shape = InkShape::read(*kind);
        ink.layout = *element.layout;
        ink.id = id;
        return ink;
    }

  private:
    const document::Revision& revision_;
    StrokeReader strokes_;
    // The drawings being read, outermost first.
    std::vector<ExGuid> path_;
    std::size_t nested_budget_;
};

// A box that grows as points are added. `any` tells an empty box from one around the origin, since
// both would hold zeros.
struct Extent {
    bool any = false;
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;

    // fmin and fmax pass over a NaN operand.
    void add(float x, float y) {
        if (!any) {
            // The first point sets both sides. If one of its coordinates is NaN, the first later
            // number on that axis replaces it.
            min_x = max_x = x;
            min_y = max_y = y;
            any = true;
            return;
        }
        min_x = std::fmin(min_x, x);
        max_x = std::fmax(max_x, x);
        min_y = std::fmin(min_y, y);
        max_y = std::fmax(max_y, y);
    }

    void add_points(const Ink& ink) {
        for (const InkStroke& stroke : ink.strokes) {
            for (const Point& point : stroke.points) add(point.x, point.y);
        }
    }

    std::optional<Rect> rect() const {
        // A single point gives a box of zero width and height, not an absent one.
        if (!any) return std::nullopt;
        return Rect{min_x, min_y, max_x - min_x, max_y - min_y};
    }
};

}  // namespace

std::string_view name(ShapeKind kind) {
    switch (kind) {
        case ShapeKind::Line:
            return "Line";
        case ShapeKind::Arrow:
            return "Arrow";
        case ShapeKind::Rectangle:
            return "Rectangle";
        case ShapeKind::Ellipse:
            return "Ellipse";
    }
    quillmere_invariant(false, "a shape kind is one of the four named kinds");
    return {};
}

std::optional<ShapeKind> shape_kind_from_name(std::string_view text) {
    // Compares with what `name` returns, so both directions share one spelling; the match is
    // case-sensitive. A new kind must be added to this list as well as to the switch.
    for (ShapeKind kind :
         {ShapeKind::Line, ShapeKind::Arrow, ShapeKind::Rectangle, ShapeKind::Ellipse}) {
        if (name(kind) == text) return kind;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, ShapeKind kind) {
    return out << name(kind);
}

std::expected<std::uint64_t, store::Error> multi_byte(bytes::Cursor& cursor) {
    const auto rest = cursor.rest();
    const std::uint8_t* at = rest.data();
    std::uint64_t number = 0;
    // Works on a plain pointer into the cursor's remaining bytes, so that this function and the
    // stroke reader decode numbers by the same code.
    const bool read = next_number(at, rest.data() + rest.size(), number);
    // The cursor stands after what was read, whether or not it made a number.
    RETURN_IF_ERROR(cursor.skip(static_cast<std::size_t>(at - rest.data())));
    if (!read) return fail(ModelKind::InkStrokePacketIsMalformed);
    return number;
}

std::int64_t signed_value(std::uint64_t number) {
    // The shift leaves at most 63 bits, so neither the conversion nor the negation can overflow.
    // For example, 6 gives 3, 7 gives -3, and both 0 and 1 give 0.
    const auto magnitude = static_cast<std::int64_t>(number >> 1);
    return (number & 1) != 0 ? -magnitude : magnitude;
}

std::expected<InkStroke, store::Error> InkStroke::read(const document::Revision& revision,
                                                       const ExGuid& id, float scale_x,
                                                       float scale_y) {
    return StrokeReader(revision).read(id, scale_x, scale_y);
}

std::optional<InkShape> InkShape::read(const document::Kind::Ink& ink) {
    // Six transform floats take 24 bytes and each anchor takes 8 more, so exactly 24 bytes is a
    // closed shape without anchors.
    if (ink.shape_kind == STORED_CLOSED && ink.anchors && ink.anchors->size() >= 24 &&
        ink.anchors->size() % 8 == 0) {
        const std::span<const std::uint8_t> bytes = *ink.anchors;
        Closed closed;
        for (std::size_t i = 0; i < closed.transform.size(); ++i) {
            // Scaling the whole transform by 36 makes its output points, so the anchors below stay
            // unscaled. The finiteness test follows the multiplication to catch overflow too.
            closed.transform[i] = float_at(bytes, i) * POINTS_PER_SHAPE_UNIT;
            if (!std::isfinite(closed.transform[i])) return std::nullopt;
        }
        // 40 bytes hold 10 numbers: 6 for the transform and (10 - 6) / 2 = 2 anchors.
        const std::size_t numbers = bytes.size() / 4;
        closed.anchors.reserve((numbers - 6) / 2);
        for (std::size_t i = 6; i < numbers; i += 2) {
            const Point anchor{float_at(bytes, i), float_at(bytes, i + 1)};
            if (!std::isfinite(anchor.x) || !std::isfinite(anchor.y)) return std::nullopt;
            closed.anchors.push_back(anchor);
        }
        return InkShape{std::move(closed)};
    }
    if (ink.shape_kind == STORED_LINE && ink.line && ink.line->size() == 16) {
        const std::span<const std::uint8_t> bytes = *ink.line;
        std::array<float, 4> numbers{};
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            numbers[i] = float_at(bytes, i) * POINTS_PER_SHAPE_UNIT;
            if (!std::isfinite(numbers[i])) return std::nullopt;
        }
        // Built in place: GCC 12 warns, wrongly, of the moved variant's other alternative.
        std::optional<InkShape> shape(std::in_place);
        shape->value.emplace<Line>(Line{{numbers[0], numbers[1]}, {numbers[2], numbers[3]}});
        return shape;
    }
    return std::nullopt;
}

// The inverse of `read`: what was multiplied by 36 there is divided by 36 here, in the same order
// of numbers, so a change to one layout must be made in both.
StoredShape InkShape::stored() const {
    StoredShape out;
    if (const auto* line = std::get_if<Line>(&value)) {
        out.shape_kind = STORED_LINE;
        out.property_id = LINE_PROPERTY;
        out.bytes.reserve(16);
        for (float number : {line->start.x, line->start.y, line->end.x, line->end.y}) {
            put_float(out.bytes, number / POINTS_PER_SHAPE_UNIT);
        }
        return out;
    }
    const auto& closed = std::get<Closed>(value);
    out.shape_kind = STORED_CLOSED;
    out.property_id = ANCHORS_PROPERTY;
    out.bytes.reserve(24 + 8 * closed.anchors.size());
    // Only the transform changes units; the anchors are written as they are, just as they were
    // read.
    for (float number : closed.transform) put_float(out.bytes, number / POINTS_PER_SHAPE_UNIT);
    for (const Point& anchor : closed.anchors) {
        put_float(out.bytes, anchor.x);
        put_float(out.bytes, anchor.y);
    }
    return out;
}

std::expected<Ink, store::Error> Ink::read(const document::Revision& revision, const ExGuid& id,
                                           const document::Element& element) {
    DrawingReader reader(revision);
    return reader.read(id, element);
}

std::optional<Rect> Ink::bounds() const {
    // Drawings built in memory may nest deeper than stored ones, so no recursion here.
    struct Frame {
        // One drawing in progress: the next nested drawing to visit, and the box of what has been
        // covered so far.
        const Ink* ink;
        std::size_t next_group = 0;
        Extent extent;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{this, 0, {}});
    stack.back().extent.add_points(*this);
    for (;;) {
        Frame& top = stack.back();
        if (top.next_group < top.ink->groups.size()) {
            // The index advances before the push, which may reallocate the stack and leave `top`
            // dangling; `top` is therefore not touched again in this round. `group` lives in the
            // drawing itself and stays valid.
            const Ink& group = top.ink->groups[top.next_group++];
            stack.push_back(Frame{&group, 0, {}});
            stack.back().extent.add_points(group);
            continue;
        }
        // All nested drawings are done, so the box is taken out before its frame goes. The
        // outermost box is the answer.
        const std::optional<Rect> box = top.extent.rect();
        stack.pop_back();
        if (stack.empty()) return box;
        // Two opposite corners are enough to widen the parent's box. A nested drawing without
        // points adds nothing, rather than pulling in the origin.
        if (box) {
            stack.back().extent.add(box->left, box->top);
            stack.back().extent.add(box->left + box->width, box->top + box->height);
        }
    }
}

}  // namespace onestore::page::ink
