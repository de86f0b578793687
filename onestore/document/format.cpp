/*
 * Fills in or strips down formats field by field, and turns formats, layouts and equation objects
 * into readable text. Tuples of names and member pointers list the fields, and std::apply with a
 * comma fold walks them, so merging and printing need no line per field. Printing picks an
 * append_value overload by the field's type; the optional wrappers share append_optional, which
 * calls append_value again for the value inside. The stream operators print what debug() returns.
 */
#include "onestore/document/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <tuple>

#include "base/unicode/unicode.hpp"
#include "onestore/text/quote.hpp"

namespace onestore::document {

namespace {

// The fields in declared order, with their names: one list drives inherit, over and the text.
template <class Record, class Member>
struct FieldOf {
    std::string_view name;
    Member Record::*member;
};

// Both template arguments are deduced from the member pointer. The fields differ in type, an
// optional flag here and a compact float there, which is why the lists are tuples and not arrays.
template <class Record, class Member>
constexpr FieldOf<Record, Member> field(std::string_view name, Member Record::*member) {
    return {name, member};
}

const auto FORMAT_FIELDS = std::make_tuple(
    field("bold", &Format::bold), field("italic", &Format::italic),
    field("underline", &Format::underline), field("strike", &Format::strike),
    field("superscript", &Format::superscript), field("subscript", &Format::subscript),
    field("hidden", &Format::hidden), field("hyperlink", &Format::hyperlink),
    field("hyperlink_label", &Format::hyperlink_label), field("math", &Format::math),
    field("embedded_object", &Format::embedded_object), field("font", &Format::font),
    field("font_size", &Format::font_size), field("color", &Format::color),
    field("highlight", &Format::highlight), field("language", &Format::language),
    field("alignment", &Format::alignment), field("rtl", &Format::rtl),
    field("space_before", &Format::space_before), field("space_after", &Format::space_after),
    field("line_spacing", &Format::line_spacing), field("list_spacing", &Format::list_spacing),
    field("math_object", &Format::math_object));

// Counts the entries of the list, not the members of Format: a member added to the struct but not
// listed would still compile, then come out unset from inherit and over and be absent from the
// text.
static_assert(std::tuple_size_v<decltype(FORMAT_FIELDS)> == 23);

const auto LAYOUT_FIELDS = std::make_tuple(
    field("x", &Layout::x), field("y", &Layout::y), field("max_width", &Layout::max_width),
    field("width_set_by_user", &Layout::width_set_by_user),
    field("max_height", &Layout::max_height), field("reserved_width", &Layout::reserved_width));

void append_value(std::string& out, bool value) {
    out += value ? "true" : "false";
}
// std::to_string takes the byte as an int, so 2 prints as the digit 2; appending the byte itself
// would add the character with code 2.
void append_value(std::string& out, std::uint8_t value) {
    out += std::to_string(value);
}
void append_value(std::string& out, std::uint32_t value) {
    out += std::to_string(value);
}
void append_value(std::string& out, const std::string& value) {
    onestore::text::append_quoted(out, value, '"');
}
void append_value(std::string& out, const MathObject& value) {
    out += value.debug();
}

void append_value(std::string& out, float value) {
    // Non-finite values return first: their names hold neither '.' nor 'e', so the last step would
    // turn inf into inf.0.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    char digits[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same float,
    // which fit well within 64 characters, so written.ec is not consulted. 0.1f gives 0.1, and
    // 1e20f gives 1e+20, which the check below leaves alone.
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    const std::string_view text(digits, static_cast<std::size_t>(written.ptr - digits));
    out += text;
    // Keep a float recognisable as one: 18.0, not 18.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// The overloads for bool, numbers and std::string must stay declared above this template:
// argument-dependent lookup does not search this namespace for such types, so only earlier
// declarations are found.
template <class Optional>
void append_optional(std::string& out, const Optional& value) {
    // Tests presence, not the value: a flag set to false prints Some(false), an unset one None.
    if (!value) {
        out += "None";
        return;
    }
    out += "Some(";
    append_value(out, *value);
    out += ')';
}

template <class T>
void append_value(std::string& out, const std::optional<T>& value) {
    append_optional(out, value);
}
template <class T>
void append_value(std::string& out, const Compact<T>& value) {
    append_optional(out, value);
}
template <class T>
void append_value(std::string& out, const OptionalBox<T>& value) {
    append_optional(out, value);
}
template <class T>
void append_value(std::string& out, const SharedOptional<T>& value) {
    append_optional(out, value);
}

template <class Record, class Fields>
std::string debug_record(std::string_view name, const Record& record, const Fields& fields) {
    std::string out(name);
    out += " { ";
    bool first = true;
    // A fold over the comma operator runs strictly left to right, so the fields print in list
    // order and `first` is cleared before the second one asks for its separator.
    std::apply(
        [&](const auto&... each) {
            (
                [&] {
                    if (!first) out += ", ";
                    first = false;
                    out += each.name;
                    out += ": ";
                    append_value(out, record.*(each.member));
                }(),
                ...);
        },
        fields);
    out += " }";
    return out;
}

}  // namespace

// The condition asks whether the field is set, not whether it is true. With bold set to false and
// no font size here, and bold true and size 11 in the parent, the result has bold false and size
// 11. A field set in neither stays unset.
Format Format::inherit(const Format& parent) const {
    Format result;
    std::apply(
        [&](const auto&... each) {
            ((result.*(each.member) =
                  (this->*(each.member)) ? this->*(each.member) : parent.*(each.member)),
             ...);
        },
        FORMAT_FIELDS);
    return result;
}

// With bold true and size 12 here, and bold true and size 11 in the base, only size 12 is kept.
// Calling inherit(base) on the result gives back equal values for the fields set here, NaN aside;
// those unset here take the base's value.
Format Format::over(const Format& base) const {
    Format result;
    // Optional equality is the comparison wanted: floats numerically (NaN always differs), texts
    // byte for byte, the math object by all its fields.
    std::apply(
        [&](const auto&... each) {
            ((this->*(each.member) && this->*(each.member) != base.*(each.member)
                  ? void(result.*(each.member) = this->*(each.member))
                  : void()),
             ...);
        },
        FORMAT_FIELDS);
    return result;
}

std::string Format::debug() const {
    return debug_record("Format", *this, FORMAT_FIELDS);
}

std::string Layout::debug() const {
    return debug_record("Layout", *this, LAYOUT_FIELDS);
}

std::string MathObject::debug() const {
    std::string out = "MathObject { kind: ";
    append_value(out, kind);
    out += ", arguments: ";
    append_value(out, arguments);
    out += ", columns: ";
    append_value(out, columns);
    out += ", symbols: [";
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (i != 0) out += ", ";
        // Each symbol is encoded into a string of its own so that it gets its own pair of quotes;
        // no symbols at all print as [].
        std::string one;
        base::unicode::append_utf8(one, symbols[i]);
        onestore::text::append_quoted(out, one, '\'');
    }
    out += "] }";
    return out;
}

std::ostream& operator<<(std::ostream& out, const MathObject& math) {
    return out << math.debug();
}
std::ostream& operator<<(std::ostream& out, const Format& format) {
    return out << format.debug();
}
std::ostream& operator<<(std::ostream& out, const Layout& layout) {
    return out << layout.debug();
}

}  // namespace onestore::document
