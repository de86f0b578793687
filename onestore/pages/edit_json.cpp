// Page creations, page edits, outline edits and text attributes in JSON.

#include "onestore/pages/edit_json.hpp"

#include "base/result/try.hpp"
#include "onestore/document/format_json.hpp"
#include "onestore/document/json_values.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/json/read.hpp"
#include "onestore/page/optional_json.hpp"

namespace onestore::pages {

using json::Error;
using json::Presence;
using namespace document::json_values;

namespace {

// Wrapped in a lambda so that kept_of can pass it to read_pair as a value, beside INTEGER.
constexpr auto GUID = [](auto& in) { return document::read_guid_bytes(in); };
constexpr auto OPTIONAL_IDENTITY = [](auto& in) { return json::read_optional_identity(in); };

// The array form needs the first six; the last four may be left off its end.
constexpr json::Field CREATION_FIELDS[] = {
    {"guid"},
    {"series_guid"},
    {"before", Presence::Optional},
    {"title", Presence::Optional},
    {"author"},
    {"created"},
    {"date", Presence::Defaulted},
    {"kept", Presence::Defaulted},
    {"title_font", Presence::Defaulted},
    {"title_color", Presence::Defaulted},
};
// The reader reports a field by its index in CREATION_FIELDS, and the switch in read_creation
// relies on those indices. A field inserted in the middle would shift all later cases.
constexpr json::Record CREATION{"PageCreation", CREATION_FIELDS, true};

// The order here fixes the case numbers in edit_of: guid 0, space 1, level 2, position 3.
constexpr json::Field EDIT_FIELDS[] = {{"guid"}, {"space"}, {"level"}, {"position"}};
constexpr json::Record EDIT{"PageEdit", EDIT_FIELDS, true};

// Keep has no payload and is written as a bare string; Before wraps its optional anchor in a
// one-key object.
constexpr json::Variant POSITION_VARIANTS[] = {{"Keep", json::Data::Unit},
                                               {"Before", json::Data::Newtype}};
constexpr json::Enumeration POSITION{POSITION_VARIANTS};

// The date text comes first and the time text second, the order in which write_creation puts them
// into the array.
[[nodiscard]] std::expected<std::pair<std::string, std::string>, Error> date_of(json::Reader& in) {
    ASSIGN_OR_RETURN(auto texts, json::read_fixed<2>(in, STRING));
    return std::pair{std::move((texts)[0]), std::move((texts)[1])};
}

// The GUID precedes the creation FILETIME, as in the array that write_creation produces.
[[nodiscard]] std::expected<std::pair<Guid, std::uint64_t>, Error> kept_of(json::Reader& in) {
    return json::read_pair(in, GUID, INTEGER<std::uint64_t>);
}

// Fills the edit field by field instead of calling move_to, which would draw a new identity. The
// stored GUID has to survive, because a page series started by this edit takes it.
[[nodiscard]] std::expected<PageEdit, Error> edit_of(json::Reader& in) {
    PageEdit edit;
    auto done = json::read_record(in, EDIT, [&](std::size_t i, json::Reader& v) {
        switch (i) {
            case 0:
                return into(edit.guid, GUID(v));
            case 1:
                return into(edit.space, IDENTITY(v));
            case 2:
                return into(edit.level, INTEGER<std::uint32_t>(v));
            // Stands for index 3, the last entry of EDIT_FIELDS; a further field needs a case of
            // its own before this one.
            default:
                return into(edit.position, read_position(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return edit;
}

}  // namespace

// The first six keys are written whatever their values, while the last four appear only when set.
// A request without date, kept identity, font or colour therefore ends after created. This matches
// the presence marks in CREATION_FIELDS.
void write_creation(json::Writer& out, const PageCreation& c) {
    out.begin_object();
    out.key("guid");
    document::write_guid_bytes(out, c.guid);
    out.key("series_guid");
    document::write_guid_bytes(out, c.series_guid);
    out.key("before");
    json::write_optional_identity(out, c.before);
    out.key("title");
    page::write_optional_string(out, c.title);
    out.key("author");
    out.string(c.author);
    out.key("created");
    out.unsigned_integer(c.created);
    if (c.date) {
        out.key("date");
        out.begin_array();
        out.string(c.date->first);
        out.string(c.date->second);
        out.end_array();
    }
    // Written in addition to created, because created counts whole seconds and cannot give back
    // the full FILETIME.
    if (c.kept) {
        out.key("kept");
        out.begin_array();
        document::write_guid_bytes(out, c.kept->first);
        out.unsigned_integer(c.kept->second);
        out.end_array();
    }
    if (c.title_font) {
        out.key("title_font");
        out.string(*c.title_font);
    }
    if (c.title_color) {
        out.key("title_color");
        out.unsigned_integer(*c.title_color);
    }
    out.end_object();
}

// The optionals of the new request start empty, so a field that the reader does not deliver stays
// none. The created value is taken from its own key and is not derived from kept again. An error
// from a field's reader is passed to the caller, and the partly filled request is dropped.
std::expected<PageCreation, Error> read_creation(json::Reader& in) {
    PageCreation c;
    auto done = json::read_record(in, CREATION, [&](std::size_t i, json::Reader& v) {
        switch (i) {
            case 0:
                return into(c.guid, GUID(v));
            case 1:
                return into(c.series_guid, GUID(v));
            case 2:
                return into(c.before, OPTIONAL_IDENTITY(v));
            case 3:
                return into(c.title, optional(STRING)(v));
            case 4:
                return into(c.author, STRING(v));
            case 5:
                return into(c.created, INTEGER<std::uint32_t>(v));
            case 6:
                return into(c.date, json::read_optional(v, date_of));
            case 7:
                return into(c.kept, json::read_optional(v, kept_of));
            case 8:
                return into(c.title_font, optional(STRING)(v));
            // Index 9, title_color, the last entry of CREATION_FIELDS.
            default:
                return into(c.title_color, optional(INTEGER<std::uint32_t>)(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return c;
}

void write_position(json::Writer& out, const PagePosition& position) {
    if (std::holds_alternative<PagePosition::Keep>(position.value)) {
        out.string("Keep");
        return;
    }
    out.begin_object();
    out.key("Before");
    // The anchor is written even when there is none, so a move to the end of the section does not
    // turn into Keep.
    json::write_optional_identity(out, std::get<PagePosition::Before>(position.value).anchor);
    out.end_object();
}

std::expected<PagePosition, Error> read_position(json::Reader& in) {
    // Starts as Keep, the first alternative of the variant. Only Before carries a payload, so the
    // callback can ignore the index and set that alternative directly.
    PagePosition position;
    auto index = json::read_enum(in, POSITION, [&](std::size_t, json::Reader& v) {
        auto anchor = OPTIONAL_IDENTITY(v);
        // The error is wrapped anew because the callback returns an expected without a value,
        // while the anchor's expected holds an optional identity.
        if (!anchor) return std::expected<void, Error>(std::unexpect, anchor.error());
        // The dereference unwraps the expected, not the optional: a none read successfully is
        // stored as a none anchor.
        position.value = PagePosition::Before{*anchor};
        return std::expected<void, Error>();
    });
    if (!index) return std::unexpected(index.error());
    return position;
}

// Edits are written in the order of the span, with the keys in the order of EDIT_FIELDS. An empty
// span gives an empty array.
void write_page_edits(json::Writer& out, std::span<const PageEdit> edits) {
    out.begin_array();
    for (const auto& edit : edits) {
        out.begin_object();
        out.key("guid");
        document::write_guid_bytes(out, edit.guid);
        out.key("space");
        json::write_identity(out, edit.space);
        out.key("level");
        out.unsigned_integer(edit.level);
        out.key("position");
        write_position(out, edit.position);
        out.end_object();
    }
    out.end_array();
}

std::expected<std::vector<PageEdit>, Error> read_page_edits(json::Reader& in) {
    return json::read_list(in, [](json::Reader& e) { return edit_of(e); });
}

}  // namespace onestore::pages

namespace onestore::outline {

using json::Error;
using namespace document::json_values;

namespace {

// The index selects the member in read_outline_edit: 0 is x and anything else is y. The fields of
// Width are told apart in the same way.
constexpr json::Field POSITION_FIELDS[] = {{"x"}, {"y"}};
constexpr json::Record POSITION{"OutlineEdit::Position", POSITION_FIELDS, true, true};
constexpr json::Field WIDTH_FIELDS[] = {{"points"}, {"user_set"}};
constexpr json::Record WIDTH{"OutlineEdit::Width", WIDTH_FIELDS, true, true};

// The order sets the indices tested in read_outline_edit: 0 Position, 1 Width, 2 Collapsed. The
// names must equal what OutlineEdit::name() returns, since the writer uses that as the key.
constexpr json::Variant EDIT_VARIANTS[] = {{"Position", json::Data::Struct},
                                           {"Width", json::Data::Struct},
                                           {"Collapsed", json::Data::Newtype}};
constexpr json::Enumeration EDIT{EDIT_VARIANTS};

}  // namespace

// Writes an object with a single key, the name of the edit, whose value depends on the
// alternative. Position and Width give a nested object, while Collapsed gives a bare boolean, as
// in {"Collapsed":true}.
void write_outline_edit(json::Writer& out, const OutlineEdit& edit) {
    out.begin_object();
    out.key(edit.name());
    std::visit(
        [&](const auto& v) {
            using T = std::remove_cvref_t<decltype(v)>;
            // The branches are chosen at compile time, because the visitor is instantiated for
            // each alternative and a member such as x exists in only some of them.
            if constexpr (std::is_same_v<T, OutlineEdit::Position>) {
                out.begin_object();
                out.key("x");
                out.optional_f32(v.x);
                out.key("y");
                out.optional_f32(v.y);
                out.end_object();
            } else if constexpr (std::is_same_v<T, OutlineEdit::Width>) {
                out.begin_object();
                out.key("points");
                out.optional_f32(v.points);
                out.key("user_set");
                out.boolean(v.user_set);
                out.end_object();
            } else {
                out.boolean(v.value);
            }
        },
        edit.value);
    out.end_object();
}

std::expected<OutlineEdit, Error> read_outline_edit(json::Reader& in) {
    // Collapsed is only a starting value; the callback replaces it with the alternative that was
    // read.
    OutlineEdit edit{OutlineEdit::Collapsed{}};
    auto index = json::read_enum(in, EDIT, [&](std::size_t i, json::Reader& v) {
        if (i == 0) {
            OutlineEdit::Position p;
            auto done = json::read_record(v, POSITION, [&](std::size_t f, json::Reader& e) {
                return f == 0 ? into(p.x, F32(e)) : into(p.y, F32(e));
            });
            // Assigned before the outcome is looked at. If a field failed, the returned error ends
            // up in index and the whole edit is dropped.
            edit.value = p;
            return done;
        }
        if (i == 1) {
            OutlineEdit::Width w;
            auto done = json::read_record(v, WIDTH, [&](std::size_t f, json::Reader& e) {
                return f == 0 ? into(w.points, F32(e)) : into(w.user_set, BOOL(e));
            });
            edit.value = w;
            return done;
        }
        // Remaining index 2. Its value is a bare boolean, so no record is read.
        OutlineEdit::Collapsed c;
        auto done = into(c.value, BOOL(v));
        edit.value = c;
        return done;
    });
    if (!index) return std::unexpected(index.error());
    return edit;
}

}  // namespace onestore::outline

namespace onestore::formatting {

using json::Error;
using namespace document::json_values;

namespace {

// Builds the JSON names from TextAttribute::NAMES at compile time, so there is no second list to
// keep in step. Entry i must name alternative i of TextAttribute::Value, because value_at uses the
// index to choose the type. Each attribute carries exactly one value, hence Newtype throughout.
constexpr auto variants() {
    std::array<json::Variant, TextAttribute::COUNT> list{};
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i] = {TextAttribute::NAMES[i], json::Data::Newtype};
    }
    return list;
}
constexpr auto ATTRIBUTE_VARIANTS = variants();
constexpr json::Enumeration ATTRIBUTE{ATTRIBUTE_VARIANTS};

// Reads what write_channels writes: none, or an array of three numbers, each taken as an 8-bit
// value.
[[nodiscard]] std::expected<std::optional<Channels>, Error> channels_of(json::Reader& in) {
    return json::read_optional(in, [](json::Reader& e) {
        return json::read_fixed<3>(e, INTEGER<std::uint8_t>);
    });
}

void write_channels(json::Writer& out, const std::optional<Channels>& channels) {
    if (!channels) {
        // The value stands alone under its attribute's name, so a missing colour needs an explicit
        // null to keep the object complete.
        out.null();
        return;
    }
    out.begin_array();
    for (const auto c : *channels) out.unsigned_integer(c);
    out.end_array();
}

// The value of the variant `Index`, read into a fresh attribute.
template <std::size_t Index>
[[nodiscard]] std::expected<TextAttribute, Error> value_of(json::Reader& in) {
    using T = std::variant_alternative_t<Index, TextAttribute::Value>;
    // The type of the value decides how it is read. The first branch takes every attribute with a
    // boolean value, three more name their type, and the last handles the optional colour
    // channels. An attribute with another kind of value needs a branch here and one in
    // write_text_attributes.
    T v;
    std::expected<void, Error> done;
    if constexpr (std::is_same_v<decltype(T::value), bool>) {
        done = into(v.value, BOOL(in));
    } else if constexpr (std::is_same_v<T, TextAttribute::Font>) {
        done = into(v.value, STRING(in));
    } else if constexpr (std::is_same_v<T, TextAttribute::FontSize>) {
        done = into(v.value, F32(in));
    } else if constexpr (std::is_same_v<T, TextAttribute::Language>) {
        done = into(v.value, INTEGER<std::uint32_t>(in));
    } else {
        done = into(v.value, channels_of(in));
    }
    if (!done) return std::unexpected(done.error());
    return TextAttribute{v};
}

// Turns the runtime index into a template argument. The fold compares the index with 0, 1, 2 and
// so on; the match runs value_of for that alternative and yields true, which stops the fold. With
// index 2, the first two comparisons fail, the third reads the value, and nothing after it is
// evaluated, so the reader is consumed just once.
template <std::size_t... I>
[[nodiscard]] std::expected<TextAttribute, Error> value_at(std::size_t index, json::Reader& in,
                                                           std::index_sequence<I...>) {
    // Bold is a starting value that the matching step overwrites, with either the attribute or its
    // error.
    std::expected<TextAttribute, Error> result{TextAttribute{TextAttribute::Bold{}}};
    ((index == I ? (result = value_of<I>(in), true) : false) || ...);
    return result;
}

[[nodiscard]] std::expected<TextAttribute, Error> attribute_of(json::Reader& in) {
    TextAttribute attribute{TextAttribute::Bold{}};
    auto index = json::read_enum(in, ATTRIBUTE, [&](std::size_t i, json::Reader& v) {
        // ATTRIBUTE has COUNT entries and the sequence runs from 0 to COUNT - 1, so each index
        // reported for a known name finds its match.
        auto value = value_at(i, v, std::make_index_sequence<TextAttribute::COUNT>{});
        return into(attribute, std::move(value));
    });
    if (!index) return std::unexpected(index.error());
    return attribute;
}

}  // namespace

// Writes an array of one-key objects and not a single object, so the order is kept and the same
// attribute may occur twice.
void write_text_attributes(json::Writer& out, std::span<const TextAttribute> attributes) {
    out.begin_array();
    for (const auto& attribute : attributes) {
        out.begin_object();
        out.key(attribute.name());
        std::visit(
            [&](const auto& v) {
                using T = std::remove_cvref_t<decltype(v)>;
                // The branches mirror those of value_of; both must treat an attribute alike for a
                // written value to be read back.
                if constexpr (std::is_same_v<decltype(T::value), bool>) {
                    out.boolean(v.value);
                } else if constexpr (std::is_same_v<T, TextAttribute::Font>) {
                    out.string(v.value);
                } else if constexpr (std::is_same_v<T, TextAttribute::FontSize>) {
                    out.optional_f32(v.value);
                } else if constexpr (std::is_same_v<T, TextAttribute::Language>) {
                    out.unsigned_integer(v.value);
                } else {
                    write_channels(out, v.value);
                }
            },
            attribute.value);
        out.end_object();
    }
    out.end_array();
}

// Each element goes through attribute_of, which accepts the names in TextAttribute::NAMES; the
// writer's keys from name() have to be among them.
std::expected<std::vector<TextAttribute>, Error> read_text_attributes(json::Reader& in) {
    return json::read_list(in, [](json::Reader& e) { return attribute_of(e); });
}

}  // namespace onestore::formatting
