#pragma once

// Text and paragraph formats, equation objects and layouts as the document model keeps them.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "onestore/document/compact.hpp"

namespace onestore::document {

// The equation object a run of equation text stands for.
struct MathObject {
    // The type code as stored.
    std::uint32_t kind = 0;
    std::optional<std::uint32_t> arguments;
    std::optional<std::uint8_t> columns;
    // At most three characters, none of them a surrogate.
    std::vector<char32_t> symbols;

    // MathObject { kind: 1, arguments: None, columns: Some(2), symbols: ['a'] }
    std::string debug() const;

    friend bool operator==(const MathObject&, const MathObject&) = default;
};

// Character and paragraph formatting. Every field is optional: unset means the element says
// nothing about it. Lengths are in points; colours are stored values (0xFF000000 is automatic).
// Floats compare numerically, so a NaN field makes a format unequal even to itself.
// Formats are kept by every element, paragraph and span of text, and most fields of most of them
// are unset: floats and integers are compact optionals, the text and the equation object live out
// of line, the text shared by copies until one is written (compact.hpp). The flags stay
// std::optional<bool>: a one-byte flag usable in `if` would also convert to bool, and then
// std::optional<bool>{flag} would read "is set", not the flag.
struct Format {
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> strike;
    std::optional<bool> superscript;
    std::optional<bool> subscript;
    std::optional<bool> hidden;
    std::optional<bool> hyperlink;
    // The visible run is a label; the hyperlink's hidden field code holds the target.
    std::optional<bool> hyperlink_label;
    std::optional<bool> math;
    std::optional<bool> embedded_object;
    // Compared byte for byte.
    SharedOptional<std::string> font;
    Compact<float> font_size;
    Compact<std::uint32_t> color;
    Compact<std::uint32_t> highlight;
    Compact<std::uint32_t> language;
    // 0 left, 1 center, 2 right; other bytes are kept as read.
    std::optional<std::uint8_t> alignment;
    std::optional<bool> rtl;
    Compact<float> space_before;
    Compact<float> space_after;
    Compact<float> line_spacing;
    Compact<float> list_spacing;
    // Set only by the text-run reader.
    OptionalBox<MathObject> math_object;

    // Each field from this format where it is set, else from `parent`.
    Format inherit(const Format& parent) const;
    // The fields this format sets to something other than `base` does; every other field unset.
    // It cannot express removing a field that `base` sets.
    Format over(const Format& base) const;

    // Format { bold: Some(true), ..., math_object: None }, every field in declared order.
    std::string debug() const;

    friend bool operator==(const Format&, const Format&) = default;
};

// An element's offset from its parent and its size limits, in points.
struct Layout {
    Compact<float> x;
    Compact<float> y;
    Compact<float> max_width;
    std::optional<bool> width_set_by_user;
    Compact<float> max_height;
    Compact<float> reserved_width;

    std::string debug() const;

    friend bool operator==(const Layout&, const Layout&) = default;
};

std::ostream& operator<<(std::ostream& out, const MathObject& math);
std::ostream& operator<<(std::ostream& out, const Format& format);
std::ostream& operator<<(std::ostream& out, const Layout& layout);

}  // namespace onestore::document
