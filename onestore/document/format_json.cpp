/*
 * Converts equation objects, formats, tags, GUID bytes and layouts to JSON and back. For reading,
 * one template per record serves both the streaming reader and the value tree: it hands
 * json::read_record a table of keys and a callback that picks the member by the key's index in
 * that table. The public overloads only choose the input type, and errors travel back as
 * std::expected. The writers do not go through read_record's tables in general but emit keys one
 * by one, so a table, its callback's indices and its writer have to be changed together.
 */
#include "onestore/document/format_json.hpp"

#include "base/unicode/unicode.hpp"
#include "onestore/document/json_values.hpp"
#include "onestore/json/identity.hpp"

namespace onestore::document {

using json::Error;

using json::Presence;
using json::Record;
using namespace json_values;

namespace {

// An entry's position is the index that math_object_of switches on, from kind at 0 to symbols at
// 3. The two entries not marked optional are the members of MathObject that are not std::optional.
constexpr json::Field MATH_FIELDS[] = {
    {"kind"},
    {"arguments", Presence::Optional},
    {"columns", Presence::Optional},
    {"symbols"},
};
constexpr Record MATH_OBJECT{"MathObject", MATH_FIELDS};

// The first eleven entries must be the flags, in the order of FORMAT_FLAGS: format_of and
// write_format use one index for both arrays. Swapping two names in just one of them would store
// and write one flag under the other's key without a compile error.
constexpr json::Field FORMAT_FIELDS[] = {
    {"bold", Presence::Optional},         {"italic", Presence::Optional},
    {"underline", Presence::Optional},    {"strike", Presence::Optional},
    {"superscript", Presence::Optional},  {"subscript", Presence::Optional},
    {"hidden", Presence::Optional},       {"hyperlink", Presence::Optional},
    {"hyperlink_label", Presence::Optional}, {"math", Presence::Optional},
    {"embedded_object", Presence::Optional}, {"font", Presence::Optional},
    {"font_size", Presence::Optional},    {"color", Presence::Optional},
    {"highlight", Presence::Optional},    {"language", Presence::Optional},
    {"alignment", Presence::Optional},    {"rtl", Presence::Optional},
    {"space_before", Presence::Optional}, {"space_after", Presence::Optional},
    {"line_spacing", Presence::Optional}, {"list_spacing", Presence::Optional},
    {"math_object", Presence::Optional},
};
constexpr Record FORMAT{"Format", FORMAT_FIELDS};

// The flags of a format by field index; the others are told apart by their index.
constexpr std::optional<bool> Format::*FORMAT_FLAGS[] = {
    &Format::bold,      &Format::italic,          &Format::underline, &Format::strike,
    &Format::superscript, &Format::subscript,     &Format::hidden,    &Format::hyperlink,
    &Format::hyperlink_label, &Format::math,      &Format::embedded_object,
};
// Positions in FORMAT_FIELDS. The eleven flags take 0 to 10, so font is 11; math_object, at 22,
// has no constant and falls to the default case. A field inserted in the table shifts every
// constant after it. RTL is a flag too, but it stands apart from the leading run and so is handled
// by its own case.
constexpr std::size_t FONT = 11, FONT_SIZE = 12, COLOR = 13, HIGHLIGHT = 14, LANGUAGE = 15,
                      ALIGNMENT = 16, RTL = 17, SPACE_BEFORE = 18, SPACE_AFTER = 19,
                      LINE_SPACING = 20, LIST_SPACING = 21;

// Indices run from definition at 0 to extra_set at 10 and match the cases in tag_of. Only status
// and extra_set are not marked optional; they are read and written as plain numbers.
constexpr json::Field TAG_FIELDS[] = {
    {"definition", Presence::Optional}, {"action_type", Presence::Optional},
    {"shape", Presence::Optional},      {"property_status", Presence::Optional},
    {"status"},                         {"created", Presence::Optional},
    {"completed", Presence::Optional},  {"start", Presence::Optional},
    {"due", Presence::Optional},        {"task_id", Presence::Optional},
    {"extra_set"},
};
constexpr Record TAG{"Tag", TAG_FIELDS};

// The order is that of the cases in layout_of, with the one flag at index 3 among the lengths.
constexpr json::Field LAYOUT_FIELDS[] = {
    {"x", Presence::Optional},          {"y", Presence::Optional},
    {"max_width", Presence::Optional},  {"width_set_by_user", Presence::Optional},
    {"max_height", Presence::Optional}, {"reserved_width", Presence::Optional},
};
constexpr Record LAYOUT{"Layout", LAYOUT_FIELDS};

// One Unicode scalar value in a string of its own.
template <class In>
[[nodiscard]] std::expected<char32_t, Error> read_character(In& in) {
    // Only one branch is compiled for each input type, so the two may return different types as
    // long as both offer a string-like view on success. For a tree the view points into the tree's
    // own string and copies nothing.
    auto text = [&] {
        if constexpr (std::is_same_v<In, json::Reader>) {
            return in.string("a character");
        } else {
            using Result = std::expected<std::string_view, Error>;
            // The type test has to come before get_ref, which asks for a string reference: a
            // number or null is reported as an invalid type instead.
            if (!in.is_string()) {
                return Result(std::unexpect, Error::invalid_type(json::found::of(in), "a character"));
            }
            return Result(std::string_view(in.template get_ref<const std::string&>()));
        }
    }();
    if (!text) return std::unexpected(text.error());
    // The input is well-formed UTF-8, so the first character's length is its lead byte's.
    std::size_t at = 0;
    // Empty text has no lead byte to decode. The 0 put in its place is never returned, because the
    // next test rejects empty text.
    const char32_t c = text->empty() ? 0 : base::unicode::decode_utf8(*text, at);
    // Decoding moves `at` past one character, so the text is a single character exactly when `at`
    // lands on its end. A two-byte é ends at 2 of 2 and passes; "ab" stops at 1 of 2 and fails, as
    // does an e followed by a separate combining accent.
    if (text->empty() || at != text->size()) {
        auto error = Error::invalid_value(json::found::string(*text), "a character");
        if constexpr (std::is_same_v<In, json::Reader>) {
            return std::unexpected(in.at_last(std::move(error)));
        } else {
            return std::unexpected(std::move(error));
        }
    }
    return c;
}

// The callback fills `math` member by member through `into`, whose result tells read_record
// whether to go on. If anything fails, the half-filled object is dropped and only the error is
// returned.
template <class In>
[[nodiscard]] std::expected<MathObject, Error> math_object_of(In& in) {
    MathObject math;
    auto done = json::read_record(in, MATH_OBJECT, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(math.kind, INTEGER<std::uint32_t>(v));
            case 1:
                return into(math.arguments, optional(INTEGER<std::uint32_t>)(v));
            case 2:
                return into(math.columns, optional(INTEGER<std::uint8_t>)(v));
            // Index 3, symbols, the last entry of MATH_FIELDS. As the default it also gives every
            // path of the callback a return value.
            default:
                return into(math.symbols,
                            json::read_list(v, [](auto& e) { return read_character(e); }));
        }
    });
    if (!done) return std::unexpected(done.error());
    return math;
}

template <class In>
[[nodiscard]] std::expected<std::optional<MathObject>, Error> optional_math_object_of(In& in) {
    // A function template cannot be passed by its bare name, so a generic lambda wraps it and lets
    // the input type be deduced at the call. The same wrapping is used for characters, tags and
    // GUID bytes.
    return json::read_optional(in, [](auto& v) { return math_object_of(v); });
}

template <class In>
[[nodiscard]] std::expected<Format, Error> format_of(In& in) {
    Format f;
    auto done = json::read_record(in, FORMAT, [&](std::size_t i, auto& v) {
        // Indices 0 to 10 are served by the pointer table and never reach the switch: index 3 is
        // "strike" in FORMAT_FIELDS and &Format::strike in FORMAT_FLAGS.
        if (i < std::size(FORMAT_FLAGS)) return into(f.*FORMAT_FLAGS[i], optional(BOOL)(v));
        switch (i) {
            case FONT:
                return into(f.font, optional(STRING)(v));
            case FONT_SIZE:
                return into(f.font_size, optional(F32)(v));
            case COLOR:
                return into(f.color, optional(INTEGER<std::uint32_t>)(v));
            case HIGHLIGHT:
                return into(f.highlight, optional(INTEGER<std::uint32_t>)(v));
            case LANGUAGE:
                return into(f.language, optional(INTEGER<std::uint32_t>)(v));
            case ALIGNMENT:
                return into(f.alignment, optional(INTEGER<std::uint8_t>)(v));
            case RTL:
                return into(f.rtl, optional(BOOL)(v));
            case SPACE_BEFORE:
                return into(f.space_before, optional(F32)(v));
            case SPACE_AFTER:
                return into(f.space_after, optional(F32)(v));
            case LINE_SPACING:
                return into(f.line_spacing, optional(F32)(v));
            case LIST_SPACING:
                return into(f.list_spacing, optional(F32)(v));
            // Index 22, math_object, where null leaves the format without an equation object.
            default:
                return into(f.math_object, optional_math_object_of(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return f;
}

// Works on the array form, one number per byte, that write_guid_bytes produces, not on the usual
// hyphenated GUID text.
template <class In>
[[nodiscard]] std::expected<Guid, Error> guid_bytes_of(In& in) {
    return json::read_fixed<16>(in, INTEGER<std::uint8_t>);
}

template <class In>
[[nodiscard]] std::expected<Tag, Error> tag_of(In& in) {
    Tag t;
    // The integer type in each case fixes the width read for that member: 16 bits for action_type,
    // shape and status, 32 for property_status and the four times, 64 for extra_set. Changing a
    // member's type in Tag means changing its case here as well.
    auto done = json::read_record(in, TAG, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(t.definition, json::read_optional_identity(v));
            case 1:
                return into(t.action_type, optional(INTEGER<std::uint16_t>)(v));
            case 2:
                return into(t.shape, optional(INTEGER<std::uint16_t>)(v));
            case 3:
                return into(t.property_status, optional(INTEGER<std::uint32_t>)(v));
            case 4:
                // Read without the optional wrapper, as extra_set is below: these two members have
                // no unset state for a null to stand for.
                return into(t.status, INTEGER<std::uint16_t>(v));
            case 5:
                return into(t.created, optional(INTEGER<std::uint32_t>)(v));
            case 6:
                return into(t.completed, optional(INTEGER<std::uint32_t>)(v));
            case 7:
                return into(t.start, optional(INTEGER<std::uint32_t>)(v));
            case 8:
                return into(t.due, optional(INTEGER<std::uint32_t>)(v));
            case 9:
                return into(t.task_id,
                            json::read_optional(v, [](auto& e) { return guid_bytes_of(e); }));
            default:
                return into(t.extra_set, INTEGER<std::uint64_t>(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return t;
}

template <class In>
[[nodiscard]] std::expected<Layout, Error> layout_of(In& in) {
    Layout l;
    // Cases follow LAYOUT_FIELDS by position, and the default is index 5, reserved_width. An entry
    // added at the end of the table would also land in the default until it gets a case of its
    // own.
    auto done = json::read_record(in, LAYOUT, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(l.x, optional(F32)(v));
            case 1:
                return into(l.y, optional(F32)(v));
            case 2:
                return into(l.max_width, optional(F32)(v));
            case 3:
                return into(l.width_set_by_user, optional(BOOL)(v));
            case 4:
                return into(l.max_height, optional(F32)(v));
            default:
                return into(l.reserved_width, optional(F32)(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return l;
}

// A std::optional or a compact optional of an unsigned integer.
template <class Optional>
void optional_unsigned(json::Writer& out, const Optional& value) {
    // Asks whether a value is present, not whether it is nonzero: an alignment of 0, which is
    // left, is written as 0, and only an unset one as null.
    if (value) {
        out.unsigned_integer(*value);
    } else {
        out.null();
    }
}

void optional_bool(json::Writer& out, const std::optional<bool>& value) {
    // For a std::optional flag this is true when the flag is set, even to false. That keeps three
    // states apart in the output: true, false and null.
    if (value) {
        out.boolean(*value);
    } else {
        out.null();
    }
}

}  // namespace

// `In` is deduced as json::Reader here and as const json::Tree in the overload below. The type
// tests in read_character depend on this: whatever is not exactly json::Reader is treated as a
// tree.
std::expected<std::optional<MathObject>, Error> read_math_object(json::Reader& in) {
    return optional_math_object_of(in);
}
std::expected<std::optional<MathObject>, Error> read_math_object(const json::Tree& value) {
    return optional_math_object_of(value);
}

void write_math_object(json::Writer& out, const OptionalBox<MathObject>& math) {
    // No equation object becomes null, the same form that optional_math_object_of turns back into
    // an empty optional. Returning here also keeps the dereferences below from touching an empty
    // box.
    if (!math) {
        out.null();
        return;
    }
    out.begin_object();
    out.key("kind");
    out.unsigned_integer(math->kind);
    out.key("arguments");
    optional_unsigned(out, math->arguments);
    out.key("columns");
    optional_unsigned(out, math->columns);
    out.key("symbols");
    // symbols is a plain vector, so an object without symbols gets an empty array here, not null.
    // Each element is a string of one character, the shape read_character accepts.
    out.begin_array();
    for (const char32_t c : math->symbols) {
        // A surrogate or a number past U+10FFFF has no UTF-8 form; nothing read holds one.
        const char32_t scalar = (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? U'\uFFFD' : c;
        // Within the short-string buffer: no allocation.
        std::string utf8;
        base::unicode::append_utf8(utf8, scalar);
        out.string(utf8);
    }
    out.end_array();
    out.end_object();
}

std::expected<Format, Error> read_format(json::Reader& in) {
    return format_of(in);
}
std::expected<Format, Error> read_format(const json::Tree& value) {
    return format_of(value);
}

void write_format(json::Writer& out, const Format& f) {
    out.begin_object();
    // The key comes from FORMAT_FIELDS and the member from FORMAT_FLAGS at the same index, so the
    // loop covers bold to embedded_object. The remaining twelve keys are spelled out below and
    // must match the spelling in the table, or read_format would not recognise what was written.
    for (std::size_t i = 0; i < std::size(FORMAT_FLAGS); ++i) {
        out.key(FORMAT_FIELDS[i].key);
        optional_bool(out, f.*FORMAT_FLAGS[i]);
    }
    out.key("font");
    if (f.font) {
        out.string(*f.font);
    } else {
        out.null();
    }
    out.key("font_size");
    out.optional_f32(f.font_size);
    out.key("color");
    optional_unsigned(out, f.color);
    out.key("highlight");
    optional_unsigned(out, f.highlight);
    out.key("language");
    optional_unsigned(out, f.language);
    out.key("alignment");
    optional_unsigned(out, f.alignment);
    // Written here and not in the loop above, because its declared place is after alignment.
    out.key("rtl");
    optional_bool(out, f.rtl);
    out.key("space_before");
    out.optional_f32(f.space_before);
    out.key("space_after");
    out.optional_f32(f.space_after);
    out.key("line_spacing");
    out.optional_f32(f.line_spacing);
    out.key("list_spacing");
    out.optional_f32(f.list_spacing);
    out.key("math_object");
    write_math_object(out, f.math_object);
    out.end_object();
}

std::expected<Tag, Error> read_tag(json::Reader& in) {
    return tag_of(in);
}
std::expected<Tag, Error> read_tag(const json::Tree& value) {
    return tag_of(value);
}
// Each element goes through the same tag_of as a single tag, so a list and a lone tag follow the
// same rules.
std::expected<std::vector<Tag>, Error> read_tags(json::Reader& in) {
    return json::read_list(in, [](auto& e) { return tag_of(e); });
}
std::expected<std::vector<Tag>, Error> read_tags(const json::Tree& value) {
    return json::read_list(value, [](auto& e) { return tag_of(e); });
}

std::expected<Guid, Error> read_guid_bytes(json::Reader& in) {
    return guid_bytes_of(in);
}
std::expected<Guid, Error> read_guid_bytes(const json::Tree& value) {
    return guid_bytes_of(value);
}

void write_guid_bytes(json::Writer& out, const Guid& guid) {
    out.begin_array();
    // The bytes go out in the order they are held, with no regrouping, as numbers from 0 to 255.
    for (const std::uint8_t byte : guid) out.unsigned_integer(byte);
    out.end_array();
}

// Emits the eleven keys in TAG_FIELDS order. status and extra_set go straight to unsigned_integer;
// the other members can be unset and then give null.
void write_tag(json::Writer& out, const Tag& t) {
    out.begin_object();
    out.key("definition");
    json::write_optional_identity(out, t.definition);
    out.key("action_type");
    optional_unsigned(out, t.action_type);
    out.key("shape");
    optional_unsigned(out, t.shape);
    out.key("property_status");
    optional_unsigned(out, t.property_status);
    out.key("status");
    out.unsigned_integer(t.status);
    out.key("created");
    optional_unsigned(out, t.created);
    out.key("completed");
    optional_unsigned(out, t.completed);
    out.key("start");
    optional_unsigned(out, t.start);
    out.key("due");
    optional_unsigned(out, t.due);
    out.key("task_id");
    // The identifier is dereferenced only when set; an unset one is null, not an empty array,
    // which could not supply the 16 numbers guid_bytes_of asks for.
    if (t.task_id) {
        write_guid_bytes(out, *t.task_id);
    } else {
        out.null();
    }
    out.key("extra_set");
    // This member is read as a 64-bit integer. Programs that keep JSON numbers as doubles, as
    // JavaScript does, hold integers exactly only up to 2^53, so larger values may change if the
    // JSON passes through them.
    out.unsigned_integer(t.extra_set);
    out.end_object();
}

// An empty span gives an empty array, never null.
void write_tags(json::Writer& out, std::span<const Tag> tags) {
    out.begin_array();
    for (const auto& tag : tags) write_tag(out, tag);
    out.end_array();
}

std::expected<Layout, Error> read_layout(json::Reader& in) {
    return layout_of(in);
}
std::expected<Layout, Error> read_layout(const json::Tree& value) {
    return layout_of(value);
}

// All six keys are written even when nothing is set, so an empty layout is an object of six nulls.
// The order is that of LAYOUT_FIELDS, and a key renamed here has to be renamed there too.
void write_layout(json::Writer& out, const Layout& l) {
    out.begin_object();
    out.key("x");
    out.optional_f32(l.x);
    out.key("y");
    out.optional_f32(l.y);
    out.key("max_width");
    out.optional_f32(l.max_width);
    out.key("width_set_by_user");
    optional_bool(out, l.width_set_by_user);
    out.key("max_height");
    out.optional_f32(l.max_height);
    out.key("reserved_width");
    out.optional_f32(l.reserved_width);
    out.end_object();
}

}  // namespace onestore::document
