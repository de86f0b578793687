/*
 * Turns the stored properties of table, cell, image, attachment and ink objects into typed values.
 * Each function starts from a default value and asks the shared Reader for one property id after
 * another, each into its own field. Errors are kept in the Reader instead of being returned, so a
 * value can come back half filled and its caller has to consult the Reader before using it. Tables
 * also have their properties checked against each other, while the ink functions unpack or copy
 * some raw bytes.
 */
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/document/reader_internal.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::document::reader {

namespace {

namespace property = store::property;

// Uninterpreted bytes kept by the element, so copied out of the image.
std::optional<std::vector<std::uint8_t>> copy(
    const std::optional<std::span<const std::uint8_t>>& stored) {
    // Absent and present-but-empty stay distinct: the first gives no value, the second an empty
    // vector.
    if (!stored) return std::nullopt;
    return std::vector<std::uint8_t>(stored->begin(), stored->end());
}

}  // namespace

// The column count has to be read first, because both the lock bytes and the widths are checked
// against it.
Kind::Table table(Reader& r) {
    Kind::Table out;
    r.u32(0x14001D58, out.columns);
    r.measurements(0x1C001D66, 1, out.widths);

    std::optional<std::span<const std::uint8_t>> locks;
    r.bytes(0x1C001D7D, locks);
    if (r.ok() && locks) {
        // An empty value has no count byte, so it is refused before the first byte is read.
        if (locks->empty()) {
            r.fail(store::ModelKind::EmptyTableColumnLocks);
            return out;
        }
        // The first byte is the column count, followed by one bit per column rounded up to whole
        // bytes. Ten columns need 1 + (10 + 7) / 8 = 3 bytes. The exact size check keeps the bit
        // loop below inside the span.
        const std::size_t count = (*locks)[0];
        if (locks->size() != 1 + (count + 7) / 8 || out.columns != count) {
            r.fail(store::ModelKind::TableColumnLocksDisagreeWithColumnCount);
            return out;
        }
        out.locked.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Bits run from the lowest up: column 9 is bit 1 of the byte at index 2.
            out.locked.push_back(((*locks)[1 + i / 8] >> (i % 8) & 1) != 0);
        }
    }
    // A table without widths passes; once there are some, there must be one per column.
    if (r.ok() && !out.widths.empty() && out.columns != out.widths.size()) {
        r.fail(store::ModelKind::TableWidthsDisagreeWithColumnCount);
        return out;
    }
    r.u32(0x14001D57, out.rows);
    r.boolean(0x08001D5E, out.borders);
    return out;
}

Kind::Cell cell(Reader& r) {
    Kind::Cell out;
    r.u32(0x14001E26, out.shading);
    r.measurements(0x1C001C12, 4, out.indents, FirstEntry::Unused);
    return out;
}

Kind::Image image(Reader& r) {
    Kind::Image out;
    r.one(property::PICTURE_CONTAINER, out.container);
    r.text(0x1C001DD7, out.filename);
    r.text(0x1C001E58, out.alt);
    r.points(property::PICTURE_WIDTH, out.picture_width);
    r.points(property::PICTURE_HEIGHT, out.picture_height);
    r.boolean(0x08001D13, out.background);
    r.boolean(0x08001D85, out.printout);
    r.text(0x1C001E20, out.link);
    return out;
}

// The picture properties have another role here than in `image`: the container becomes the
// preview, and the width and height become the icon's size.
Kind::Attachment attachment(Reader& r) {
    Kind::Attachment out;
    r.one(0x20001D9B, out.container);
    r.one(property::PICTURE_CONTAINER, out.preview);
    r.text(0x1C001D9C, out.filename);
    r.text(0x1C001D9D, out.source_path);
    r.fixed<16>(0x1C001C97, out.recording_id);
    r.u32(0x14001D24, out.recording_type);
    r.u32(0x14001CFD, out.recording_duration);
    r.points(property::PICTURE_WIDTH, out.icon_width);
    r.points(property::PICTURE_HEIGHT, out.icon_height);
    return out;
}

Kind::Ink ink(Reader& r) {
    Kind::Ink out;
    r.one(0x20003415, out.data);
    r.real(0x14001C46, 1.0f, out.scale_x);
    r.real(0x14001C47, 1.0f, out.scale_y);
    std::optional<std::span<const std::uint8_t>> shape;
    r.bytes(0x0C001D4F, shape);
    // The first byte alone is kept; an empty value leaves the field as it was initialised.
    if (shape && !shape->empty()) out.shape_kind = (*shape)[0];
    std::optional<std::span<const std::uint8_t>> line;
    r.bytes(0x1C001DAC, line);
    out.line = copy(line);
    std::optional<std::span<const std::uint8_t>> anchors;
    r.bytes(0x1C001DAA, anchors);
    out.anchors = copy(anchors);
    return out;
}

Kind::InkData ink_data(Reader& r) {
    Kind::InkData out;
    r.refs(0x24003416, ReferenceStream::Objects, out.strokes);
    std::optional<std::array<std::uint8_t, 16>> bounds;
    r.fixed<16>(0x1C003418, bounds);
    if (bounds) {
        std::array<std::int32_t, 4> box{};
        for (std::size_t i = 0; i < box.size(); ++i) {
            // Four 32-bit values lie at byte offsets 0, 4, 8 and 12. The cast keeps the bit
            // pattern, so 0xFFFFFFFF becomes -1.
            box[i] = static_cast<std::int32_t>(bytes::load_u32(bounds->data() + 4 * i));
        }
        out.bounds = box;
    }
    return out;
}

Kind::InkStroke ink_stroke(Reader& r) {
    Kind::InkStroke out;
    std::optional<std::span<const std::uint8_t>> path;
    r.bytes(0x1C00340B, path);
    // A missing path and an empty one both become an empty vector, unlike the line and anchors in
    // `ink`, which stay optional.
    out.path = copy(path).value_or(std::vector<std::uint8_t>{});
    r.one(0x20003409, out.style);
    r.u8(0x0C00341C, out.bias);
    r.u16(0x1000341B, out.language);
    r.fixed<16>(0x1C00341A, out.identity);
    r.u32(0x14003419, out.index);
    return out;
}

Kind::InkStyle ink_style(Reader& r) {
    Kind::InkStyle out;
    std::optional<std::span<const std::uint8_t>> dimensions;
    r.bytes(0x1C00340A, dimensions);
    out.dimensions = copy(dimensions).value_or(std::vector<std::uint8_t>{});
    r.real(0x1400340D, 1.0f, out.width);
    r.real(0x1400340C, 1.0f, out.height);
    r.u32(0x1400340F, out.color);
    r.u8(0x0C003414, out.transparency);
    r.u8(0x0C003412, out.pen_tip);
    r.u8(0x0C003413, out.raster_operation);
    r.boolean(0x0800340E, out.antialiased);
    r.boolean(0x08003410, out.fit_to_curve);
    r.boolean(0x08003411, out.ignore_pressure);
    return out;
}

}  // namespace onestore::document::reader
