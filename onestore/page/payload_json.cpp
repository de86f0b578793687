/*
 * Converts the page model's attachments, images, inline ink and other payload-bearing values to
 * JSON and back. Each value has one reader template, so a streaming json::Reader and a parsed
 * json::Tree go through the same field handling, and thin public overloads choose between them. A
 * record is read by passing json::read_record a field table and a callback that receives a field's
 * position in that table, so a table's order and its callback's branches must change together. The
 * writers emit keys in table order and put null where a payload or nested record is absent.
 */
#include <memory>

#include "base/base64/base64.hpp"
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

// The position of an entry here is the number recording_of switches on: 0 is the id, 1 the kind,
// and its default branch takes the duration. An entry inserted in the middle shifts the later
// ones, and the compiler will not notice.
constexpr json::Field RECORDING_FIELDS[] = {{"id"}, {"kind"}, {"duration_ms", Presence::Optional}};
constexpr json::Record RECORDING{"Recording", RECORDING_FIELDS};

// The two payload fields carry no presence marker although either may hold no data. That case is
// written as a null value under the key, which payload_of accepts.
constexpr json::Field ATTACHMENT_FIELDS[] = {
    {"id"},
    {"filename"},
    {"source_path", Presence::Optional},
    {"size", Presence::Optional},
    {"layout", Presence::Defaulted},
    {"bytes"},
    {"preview"},
    {"recording", Presence::Optional},
    {"tags", Presence::Defaulted},
};
constexpr json::Record ATTACHMENT{"Attachment", ATTACHMENT_FIELDS};

// Eleven entries, matched in image_of by cases 0 to 9 and a default branch for the last, "text". A
// new entry at the end needs an explicit case 10 first, or it would be read into the recognized
// text.
constexpr json::Field IMAGE_FIELDS[] = {
    {"id"},
    {"layout"},
    {"size", Presence::Optional},
    {"bytes"},
    {"display", Presence::Defaulted},
    {"alt", Presence::Optional},
    {"background"},
    {"printout", Presence::Defaulted},
    {"tags", Presence::Defaulted},
    {"link", Presence::Defaulted},
    {"text", Presence::Defaulted},
};
constexpr json::Record IMAGE{"Image", IMAGE_FIELDS};

// With two fields, the callback for this table tests only for position 0 and takes every other
// position as "stored". The same holds for the recognized text below, so a third field in either
// needs a new branch.
constexpr json::Field PRINTOUT_FIELDS[] = {{"page"}, {"stored"}};
constexpr json::Record PRINTOUT{"Printout", PRINTOUT_FIELDS};
constexpr json::Field RECOGNIZED_FIELDS[] = {{"text"}, {"stored"}};
constexpr json::Record RECOGNIZED{"Recognized", RECOGNIZED_FIELDS};

constexpr json::Field INLINE_INK_FIELDS[] = {
    {"data"}, {"strokes"}, {"bounds", Presence::Optional}, {"stored"}};
constexpr json::Record INLINE_INK{"InlineInk", INLINE_INK_FIELDS};

constexpr json::Field UNSUPPORTED_FIELDS[] = {{"id"}, {"jcid"}, {"layout"}};
constexpr json::Record UNSUPPORTED{"Unsupported", UNSUPPORTED_FIELDS};

// Reads null as an absent payload and a base64 string as an owned one. The two input types differ
// only in how null is detected and how the text is obtained; decoding and error handling are
// shared.
template <class In>
[[nodiscard]] std::expected<Payload, Error> payload_of(In& in) {
    auto text = [&] {
        using Result = std::expected<std::string_view, Error>;
        // The branch must be chosen at compile time, because the reader and the tree do not offer
        // the same calls and the unused branch would not compile.
        if constexpr (std::is_same_v<In, json::Reader>) {
            return in.string("a string");
        } else {
            // The type is tested before the string is taken by reference, so a number or an object
            // here becomes an error value that names what was found.
            if (!in.is_string()) {
                return Result(std::unexpect, Error::invalid_type(json::found::of(in), "a string"));
            }
            // The view points into the tree's own string without copying it, which is enough
            // because the text is decoded before payload_of returns.
            return Result(std::string_view(in.template get_ref<const std::string&>()));
        }
    };
    // Null has to be handled before text() runs, since text() accepts only a string and would
    // report null as a wrong type.
    if constexpr (std::is_same_v<In, json::Reader>) {
        ASSIGN_OR_RETURN(auto null, in.null_or_value());
        if (null) return Payload{};
    } else if (in.is_null()) {
        return Payload{};
    }
    ASSIGN_OR_RETURN(auto string, text());
    auto bytes = base::base64::decode(string);
    // The decoder sees only the string and knows nothing of where it stood, so its error is
    // wrapped as a check error and passed to positioned along with the input.
    if (!bytes) return std::unexpected(positioned(in, Error::check(std::move(bytes.error()))));
    // The decoded buffer is moved into the payload, so the result does not depend on the input's
    // lifetime.
    return own_payload(std::move(*bytes));
}

// A function template cannot be handled as a value, so this generic lambda wraps it. It lets the
// record callbacks read payloads in the same form as STRING or IDENTITY.
constexpr auto PAYLOAD = [](auto& in) { return payload_of(in); };

template <class In>
[[nodiscard]] std::expected<Recording, Error> recording_of(In& in) {
    Recording r;
    // The callback runs per field and stores into the local record. That record is returned only
    // when the whole read succeeded, so a caller never gets a half-filled one.
    auto done = json::read_record(in, RECORDING, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(r.id, document::read_guid_bytes(v));
            case 1:
                return into(r.kind, INTEGER<std::uint32_t>(v));
            default:
                return into(r.duration_ms, optional(INTEGER<std::uint32_t>)(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return r;
}

template <class In>
[[nodiscard]] std::expected<Size, Error> size_of(In& in) {
    // The array holds exactly two numbers, width first: [72, 36] gives a width of 72 and a height
    // of 36. write_size emits them in the same order.
    ASSIGN_OR_RETURN(auto pair, json::read_fixed<2>(in, F32));
    return Size{(pair)[0], (pair)[1]};
}

template <class In>
[[nodiscard]] std::expected<Attachment, Error> attachment_of(In& in) {
    Attachment a;
    auto done = json::read_record(in, ATTACHMENT, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(a.id, IDENTITY(v));
            case 1:
                return into(a.filename, STRING(v));
            case 2:
                return into(a.source_path, optional(STRING)(v));
            case 3:
                // The lambda is needed because size_of is a template, which cannot be passed by
                // name until its input type is known. Null is dealt with by read_optional, so
                // size_of itself sees only a real pair.
                return into(a.size, json::read_optional(v, [](auto& e) { return size_of(e); }));
            case 4:
                return into(a.layout, document::read_layout(v));
            case 5:
                return into(a.bytes, PAYLOAD(v));
            case 6:
                return into(a.preview, PAYLOAD(v));
            case 7:
                // A null leaves the attachment without a recording, which matches what
                // write_attachment emits for an attachment that has none.
                return into(a.recording,
                            json::read_optional(v, [](auto& e) { return recording_of(e); }));
            default:
                return into(a.tags, document::read_tags(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return a;
}

template <class In>
[[nodiscard]] std::expected<Unsupported, Error> unsupported_of(In& in) {
    Unsupported u;
    auto done = json::read_record(in, UNSUPPORTED, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(u.id, IDENTITY(v));
            case 1:
                return into(u.jcid, INTEGER<std::uint32_t>(v));
            default:
                return into(u.layout, document::read_layout(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return u;
}

// [identifier, [bytes...]]
template <class In>
[[nodiscard]] std::expected<StoredProperty, Error> stored_property_of(In& in) {
    // For example [7, [1, 255]] gives the identifier 7 and the two bytes 1 and 255.
    ASSIGN_OR_RETURN(auto pair, json::read_pair(in, INTEGER<std::uint32_t>, [](auto& v) {
                         return json::read_list(v, INTEGER<std::uint8_t>);
                     }));
    // The byte list is moved out of the pair, which is not used again.
    return StoredProperty{pair.first, std::move(pair.second)};
}

// This must stay above the record readers that call it, since its return type is deduced from the
// body.
template <class In>
auto stored_of(In& in) {
    return json::read_list(in, [](auto& e) { return stored_property_of(e); });
}

template <class In>
[[nodiscard]] std::expected<Printout, Error> printout_of(In& in) {
    Printout p;
    auto done = json::read_record(in, PRINTOUT, [&](std::size_t i, auto& v) {
        if (i == 0) return into(p.page, INTEGER<std::uint32_t>(v));
        // The raw properties are kept in the order of the JSON list, so writing the printout again
        // gives the same sequence.
        return into(p.stored, stored_of(v));
    });
    if (!done) return std::unexpected(done.error());
    return p;
}

template <class In>
[[nodiscard]] std::expected<Recognized, Error> recognized_of(In& in) {
    Recognized r;
    auto done = json::read_record(in, RECOGNIZED, [&](std::size_t i, auto& v) {
        if (i == 0) return into(r.text, STRING(v));
        return into(r.stored, stored_of(v));
    });
    if (!done) return std::unexpected(done.error());
    return r;
}

// Two of the four fields are lists of raw properties in the same form: "data" at position 0 and
// "stored" at the end. Swapping their positions would still compile and read without an error, but
// would exchange the two lists.
template <class In>
[[nodiscard]] std::expected<InlineInk, Error> inline_ink_of(In& in) {
    InlineInk ink;
    auto done = json::read_record(in, INLINE_INK, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(ink.data, stored_of(v));
            case 1:
                return into(ink.strokes, read_strokes(v));
            case 2:
                // The bounds are either null or an array of exactly four signed integers, unlike a
                // size, which is two floats.
                return into(ink.bounds, json::read_optional(v, [](auto& e) {
                                return json::read_fixed<4>(e, INTEGER<std::int32_t>);
                            }));
            default:
                return into(ink.stored, stored_of(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return ink;
}

// The fields come in the order of IMAGE_FIELDS, which differs from ATTACHMENT_FIELDS: the layout
// is position 1 here but 4 there, so cases cannot be copied from one reader to the other.
template <class In>
[[nodiscard]] std::expected<Image, Error> image_of(In& in) {
    Image m;
    auto done = json::read_record(in, IMAGE, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(m.id, IDENTITY(v));
            case 1:
                return into(m.layout, document::read_layout(v));
            case 2:
                return into(m.size, json::read_optional(v, [](auto& e) { return size_of(e); }));
            case 3:
                return into(m.bytes, PAYLOAD(v));
            case 4:
                return into(m.display, PAYLOAD(v));
            case 5:
                return into(m.alt, optional(STRING)(v));
            case 6:
                return into(m.background, BOOL(v));
            case 7:
                return into(m.printout,
                            json::read_optional(v, [](auto& e) { return printout_of(e); }));
            case 8:
                return into(m.tags, document::read_tags(v));
            case 9:
                return into(m.link, optional(STRING)(v));
            default:
                return into(m.text,
                            json::read_optional(v, [](auto& e) { return recognized_of(e); }));
        }
    });
    if (!done) return std::unexpected(done.error());
    return m;
}

// Writes what stored_property_of reads: a property 7 with the bytes 1 and 255 becomes [7,[1,255]].
// The bytes go out as plain numbers, not as base64 like payloads, and an empty list gives an empty
// array.
void write_stored(json::Writer& out, const std::vector<StoredProperty>& stored) {
    out.begin_array();
    for (const auto& p : stored) {
        out.begin_array();
        out.unsigned_integer(p.id);
        out.begin_array();
        for (const std::uint8_t b : p.value) out.unsigned_integer(b);
        out.end_array();
        out.end_array();
    }
    out.end_array();
}


}  // namespace

namespace payload {

std::expected<Payload, Error> deserialize(json::Reader& in) {
    return payload_of(in);
}
std::expected<Payload, Error> deserialize(const json::Tree& value) {
    return payload_of(value);
}

// The reverse of payload_of. Null marks an absent payload, so the key is still written and the
// reader can tell the case from a base64 string.
void serialize(json::Writer& out, const Payload& payload) {
    if (payload) {
        out.base64(*payload);
    } else {
        out.null();
    }
}

}  // namespace payload

std::expected<Recording, Error> read_recording(json::Reader& in) {
    return recording_of(in);
}
std::expected<Recording, Error> read_recording(const json::Tree& value) {
    return recording_of(value);
}

// Needs a recording that exists; the null for a missing one is written by write_attachment.
void write_recording(json::Writer& out, const Recording& r) {
    out.begin_object();
    out.key("id");
    document::write_guid_bytes(out, r.id);
    out.key("kind");
    out.unsigned_integer(r.kind);
    out.key("duration_ms");
    write_optional_unsigned(out, r.duration_ms);
    out.end_object();
}

std::expected<Attachment, Error> read_attachment(json::Reader& in) {
    return attachment_of(in);
}
std::expected<Attachment, Error> read_attachment(const json::Tree& value) {
    return attachment_of(value);
}

// The keys must match ATTACHMENT_FIELDS in spelling, because the reader finds its branch through
// that table. All nine are written each time, including those whose value is null.
void write_attachment(json::Writer& out, const Attachment& a) {
    out.begin_object();
    out.key("id");
    json::write_identity(out, a.id);
    out.key("filename");
    out.string(a.filename);
    out.key("source_path");
    write_optional_string(out, a.source_path);
    out.key("size");
    write_size(out, a.size);
    out.key("layout");
    document::write_layout(out, a.layout);
    out.key("bytes");
    payload::serialize(out, a.bytes);
    out.key("preview");
    payload::serialize(out, a.preview);
    out.key("recording");
    if (a.recording) {
        write_recording(out, *a.recording);
    } else {
        out.null();
    }
    out.key("tags");
    document::write_tags(out, a.tags);
    out.end_object();
}

std::expected<Unsupported, Error> read_unsupported(json::Reader& in) {
    return unsupported_of(in);
}
std::expected<Unsupported, Error> read_unsupported(const json::Tree& value) {
    return unsupported_of(value);
}
// The element reader is the one used for a single entry, so a list entry and a lone object have
// the same form.
std::expected<std::vector<Unsupported>, Error> read_unsupported_list(json::Reader& in) {
    return json::read_list(in, [](auto& e) { return unsupported_of(e); });
}
std::expected<std::vector<Unsupported>, Error> read_unsupported_list(const json::Tree& value) {
    return json::read_list(value, [](auto& e) { return unsupported_of(e); });
}

std::expected<std::vector<InlineInk>, Error> read_inline_ink(json::Reader& in) {
    return json::read_list(in, [](auto& e) { return inline_ink_of(e); });
}
std::expected<std::vector<InlineInk>, Error> read_inline_ink(const json::Tree& value) {
    return json::read_list(value, [](auto& e) { return inline_ink_of(e); });
}

// Each ink must carry the four keys of INLINE_INK_FIELDS. Missing bounds are written as null, and
// an empty span gives an empty array.
void write_inline_ink(json::Writer& out, std::span<const InlineInk> inks) {
    out.begin_array();
    for (const InlineInk& ink : inks) {
        out.begin_object();
        out.key("data");
        write_stored(out, ink.data);
        out.key("strokes");
        write_strokes(out, ink.strokes);
        out.key("bounds");
        if (ink.bounds) {
            out.begin_array();
            // The four values go out in array order, the order in which read_fixed fills them on
            // the way back.
            for (const std::int32_t value : *ink.bounds) out.signed_integer(value);
            out.end_array();
        } else {
            out.null();
        }
        out.key("stored");
        write_stored(out, ink.stored);
        out.end_object();
    }
    out.end_array();
}

std::expected<Image, Error> read_image(json::Reader& in) {
    return image_of(in);
}
std::expected<Image, Error> read_image(const json::Tree& value) {
    return image_of(value);
}

// The printout and the recognized text have no writers of their own, so their nested objects are
// built here. Their keys must agree with PRINTOUT_FIELDS and RECOGNIZED_FIELDS.
void write_image(json::Writer& out, const Image& m) {
    out.begin_object();
    out.key("id");
    json::write_identity(out, m.id);
    out.key("layout");
    document::write_layout(out, m.layout);
    out.key("size");
    write_size(out, m.size);
    out.key("bytes");
    payload::serialize(out, m.bytes);
    out.key("display");
    payload::serialize(out, m.display);
    out.key("alt");
    write_optional_string(out, m.alt);
    out.key("background");
    out.boolean(m.background);
    out.key("printout");
    if (m.printout) {
        out.begin_object();
        out.key("page");
        out.unsigned_integer(m.printout->page);
        out.key("stored");
        write_stored(out, m.printout->stored);
        out.end_object();
    } else {
        out.null();
    }
    out.key("tags");
    document::write_tags(out, m.tags);
    out.key("link");
    write_optional_string(out, m.link);
    out.key("text");
    // The key "text" occurs at two levels: the outer one holds this object or null, the inner one
    // the recognized string itself.
    if (m.text) {
        out.begin_object();
        out.key("text");
        out.string(m.text->text);
        out.key("stored");
        write_stored(out, m.text->stored);
        out.end_object();
    } else {
        out.null();
    }
    out.end_object();
}

// A missing size becomes null, not a pair of zeros, so it stays distinct from a size of zero.
void write_size(json::Writer& out, const std::optional<Size>& size) {
    if (!size) {
        out.null();
        return;
    }
    out.begin_array();
    out.f32(size->width);
    out.f32(size->height);
    out.end_array();
}

// Reads a size that must be present. Unlike write_size, it has no null case; a caller that may
// meet null has to wrap it in read_optional, as the image and attachment readers do.
std::expected<Size, Error> read_size(json::Reader& in) {
    return size_of(in);
}

void write_unsupported(json::Writer& out, const Unsupported& u) {
    out.begin_object();
    out.key("id");
    json::write_identity(out, u.id);
    out.key("jcid");
    out.unsigned_integer(u.jcid);
    out.key("layout");
    document::write_layout(out, u.layout);
    out.end_object();
}

// Entries keep the order of the span, and an empty one gives an empty array.
void write_unsupported_list(json::Writer& out, std::span<const Unsupported> list) {
    out.begin_array();
    for (const auto& u : list) write_unsupported(out, u);
    out.end_array();
}

}  // namespace onestore::page
