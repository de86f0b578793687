#pragma once

// One document element: its kind (page, outline, paragraph, run, picture...) with the kind's typed
// fields, the note tags and text runs it carries, and the raw properties no reader consumed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "onestore/document/compact.hpp"
#include "onestore/document/fields.hpp"
#include "onestore/document/format.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/files/files.hpp"
#include "onestore/json/error.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::json {
class Reader;
class Writer;
}  // namespace onestore::json

namespace onestore::document {

// Fetches the bytes of an in-store file-data object by its identity. The view must outlive the
// element that keeps it.
using PayloadAccess = std::function<std::expected<std::span<const std::uint8_t>, store::Error>(
    const revisions::Guid&)>;

// One note tag, read from one nested property set.
struct Tag {
    std::optional<ExGuid> definition;
    std::optional<std::uint16_t> action_type;
    std::optional<std::uint16_t> shape;
    std::optional<std::uint32_t> property_status;
    // Bit 2 (value 4) marks a tag that carries its own action type.
    std::uint16_t status = 0;
    std::optional<std::uint32_t> created;
    std::optional<std::uint32_t> completed;
    std::optional<std::uint32_t> start;
    std::optional<std::uint32_t> due;
    std::optional<Guid> task_id;
    // Where the tag's unread properties are in the element's `extra`.
    std::uint64_t extra_set = 0;

    friend bool operator==(const Tag&, const Tag&) = default;
};

// One run of rich text, in UTF-16 code units of the text.
struct TextRun {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // A style element.
    Compact<ExGuid> format;
    // Where the run's data properties are in the element's `extra`.
    Compact<std::uint64_t> extra_set;

    friend bool operator==(const TextRun&, const TextRun&) = default;
};

namespace kind_detail {
template <class T, class Tuple>
inline constexpr bool ONE_OF = false;
template <class T, class... Listed>
inline constexpr bool ONE_OF<T, std::tuple<Listed...>> = (std::is_same_v<T, Listed> || ...);
}  // namespace kind_detail

// What an object is, with the fields of its kind. Lengths are in points; colours and time stamps
// are the stored values. Views (`File::payload`, `Encrypted::ciphertext`) compare by content and
// live no longer than the data they point into.
struct Kind {
    struct Section {
        // An object space.
        Compact<ExGuid> default_template;
        friend bool operator==(const Section&, const Section&) = default;
    };
    struct PageSeries {
        friend bool operator==(const PageSeries&, const PageSeries&) = default;
    };
    struct Manifest {
        // A context.
        Compact<ExGuid> history;
        friend bool operator==(const Manifest&, const Manifest&) = default;
    };
    struct VersionHistory {
        friend bool operator==(const VersionHistory&, const VersionHistory&) = default;
    };
    struct VersionProxy {
        ExGuid context;
        Compact<std::uint64_t> modified_filetime;
        friend bool operator==(const VersionProxy&, const VersionProxy&) = default;
    };
    struct VersionHistoryMetadata {
        friend bool operator==(const VersionHistoryMetadata&,
                               const VersionHistoryMetadata&) = default;
    };
    struct TemplateMetadata {
        OptionalBox<std::string> name;
        friend bool operator==(const TemplateMetadata&, const TemplateMetadata&) = default;
    };
    struct Page {
        std::optional<std::string> alternate_title;
        std::optional<std::uint32_t> level;
        std::optional<float> width;
        std::optional<float> height;
        std::optional<float> margin_origin_x;
        std::optional<float> margin_origin_y;
        std::optional<bool> rtl;
        std::vector<Guid> recordings;
        friend bool operator==(const Page&, const Page&) = default;
    };
    struct Metadata {
        OptionalBox<std::string> title;
        Compact<std::uint32_t> level;
        friend bool operator==(const Metadata&, const Metadata&) = default;
    };
    struct ConflictMetadata {
        OptionalBox<std::string> title;
        Compact<std::uint32_t> level;
        OptionalBox<std::string> author;
        friend bool operator==(const ConflictMetadata&, const ConflictMetadata&) = default;
    };
    struct RevisionMetadata {
        Compact<std::uint64_t> modified_filetime;
        friend bool operator==(const RevisionMetadata&, const RevisionMetadata&) = default;
    };
    struct SectionMetadata {
        OptionalBox<std::string> name;
        Compact<std::uint32_t> color;
        friend bool operator==(const SectionMetadata&, const SectionMetadata&) = default;
    };
    struct Title {
        friend bool operator==(const Title&, const Title&) = default;
    };
    struct Outline {
        VectorBox<float> indents;
        friend bool operator==(const Outline&, const Outline&) = default;
    };
    struct Paragraph {
        VectorBox<ExGuid> lists;
        Compact<ExGuid> paragraph_style;
        std::optional<std::uint8_t> collapse_state;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    struct OutlineGroup {
        friend bool operator==(const OutlineGroup&, const OutlineGroup&) = default;
    };
    struct Ink {
        std::optional<ExGuid> data;
        std::optional<float> scale_x;
        std::optional<float> scale_y;
        std::optional<std::uint8_t> shape_kind;
        // Owned copies, uninterpreted.
        std::optional<std::vector<std::uint8_t>> line;
        std::optional<std::vector<std::uint8_t>> anchors;
        friend bool operator==(const Ink&, const Ink&) = default;
    };
    struct InkData {
        VectorBox<ExGuid> strokes;
        Compact<std::array<std::int32_t, 4>> bounds;
        friend bool operator==(const InkData&, const InkData&) = default;
    };
    struct InkStroke {
        VectorBox<std::uint8_t> path;
        Compact<ExGuid> style;
        std::optional<std::uint8_t> bias;
        Compact<std::uint16_t> language;
        Compact<Guid> identity;
        Compact<std::uint32_t> index;
        friend bool operator==(const InkStroke&, const InkStroke&) = default;
    };
    struct InkStyle {
        VectorBox<std::uint8_t> dimensions;
        Compact<float> width;
        Compact<float> height;
        Compact<std::uint32_t> color;
        std::optional<std::uint8_t> transparency;
        std::optional<std::uint8_t> pen_tip;
        std::optional<std::uint8_t> raster_operation;
        std::optional<bool> antialiased;
        std::optional<bool> fit_to_curve;
        std::optional<bool> ignore_pressure;
        friend bool operator==(const InkStyle&, const InkStyle&) = default;
    };
    struct RichText {
        std::string text;
        // Cover the text in order, without gaps.
        VectorBox<TextRun> runs;
        Compact<ExGuid> paragraph_style;
        // Title date, title time or boilerplate text.
        bool boilerplate = false;
        friend bool operator==(const RichText&, const RichText&) = default;
    };
    // The texts of the definitions a page keeps a copy of (styles, lists, tags) are shared by
    // the copies.
    struct Style {
        SharedOptional<std::string> name;
        SharedOptional<std::string> next;
        friend bool operator==(const Style&, const Style&) = default;
    };
    struct List {
        SharedOptional<std::string> font;
        SharedOptional<std::string> format;
        Compact<std::uint32_t> restart;
        Compact<std::uint16_t> bullet;
        friend bool operator==(const List&, const List&) = default;
    };
    struct Table {
        Compact<std::uint32_t> rows;
        Compact<std::uint32_t> columns;
        VectorBox<float> widths;
        std::vector<bool> locked;
        std::optional<bool> borders;
        friend bool operator==(const Table&, const Table&) = default;
    };
    struct Row {
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Cell {
        Compact<std::uint32_t> shading;
        VectorBox<float> indents;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct Image {
        std::optional<ExGuid> container;
        std::optional<std::string> filename;
        std::optional<std::string> alt;
        std::optional<float> picture_width;
        std::optional<float> picture_height;
        std::optional<bool> background;
        std::optional<bool> printout;
        std::optional<std::string> link;
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct Attachment {
        std::optional<ExGuid> container;
        std::optional<ExGuid> preview;
        std::optional<std::string> filename;
        std::optional<std::string> source_path;
        std::optional<Guid> recording_id;
        std::optional<std::uint32_t> recording_type;
        std::optional<std::uint32_t> recording_duration;
        std::optional<float> icon_width;
        std::optional<float> icon_height;
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };
    struct File {
        files::FileDataReference reference{files::FileDataReference::Invalid{}};
        std::string extension;
        // Present exactly when the reference names data inside the store and it was delivered.
        std::optional<std::span<const std::uint8_t>> payload;
        friend bool operator==(const File& a, const File& b);
    };
    struct Author {
        OptionalBox<std::string> name;
        friend bool operator==(const Author&, const Author&) = default;
    };
    struct TagDefinition {
        SharedOptional<std::string> label;
        Compact<std::uint16_t> action_type;
        Compact<std::uint16_t> shape;
        Compact<std::uint32_t> color;
        Compact<std::uint32_t> highlight;
        friend bool operator==(const TagDefinition&, const TagDefinition&) = default;
    };
    struct Toc {
        std::vector<ExGuid> entries;
        std::optional<std::string> filename;
        std::optional<Guid> identity;
        std::optional<std::uint32_t> order;
        std::optional<std::uint32_t> color;
        friend bool operator==(const Toc&, const Toc&) = default;
    };
    struct Encrypted {
        std::span<const std::uint8_t> ciphertext;
        friend bool operator==(const Encrypted& a, const Encrypted& b);
    };
    struct Unknown {
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };

    // The alternatives in their declared order: the index is part of the model.
    using Alternatives =
        std::tuple<Section, PageSeries, Manifest, VersionHistory, VersionProxy,
                   VersionHistoryMetadata, TemplateMetadata, Page, Metadata, ConflictMetadata,
                   RevisionMetadata, SectionMetadata, Title, Outline, Paragraph, OutlineGroup, Ink,
                   InkData, InkStroke, InkStyle, RichText, Style, List, Table, Row, Cell, Image,
                   Attachment, File, Author, TagDefinition, Toc, Encrypted, Unknown>;
    template <std::size_t I>
    using AlternativeAt = std::tuple_element_t<I, Alternatives>;

    // Every element holds a kind, and a variant is as large as its largest alternative: the ones
    // larger than a paragraph live behind a box. Text is a third of all elements, but boxing it
    // costs it a pointer while every other element keeps 32 bytes fewer.
    template <class Alternative>
    static constexpr bool BOXED =
        std::is_same_v<Alternative, Page> || std::is_same_v<Alternative, Ink> ||
        std::is_same_v<Alternative, InkStroke> || std::is_same_v<Alternative, InkStyle> ||
        std::is_same_v<Alternative, RichText> || std::is_same_v<Alternative, Table> ||
        std::is_same_v<Alternative, Image> || std::is_same_v<Alternative, Attachment> ||
        std::is_same_v<Alternative, File> || std::is_same_v<Alternative, Toc>;
    template <class Alternative>
    using Slot = std::conditional_t<BOXED<Alternative>, Box<Alternative>, Alternative>;

    using Value = std::variant<Section, PageSeries, Manifest, VersionHistory, VersionProxy,
                               VersionHistoryMetadata, TemplateMetadata, Box<Page>, Metadata,
                               ConflictMetadata, RevisionMetadata, SectionMetadata, Title, Outline,
                               Paragraph, OutlineGroup, Box<Ink>, InkData, Box<InkStroke>,
                               Box<InkStyle>, Box<RichText>, Style, List, Box<Table>, Row, Cell,
                               Box<Image>, Box<Attachment>,
                               Box<File>, Author, TagDefinition, Box<Toc>, Encrypted, Unknown>;

    template <class Alternative>
    static constexpr bool IS_ALTERNATIVE = kind_detail::ONE_OF<Alternative, Alternatives>;

    // What the variant leaves of its last eight bytes an element fills with its own (Element).
    [[no_unique_address]] Value value = Unknown{};

    Kind() = default;
    template <class Alternative>
    requires IS_ALTERNATIVE<std::remove_cvref_t<Alternative>> Kind(Alternative&& alternative)
        : value(std::in_place_type<Slot<std::remove_cvref_t<Alternative>>>,
                std::forward<Alternative>(alternative)) {}
    Kind(Value held) : value(std::move(held)) {}

    // A deep copy of owned parts; views stay views of the same bytes.
    Kind clone() const { return *this; }
    // Variant first, then every field in declared order; NaN never equals.
    bool eq(const Kind& other) const { return value == other.value; }
    // The external type tag: the alternative's name ("RichText").
    std::string_view name() const;
    std::size_t index() const { return value.index(); }

    template <class Alternative>
    bool is() const {
        return std::holds_alternative<Slot<Alternative>>(value);
    }
    template <class Alternative>
    const Alternative* get() const {
        const auto* slot = std::get_if<Slot<Alternative>>(&value);
        if constexpr (BOXED<Alternative>) {
            return slot ? slot->get() : nullptr;
        } else {
            return slot;
        }
    }
    template <class Alternative>
    Alternative* get() {
        auto* slot = std::get_if<Slot<Alternative>>(&value);
        if constexpr (BOXED<Alternative>) {
            return slot ? slot->get() : nullptr;
        } else {
            return slot;
        }
    }

    // The JSON object tagged by "type" (first when written), with every member in declared order
    // (kind_json.cpp). Reading takes the object or the array form, the tag anywhere; an
    // `Encrypted` reads back without its ciphertext, a `File` without its payload.
    void serialize(json::Writer& out) const;
    [[nodiscard]] static std::expected<Kind, json::Error> deserialize(json::Reader& in);
    [[nodiscard]] static std::expected<Kind, json::Error> deserialize(const nlohmann::json& value);

    friend bool operator==(const Kind& a, const Kind& b) { return a.eq(b); }
};

// The name of the alternative at `index` of Kind::Value; empty past the end.
std::string_view kind_name(std::size_t index);

// One stored object as the document model understands it. Elements carry no identity of their
// own: a revision keys them by the object's ExGuid.
// A read keeps one element per stored object, so every member is as small as its usual value
// lets it be: lists most elements leave empty are a null pointer until they have an entry, the
// optional numbers take their bytes and a flag (compact.hpp), packed together, and what most
// elements leave unset (a layout, the authors, which only paragraphs carry) is a null pointer
// until set. The type and the level lie in the bytes the kind leaves after its variant.
struct Element {
    // Milliseconds into the recordings of `media`.
    Compact<std::uint32_t> media_time;
    Compact<std::uint32_t> created;
    Compact<std::uint32_t> modified;
    VectorBox<ExGuid> children;
    VectorBox<ExGuid> contents;
    VectorBox<ExGuid> structure;
    // Object-space identities, not elements.
    VectorBox<ExGuid> spaces;
    // Read through ->; written through edit().
    DefaultBox<Layout> layout;
    // Set on the object itself; never carries a math object. Out of line: most objects set none.
    DefaultBox<Format> format;
    // At most nine.
    VectorBox<Tag> tags;
    VectorBox<Guid> media;
    OptionalBox<ExGuid> author;
    OptionalBox<ExGuid> last_author;
    [[no_unique_address]] Kind kind;
    // 1 to 31.
    std::optional<std::uint8_t> level;
    // As declared in the store.
    std::uint32_t jcid = 0;
    // Unread properties: one list per property set, the object's own set first.
    VectorBox<VectorBox<Field>> extra;

    // Reads one object of a resolved revision. `table_of_contents` is on when the store is a
    // table of contents; `payloads` is asked only for file data inside the store.
    [[nodiscard]] static std::expected<Element, store::Error> parse_with(
        const objects::Object& object, bool table_of_contents, const PayloadAccess& payloads);

    Element clone() const { return *this; }

    friend bool operator==(const Element&, const Element&) = default;
};

}  // namespace onestore::document
