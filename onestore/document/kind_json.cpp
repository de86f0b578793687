// The JSON form of a kind: an object tagged by "type" beside the kind's members, or an array of
// the tag and the members' values. The tag may stand anywhere, so the members are held back as
// slices of the input (or nodes of a tree) until it is known, then read with the ordinary
// readers. A member's error is reported at the kind's last byte, where the reading stood when the
// members were read; an error of the envelope where it was found.

#include <array>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/result/try.hpp"
#include "onestore/document/element.hpp"
#include "onestore/document/format_json.hpp"
#include "onestore/document/json_values.hpp"
#include "onestore/files/reference_json.hpp"
#include "onestore/json/held.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/json/writer.hpp"
#include "base/text/digits.hpp"

namespace onestore::document {

using json::Error;
using json::Presence;
using json::Reader;
using json::Tree;
using namespace json_values;

namespace {

// Ties one JSON key to the data member it fills. The key has to be a string literal or other
// static text, because `static_key` hands these views out to outlive the input they were matched
// against.
template <class T, class M>
struct Member {
    std::string_view key;
    M T::*field;
};
// Lets the entries below be written without template arguments: both the record type and the
// member's type are deduced from the pointer to member.
template <class T, class M>
constexpr Member<T, M> member(std::string_view key, M T::*field) {
    return {key, field};
}

// The members of each kind in declared order; kinds without members have none.
template <class T>
struct Shape {
    static constexpr auto members = std::tuple<>{};
};

// The alias `K` exists so that the entries can name their fields briefly. Since `Type` is looked
// up inside `Kind`, an entry for a type that is not nested there does not compile.
#define QUILLMERE_KIND_SHAPE(Type, ...)                                \
    template <>                                                        \
    struct Shape<Kind::Type> {                                         \
        using K = Kind::Type;                                          \
        static constexpr auto members = std::make_tuple(__VA_ARGS__); \
    };

// The order of the entries in each shape is part of the format. It gives the positions in the
// array form, the order in which members are written, and the index by which `members_of` picks a
// field. In a `Metadata` array the tag comes first, then `title`, then `level`; swapping the two
// entries would change how existing arrays are read.
QUILLMERE_KIND_SHAPE(Section, member("default_template", &K::default_template))
QUILLMERE_KIND_SHAPE(Manifest, member("history", &K::history))
QUILLMERE_KIND_SHAPE(VersionProxy, member("context", &K::context),
                     member("modified_filetime", &K::modified_filetime))
QUILLMERE_KIND_SHAPE(TemplateMetadata, member("name", &K::name))
QUILLMERE_KIND_SHAPE(Page, member("alternate_title", &K::alternate_title),
                     member("level", &K::level), member("width", &K::width),
                     member("height", &K::height), member("margin_origin_x", &K::margin_origin_x),
                     member("margin_origin_y", &K::margin_origin_y), member("rtl", &K::rtl),
                     member("recordings", &K::recordings))
QUILLMERE_KIND_SHAPE(Metadata, member("title", &K::title), member("level", &K::level))
QUILLMERE_KIND_SHAPE(ConflictMetadata, member("title", &K::title), member("level", &K::level),
                     member("author", &K::author))
QUILLMERE_KIND_SHAPE(RevisionMetadata, member("modified_filetime", &K::modified_filetime))
QUILLMERE_KIND_SHAPE(SectionMetadata, member("name", &K::name), member("color", &K::color))
QUILLMERE_KIND_SHAPE(Outline, member("indents", &K::indents))
QUILLMERE_KIND_SHAPE(Paragraph, member("lists", &K::lists),
                     member("paragraph_style", &K::paragraph_style),
                     member("collapse_state", &K::collapse_state))
QUILLMERE_KIND_SHAPE(Ink, member("data", &K::data), member("scale_x", &K::scale_x),
                     member("scale_y", &K::scale_y), member("shape_kind", &K::shape_kind),
                     member("line", &K::line), member("anchors", &K::anchors))
QUILLMERE_KIND_SHAPE(InkData, member("strokes", &K::strokes), member("bounds", &K::bounds))
QUILLMERE_KIND_SHAPE(InkStroke, member("path", &K::path), member("style", &K::style),
                     member("bias", &K::bias), member("language", &K::language),
                     member("identity", &K::identity), member("index", &K::index))
QUILLMERE_KIND_SHAPE(InkStyle, member("dimensions", &K::dimensions), member("width", &K::width),
                     member("height", &K::height), member("color", &K::color),
                     member("transparency", &K::transparency), member("pen_tip", &K::pen_tip),
                     member("raster_operation", &K::raster_operation),
                     member("antialiased", &K::antialiased),
                     member("fit_to_curve", &K::fit_to_curve),
                     member("ignore_pressure", &K::ignore_pressure))
QUILLMERE_KIND_SHAPE(RichText, member("text", &K::text), member("runs", &K::runs),
                     member("paragraph_style", &K::paragraph_style),
                     member("boilerplate", &K::boilerplate))
QUILLMERE_KIND_SHAPE(Style, member("name", &K::name), member("next", &K::next))
QUILLMERE_KIND_SHAPE(List, member("font", &K::font), member("format", &K::format),
                     member("restart", &K::restart), member("bullet", &K::bullet))
QUILLMERE_KIND_SHAPE(Table, member("rows", &K::rows), member("columns", &K::columns),
                     member("widths", &K::widths), member("locked", &K::locked),
                     member("borders", &K::borders))
QUILLMERE_KIND_SHAPE(Cell, member("shading", &K::shading), member("indents", &K::indents))
QUILLMERE_KIND_SHAPE(Image, member("container", &K::container), member("filename", &K::filename),
                     member("alt", &K::alt), member("picture_width", &K::picture_width),
                     member("picture_height", &K::picture_height),
                     member("background", &K::background), member("printout", &K::printout),
                     member("link", &K::link))
QUILLMERE_KIND_SHAPE(Attachment, member("container", &K::container),
                     member("preview", &K::preview), member("filename", &K::filename),
                     member("source_path", &K::source_path),
                     member("recording_id", &K::recording_id),
                     member("recording_type", &K::recording_type),
                     member("recording_duration", &K::recording_duration),
                     member("icon_width", &K::icon_width), member("icon_height", &K::icon_height))
QUILLMERE_KIND_SHAPE(File, member("reference", &K::reference), member("extension", &K::extension))
QUILLMERE_KIND_SHAPE(Author, member("name", &K::name))
QUILLMERE_KIND_SHAPE(TagDefinition, member("label", &K::label),
                     member("action_type", &K::action_type), member("shape", &K::shape),
                     member("color", &K::color), member("highlight", &K::highlight))
QUILLMERE_KIND_SHAPE(Toc, member("entries", &K::entries), member("filename", &K::filename),
                     member("identity", &K::identity), member("order", &K::order),
                     member("color", &K::color))

#undef QUILLMERE_KIND_SHAPE

// The standard type a member's compact type reads and writes as: an optional of this library's
// as std::optional, a boxed list as std::vector.
template <class T>
struct Plain {
    using type = T;
};
// Chosen over the primary template when the type derives from `OptionalLike`; the `requires`
// clause makes it the more specialised match.
template <class T>
requires std::is_base_of_v<compact_detail::OptionalLike, T>
struct Plain<T> {
    using type = std::optional<typename T::value_type>;
};
// Without this a boxed list would be read and tested as a type the branches of `value_of` do not
// name.
template <class T>
struct Plain<VectorBox<T>> {
    using type = std::vector<T>;
};
// For a type with no compact form this is the type itself, which is how `value_of` tells that
// nothing is left to unwrap.
template <class T>
using PlainOf = typename Plain<T>::type;

// Asks the question of the plain type, so a compact optional and a `std::optional` both count.
template <class T>
struct IsOptional : compact_detail::IsStdOptional<PlainOf<T>> {};

// Derives the reader's field table from the shape, so keys and presence are never stated twice.
// Entry i describes tuple element i. Presence follows from the C++ type alone: turning a member
// into an optional also makes its key optional when reading.
template <class T>
constexpr auto fields_of() {
    // `std::apply` unpacks the tuple so that its size becomes the array's size; a kind without
    // members gives an array of length zero.
    return std::apply(
        [](const auto&... m) {
            return std::array<json::Field, sizeof...(m)>{json::Field{
                m.key, IsOptional<std::remove_cvref_t<decltype(std::declval<T&>().*m.field)>>::value
                           ? Presence::Optional
                           : Presence::Required}...};
        },
        Shape<T>::members);
}

// A variable rather than a call's result, because `RECORD` keeps a span over it and `static_key`
// returns views of its keys.
template <class T>
inline constexpr auto FIELDS = fields_of<T>();

// "Kind::Section" for every alternative, in declared order.
template <std::size_t I>
struct RecordName {
    // Joins prefix and tag at compile time into a fixed buffer and keeps the length beside it. The
    // longest name, "Kind::VersionHistoryMetadata", takes 6 + 22 = 28 of the 64 characters; a name
    // too long for the buffer would fail to compile, not overrun it.
    static constexpr auto text = [] {
        constexpr std::string_view prefix = "Kind::";
        std::array<char, 64> name{};
        std::size_t n = 0;
        for (const char c : prefix) name[n++] = c;
        constexpr std::string_view tag = [] {
            // Must list the names in the order of the variant's alternatives, since the
            // alternative's index selects the entry: 0 gives "Section", 7 gives "Page". An index
            // past the end fails to compile, but two names swapped would compile and put the wrong
            // record name into errors. The tags that are matched and written come from
            // `kind_name`, not from here.
            constexpr std::string_view names[] = {
                "Section",  "PageSeries", "Manifest", "VersionHistory", "VersionProxy",
                "VersionHistoryMetadata", "TemplateMetadata", "Page", "Metadata",
                "ConflictMetadata", "RevisionMetadata", "SectionMetadata", "Title", "Outline",
                "Paragraph", "OutlineGroup", "Ink", "InkData", "InkStroke", "InkStyle",
                "RichText", "Style", "List", "Table", "Row", "Cell", "Image", "Attachment",
                "File", "Author", "TagDefinition", "Toc", "Encrypted", "Unknown"};
            return names[I];
        }();
        for (const char c : tag) name[n++] = c;
        return std::pair{name, n};
    }();
    // Cuts the buffer to the part that was filled. The view stays valid because `text` is a static
    // member.
    static constexpr std::string_view view{text.first.data(), text.second};
};

// One record description per alternative. The name and the field table are both chosen by the same
// index, so an error names the kind whose fields were being read.
template <std::size_t I>
inline constexpr json::Record RECORD{
    RecordName<I>::view, std::span<const json::Field>(FIELDS<Kind::AlternativeAt<I>>), false, true};

// --- member values ----------------------------------------------------------------------------

constexpr auto U8 = INTEGER<std::uint8_t>;

// A GUID is read as a fixed run of 16 numbers, each of which must fit a byte.
template <class In>
[[nodiscard]] std::expected<Guid, Error> guid_of(In& in) {
    return json::read_fixed_in_held<16>(in, U8);
}

// The order matters: the position of each field here is the case number in the switch of
// `text_run_of`. Inserting a field means renumbering those cases.
constexpr json::Field RUN_FIELDS[] = {
    {"start"},
    {"end"},
    {"format", Presence::Optional},
    {"extra_set", Presence::Optional},
};
constexpr json::Record TEXT_RUN{"TextRun", RUN_FIELDS};

// Reads one run by letting the record reader find the fields and call back with each field's index
// and its value. The first error from a field ends the reading and is returned in place of the
// run.
template <class In>
[[nodiscard]] std::expected<TextRun, Error> text_run_of(In& in) {
    // A field that no callback fills keeps the value it has here.
    TextRun run;
    auto done = json::read_record_in_held(in, TEXT_RUN, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(run.start, INTEGER<std::uint32_t>(v));
            case 1:
                return into(run.end, INTEGER<std::uint32_t>(v));
            case 2:
                return into(run.format, json::read_optional_identity(v));
            // Index 3, `extra_set`, is the one left over. A fifth field would also land here until
            // it gets a case of its own.
            default:
                return into(run.extra_set, optional(INTEGER<std::uint64_t>)(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return run;
}

// The value of a member of type T.
template <class T, class In>
[[nodiscard]] std::expected<T, Error> value_of(In& in) {
    // Picks the reader from the static type, so the order of the branches carries meaning. A
    // compact type is first swapped for its plain form, and the result converts back on return.
    // This also serves compact types nested as list elements or inside optionals, which
    // `members_of` does not unwrap.
    if constexpr (!std::is_same_v<T, PlainOf<T>>) {
        return value_of<PlainOf<T>>(in);
    } else if constexpr (IsOptional<T>::value) {
        // Null gives an empty optional; otherwise the value inside is read by the same rules, so
        // optionals of any type handled here work.
        return json::read_optional(in, [](auto& v) { return value_of<typename T::value_type>(v); });
    } else if constexpr (std::is_same_v<T, bool>) {
        // Has to stand before the integer branch, because `std::is_integral_v<bool>` is true and a
        // flag would otherwise be read as a number.
        return json::read_bool(in);
    } else if constexpr (std::is_same_v<T, float>) {
        return json::read_f32(in);
    } else if constexpr (std::is_integral_v<T>) {
        return json::read_integer<T>(in);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return json::read_string(in);
    } else if constexpr (std::is_same_v<T, ExGuid>) {
        return json::read_identity(in);
    } else if constexpr (std::is_same_v<T, std::vector<ExGuid>>) {
        // Identity lists have a reader of their own, so this test must come before the general
        // list branch, which would match them too.
        return json::read_identity_list(in);
    } else if constexpr (std::is_same_v<T, Guid>) {
        return guid_of(in);
    } else if constexpr (std::is_same_v<T, std::array<std::int32_t, 4>>) {
        // A fixed array is kept apart from the general branch because that one grows its result
        // with `push_back`, which `std::array` lacks.
        return json::read_fixed_in_held<4>(in, INTEGER<std::int32_t>);
    } else if constexpr (std::is_same_v<T, std::vector<TextRun>>) {
        return json::read_list(in, [](auto& v) { return text_run_of(v); });
    } else if constexpr (std::is_same_v<T, files::FileDataReference>) {
        return files::read_file_data_reference(in);
    } else {
        // Lists of bytes, floats, flags and GUIDs.
        using Element = typename T::value_type;
        // The final branch takes whatever has a `value_type` and `push_back`. A new member type
        // that is neither listed above nor such a list stops the build here.
        T list;
        auto done = json::read_elements(in, "a sequence", [&](auto& e) -> std::expected<void, Error> {
            // The macro returns from the lambda, not from `value_of`, so an element's error first
            // ends the walk over the elements and is then passed on through `done`.
            ASSIGN_OR_RETURN(auto value, value_of<Element>(e));
            list.push_back(std::move(value));
            return {};
        });
        if (!done) return std::unexpected(done.error());
        return list;
    }
}

// The counterpart of `value_of`: each branch writes the form that its reader takes, so a change to
// one side needs the same change on the other.
template <class T>
void write_value(json::Writer& out, const T& value) {
    if constexpr (IsOptional<T>::value) {
        if constexpr (std::is_same_v<PlainOf<T>, std::optional<float>>) {
            // Optional floats go to the writer whole instead of being unwrapped here, and the
            // conversion turns a compact optional into the `std::optional` it takes.
            out.optional_f32(std::optional<float>(value));
        } else if (value) {
            write_value(out, *value);
        } else {
            out.null();
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        // As in `value_of`, flags are tested before the integers, or they would be written as
        // numbers.
        out.boolean(value);
    } else if constexpr (std::is_same_v<T, float>) {
        out.f32(value);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        // Signed and unsigned integers use separate writer calls, so the upper half of an unsigned
        // range is not turned into negative numbers.
        out.unsigned_integer(value);
    } else if constexpr (std::is_integral_v<T>) {
        out.signed_integer(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out.string(value);
    } else if constexpr (std::is_same_v<T, ExGuid>) {
        json::write_identity(out, value);
    } else if constexpr (std::is_same_v<T, files::FileDataReference>) {
        files::write_file_data_reference(out, value);
    } else if constexpr (std::is_same_v<T, TextRun>) {
        out.begin_object();
        out.key("start");
        out.unsigned_integer(value.start);
        out.key("end");
        out.unsigned_integer(value.end);
        out.key("format");
        json::write_optional_identity(out, value.format);
        out.key("extra_set");
        // An unset value is still written under its key, as null.
        write_value(out, value.extra_set);
        out.end_object();
    } else {
        // Lists and fixed arrays.
        out.begin_array();
        // The cast gives the element its declared type whatever the iteration yields, such as a
        // bit proxy from a list of flags, so that the branches above match it. A GUID has no
        // branch of its own and comes through here as an array of its bytes, the form `guid_of`
        // reads.
        for (const auto& element : value) write_value(out, static_cast<typename T::value_type>(element));
        out.end_array();
    }
}

// --- the envelope -----------------------------------------------------------------------------

constexpr std::size_t KIND_COUNT = std::variant_size_v<Kind::Value>;

// The list of valid tags for the unknown-tag error. It is built on first use and kept for the life
// of the program; the static's initialisation is safe when several threads come here at once.
const std::string& tag_names() {
    static const std::string names = [] {
        std::vector<std::string_view> tags;
        for (std::size_t i = 0; i < KIND_COUNT; ++i) tags.push_back(kind_name(i));
        return json::name_list(tags);
    }();
    return names;
}

// Turns a tag into the index of its alternative in `Kind::Value`, the number that `kind_of` uses
// to choose a reader. The match is exact and case-sensitive: "page" does not find "Page".
std::optional<std::size_t> tag_index(std::string_view tag) {
    for (std::size_t i = 0; i < KIND_COUNT; ++i) {
        const auto name = kind_name(i);
        if (name.size() == tag.size() && name == tag) return i;
    }
    return std::nullopt;
}

// Every member key of every kind: the static name an escaped key stands for.
std::string_view static_key(std::string_view key) {
    // Stays empty when no kind has such a key. No member key is empty, so an unknown key cannot be
    // taken for a known one later.
    std::string_view found;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                for (const auto& field : FIELDS<Kind::AlternativeAt<I>>) {
                    // Keys such as "name" occur in several kinds. The last match wins, which makes
                    // no difference, because all matching views hold the same text and all are
                    // static.
                    if (field.key == key) found = field.key;
                }
            }(),
            ...);
    }(std::make_index_sequence<KIND_COUNT>{});
    return found;
}

// Reads the held members into alternative `I`. It is instantiated once for each alternative and
// each way of holding members, and is reached through the table in `kind_of`.
template <std::size_t I, class Held>
[[nodiscard]] std::expected<Kind, Error> members_of(const Held& held) {
    using T = Kind::AlternativeAt<I>;
    // Value-initialised, so optional members absent from the input stay at their defaults.
    T kind{};
    constexpr auto& members = Shape<T>::members;
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(members)>>;
    // `read_held` supplies a field index known only at run time, while the member's type must be
    // known at compile time. The fold below bridges the two by comparing the index with each `M`
    // in turn and stopping at the first match. For `Metadata` and index 1, `M` = 0 fails and `M` =
    // 1 reads `level`.
    auto done = json::read_held(held, RECORD<I>, [&](std::size_t index, auto& in) {
        std::expected<void, Error> result;
        [&]<std::size_t... M>(std::index_sequence<M...>) {
            (void)((M == index ? (result = [&] {
                        // Refers to the member inside `kind`, so the assignment in `into` fills
                        // the record directly.
                        auto& field = kind.*(std::get<M>(members).field);
                        using Member = std::remove_cvref_t<decltype(field)>;
                        // Reads the plain type and lets the assignment convert it to the compact
                        // one the field stores.
                        return into(field, value_of<PlainOf<Member>>(in));
                    }(),
                                  true)
                               : false) ||
                   ...);
        }(std::make_index_sequence<count>{});
        // Still holds success if no position matched, as for a kind without members.
        return result;
    });
    if (!done) return std::unexpected(done.error());
    return Kind(std::move(kind));
}

// Goes from a run-time index to the matching instance of `members_of` through a table of function
// pointers. The index is not checked here: it must be below `KIND_COUNT`, which holds for what
// `tag_index` returns.
template <class Held>
[[nodiscard]] std::expected<Kind, Error> kind_of(std::size_t index, const Held& held) {
    using Read = std::expected<Kind, Error> (*)(const Held&);
    static constexpr auto TABLE = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Read, KIND_COUNT>{&members_of<I, Held>...};
    }(std::make_index_sequence<KIND_COUNT>{});
    return TABLE[index](held);
}

// Reads the tag from text. It returns an index and not the string, so nothing depends on the
// reader's buffer once the next token is read.
[[nodiscard]] std::expected<std::size_t, Error> kind_tag(Reader& in) {
    // Checked before reading, so that a tag which is a number or an object is reported as the
    // wrong type, not as a malformed string.
    if (in.peek() != '"') return std::unexpected(in.invalid_type("variant identifier"));
    ASSIGN_OR_RETURN(auto tag, in.string());
    const auto index = tag_index(tag);
    if (!index) return std::unexpected(in.at_last(Error::unknown_variant(tag, tag_names())));
    return *index;
}

// The same rules for a node of a tree. Its errors carry no position, since a tree has none.
[[nodiscard]] std::expected<std::size_t, Error> kind_tag(const Tree& value) {
    if (!value.is_string()) {
        return std::unexpected(Error::invalid_type(json::found::of(value), "variant identifier"));
    }
    const auto& tag = value.get_ref<const std::string&>();
    const auto index = tag_index(tag);
    if (!index) return std::unexpected(Error::unknown_variant(tag, tag_names()));
    return *index;
}

// Shared by both forms of `deserialize`, so text and trees report a value of the wrong type in the
// same words.
constexpr std::string_view KIND_EXPECTED = "internally tagged enum Kind";

// With the overload below, lets `serialize` treat alternatives stored directly and those stored in
// a box alike. The box overload is more specialised and so wins for boxes; without it the type
// tests and member pointers would meet the box instead of the kind.
template <class T>
const T& unboxed(const T& kind) {
    return kind;
}
template <class T>
const T& unboxed(const Box<T>& kind) {
    return *kind;
}

}  // namespace

// Reads in two passes: the envelope is walked to its closing bracket, taking the tag and holding
// everything else, and then `kind_of` reads the held parts. The tag is therefore checked as soon
// as it is met, but a bad member is found only after the whole value has been passed over.
std::expected<Kind, Error> Kind::deserialize(Reader& in) {
    const int c = in.peek();
    if (c != '{' && c != '[') return std::unexpected(in.invalid_type(KIND_EXPECTED));
    RETURN_IF_ERROR(in.open(static_cast<char>(c), ""));
    // The flag records which form is held: members matched by key for an object, by position for
    // an array.
    json::HeldSlices held(in, c == '[');
    std::optional<std::size_t> tag;
    if (c == '{') {
        for (;;) {
            ASSIGN_OR_RETURN(auto key, in.key());
            if (!key) break;
            const std::string_view name = *key;
            if (name == "type") {
                // A second "type" is refused even if it repeats the first value, and before that
                // value is read.
                if (tag) {
                    in.peek();
                    return std::unexpected(in.at_last(Error::duplicate_field("type")));
                }
                RETURN_IF_ERROR(in.colon());
                ASSIGN_OR_RETURN(auto read, kind_tag(in));
                tag = read;
                continue;
            }
            // An escaped key lives in the reader's scratch buffer only until the next string.
            const std::string_view kept = in.in_input(name) ? name : static_key(name);
            RETURN_IF_ERROR(in.colon());
            // The value is kept without being interpreted, since its type depends on a tag that
            // may still follow. In {"level": 1, "type": "Page"} the level is held first and read
            // as a member of `Page` afterwards.
            RETURN_IF_ERROR(held.hold(in, kept));
        }
        // Reached only at the end of the object, because the tag may be its last key. An empty
        // object ends here too.
        if (!tag) return std::unexpected(in.at_last(Error::missing_field("type")));
    } else {
        // In the array form the tag must come first. An empty array is reported as lacking "type",
        // just like an object without it.
        ASSIGN_OR_RETURN(auto first, in.element());
        if (!first) return std::unexpected(in.at_last(Error::missing_field("type")));
        ASSIGN_OR_RETURN(auto read, kind_tag(in));
        tag = read;
        // The remaining elements are held in order, so the first one after the tag belongs to
        // member 0 of the shape.
        RETURN_IF_ERROR(json::hold_elements(in, held));
    }
    auto kind = kind_of(*tag, held);
    // By now the reader stands behind the closing bracket, which is why a member's error gets the
    // kind's last byte as its position.
    if (!kind) return std::unexpected(in.at_last(std::move(kind.error())));
    return kind;
}

// Needs no first pass, because a tree can be searched for its tag directly. The members stay in
// the tree and are read from there.
std::expected<Kind, Error> Kind::deserialize(const Tree& value) {
    if (value.is_object()) {
        const auto type = value.find("type");
        if (type == value.end()) return std::unexpected(Error::missing_field("type"));
        ASSIGN_OR_RETURN(auto tag, kind_tag(*type));
        // The key given here keeps the tag from being taken for a member of the kind.
        return kind_of(tag, json::HeldNodes(value, "type"));
    }
    if (value.is_array()) {
        if (value.empty()) return std::unexpected(Error::missing_field("type"));
        ASSIGN_OR_RETURN(auto tag, kind_tag(value[0]));
        // The 1 skips the tag, so element 1 of the array is read as member 0.
        return kind_of(tag, json::HeldNodes(value, {}, 1));
    }
    return std::unexpected(Error::invalid_type(json::found::of(value), KIND_EXPECTED));
}

// Writes the object form, with the tag first. The array form is accepted when reading but not
// produced here.
void Kind::serialize(json::Writer& out) const {
    out.begin_object();
    out.key("type");
    out.string(name());
    std::visit(
        [&](const auto& slot) {
            const auto& kind = unboxed(slot);
            using T = std::remove_cvref_t<decltype(kind)>;
            // `Encrypted` has no shape entry, so its bytes are written by hand, as hexadecimal
            // text.
            if constexpr (std::is_same_v<T, Encrypted>) {
                out.key("ciphertext");
                out.string(base::text::hex(kind.ciphertext));
            } else {
                std::apply(
                    [&](const auto&... m) {
                        (
                            [&] {
                                const auto& field = kind.*m.field;
                                // A style's "next" is left out when unset, never null.
                                if constexpr (std::is_same_v<T, Style>) {
                                    // The key is compared at run time, so `!field` is compiled for
                                    // every member of `Style`. A member added there needs a type
                                    // that can be tested this way.
                                    if (m.key == "next" && !field) return;
                                }
                                out.key(m.key);
                                write_value(out, field);
                            }(),
                            ...);
                    },
                    Shape<T>::members);
            }
        },
        value);
    out.end_object();
}

}  // namespace onestore::document
