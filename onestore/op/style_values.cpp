/*
 * Turns the set fields of a text format into a property list, in a fixed order. Absent fields add
 * no entry, so an empty format gives an empty list.
 */
#include <algorithm>
#include <cmath>

#include "onestore/bytes/append.hpp"
#include "onestore/op/content/content.hpp"

namespace onestore::op::content {

namespace {

constexpr std::uint32_t VALUE_BIT = 0x80000000;

// The value travels in the top bit of the id and the entry has no bytes: bold true gives
// 0x88001C04, bold false 0x08001C04. An explicit false is thus still written, unlike an absent
// value.
void boolean(create::PropertyList& out, std::uint32_t id, const std::optional<bool>& value) {
    if (value) out.push_back({*value ? id | VALUE_BIT : id, {}});
}

void u32(create::PropertyList& out, std::uint32_t id, std::uint32_t value) {
    create::ByteVector bytes;
    bytes::append_u32(bytes, value);
    out.push_back({id, std::move(bytes)});
}

}  // namespace

create::PropertyList style_values(const document::Format& format) {
    create::PropertyList out;
    boolean(out, 0x08001C04, format.bold);
    boolean(out, 0x08001C05, format.italic);
    boolean(out, 0x08001C06, format.underline);
    boolean(out, 0x08001C07, format.strike);
    boolean(out, 0x08001C08, format.superscript);
    boolean(out, 0x08001C09, format.subscript);
    boolean(out, 0x08001E16, format.hidden);
    boolean(out, 0x08001E14, format.hyperlink);
    boolean(out, 0x08001E19, format.hyperlink_label);
    boolean(out, 0x08003401, format.math);
    boolean(out, 0x08001E22, format.embedded_object);
    if (format.font) out.push_back({0x1C001C0A, create::string(*format.font)});
    if (format.font_size) {
        // Half points, halves away from zero; a size that is no number stores as none.
        const double half_points = std::round(static_cast<double>(*format.font_size) * 2.0);
        // NaN needs its own test because `std::clamp` would pass it through, and converting it or
        // an out-of-range double to 16 bits is undefined. A size of 11.25 gives 22.5, stored as
        // 23; negative sizes give 0 and infinity gives 65535.
        const double held = std::isnan(half_points) ? 0.0 : std::clamp(half_points, 0.0, 65535.0);
        create::ByteVector bytes;
        bytes::append_u16(bytes, static_cast<std::uint16_t>(held));
        out.push_back({0x10001C0B, std::move(bytes)});
    }
    if (format.color) u32(out, 0x14001C0C, *format.color);
    if (format.highlight) u32(out, 0x14001C0D, *format.highlight);
    if (format.language) u32(out, 0x14001C3B, *format.language);
    return out;
}

}  // namespace onestore::op::content
