// Ink: new drawings with their ink-data, stroke and stroke-style nodes, and strokes added to and
// dropped from a stored drawing. The page model keeps points (1/72 inch) and pressure from 0 to
// 1; the store keeps a 1/2540-inch grid and pressure in whole steps from 0 to 1023, or to the
// range a file kept the strokes' pressure in.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/op/apply/ink.hpp"
#include "onestore/op/apply/objects.hpp"
#include "onestore/op/model/ink.hpp"
#include "onestore/outline/outline_edit.hpp"
#include "onestore/page/inline_ink.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using document::Kind;
using store::WriteKind;
using store::EditKind;
using page::ink::InkStroke;

// The four node kinds of a drawing: an ink node refers to one ink-data node, which lists the
// strokes, and each stroke refers to a style node that several strokes may share.
constexpr std::uint32_t INK_JCID = store::object_kind::INK;
constexpr std::uint32_t INK_DATA_JCID = store::object_kind::INK_DATA;
constexpr std::uint32_t STROKE_JCID = store::object_kind::INK_STROKE;
constexpr std::uint32_t STROKE_STYLE_JCID = store::object_kind::INK_STYLE;

constexpr std::uint16_t STROKE_LANGUAGE = 1033;
// Compared with a stroke's raster operation in `write_strokes`, where a match stores a bias of 2
// instead of 0.
constexpr std::uint8_t MASK_PEN = 9;
// 2540 grid steps make an inch and 72 points do too, so one point is about 35.28 steps.
constexpr float GRID_PER_POINT_NUMERATOR = 2540.0F;
constexpr float GRID_PER_POINT_DENOMINATOR = 72.0F;
// Stroke origins are stored in half inches, unlike the path and the pen size, which use the grid.
constexpr float HALF_INCH_POINTS = 36.0F;

constexpr std::string_view BOTH_COORDINATES = "An ink position needs both coordinates";

using store::fail;

// {598A6A8F-52C0-4BA0-93AF-AF357411A561}, {B53F9F75-04E0-4498-A7EE-C30DBB5A9011} and
// {7307502D-F9F4-4E18-B3F2-2CE1B1A3610C}, in their Windows byte layout.
constexpr std::array<std::uint8_t, 16> X_DIMENSION{0x8F, 0x6A, 0x8A, 0x59, 0xC0, 0x52, 0xA0, 0x4B,
                                                   0x93, 0xAF, 0xAF, 0x35, 0x74, 0x11, 0xA5, 0x61};
constexpr std::array<std::uint8_t, 16> Y_DIMENSION{0x75, 0x9F, 0x3F, 0xB5, 0xE0, 0x04, 0x98, 0x44,
                                                   0xA7, 0xEE, 0xC3, 0x0D, 0xBB, 0x5A, 0x90, 0x11};
constexpr std::array<std::uint8_t, 16> PRESSURE_DIMENSION{
    0x2D, 0x50, 0x07, 0x73, 0xF4, 0xF9, 0x18, 0x4E, 0xB3, 0xF2, 0x2C, 0xE1, 0xB1, 0xA3, 0x61, 0x0C};

// Appends one 32-byte entry: the GUID, then minimum, maximum, units and resolution with four bytes
// each. The resolution comes in as the bit pattern of a float.
void dimension(create::ByteVector& out, const std::array<std::uint8_t, 16>& guid,
               std::int32_t minimum, std::int32_t maximum, std::uint32_t units,
               std::uint32_t resolution_bits) {
    out.insert(out.end(), guid.begin(), guid.end());
    bytes::append_u32(out, static_cast<std::uint32_t>(minimum));
    bytes::append_u32(out, static_cast<std::uint32_t>(maximum));
    bytes::append_u32(out, units);
    bytes::append_u32(out, resolution_bits);
}

// `pressure`: the range of the pressure levels, 0 without pressure.
create::ByteVector dimensions(bool has_shape, std::uint32_t pressure) {
    constexpr std::uint32_t UNITS_CENTIMETRES = 2;
    constexpr std::uint32_t THOUSAND = 0x447A0000;  // 1000.0
    constexpr std::uint32_t ONE = 0x3F800000;       // 1.0
    create::ByteVector out;
    if (has_shape) {
        constexpr auto low = std::numeric_limits<std::int32_t>::min();
        constexpr auto high = std::numeric_limits<std::int32_t>::max();
        dimension(out, X_DIMENSION, low, high, UNITS_CENTIMETRES, THOUSAND);
        dimension(out, Y_DIMENSION, low, high, UNITS_CENTIMETRES, THOUSAND);
    } else {
        dimension(out, X_DIMENSION, 0, 1920, UNITS_CENTIMETRES, 0x41E2E221);
        dimension(out, Y_DIMENSION, 0, 1080, UNITS_CENTIMETRES, 0x41E2C58B);
    }
    // A stroke without pressure has no third sequence in its path, and so no third dimension is
    // declared for it.
    if (pressure != 0) {
        dimension(out, PRESSURE_DIMENSION, 0, static_cast<std::int32_t>(pressure), 0, ONE);
    }
    return out;
}

// Points to the stored grid, in f32 as the store's own writer computes it.
float to_grid(float points) {
    return points * GRID_PER_POINT_NUMERATOR / GRID_PER_POINT_DENOMINATOR;
}

// The nearest integer, halves away from zero; values beyond the range (an overflow to infinity
// among them) become its ends rather than undefined conversions.
std::int64_t saturated(float value) {
    constexpr float LIMIT = 0x1p63F;
    // 2^63 itself does not fit a signed 64-bit integer and is caught by `>=`, while -2^63 does
    // fit, so the lower test is a strict one.
    if (value >= LIMIT) return std::numeric_limits<std::int64_t>::max();
    if (value < -LIMIT) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::round(value));
}

// Unsigned LEB128 of high × 2^64 + low.
void varint(create::ByteVector& out, std::uint64_t low, std::uint64_t high = 0) {
    while (high != 0 || low >= 0x80) {
        out.push_back(static_cast<std::uint8_t>((low & 0x7F) | 0x80));
        // The seven lowest bits of `high` move into the top of `low`, so this has to happen before
        // `high` itself is shifted.
        low = (low >> 7) | (high << 57);
        high >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(low));
}

create::ByteVector u8_value(std::uint8_t value) {
    return {value};
}

// What strokes of one call share a style node by.
using StyleKey = std::tuple<std::optional<std::uint32_t>, std::uint32_t, std::uint32_t,
                            std::optional<std::uint8_t>, std::optional<std::uint8_t>,
                            std::optional<std::uint8_t>, bool, std::uint32_t>;

// The range a stroke's pressure levels are stored in, 0 without pressure.
std::uint32_t levels_of(const InkStroke& stroke) {
    return stroke.pressure.empty() ? 0 : model::pressure_range(stroke.pressure);
}

// Must cover whatever `style_properties` reads from a stroke. A property added there but not here
// would let strokes that differ in it share the first one's style.
StyleKey style_key(const InkStroke& stroke, bool has_shape) {
    return {stroke.color,
            std::bit_cast<std::uint32_t>(to_grid(stroke.height)),
            std::bit_cast<std::uint32_t>(to_grid(stroke.width)),
            stroke.transparency,
            stroke.pen_tip,
            stroke.raster_operation,
            has_shape,
            levels_of(stroke)};
}

// Optional values are left out when the stroke has none, so a missing color or pen tip stays
// distinct from one that is stored as zero.
create::PropertyList style_properties(const InkStroke& stroke, bool has_shape) {
    const bool has_pressure = !stroke.pressure.empty();
    create::PropertyList out{{property::INK_DIMENSIONS, dimensions(has_shape, levels_of(stroke))},
                             {property::INK_HEIGHT, edit::f32_value(to_grid(stroke.height))},
                             {property::INK_WIDTH, edit::f32_value(to_grid(stroke.width))}};
    if (stroke.color) out.push_back({property::INK_COLOR, edit::u32_value(*stroke.color)});
    if (stroke.transparency)
        out.push_back({property::INK_TRANSPARENCY, u8_value(*stroke.transparency)});
    if (stroke.pen_tip) out.push_back({property::INK_PEN_TIP, u8_value(*stroke.pen_tip)});
    if (stroke.raster_operation) {
        out.push_back({property::INK_RASTER_OPERATION, u8_value(*stroke.raster_operation)});
    }
    // Written only for free drawings without pressure; for shapes, the missing pressure dimension
    // is the only sign.
    if (!has_shape && !has_pressure) out.push_back({property::INK_IGNORE_PRESSURE_TRUE, {}});
    return out;
}

// A reference takes two steps: `reference` yields the 32-bit compact id for the target within this
// object, and that id is stored as the property's value. A compact id from one object must not be
// put into another.
[[nodiscard]] std::expected<void, store::Error> set_reference(write::PropertyObject& object,
                                                              std::uint32_t property,
                                                              const ExGuid& to) {
    ASSIGN_OR_RETURN(auto compact, object.reference(to));
    return object.set({{property, edit::u32_value(compact)}});
}

// One more than the largest stroke index of the page, 1 when none carries one.
std::uint32_t index_base(const active::ActivePage& view) {
    std::uint32_t largest = 0;
    for (const auto& [id, element] : view.document.elements) {
        const auto* stroke = element.kind.get<Kind::InkStroke>();
        if (stroke != nullptr && stroke->index.has_value()) {
            largest = std::max(largest, *stroke->index);
        }
    }
    // A page whose indexes reached the top has nothing after it: the last index repeats.
    return largest == std::numeric_limits<std::uint32_t>::max() ? largest : largest + 1;
}

}  // namespace

// Encodes a stroke's points as one packed number list: all x values, all y values, then the
// pressure levels if there are any. Numbers are stored as differences with the sign in the lowest
// bit. Points (72, 0) and (144, 0) lie at 2540 and 5080 on the grid, and the path reads 08 D8 27
// D8 27 00 00.
std::expected<create::PropertyEntry, store::Error> stroke_path(const InkStroke& stroke) {
    if (stroke.points.empty()) return fail(EditKind::StrokeNeedsAPoint);
    // A pen without extent is refused like one that is infinite or NaN. The comparison alone would
    // let infinity through.
    const auto pen = [](float size) { return std::isfinite(size) && size > 0; };
    if (!pen(stroke.width) || !pen(stroke.height) ||
        std::ranges::any_of(stroke.points, [](const page::ink::Point& p) {
            return !std::isfinite(p.x) || !std::isfinite(p.y);
        })) {
        return fail(EditKind::StrokePointsAndPenMustBeFinite);
    }
    const bool has_pressure = !stroke.pressure.empty();
    if (has_pressure &&
        (stroke.pressure.size() != stroke.points.size() ||
         !std::ranges::all_of(stroke.pressure, [](float level) { return std::isfinite(level); }))) {
        return fail(EditKind::StrokePressureNeedsALevelPerPoint);
    }
    const std::size_t n = stroke.points.size();
    std::vector<std::int64_t> values;
    values.reserve(has_pressure ? 3 * n : 2 * n);
    // Each coordinate is rounded from its own position and the differences are taken afterwards,
    // so rounding errors do not add up along a long stroke.
    for (const auto& p : stroke.points) values.push_back(saturated(to_grid(p.x)));
    for (const auto& p : stroke.points) values.push_back(saturated(to_grid(p.y)));
    // In the range whose steps the levels lie on, so that levels read from a file in another
    // range are stored as they were.
    const auto range = static_cast<float>(levels_of(stroke));
    for (const float level : stroke.pressure) {
        // Levels outside 0 to 1 are pulled to the nearer end before scaling. With a range of 1023,
        // a level of 0.5 gives 511.5 and is stored as 512.
        values.push_back(saturated(std::min(1.0F, std::max(0.0F, level)) * range));
    }
    create::ByteVector out;
    // The count is doubled because it uses the same form as the values, with a sign bit of zero at
    // the bottom: four values are announced as 8.
    varint(out, std::uint64_t{values.size()} * 2);
    // Each sequence starts from 0. The difference of saturated ends needs 64 bits of magnitude,
    // and its stored number 66 bits.
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The subtraction is done on unsigned numbers, where wrapping is defined; a signed
        // difference between the two ends of the range would overflow. The sign is decided
        // separately by comparing the signed values.
        const auto now = static_cast<std::uint64_t>(values[i]);
        const auto was = i % n == 0 ? 0 : static_cast<std::uint64_t>(values[i - 1]);
        const bool negative = i % n == 0 ? values[i] < 0 : values[i] < values[i - 1];
        const std::uint64_t magnitude = negative ? was - now : now - was;
        // The shift by one can push the top bit of the magnitude out of 64 bits, so that bit is
        // passed on as `high`. A difference of -3 is stored as 7, one of +3 as 6.
        varint(out, (magnitude << 1) | (negative ? 1U : 0U), magnitude >> 63);
    }
    return create::PropertyEntry{PATH, std::move(out)};
}

// Adds stroke and style nodes to `changes` and returns the compact ids of the strokes in the order
// given. The ids are valid only within `data`, whose references this extends. The caller still has
// to store them in the stroke list and to put `data` into the change set, since neither is done
// here.
std::expected<std::vector<std::uint32_t>, store::Error> write_strokes(
    const active::ActivePage& view, Changes& changes, write::PropertyObject& data,
    std::span<const std::pair<ExGuid, InkStroke>> strokes, bool has_shape, std::uint64_t drawn_at,
    const write::RandomSource& random) {
    const std::uint32_t base = index_base(view);
    // Lives for one call only, so strokes share a style with others of the same call and not with
    // those already on the page.
    std::vector<std::pair<StyleKey, ExGuid>> styles;
    std::vector<std::uint32_t> out;
    out.reserve(strokes.size());
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const auto& [id, stroke] = strokes[i];
        const StyleKey key = style_key(stroke, has_shape);
        const auto cached = std::ranges::find(styles, key, &std::pair<StyleKey, ExGuid>::first);
        ExGuid style;
        if (cached != styles.end()) {
            style = cached->second;
        } else {
            ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
            style = ExGuid{guid, 1};
            ASSIGN_OR_RETURN(auto node, new_object(style, style_properties(stroke, has_shape),
                                                   STROKE_STYLE_JCID));
            changes.insert_or_assign(style, std::move(node));
            styles.emplace_back(key, style);
        }
        ASSIGN_OR_RETURN(auto path, stroke_path(stroke));
        create::PropertyList list{std::move(path)};
        // Strokes of a shape get only their path and style. The index, language, bias, identity,
        // time and origin below belong to free drawings.
        if (!has_shape) {
            ASSIGN_OR_RETURN(auto identity, write::fresh_guid(random));
            float min_x = stroke.points.front().x;
            float min_y = stroke.points.front().y;
            for (const auto& p : stroke.points) {
                min_x = std::min(min_x, p.x);
                min_y = std::min(min_y, p.y);
            }
            create::ByteVector drawn;
            // The 64-bit time is stored as two 32-bit halves, the lower one first.
            bytes::append_u32(drawn, static_cast<std::uint32_t>(drawn_at));
            bytes::append_u32(drawn, static_cast<std::uint32_t>(drawn_at >> 32));
            // The origin is the upper left corner of the painted area, so half the pen size is
            // taken off the smallest coordinates. A smallest x of 73 points and a pen 2 points
            // wide give (73 - 1) / 36 = 2.
            create::ByteVector origin =
                edit::f32_value((min_x - stroke.width / 2) / HALF_INCH_POINTS);
            const auto y = edit::f32_value((min_y - stroke.height / 2) / HALF_INCH_POINTS);
            origin.insert(origin.end(), y.begin(), y.end());
            // Added in 64 bits and then limited, so that a base near the top repeats the last
            // index instead of wrapping around to small ones.
            const auto index = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                std::uint64_t{base} + i, std::numeric_limits<std::uint32_t>::max()));
            create::ByteVector language;
            bytes::append_u16(language, STROKE_LANGUAGE);
            const bool mask = stroke.raster_operation && *stroke.raster_operation == MASK_PEN;
            list.push_back({property::INK_INDEX, edit::u32_value(index)});
            list.push_back({property::INK_LANGUAGE, std::move(language)});
            list.push_back({property::INK_BIAS, u8_value(mask ? 2 : 0)});
            list.push_back(
                {property::INK_IDENTITY, create::ByteVector(identity.begin(), identity.end())});
            list.push_back({property::INK_DRAWN_AT, std::move(drawn)});
            list.push_back({property::INK_ORIGIN, std::move(origin)});
        }
        ASSIGN_OR_RETURN(auto node, new_object(id, list, STROKE_JCID));
        // The style is linked through the stroke node's own references, so this can only follow
        // the creation of the node.
        RETURN_IF_ERROR(set_reference(node, property::INK_STYLE, style));
        changes.insert_or_assign(id, std::move(node));
        ASSIGN_OR_RETURN(auto compact, data.reference(id));
        out.push_back(compact);
    }
    return out;
}

namespace {

// Four bytes for each id in the given order; an empty span gives an empty value.
create::ByteVector compact_list(std::span<const std::uint32_t> ids) {
    create::ByteVector out;
    for (const std::uint32_t id : ids) bytes::append_u32(out, id);
    return out;
}

}  // namespace

// Builds the ink data for the handwritten words of a text and names them on the text object, which
// must already be in `changes`. The words become ink-data nodes with strokes but get no ink node
// of their own, as the text refers to the data directly.
std::expected<void, store::Error> inline_ink_changes(const active::ActivePage& view,
                                                     Changes& changes, const ExGuid& text,
                                                     std::span<const page::InlineInk> inks,
                                                     const write::RandomSource& random) {
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    std::vector<ExGuid> made;
    made.reserve(inks.size());
    for (const page::InlineInk& ink : inks) {
        if (ink.strokes.empty()) {
            return std::unexpected(store::Error{EditKind::NewInkNeedsAStroke, 0});
        }
        // Ink data and strokes get new identities here, because the strokes of a word come without
        // ones that the caller has to keep.
        ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
        const ExGuid data_id{guid, 1};
        ASSIGN_OR_RETURN(auto data, new_object(data_id, {}, INK_DATA_JCID));
        std::vector<std::pair<ExGuid, InkStroke>> strokes;
        strokes.reserve(ink.strokes.size());
        for (const InkStroke& stroke : ink.strokes) {
            ASSIGN_OR_RETURN(auto id, write::fresh_guid(random));
            strokes.emplace_back(ExGuid{id, 1}, stroke);
        }
        // Passing false for the shape gives the strokes the full set of free-drawing properties,
        // and one time is used for all words of the call.
        ASSIGN_OR_RETURN(auto listed,
                         write_strokes(view, changes, data, strokes, false, now.filetime, random));
        create::PropertyList list{{property::INK_STROKES, compact_list(listed)}};
        if (ink.bounds) {
            create::ByteVector box;
            for (const std::int32_t value : *ink.bounds) {
                bytes::append_u32(box, static_cast<std::uint32_t>(value));
            }
            list.push_back({property::INK_BOUNDS, std::move(box)});
        }
        // Properties that were kept with the word follow unchanged, after those built here.
        for (const auto& property : ink.stored) list.push_back({property.id, property.value});
        RETURN_IF_ERROR(data.set(list));
        // Moved into the change set only after the strokes have entered their references and the
        // list has been set; after this `data` is spent.
        changes.insert_or_assign(data_id, std::move(data));
        made.push_back(data_id);
    }
    const auto found = changes.find(text);
    if (found == changes.end()) {
        return std::unexpected(store::Error{WriteKind::ObjectLacksEditableProperties, 0});
    }
    std::vector<std::uint32_t> named;
    named.reserve(made.size());
    for (const ExGuid& id : made) {
        // The references are made on the text object from the change set, and in the order of
        // `inks`, so that the n-th entry stands for the n-th object character.
        ASSIGN_OR_RETURN(auto compact, found->second.reference(id));
        named.push_back(compact);
    }
    RETURN_IF_ERROR(found->second.set({{page::RUN_DATA_OBJECTS, compact_list(named)}}));
    return {};
}

// Creates a drawing in one commit and places it in a second write if it has a position. Identities
// and layout are checked before the first commit. The parameter `target` hides the method of that
// name here.
Result Writer::ink(const page::ink::Ink& ink, const std::optional<ExGuid>& target) {
    // Each new stroke needs an identity no object of the space and no other stroke has.
    for (std::size_t i = 0; i < ink.strokes.size(); ++i) {
        const ExGuid& id = ink.strokes[i].id;
        // A stroke erased and put back by an undo comes back under its identity.
        if (auto unused = free(id, STROKE_JCID); !unused) return unused;
        // Compares with the drawing's own id and with the strokes before this one, which is enough
        // to find each pair of equal ids once.
        if (id == ink.id || std::ranges::any_of(ink.strokes.begin(), ink.strokes.begin() + i,
                                                [&](const InkStroke& s) { return s.id == id; })) {
            return std::unexpected(OpError::duplicate_identity(id));
        }
    }
    ASSIGN_OR_RETURN(auto data_id, fresh(random));
    ASSIGN_OR_RETURN(auto view, live());
    if (!ink.groups.empty()) return store_refusal(EditKind::NewInkHoldsNoGroups);
    if (ink.strokes.empty()) return store_refusal(EditKind::NewInkNeedsAStroke);
    const document::Layout& layout = ink.layout;
    // A maximum, reserved or user-set size is refused and not dropped silently, since nothing
    // below would store it.
    if (layout.max_width || layout.max_height || layout.reserved_width ||
        layout.width_set_by_user) {
        return store_refusal(EditKind::InkSizesComeFromStrokes);
    }
    auto now = create::current_timestamps();
    if (!now) return store_refusal(now.error());

    Changes changes;
    auto data = new_object(data_id, {}, INK_DATA_JCID);
    if (!data) return store_refusal(data.error());
    std::vector<std::pair<ExGuid, InkStroke>> strokes;
    strokes.reserve(ink.strokes.size());
    // The strokes keep the identities the caller gave them, unlike those of handwritten words in a
    // text, so that later operations can name them.
    for (const auto& stroke : ink.strokes) strokes.emplace_back(stroke.id, stroke);
    const bool has_shape = ink.shape.has_value();
    auto listed = write_strokes(*view, changes, *data, strokes, has_shape, now->filetime, random);
    if (!listed) return store_refusal(listed.error());
    // The list can be set only now, because the compact ids come from writing the strokes.
    if (auto set = data->set({{property::INK_STROKES, compact_list(*listed)}}); !set) {
        return store_refusal(set.error());
    }
    changes.insert_or_assign(data_id, std::move(*data));

    create::PropertyList list{{create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now->time32)}};
    if (has_shape) {
        const page::ink::StoredShape shape = ink.shape->stored();
        // The shape brings its own property id along with its bytes, so a shape of another kind is
        // stored without a case for it here.
        list.push_back({property::SHAPE_KIND, u8_value(shape.shape_kind)});
        list.push_back({shape.property_id, shape.bytes});
    }
    list.push_back({property::INK_VERSION, edit::u32_value(has_shape ? 2 : 1)});
    auto node = new_object(ink.id, list, INK_JCID);
    if (!node) return store_refusal(node.error());
    if (auto set = set_reference(*node, property::INK_DATA, data_id); !set)
        return store_refusal(set.error());
    changes.insert_or_assign(ink.id, std::move(*node));
    // The parent's change joins the same set, so the new drawing and its place in the page are
    // committed together.
    if (auto held = hold(*view, changes, ink.id, target, now->time32); !held) {
        return store_refusal(held.error());
    }
    if (auto applied = commit(std::move(changes)); !applied) return applied;

    if (layout.x.has_value() != layout.y.has_value()) {
        return std::unexpected(OpError::unsupported(BOTH_COORDINATES));
    }
    if (!layout.x) return {};
    const outline::OutlineEdit place{outline::OutlineEdit::Position{*layout.x, *layout.y}};
    // The position edit looks the drawing up in the view it is given, which holds it only after
    // the commit above.
    return write([&](const active::ActivePage& at) -> std::expected<Changes, OpError> {
        auto moved = place.changes(at, ink.id);
        if (!moved) return store_refusal(moved.error());
        return std::move(*moved);
    });
}

// Takes strokes from a stored drawing and adds others to it. The request is first checked in full
// against the drawing as it is read, and only then does one write carry out both parts.
Result Writer::strokes(const PageOp::Strokes& op) {
    if (auto found = target(op.ink); !found) return found;
    // The drawing is read into a value of its own, so nothing below depends on the view from the
    // inner block once that has ended.
    std::optional<page::ink::Ink> stored;
    {
        ASSIGN_OR_RETURN(auto view, live());
        const auto& element = (view)->document.elements.at(op.ink);
        if (!element.kind.is<Kind::Ink>()) {
            return std::unexpected(OpError::unsupported("Select ink"));
        }
        auto read = page::ink::Ink::read((view)->document, op.ink, element);
        if (!read) return store_refusal(read.error());
        stored = std::move(*read);
    }
    if (!stored->groups.empty()) {
        return std::unexpected(OpError::unsupported("Grouped ink keeps its strokes"));
    }
    // A single unknown stroke refuses the whole operation. An id listed twice does no harm, as it
    // is only looked up here and used as a filter below.
    for (const ExGuid& id : op.remove) {
        if (std::ranges::none_of(stored->strokes,
                                 [&](const InkStroke& stroke) { return stroke.id == id; })) {
            return std::unexpected(OpError::target_unavailable(id));
        }
    }
    std::vector<std::pair<ExGuid, InkStroke>> added;
    added.reserve(op.add.size());
    for (const auto& stroke : op.add) {
        if (auto unused = free(stroke.id, STROKE_JCID); !unused) return unused;
        if (std::ranges::any_of(added, [&](const auto& a) { return a.first == stroke.id; })) {
            return std::unexpected(OpError::duplicate_identity(stroke.id));
        }
        // As the page model keeps it: a finite pressure level per point, or none.
        added.emplace_back(stroke.id, model::stroked(stroke));
    }
    // What remains is handed on as ids in their stored order; the nodes of these strokes are not
    // written again.
    std::vector<ExGuid> kept;
    for (const auto& stroke : stored->strokes) {
        if (std::ranges::find(op.remove, stroke.id) == op.remove.end()) kept.push_back(stroke.id);
    }
    return write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
        auto changes = strokes_changes(view, op.ink, kept, added, random);
        if (!changes) return store_refusal(changes.error());
        return std::move(*changes);
    });
}

// Computes the edit of a stored drawing: a new stroke list on its ink data, nodes for the added
// strokes and a new time on the ink node. Removed strokes are simply not listed any more, and no
// change is made to their nodes.
std::expected<Changes, store::Error> strokes_changes(
    const active::ActivePage& view, const ExGuid& ink, std::span<const ExGuid> kept,
    std::span<const std::pair<ExGuid, InkStroke>> added, const write::RandomSource& random) {
    const auto element = view.document.elements.find(ink);
    const auto* drawing =
        element == view.document.elements.end() ? nullptr : element->second.kind.get<Kind::Ink>();
    if (drawing == nullptr || !drawing->data) return fail(EditKind::StoredInkHasNoStrokeData);
    // Taken from the stored drawing and not from the caller, so that added strokes get the same
    // form of style and properties as the drawing's kind requires.
    const bool has_shape = drawing->shape_kind.has_value();
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    const auto stored_data = view.revision.objects.find(*drawing->data);
    const auto stored_ink = view.revision.objects.find(ink);
    if (stored_data == view.revision.objects.end() || stored_ink == view.revision.objects.end()) {
        return fail(WriteKind::ObjectLacksEditableProperties);
    }
    ASSIGN_OR_RETURN(auto data, write::PropertyObject::from_object(stored_data->second));
    std::vector<std::uint32_t> list;
    list.reserve(kept.size() + added.size());
    // The kept ids are turned into compact ids again through the copy that will be stored, the
    // same one that `write_strokes` extends, so that all entries of the list count by one table.
    for (const ExGuid& id : kept) {
        ASSIGN_OR_RETURN(auto compact, data.reference(id));
        list.push_back(compact);
    }
    // The reader scales every stroke of a drawing by the drawing's scale: added strokes are
    // stored unscaled so that they show where they were drawn.
    const float scale_x = drawing->scale_x.value_or(1.0F);
    const float scale_y = drawing->scale_y.value_or(1.0F);
    // A copy, as the caller's strokes are read-only here and keep their page coordinates.
    std::vector<std::pair<ExGuid, InkStroke>> unscaled(added.begin(), added.end());
    if (scale_x != 1.0F || scale_y != 1.0F) {
        // Dividing by zero or by a value that is not finite would give points that cannot be
        // stored, so such a scale is refused even when only strokes are removed.
        if (!std::isfinite(scale_x) || !std::isfinite(scale_y) || scale_x == 0 || scale_y == 0) {
            return fail(EditKind::StoredInkHasNoStrokeData);
        }
        for (auto& [id, stroke] : unscaled) {
            // With a scale of 2, a point drawn at 72 is stored at 36 and shows at 72 again when
            // the reader multiplies it.
            for (auto& p : stroke.points) p = {p.x / scale_x, p.y / scale_y};
        }
    }
    Changes changes;
    ASSIGN_OR_RETURN(auto more,
                     write_strokes(view, changes, data, unscaled, has_shape, now.filetime, random));
    // Added strokes go behind the kept ones, in the order in which they were passed.
    list.insert(list.end(), more.begin(), more.end());
    // Replaces the whole list, which is how strokes leave the drawing. With nothing kept and
    // nothing added, the drawing stays with an empty list.
    RETURN_IF_ERROR(data.set({{property::INK_STROKES, compact_list(list)}}));
    changes.insert_or_assign(*drawing->data, std::move(data));
    ASSIGN_OR_RETURN(auto node, write::PropertyObject::from_object(stored_ink->second));
    RETURN_IF_ERROR(node.set({{create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now.time32)}}));
    changes.insert_or_assign(ink, std::move(node));
    return changes;
}

}  // namespace onestore::op::apply
