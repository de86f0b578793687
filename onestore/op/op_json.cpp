// The JSON form of the operation records. Each record is described once, by a shape: its name
// and, for named fields, each field's key, member and value kind; for a variant with one bare
// value, that value's member and kind. The writer and the strict reader both walk the shape, so
// the keys, their order and the array form cannot drift apart; the reading rules themselves are
// the JSON core's (`json::read_record`, `json::read_enum`), with unknown keys refused.

#include "onestore/op/op_json.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <variant>

#include "onestore/document/format_json.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/json/read.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/page/definition_json.hpp"
#include "onestore/page/page_json.hpp"
#include "onestore/pages/edit_json.hpp"

namespace onestore::op {

using json::Error;
using json::Presence;
using json::Reader;
using json::Writer;

namespace {

using Done = std::expected<void, Error>;

// --- value kinds: how one value is read and written -------------------------------------------

template <class T>
struct Unsigned {
    // T serves as both the result of the read and the parameter of the write, so one kind cannot
    // read one width and write another; U8, U32 and U64 differ in nothing else.
    [[nodiscard]] static std::expected<T, Error> read(Reader& in) {
        return json::read_integer<T>(in);
    }
    static void write(Writer& out, T value) { out.unsigned_integer(value); }
};
using U8 = Unsigned<std::uint8_t>;
using U32 = Unsigned<std::uint32_t>;
using U64 = Unsigned<std::uint64_t>;

// A required float: a non-finite one is the writer's refusal, and null is no number to read.
struct F32 {
    [[nodiscard]] static std::expected<float, Error> read(Reader& in) { return json::read_f32(in); }
    static void write(Writer& out, float value) { out.f32(value); }
};

struct Bool {
    [[nodiscard]] static std::expected<bool, Error> read(Reader& in) { return json::read_bool(in); }
    static void write(Writer& out, bool value) { out.boolean(value); }
};

struct String {
    [[nodiscard]] static std::expected<std::string, Error> read(Reader& in) {
        return json::read_string(in);
    }
    static void write(Writer& out, const std::string& value) { out.string(value); }
};

struct Identity {
    [[nodiscard]] static std::expected<ExGuid, Error> read(Reader& in) {
        return json::read_identity(in);
    }
    static void write(Writer& out, const ExGuid& id) { json::write_identity(out, id); }
};

// null reads as none; the key may also be left out.
template <class K>
struct Optional {
    // `presence_of` looks for a member with exactly this name. Without it the kind would still
    // turn null into none, but a record lacking the key would count as missing a required field.
    static constexpr Presence PRESENCE = Presence::Optional;
    static auto read(Reader& in) { return json::read_optional(in, [](Reader& v) { return K::read(v); }); }
    template <class T>
    static void write(Writer& out, const std::optional<T>& value) {
        // None is written as an explicit null rather than by dropping the key, because
        // `write_named` has already put out the key by the time the kind sees the value.
        if (value) {
            K::write(out, *value);
        } else {
            out.null();
        }
    }
};

// An optional float that a NaN or an infinity cannot make unreadable: written as null, none.
struct OptionalF32 {
    // Declared again because this struct is not derived from `Optional<F32>`; it borrows that
    // kind's read and nothing more.
    static constexpr Presence PRESENCE = Presence::Optional;
    // Reading is that of any optional float; the difference lies in the write. `Optional<F32>`
    // would pass a NaN to `F32::write`, which is refused, while this kind writes null. Such a
    // value therefore does not survive a round trip: it comes back as none.
    static auto read(Reader& in) { return Optional<F32>::read(in); }
    static void write(Writer& out, const std::optional<float>& value) { out.optional_f32(value); }
};

// K is the kind of one element, so lists compose with the other kinds: `List<F32>` writes bare
// numbers, `List<OpKind>` writes whole operations. An empty vector is written as an empty array,
// not as null.
template <class K>
struct List {
    static auto read(Reader& in) { return json::read_list(in, [](Reader& v) { return K::read(v); }); }
    template <class T>
    static void write(Writer& out, const std::vector<T>& values) {
        out.begin_array();
        for (const auto& value : values) K::write(out, value);
        out.end_array();
    }
};

// The readers and writers of the records of other modules.
#define QUILLMERE_OP_KIND(Name, Type, reader, writer)                                       \
    struct Name {                                                                           \
        [[nodiscard]] static std::expected<Type, Error> read(Reader& in) { return reader; } \
        static void write(Writer& out, const Type& value) { writer; }                       \
    }

// The last two macro arguments are expressions pasted into the bodies of `read` and `write`, so
// they must use the names `in`, `out` and `value` as the macro spells them. Commas inside
// parentheses are fine, but a type such as `std::pair<A, B>` would be split in two by the
// preprocessor and needs an alias first.
QUILLMERE_OP_KIND(IdentityList, std::vector<ExGuid>, json::read_identity_list(in),
                  json::write_identity_list(out, value));
QUILLMERE_OP_KIND(DateFields, json::IdentityStrings, json::read_identity_strings(in),
                  json::write_identity_strings(out, value));
QUILLMERE_OP_KIND(GuidBytes, Guid, document::read_guid_bytes(in),
                  document::write_guid_bytes(out, value));
QUILLMERE_OP_KIND(Attributes, std::vector<formatting::TextAttribute>,
                  formatting::read_text_attributes(in),
                  formatting::write_text_attributes(out, value));
QUILLMERE_OP_KIND(Properties, std::vector<TextProperty>, read_text_properties(in),
                  write_text_properties(out, value));
QUILLMERE_OP_KIND(RichText, page::text::Paragraph, page::read_rich_text(in),
                  page::write_rich_text(out, value));
QUILLMERE_OP_KIND(Paragraphs, std::vector<page::PageParagraph>, page::read_paragraphs(in),
                  page::write_paragraphs(out, value));
QUILLMERE_OP_KIND(OutlineEditKind, outline::OutlineEdit, outline::read_outline_edit(in),
                  outline::write_outline_edit(out, value));
QUILLMERE_OP_KIND(DefinitionKind, page::Definition, page::Definition::deserialize(in),
                  value.serialize(out));
QUILLMERE_OP_KIND(Media, page::MediaIndex, page::read_media_index(in),
                  page::write_media_index(out, value));
QUILLMERE_OP_KIND(DefinitionPairs, Definitions, page::read_definition_pairs(in),
                  page::write_definition_pairs(out, value));
QUILLMERE_OP_KIND(Tags, std::vector<document::Tag>, document::read_tags(in),
                  document::write_tags(out, value));
QUILLMERE_OP_KIND(Object, page::PageObject, page::PageObject::deserialize(in),
                  value.serialize(out));
QUILLMERE_OP_KIND(LayoutKind, document::Layout, document::read_layout(in),
                  document::write_layout(out, value));
QUILLMERE_OP_KIND(Strokes, std::vector<page::ink::InkStroke>, page::read_strokes(in),
                  page::write_strokes(out, value));
QUILLMERE_OP_KIND(Rows, std::vector<page::TableRow>, page::read_rows(in),
                  page::write_rows(out, value));
QUILLMERE_OP_KIND(Cells, std::vector<page::TableCell>, page::read_cells(in),
                  page::write_cells(out, value));
QUILLMERE_OP_KIND(Columns, std::vector<page::TableColumn>, page::read_columns(in),
                  page::write_columns(out, value));
QUILLMERE_OP_KIND(Creation, pages::PageCreation, pages::read_creation(in),
                  pages::write_creation(out, value));
QUILLMERE_OP_KIND(PageKind, page::Page, page::Page::deserialize(in), value.serialize(out));
QUILLMERE_OP_KIND(PageEdits, std::vector<pages::PageEdit>, pages::read_page_edits(in),
                  pages::write_page_edits(out, value));
// This kind and the three after it call functions that are declared in the header and defined at
// the end of this file. That lets a shape nest another operation, a table edit inside a page
// operation for instance, before the templates that read and write variants exist.
QUILLMERE_OP_KIND(TableEditKind, TableEdit, TableEdit::deserialize(in),
                  write_table_edit(out, value));
QUILLMERE_OP_KIND(PageOpKind, PageOp, PageOp::deserialize(in), write_page_op(out, value));
QUILLMERE_OP_KIND(SectionOpKind, SectionOp, SectionOp::deserialize(in),
                  write_section_op(out, value));
QUILLMERE_OP_KIND(OpKind, Op, Op::deserialize(in), write_op(out, value));

#undef QUILLMERE_OP_KIND

// The rule lines of a page operation: null is none, as the page's own reader takes it.
struct OptionalRuleLines {
    // There is no PRESENCE here since the kind serves as a bare value, and a bare value has no key
    // that could be left out. Used for a named field as it stands, it would make the key required
    // even though null is accepted.
    static auto read(Reader& in) { return page::RuleLines::deserialize(in); }
    static void write(Writer& out, const std::optional<page::RuleLines>& value) {
        page::write_rule_lines(out, value);
    }
};

// A shown width and height: null, or two floats that must be finite to be written.
struct OptionalSize {
    static constexpr Presence PRESENCE = Presence::Optional;
    static auto read(Reader& in) {
        return json::read_optional(in, [](Reader& v) { return page::read_size(v); });
    }
    static void write(Writer& out, const std::optional<page::Size>& value) {
        page::write_size(out, value);
    }
};

// --- shapes -----------------------------------------------------------------------------------

template <class K>
constexpr Presence presence_of() {
    // A kind opts in to a missing key by declaring PRESENCE; any other is required. So
    // `Optional<Identity>`, as in "before", gives Optional, while plain `Identity`, as in "text",
    // gives Required. A new kind that reads null as none needs the member too if its key may be
    // absent.
    if constexpr (requires { K::PRESENCE; }) {
        return K::PRESENCE;
    } else {
        return Presence::Required;
    }
}

// One named field: its key, its member of T and its value kind K.
template <class K, class T, class M>
struct Key {
    using Kind = K;
    // A view, not a copy: the text must outlive the shape. The string literals used below live as
    // long as the program.
    std::string_view key;
    // A pointer to member names the field without an object, so the same entry lets `store` assign
    // to it and `write_named` read from it.
    M T::*member;
};

// T and M are deduced from the member pointer, and K is spelled out by the caller. The member's
// type could not decide the kind: an `std::optional<float>` fits both `Optional<F32>` and
// `OptionalF32`, which treat a NaN differently.
template <class K, class T, class M>
constexpr Key<K, T, M> key(std::string_view name, M T::*member) {
    return {name, member};
}

// A record with named fields: `NAME` ("Edit", "PageOp::Move"), whether it is a variant's data,
// and its keys in declared order.
template <class T>
struct Shape;

// A variant's bare value: its member and its value kind.
template <class K, class T, class M>
struct Bare {
    using Kind = K;
    M T::*member;
};

template <class K, class T, class M>
constexpr Bare<K, T, M> bare(M T::*member) {
    return {member};
}

// Tells the two sorts of shape apart: one with KEYS is named, one with VALUE is bare. A type with
// no shape at all also fails this test, takes the bare branch in `read_data` or `write_data`, and
// stops the build there for want of VALUE.
template <class T>
concept Named = requires { Shape<T>::KEYS; };

// The alias T inside the struct is what lets the field lists below say `&T::text` whatever the
// record is. Specialisations must come before the first use of the shape, so a new one belongs
// here, ahead of the templates that walk them.
#define QUILLMERE_OP_SHAPE(Type, name, is_variant, ...)                 \
    template <>                                                         \
    struct Shape<Type> {                                                \
        using T = Type;                                                 \
        static constexpr std::string_view NAME = name;                  \
        static constexpr bool VARIANT = is_variant;                     \
        static constexpr auto KEYS = std::tuple{__VA_ARGS__};           \
    }
// No name is kept, for a bare value is not a record of its own: the variant's name is the key it
// sits under, and that comes from the enumeration.
#define QUILLMERE_OP_BARE(Type, Kind, member)                           \
    template <>                                                         \
    struct Shape<Type> {                                                \
        static constexpr auto VALUE = bare<Kind>(&Type::member);        \
    }

using R = Range;
// Not a variant's data, hence false: a range is written as a plain object wherever a field holds
// one, such as {"start":2,"end":5}.
QUILLMERE_OP_SHAPE(Range, "Range", false, key<U32>("start", &R::start), key<U32>("end", &R::end));
// The bodies wait until `read_named` and `write_named` are defined further down, while the shapes
// that follow already need the type as a field kind.
struct RangeKind {
    [[nodiscard]] static std::expected<Range, Error> read(Reader& in);
    static void write(Writer& out, const Range& range);
};

using P = PageOp;
QUILLMERE_OP_SHAPE(P::Text, "PageOp::Text", true, key<Identity>("text", &T::text),
                   key<RangeKind>("range", &T::range), key<String>("with", &T::with));
QUILLMERE_OP_SHAPE(P::Format, "PageOp::Format", true, key<Identity>("text", &T::text),
                   key<RangeKind>("range", &T::range), key<Attributes>("set", &T::set),
                   key<Properties>("clear", &T::clear));
// A link without a target is written with "target":null. On reading, that null and a missing
// "target" key give the same record.
QUILLMERE_OP_SHAPE(P::Link, "PageOp::Link", true, key<Identity>("text", &T::text),
                   key<RangeKind>("range", &T::range),
                   key<Optional<String>>("target", &T::target));
QUILLMERE_OP_SHAPE(P::Equation, "PageOp::Equation", true, key<Identity>("text", &T::text),
                   key<RichText>("math", &T::math));
QUILLMERE_OP_SHAPE(P::Date, "PageOp::Date", true, key<U64>("created", &T::created),
                   key<DateFields>("fields", &T::fields));
// None puts null directly under the variant's name. The PRESENCE of the kind plays no part here,
// since no record field is described.
QUILLMERE_OP_BARE(P::Color, Optional<U32>, value);
QUILLMERE_OP_BARE(P::RuleLines, OptionalRuleLines, value);
QUILLMERE_OP_SHAPE(P::Insert, "PageOp::Insert", true, key<Identity>("container", &T::container),
                   key<Optional<Identity>>("before", &T::before),
                   key<Paragraphs>("paragraphs", &T::paragraphs));
QUILLMERE_OP_SHAPE(P::Split, "PageOp::Split", true, key<Identity>("text", &T::text),
                   key<U32>("at", &T::at), key<Identity>("paragraph", &T::paragraph),
                   key<Identity>("right", &T::right), key<IdentityList>("lists", &T::lists));
QUILLMERE_OP_SHAPE(P::Join, "PageOp::Join", true, key<Identity>("left", &T::left),
                   key<Identity>("right", &T::right));
// Both places may be none, and these two keys may be absent; "object" may not.
QUILLMERE_OP_SHAPE(P::Move, "PageOp::Move", true, key<Identity>("object", &T::object),
                   key<Optional<Identity>>("parent", &T::parent),
                   key<Optional<Identity>>("before", &T::before));
QUILLMERE_OP_SHAPE(P::Delete, "PageOp::Delete", true, key<Identity>("object", &T::object));
QUILLMERE_OP_SHAPE(P::Level, "PageOp::Level", true, key<Identity>("paragraph", &T::paragraph),
                   key<U32>("level", &T::level));
QUILLMERE_OP_SHAPE(P::Outline, "PageOp::Outline", true, key<Identity>("object", &T::object),
                   key<OutlineEditKind>("edit", &T::edit));
// Six of the seven fields are optional, so an object holding just "paragraph" reads with the other
// six none. Writing that record again yields all seven keys, six of them null. The three floats
// use `OptionalF32`, so an infinite spacing becomes null instead of failing the write.
QUILLMERE_OP_SHAPE(P::Paragraph, "PageOp::Paragraph", true,
                   key<Identity>("paragraph", &T::paragraph),
                   key<Optional<U8>>("alignment", &T::alignment),
                   key<Optional<Bool>>("rtl", &T::rtl),
                   key<OptionalF32>("space_before", &T::space_before),
                   key<OptionalF32>("space_after", &T::space_after),
                   key<OptionalF32>("line_spacing", &T::line_spacing),
                   key<Optional<U32>>("language", &T::language));
QUILLMERE_OP_SHAPE(P::Style, "PageOp::Style", true, key<Identity>("paragraph", &T::paragraph),
                   key<Identity>("style", &T::style),
                   key<DefinitionKind>("definition", &T::definition));
QUILLMERE_OP_SHAPE(P::Unstyle, "PageOp::Unstyle", true,
                   key<Identity>("paragraph", &T::paragraph));
QUILLMERE_OP_SHAPE(P::Restyle, "PageOp::Restyle", true, key<Identity>("style", &T::style),
                   key<Identity>("into", &T::into),
                   key<DefinitionKind>("definition", &T::definition));
QUILLMERE_OP_SHAPE(P::Media, "PageOp::Media", true, key<Identity>("paragraph", &T::paragraph),
                   key<Media>("media", &T::media));
QUILLMERE_OP_SHAPE(P::List, "PageOp::List", true, key<Identity>("paragraph", &T::paragraph),
                   key<DefinitionPairs>("lists", &T::lists));
QUILLMERE_OP_SHAPE(P::Tags, "PageOp::Tags", true, key<Identity>("target", &T::target),
                   key<Tags>("tags", &T::tags),
                   key<DefinitionPairs>("definitions", &T::definitions));
QUILLMERE_OP_SHAPE(P::Add, "PageOp::Add", true, key<Object>("object", &T::object),
                   key<Optional<Identity>>("before", &T::before));
QUILLMERE_OP_SHAPE(P::Picture, "PageOp::Picture", true, key<Identity>("picture", &T::picture),
                   key<LayoutKind>("layout", &T::layout),
                   key<Optional<String>>("alt", &T::alt));
QUILLMERE_OP_SHAPE(P::Attachment, "PageOp::Attachment", true,
                   key<Identity>("attachment", &T::attachment),
                   key<String>("filename", &T::filename),
                   key<Optional<String>>("source_path", &T::source_path),
                   key<OptionalSize>("size", &T::size));
QUILLMERE_OP_SHAPE(P::Strokes, "PageOp::Strokes", true, key<Identity>("ink", &T::ink),
                   key<Strokes>("add", &T::add), key<IdentityList>("remove", &T::remove));
// The edit is itself a variant, so its one-key object is nested under "edit" and read by
// `TableEdit::deserialize`.
QUILLMERE_OP_SHAPE(P::Table, "PageOp::Table", true, key<Identity>("table", &T::table),
                   key<TableEditKind>("edit", &T::edit));

using E = TableEdit;
QUILLMERE_OP_SHAPE(E::Rows, "TableEdit::Rows", true, key<Optional<Identity>>("before", &T::before),
                   key<Rows>("rows", &T::rows));
// The width is a plain `F32`, unlike the paragraph spacings: a column with a NaN width makes the
// write fail rather than losing the number.
QUILLMERE_OP_SHAPE(E::Column, "TableEdit::Column", true, key<U32>("at", &T::at),
                   key<F32>("width", &T::width), key<Cells>("cells", &T::cells));
// A row is named by its identity and a column by its number, so these two bare values have
// different JSON forms.
QUILLMERE_OP_BARE(E::DeleteRow, Identity, row);
QUILLMERE_OP_BARE(E::DeleteColumn, U32, index);
QUILLMERE_OP_BARE(E::Columns, Columns, columns);
QUILLMERE_OP_BARE(E::Borders, Bool, shown);
// "shading" may be null or absent, but "indents" must be present, if only as an empty array. Its
// elements are plain floats, so one non-finite indent has the whole write refused.
QUILLMERE_OP_SHAPE(E::Cell, "TableEdit::Cell", true, key<Identity>("cell", &T::cell),
                   key<Optional<U32>>("shading", &T::shading),
                   key<List<F32>>("indents", &T::indents));

using S = SectionOp;
QUILLMERE_OP_BARE(S::Create, Creation, creation);
QUILLMERE_OP_SHAPE(S::Import, "SectionOp::Import", true, key<Creation>("creation", &T::creation),
                   key<PageKind>("page", &T::page));
QUILLMERE_OP_SHAPE(S::Conflict, "SectionOp::Conflict", true, key<Identity>("of", &T::of),
                   key<Creation>("creation", &T::creation), key<PageKind>("page", &T::page),
                   key<IdentityList>("objects", &T::objects));
QUILLMERE_OP_BARE(S::Pages, PageEdits, edits);
QUILLMERE_OP_BARE(S::Delete, IdentityList, pages);
QUILLMERE_OP_BARE(S::Color, Optional<U32>, value);
// "guid" holds a `Guid`, not an `ExGuid` like the two identities before it, so it needs the byte
// form of `GuidBytes`.
QUILLMERE_OP_SHAPE(S::RestoreVersion, "SectionOp::RestoreVersion", true,
                   key<Identity>("page", &T::page), key<Identity>("version", &T::version),
                   key<GuidBytes>("guid", &T::guid));
QUILLMERE_OP_SHAPE(S::DeleteVersions, "SectionOp::DeleteVersions", true,
                   key<Identity>("page", &T::page),
                   key<IdentityList>("versions", &T::versions));

QUILLMERE_OP_SHAPE(Op::Page, "Op::Page", true, key<Identity>("space", &T::space),
                   key<PageOpKind>("op", &T::op));
// Being bare, the section operation follows the variant's name at once, one object directly inside
// the other. A page operation sits one level deeper, under "op", because it has "space" beside it.
QUILLMERE_OP_BARE(Op::Section, SectionOpKind, op);
// The outermost record: it has no variant name around it, and its operations keep the order of the
// vector.
QUILLMERE_OP_SHAPE(Edit, "Edit", false, key<U64>("at", &T::at), key<List<OpKind>>("ops", &T::ops));

#undef QUILLMERE_OP_SHAPE
#undef QUILLMERE_OP_BARE

// The core's description of a record: its keys, unknown ones refused.
template <class T>
constexpr auto fields_of() {
    // The array is built in the order of KEYS, so a field's index in the record description is
    // also its index in the tuple. `read_named` depends on this when it hands the index it is
    // given to `at_index`.
    return std::apply(
        [](const auto&... k) {
            return std::array<json::Field, sizeof...(k)>{
                json::Field{k.key, presence_of<typename std::remove_cvref_t<decltype(k)>::Kind>()}...};
        },
        Shape<T>::KEYS);
}
// A variable rather than a call inside RECORD, so that the array has static storage and lasts as
// long as any description built from it.
template <class T>
inline constexpr auto FIELDS = fields_of<T>();
template <class T>
inline constexpr json::Record RECORD{Shape<T>::NAME, FIELDS<T>, true, Shape<T>::VARIANT};

// Calls `f` with element `i` of the tuple.
template <class Tuple, class F>
[[nodiscard]] Done at_index(const Tuple& tuple, std::size_t i, F&& f) {
    // A default-made result is success, and it stays so if no element matches `i`. The index must
    // therefore be below the tuple's size, which holds for one taken from the field array of the
    // same shape.
    Done result;
    std::size_t n = 0;
    // Tuple elements differ in type, so a run-time index cannot pick one directly. The fold visits
    // them from left to right, counting in `n`, and calls `f` at the match: with i = 2 and four
    // elements, 0 and 1 are passed over, 2 runs `f`, and 3 is compared and skipped. The `, 0`
    // gives both branches of the conditional the type int.
    std::apply([&](const auto&... e) { ((n++ == i ? (result = f(e), 0) : 0), ...); }, tuple);
    return result;
}

// `desc` may be a `Key` or a `Bare`; all that is used of it is `member`. On a failed read the
// record is left untouched and the error is passed on.
template <class Desc, class T, class V>
[[nodiscard]] Done store(const Desc& desc, T& record, V&& read) {
    if (!read) return std::unexpected(std::move(read.error()));
    record.*desc.member = std::move(*read);
    return {};
}

// The value a record is read into, every field then set or left none.
template <class T>
T blank() {
    // This initialiser goes by position, the object first and the edit second, so it follows the
    // order of the members in `PageOp::Outline`. The collapsed edit is a placeholder: "edit" is a
    // required key, so it is to be overwritten by the value read.
    if constexpr (std::is_same_v<T, PageOp::Outline>) {
        // An outline edit has no default variant.
        return T{{}, outline::OutlineEdit{outline::OutlineEdit::Collapsed{}}};
    } else {
        // Value-initialised, so that an optional field whose key never turns up is none and not
        // left over from anything.
        return T{};
    }
}

template <Named T>
[[nodiscard]] std::expected<T, Error> read_named(Reader& in) {
    T record = blank<T>();
    // The callback gets the index of the field and the reader for its value; `at_index` turns the
    // index into the key entry, whose kind reads the value and whose member receives it. A failure
    // in the kind comes back through `read_record` as the error of the whole record.
    auto done = json::read_record(in, RECORD<T>, [&](std::size_t i, Reader& v) {
        return at_index(Shape<T>::KEYS, i, [&](const auto& k) {
            return store(k, record, std::remove_cvref_t<decltype(k)>::Kind::read(v));
        });
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return record;
}

template <Named T>
void write_named(Writer& out, const T& record) {
    out.begin_object();
    // The comma fold runs in order, so each key is followed by its own value and the fields appear
    // as the shape lists them. Nothing is checked on the way: a value the writer refuses shows up
    // in its `result()`, which the entry points at the end return.
    std::apply(
        [&](const auto&... k) {
            ((out.key(k.key),
              std::remove_cvref_t<decltype(k)>::Kind::write(out, record.*k.member)),
             ...);
        },
        Shape<T>::KEYS);
    out.end_object();
}

// A variant's data: its named fields, or its bare value.
template <class T>
[[nodiscard]] std::expected<T, Error> read_data(Reader& in) {
    if constexpr (Named<T>) {
        return read_named<T>(in);
    } else {
        constexpr auto desc = Shape<T>::VALUE;
        // A bare variant has to be default-constructible, since the value is made empty first and
        // then filled. `blank` is not consulted on this path.
        T value{};
        if (auto done = store(desc, value, decltype(desc)::Kind::read(in)); !done) {
            return std::unexpected(std::move(done.error()));
        }
        return value;
    }
}

template <class T>
void write_data(Writer& out, const T& value) {
    if constexpr (Named<T>) {
        write_named(out, value);
    } else {
        constexpr auto desc = Shape<T>::VALUE;
        decltype(desc)::Kind::write(out, value.*desc.member);
    }
}

// The core's description of an enumeration: its names, and which variants have named fields.
template <class Record, std::size_t... I>
constexpr auto variants_of(std::index_sequence<I...>) {
    using V = typename Record::Value;
    return std::array<json::Variant, sizeof...(I)>{json::Variant{
        Record::NAMES[I],
        Named<std::variant_alternative_t<I, V>> ? json::Data::Struct : json::Data::Newtype}...};
}
template <class Record>
inline constexpr auto VARIANTS =
    variants_of<Record>(std::make_index_sequence<std::variant_size_v<typename Record::Value>>{});
template <class Record>
inline constexpr json::Enumeration ENUMERATION{VARIANTS<Record>};

// Turns the run-time index of a variant into a compile-time one, which `std::variant` needs. `out`
// is filled on success and left as it was on failure.
template <class Record, std::size_t... I>
[[nodiscard]] Done read_alternative(Reader& in, std::size_t index, std::optional<Record>& out,
                                    std::index_sequence<I...>) {
    using V = typename Record::Value;
    Done result;
    // The index travels as an `integral_constant` argument so that N can be deduced and used as a
    // constant in the body. With index 1 of three alternatives, the fold below skips 0, calls this
    // with 1, and skips 2, so one alternative is read.
    const auto one = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
        auto data = read_data<std::variant_alternative_t<N, V>>(in);
        if (!data) {
            result = std::unexpected(std::move(data.error()));
        } else {
            // Chosen by position rather than by type, which keeps it right even if two
            // alternatives had the same type.
            out = Record{V{std::in_place_index<N>, std::move(*data)}};
        }
    };
    ((index == I ? (one(std::integral_constant<std::size_t, I>{}), 0) : 0), ...);
    return result;
}

template <class Record>
[[nodiscard]] std::expected<Record, Error> read_variant(Reader& in) {
    // Starts empty instead of as a default record, so Record needs no default constructor and no
    // variant has to stand in before the name is known.
    std::optional<Record> out;
    auto index = json::read_enum(in, ENUMERATION<Record>, [&](std::size_t i, Reader& v) {
        return read_alternative(v, i, out,
                                std::make_index_sequence<std::variant_size_v<typename Record::Value>>{});
    });
    if (!index) return std::unexpected(std::move(index.error()));
    // This relies on `read_enum` succeeding only after the callback has filled `out`. The variants
    // described by `variants_of` all carry data, so each needs that callback; a variant without
    // data would need handling of its own here.
    return std::move(*out);
}

template <class Record>
void write_variant(Writer& out, const Record& record) {
    // The result is an object with a single key, the variant's name, whose value is the data. For
    // the text to be read back, `name()` must give the same string that NAMES holds for the
    // alternative in `value`.
    out.begin_object();
    out.key(record.name());
    std::visit([&](const auto& data) { write_data(out, data); }, record.value);
    out.end_object();
}

std::expected<Range, Error> RangeKind::read(Reader& in) {
    return read_named<Range>(in);
}

void RangeKind::write(Writer& out, const Range& range) {
    write_named(out, range);
}

// Text properties have no data, so they are described as Unit. The index found here is later cast
// to the enumerator, which means that TEXT_PROPERTY_NAMES must follow the enumerators' values,
// counting from 0.
template <std::size_t... I>
constexpr auto property_variants(std::index_sequence<I...>) {
    return std::array<json::Variant, sizeof...(I)>{
        json::Variant{TEXT_PROPERTY_NAMES[I], json::Data::Unit}...};
}
constexpr auto PROPERTY_VARIANTS = property_variants(std::make_index_sequence<TEXT_PROPERTY_COUNT>{});
constexpr json::Enumeration PROPERTIES{PROPERTY_VARIANTS};

// The author and the edit of one element of a batch's "edits".
[[nodiscard]] std::expected<std::pair<std::string, Edit>, Error> author_edit(Reader& in) {
    // The order of the two callbacks fixes the order in the JSON: the author's string first, then
    // the edit. An error in either half fails the pair.
    return json::read_pair(
        in, [](Reader& v) { return json::read_string(v); },
        [](Reader& v) { return Edit::deserialize(v); });
}

}  // namespace

// --- members and entry points -------------------------------------------------------------------

std::expected<PageOp, Error> PageOp::deserialize(Reader& in) {
    // Along with the deserialisers below, this is where nested kinds come back in: an edit reads
    // its list through `Op::deserialize`, which leads to a page or section operation, and a page
    // operation may lead on to a table edit.
    return read_variant<PageOp>(in);
}

std::expected<TableEdit, Error> TableEdit::deserialize(Reader& in) {
    return read_variant<TableEdit>(in);
}

std::expected<SectionOp, Error> SectionOp::deserialize(Reader& in) {
    return read_variant<SectionOp>(in);
}

std::expected<Op, Error> Op::deserialize(Reader& in) {
    return read_variant<Op>(in);
}

// Goes to the named form, not the variant one, as an edit is a plain record with "at" and "ops".
std::expected<Edit, Error> Edit::deserialize(Reader& in) {
    return read_named<Edit>(in);
}

std::expected<TextProperty, Error> read_text_property(Reader& in) {
    // The callback reads nothing and reports success, because a Unit variant has no data to
    // consume; the index alone is wanted.
    auto index = json::read_enum(in, PROPERTIES, [](std::size_t, Reader&) { return Done{}; });
    if (!index) return std::unexpected(std::move(index.error()));
    // The cast stays within the enumeration because PROPERTIES has TEXT_PROPERTY_COUNT entries,
    // listed in enumerator order.
    return static_cast<TextProperty>(*index);
}

std::expected<std::vector<TextProperty>, Error> read_text_properties(Reader& in) {
    return json::read_list(in, [](Reader& v) { return read_text_property(v); });
}

std::expected<AuthorEdits, Error> read_author_edits(Reader& in) {
    return json::read_list(in, [](Reader& v) { return author_edit(v); });
}

void write_page_op(Writer& out, const PageOp& op) {
    write_variant(out, op);
}

void write_table_edit(Writer& out, const TableEdit& edit) {
    write_variant(out, edit);
}

// Writes bare names, the counterpart of the Unit variants that `read_text_property` accepts, so
// `name` and TEXT_PROPERTY_NAMES must agree. An empty span gives an empty array.
void write_text_properties(Writer& out, std::span<const TextProperty> properties) {
    out.begin_array();
    for (const auto property : properties) out.string(name(property));
    out.end_array();
}

void write_section_op(Writer& out, const SectionOp& op) {
    write_variant(out, op);
}

void write_op(Writer& out, const Op& op) {
    write_variant(out, op);
}

void write_edit(Writer& out, const Edit& edit) {
    write_named(out, edit);
}

// The inner call picks the overload that takes a `Writer`, so this does not call itself. The
// functions that write return nothing, which makes `result()` the one place where a refused value,
// such as a NaN column width, is reported; check it before using `out`.
std::expected<void, Error> write_page_op(std::vector<std::uint8_t>& out, const PageOp& op) {
    json::TextWriter writer(out);
    write_page_op(writer, op);
    return writer.result();
}

// Same path as for the byte vector above, but into a capped sink; the outcome is again known only
// from `result()`.
std::expected<void, Error> write_op(json::CappedSink& out, const Op& op) {
    json::TextWriter writer(out);
    write_op(writer, op);
    return writer.result();
}

// Here `json::write_text` supplies the writer and hands back the bytes or the error, so the lambda
// has nothing to return.
std::expected<std::vector<std::uint8_t>, Error> edit_text(const Edit& edit) {
    return json::write_text([&](Writer& out) { write_edit(out, edit); });
}

std::expected<Edit, Error> edit_from_text(std::string_view text) {
    return json::read_text(text, [](Reader& in) { return Edit::deserialize(in); });
}

std::expected<Edit, Error> edit_from_bytes(std::span<const std::uint8_t> bytes) {
    return json::read_bytes(bytes, [](Reader& in) { return Edit::deserialize(in); });
}

// Reads a list of author and edit pairs rather than a single edit. One bad element fails the whole
// batch, so a caller never gets part of it.
std::expected<AuthorEdits, Error> author_edits_from_bytes(std::span<const std::uint8_t> bytes) {
    return json::read_bytes(bytes, [](Reader& in) { return read_author_edits(in); });
}

}  // namespace onestore::op
