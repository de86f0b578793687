// Page objects in JSON: the one-key object of each variant, the title and the outlines (on the
// page and inside the title), and the lists of them.

#include "onestore/document/format_json.hpp"
#include "onestore/document/json_values.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/page/content_json.hpp"

namespace onestore::page {

using json::Error;
using json::Presence;
using namespace document::json_values;

namespace {

// An entry's position is the index `read_record` hands to the switch in `outline_of`: "layout" is
// 3, and "grouped", the last, falls to the default. Adding or moving an entry here means
// renumbering the cases there, or a value lands in the wrong field.
constexpr json::Field OUTLINE_FIELDS[] = {
    {"id"},         {"title"},       {"min_width", Presence::Optional}, {"layout"}, {"indents"},
    {"paragraphs"}, {"unsupported"}, {"grouped", Presence::Defaulted},
};
constexpr json::Record OUTLINE{"Outline", OUTLINE_FIELDS};

// Tied by position to the switch in `title_of`, and by name to the keys that
// `PageObject::serialize` writes by hand for a title.
constexpr json::Field TITLE_FIELDS[] = {
    {"id"}, {"date", Presence::Optional}, {"layout"}, {"outlines"}};
constexpr json::Record TITLE{"Title", TITLE_FIELDS};

// In the order of `PageObject::Value`.
constexpr json::Variant OBJECT_VARIANTS[] = {
    {"Outline", json::Data::Newtype}, {"Title", json::Data::Newtype},
    {"Image", json::Data::Newtype},   {"Attachment", json::Data::Newtype},
    {"Ink", json::Data::Newtype},     {"Unsupported", json::Data::Newtype},
};
constexpr json::Enumeration OBJECT{OBJECT_VARIANTS};

// One body serves both sources, the streaming `Reader` and the parsed `Tree`, so the two accept
// the same record. `In` also decides the type of `v`, which is why the callback takes it as
// `auto&`.
template <class In>
[[nodiscard]] std::expected<Outline, Error> outline_of(In& in) {
    // Starts from the model's defaults, so a field the callback is not called for keeps them: no
    // minimum width, an empty `grouped`.
    Outline o;
    auto done = json::read_record(in, OUTLINE, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(o.id, IDENTITY(v));
            case 1:
                return into(o.title, BOOL(v));
            case 2:
                return into(o.min_width, optional(F32)(v));
            case 3:
                return into(o.layout, document::read_layout(v));
            case 4:
                return into(o.indents, json::read_list(v, F32));
            case 5:
                return into(o.paragraphs, read_paragraphs(v));
            case 6:
                return into(o.unsupported, read_unsupported_list(v));
            // Index 7, "grouped". Being the default, it would also take the index of an entry
            // added after it, so a new field needs its own case.
            default:
                return into(o.grouped, json::read_identity_list(v));
        }
    });
    // The callback fills `o` as the fields come, so after an error it may be half read; it is
    // dropped and the error alone goes back.
    if (!done) return std::unexpected(done.error());
    return o;
}

// Shared by the title's "outlines" field and the public `read_outlines`, so an outline reads the
// same in both places. It has to stand before `title_of`, which calls it.
template <class In>
auto outlines_of(In& in) {
    return json::read_list(in, [](auto& e) { return outline_of(e); });
}

template <class In>
[[nodiscard]] std::expected<Title, Error> title_of(In& in) {
    Title t;
    auto done = json::read_record(in, TITLE, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(t.id, IDENTITY(v));
            case 1:
                return into(t.date, json::read_optional_identity(v));
            case 2:
                return into(t.layout, document::read_layout(v));
            default:
                return into(t.outlines, outlines_of(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return t;
}

// The variant's name selects the payload reader: {"Title": {...}} gives index 1, which runs
// `title_of` on the inner record and makes `Title` the active alternative. The cases therefore
// follow the order of `OBJECT_VARIANTS`.
template <class In>
[[nodiscard]] std::expected<PageObject, Error> object_of(In& in) {
    // Holds an empty `Outline` until a case assigns it, that being the first alternative, so it
    // must not be returned after a failed read.
    PageObject object;
    auto index = json::read_enum(in, OBJECT, [&](std::size_t i, auto& v) -> std::expected<void, Error> {
        switch (i) {
            case 0:
                return into(object.value, outline_of(v));
            case 1:
                return into(object.value, title_of(v));
            case 2:
                return into(object.value, read_image(v));
            case 3:
                return into(object.value, read_attachment(v));
            case 4:
                return into(object.value, read_ink(v));
            default:
                return into(object.value, read_unsupported(v));
        }
    });
    // The index itself is not needed any more, since the assignment has already set the
    // alternative.
    if (!index) return std::unexpected(index.error());
    return object;
}

template <class In>
auto objects_of(In& in) {
    return json::read_list(in, [](auto& e) { return object_of(e); });
}

}  // namespace

// Writes the bare record, without the "Outline" key that `PageObject::serialize` puts around it.
// The keys must match the names in `OUTLINE_FIELDS`, through which the record is read back.
void Outline::serialize(json::Writer& out) const {
    out.begin_object();
    out.key("id");
    json::write_identity(out, id);
    out.key("title");
    out.boolean(title);
    out.key("min_width");
    out.optional_f32(min_width);
    out.key("layout");
    document::write_layout(out, layout);
    out.key("indents");
    write_floats(out, indents);
    out.key("paragraphs");
    write_paragraphs(out, paragraphs);
    out.key("unsupported");
    write_unsupported_list(out, unsupported);
    // No key is written first, unlike for the other fields: `write_grouped` has charge of the key
    // as well as the value.
    write_grouped(out, grouped);
    out.end_object();
}

std::expected<Outline, Error> Outline::deserialize(json::Reader& in) {
    return outline_of(in);
}
std::expected<Outline, Error> Outline::deserialize(const json::Tree& value) {
    return outline_of(value);
}

// Takes the title's bare record; the form wrapped in a "Title" key is read through
// `PageObject::deserialize`.
std::expected<Title, Error> Title::deserialize(json::Reader& in) {
    return title_of(in);
}
std::expected<Title, Error> Title::deserialize(const json::Tree& value) {
    return title_of(value);
}

// The keys below must equal the names in `OBJECT_VARIANTS`, or the object cannot be read back. The
// last branch takes whatever the others leave, so a new alternative needs its own branch here, an
// entry in that table and a case in `object_of`.
void PageObject::serialize(json::Writer& out) const {
    out.begin_object();
    std::visit(
        [&](const auto& v) {
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Outline>) {
                out.key("Outline");
                v.serialize(out);
            } else if constexpr (std::is_same_v<T, Title>) {
                out.key("Title");
                // The inner record opens here because `Title` has no `serialize` of its own; the
                // outer braces hold just the variant's key.
                out.begin_object();
                out.key("id");
                json::write_identity(out, v.id);
                out.key("date");
                json::write_optional_identity(out, v.date);
                out.key("layout");
                document::write_layout(out, v.layout);
                out.key("outlines");
                write_outlines(out, v.outlines);
                out.end_object();
            } else if constexpr (std::is_same_v<T, Image>) {
                out.key("Image");
                write_image(out, v);
            } else if constexpr (std::is_same_v<T, Attachment>) {
                out.key("Attachment");
                write_attachment(out, v);
            } else if constexpr (std::is_same_v<T, ink::Ink>) {
                out.key("Ink");
                write_ink(out, v);
            } else {
                out.key("Unsupported");
                write_unsupported(out, v);
            }
        },
        value);
    out.end_object();
}

std::expected<PageObject, Error> PageObject::deserialize(json::Reader& in) {
    return object_of(in);
}
std::expected<PageObject, Error> PageObject::deserialize(const json::Tree& value) {
    return object_of(value);
}

std::expected<std::vector<PageObject>, Error> read_page_objects(json::Reader& in) {
    return objects_of(in);
}
std::expected<std::vector<PageObject>, Error> read_page_objects(const json::Tree& value) {
    return objects_of(value);
}

void write_page_objects(json::Writer& out, std::span<const PageObject> objects) {
    out.begin_array();
    for (const auto& object : objects) {
        // Once the writer has failed, the remaining objects are skipped and the array stays open,
        // so the output counts as complete JSON only while `ok()` holds.
        if (!out.ok()) return;
        object.serialize(out);
    }
    out.end_array();
}

std::expected<std::vector<Outline>, Error> read_outlines(json::Reader& in) {
    return outlines_of(in);
}
std::expected<std::vector<Outline>, Error> read_outlines(const json::Tree& value) {
    return outlines_of(value);
}

// Also writes the outlines inside a title. An empty span gives an empty array, not null.
void write_outlines(json::Writer& out, std::span<const Outline> outlines) {
    out.begin_array();
    for (const auto& o : outlines) o.serialize(out);
    out.end_array();
}

}  // namespace onestore::page
