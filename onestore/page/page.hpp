#pragma once

// The page model: the plain-data value of one page that everything above the store works on.
// Values copy deeply and compare structurally; picture and file bytes are shared, immutable
// buffers that copies share and that the equality of pictures and attached files ignores.

#include <array>
#include <bit>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "onestore/document/compact.hpp"
#include "onestore/document/document.hpp"
#include "onestore/document/element.hpp"
#include "onestore/document/format.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/ink/ink.hpp"
#include "onestore/page/text/inline_vector.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::page {

using revisions::ExGuid;
using revisions::Guid;

// Bytes that copies share and nobody writes after they are made; null when there are none. Read
// from a store they view its image (no copy), which the payload keeps alive.
using Payload = std::shared_ptr<const std::span<const std::uint8_t>>;

// A payload viewing `bytes`, keeping `owner` (whatever holds them) alive.
Payload share_payload(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);
// A payload holding its own bytes.
Payload own_payload(std::vector<std::uint8_t> bytes);

// A document revision's elements, by identity.
using Elements = document::ElementMap;

// Red in the low byte, green, then blue; drawing ignores the top byte.
using Color = std::uint32_t;

using ink::Point;

struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A stored object the model does not represent, standing in its place.
struct Unsupported {
    ExGuid id;
    std::uint32_t jcid = 0;
    document::Layout layout;

    // Unsupported { id: ..., jcid: ..., layout: ... }: a stable fingerprint of the object.
    std::string debug() const;

    friend bool operator==(const Unsupported&, const Unsupported&) = default;
};

// Links a paragraph into audio or video recordings.
struct MediaIndex {
    // Boxed: nearly every paragraph has none.
    document::VectorBox<Guid> recordings;
    document::Compact<std::uint32_t> time_ms;
    friend bool operator==(const MediaIndex&, const MediaIndex&) = default;
};

// A stored property carried as it was read, so that writing the object back reproduces it.
struct StoredProperty {
    std::uint32_t id = 0;
    std::vector<std::uint8_t> value;
    friend bool operator==(const StoredProperty&, const StoredProperty&) = default;
};

// One page of a file printout.
struct Printout {
    std::uint32_t page = 0;
    std::vector<StoredProperty> stored;
    friend bool operator==(const Printout&, const Printout&) = default;
};

// Text recognised in a picture; never empty or only white space.
struct Recognized {
    std::string text;
    std::vector<StoredProperty> stored;
    friend bool operator==(const Recognized&, const Recognized&) = default;
};

struct Image {
    ExGuid id;
    document::Layout layout;
    std::optional<Size> size;
    // The picture file.
    Payload bytes;
    // A PNG raster stored beside the picture, for readers that cannot show `bytes`.
    Payload display;
    // The rarely set parts are kept out of line: pictures stand in paragraphs, whose contents
    // are as large as the largest of them.
    document::OptionalBox<std::string> alt;
    bool background = false;
    document::OptionalBox<Printout> printout;
    document::VectorBox<document::Tag> tags;
    document::OptionalBox<std::string> link;
    document::OptionalBox<Recognized> text;

    // The payloads view the bytes the revision's backing holds.
    [[nodiscard]] static std::expected<Image, store::Error> read(const document::Revision& revision,
                                                                 const ExGuid& id,
                                                                 const document::Element& element);

    // Ignores `bytes` and `display`.
    friend bool operator==(const Image& a, const Image& b);
};

struct Recording {
    Guid id{};
    // 1 audio, 2 video; other stored values pass through.
    std::uint32_t kind = 0;
    std::optional<std::uint32_t> duration_ms;

    // 1 for an audio file name, 2 for a video one, nothing when the name does not say.
    static std::optional<std::uint32_t> kind_of(std::string_view file_name);

    friend bool operator==(const Recording&, const Recording&) = default;
};

struct Attachment {
    ExGuid id;
    std::string filename;
    // Out of line, as in pictures.
    document::OptionalBox<std::string> source_path;
    // The icon's size.
    std::optional<Size> size;
    document::Layout layout;
    Payload bytes;
    Payload preview;
    document::OptionalBox<Recording> recording;
    document::VectorBox<document::Tag> tags;

    [[nodiscard]] static std::expected<Attachment, store::Error> read(
        const document::Revision& revision, const ExGuid& id, const document::Element& element);

    // Ignores `bytes` and `preview`.
    friend bool operator==(const Attachment& a, const Attachment& b);
};

// A handwritten word stored in a line of text: an object character whose run keeps the word's
// measures and names the ink it is drawn with.
struct InlineInk {
    // The run's data, as stored.
    std::vector<StoredProperty> data;
    // The word's strokes, without identities: each copy of the word draws its own.
    std::vector<ink::InkStroke> strokes;
    // The stored box of the strokes, in ink units: left, top, right, bottom.
    std::optional<std::array<std::int32_t, 4>> bounds;
    // The ink's other properties, as stored.
    std::vector<StoredProperty> stored;
    friend bool operator==(const InlineInk&, const InlineInk&) = default;
};

// The role of a title's date or time text.
enum class DateField : std::uint8_t { Date = 0, Time = 1 };

struct TextObject {
    ExGuid id;
    std::optional<DateField> date_field;
    text::Paragraph text;
    // Boxed, as in paragraphs.
    document::VectorBox<document::Tag> tags;
    // One per object character of the text, in order, when each of them stands for a
    // handwritten word; empty otherwise. Boxed: nearly every text has none.
    document::VectorBox<InlineInk> inline_ink{};
    friend bool operator==(const TextObject&, const TextObject&) = default;
};

struct Table;

// What a paragraph holds: text, table, picture, attached file, drawing or unsupported content.
// The table is boxed because tables hold paragraphs; pictures, files and drawings because they
// are rare and larger than text, which every paragraph would then make room for. Read them
// through get_if, get, holds and visit, which see through the boxes.
struct ParagraphContent {
    struct TableBox {
        std::unique_ptr<Table> table;

        TableBox();
        explicit TableBox(Table value);
        TableBox(const TableBox& other);
        TableBox(TableBox&&) noexcept;
        TableBox& operator=(const TableBox& other);
        TableBox& operator=(TableBox&&) noexcept;
        ~TableBox();

        friend bool operator==(const TableBox& a, const TableBox& b);
    };

    using Value = std::variant<TextObject, TableBox, document::Box<Image>,
                               document::Box<Attachment>, document::Box<ink::Ink>, Unsupported>;
    Value value;

    bool is_table() const { return std::holds_alternative<TableBox>(value); }
    const Table* table() const;
    Table* table();

    // The content as a `T` (an alternative of `Value`, or one a box of it holds), or null.
    template <class T>
    const T* get_if() const {
        if constexpr (std::is_same_v<T, TableBox> || std::is_same_v<T, TextObject> ||
                      std::is_same_v<T, Unsupported>) {
            return std::get_if<T>(&value);
        } else {
            const auto* box = std::get_if<document::Box<T>>(&value);
            return box ? box->get() : nullptr;
        }
    }
    template <class T>
    T* get_if() {
        return const_cast<T*>(std::as_const(*this).get_if<T>());
    }
    // Throws std::bad_variant_access for other content, as std::get does.
    template <class T>
    const T& get() const {
        const T* found = get_if<T>();
        if (found == nullptr) throw std::bad_variant_access();
        return *found;
    }
    template <class T>
    T& get() {
        return const_cast<T&>(std::as_const(*this).get<T>());
    }
    template <class T>
    bool holds() const {
        return get_if<T>() != nullptr;
    }
    // std::visit of `visitor` on the content, a boxed alternative passed as the value it holds.
    template <class Visitor>
    decltype(auto) visit(Visitor&& visitor) const {
        return std::visit([&](const auto& held) -> decltype(auto) { return visitor(unbox(held)); },
                          value);
    }
    template <class Visitor>
    decltype(auto) visit(Visitor&& visitor) {
        return std::visit([&](auto& held) -> decltype(auto) { return visitor(unbox(held)); },
                          value);
    }

    friend bool operator==(const ParagraphContent&, const ParagraphContent&) = default;

  private:
    template <class T>
    static T& unbox(document::Box<T>& box) {
        return *box;
    }
    template <class T>
    static const T& unbox(const document::Box<T>& box) {
        return *box;
    }
    template <class T>
    static T& unbox(T& held) {
        return held;
    }
};

// One paragraph of an outline or table cell.
struct PageParagraph {
    ExGuid id;
    // The enclosing paragraph of the same outline or cell; it comes earlier in the list.
    std::optional<ExGuid> parent;
    // Absolute within the outline or cell; never below the parent's.
    std::uint32_t level = 0;
    std::optional<ExGuid> style;
    // Shared with the paragraphs read in the same format.
    SharedFormat format;
    ParagraphContent content;
    // List definitions, each a key of the page's definitions; a list paragraph mostly has one,
    // which stays in place.
    InlineVector<ExGuid, 1> lists;
    // Boxed: most paragraphs carry none, and a page holds paragraphs by the hundred.
    document::VectorBox<document::Tag> tags;
    // The flag below takes the room the index leaves at its end.
    [[no_unique_address]] MediaIndex media;
    bool collapsed = false;

    friend bool operator==(const PageParagraph&, const PageParagraph&) = default;
};

struct TableColumn {
    float width = 0;
    bool locked = false;
    friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

struct TableCell {
    ExGuid id;
    document::Layout layout;
    // Boxed, as the unsupported children: a table holds cells by the dozen.
    document::VectorBox<float> indents;
    document::Compact<std::uint32_t> shading;
    // Flattened in document order; never empty in a page from the reader.
    std::vector<PageParagraph> paragraphs;
    document::VectorBox<Unsupported> unsupported;
    // As in outlines.
    document::VectorBox<ExGuid> grouped;
    friend bool operator==(const TableCell&, const TableCell&) = default;
};

struct TableRow {
    ExGuid id;
    std::vector<TableCell> cells;
    friend bool operator==(const TableRow&, const TableRow&) = default;
};

struct Table {
    ExGuid id;
    std::vector<TableColumn> columns;
    std::vector<TableRow> rows;
    std::optional<bool> borders;
    document::Layout layout;
    std::vector<document::Tag> tags;
    friend bool operator==(const Table&, const Table&) = default;
};

struct Outline {
    ExGuid id;
    // Holds the page title text.
    bool title = false;
    // Positive and finite when present.
    std::optional<float> min_width;
    document::Layout layout;
    // Boxed, as in table cells.
    document::VectorBox<float> indents;
    // A paragraph comes before its children, children in stored order.
    std::vector<PageParagraph> paragraphs;
    document::VectorBox<Unsupported> unsupported;
    // The paragraphs that an outline group held (directly, not through a paragraph), in document
    // order: their levels include the groups' own, which a paragraph's level alone cannot tell
    // from the paragraph's own indent. Empty in most outlines.
    document::VectorBox<ExGuid> grouped;

    // The JSON record (object_json.cpp); read from the object or the array form.
    void serialize(json::Writer& out) const;
    [[nodiscard]] static std::expected<Outline, json::Error> deserialize(json::Reader& in);
    [[nodiscard]] static std::expected<Outline, json::Error> deserialize(
        const nlohmann::json& value);

    friend bool operator==(const Outline&, const Outline&) = default;
};

struct Title {
    ExGuid id;
    // The outline holding the page's date and time fields; one of `outlines`.
    std::optional<ExGuid> date;
    document::Layout layout;
    std::vector<Outline> outlines;

    // Written in place by `PageObject::serialize`; read as the payload of its "Title" variant.
    [[nodiscard]] static std::expected<Title, json::Error> deserialize(json::Reader& in);
    [[nodiscard]] static std::expected<Title, json::Error> deserialize(const nlohmann::json& value);

    friend bool operator==(const Title&, const Title&) = default;
};

struct PageObject {
    using Value = std::variant<Outline, Title, Image, Attachment, ink::Ink, Unsupported>;
    Value value;

    // One-key object tagged by the variant's name (object_json.cpp).
    void serialize(json::Writer& out) const;
    [[nodiscard]] static std::expected<PageObject, json::Error> deserialize(json::Reader& in);
    [[nodiscard]] static std::expected<PageObject, json::Error> deserialize(
        const nlohmann::json& value);

    friend bool operator==(const PageObject&, const PageObject&) = default;
};

struct MarginLine {
    Color color = 0;
    friend bool operator==(const MarginLine&, const MarginLine&) = default;
};

struct Grid {
    // Half-inch units.
    float spacing = 0;
    Color color = 0;
    friend bool operator==(const Grid&, const Grid&) = default;
};

// What is drawn vertically: one margin line, or a grid.
using VerticalRule = std::variant<MarginLine, Grid>;

struct RuleLines {
    // Between horizontal lines, in half-inch units; positive.
    float spacing = 0;
    Color color = 0;
    VerticalRule vertical;

    // null or the record (page_json.cpp).
    [[nodiscard]] static std::expected<std::optional<RuleLines>, json::Error> deserialize(
        json::Reader& in);
    [[nodiscard]] static std::expected<std::optional<RuleLines>, json::Error> deserialize(
        const nlohmann::json& value);

    friend bool operator==(const RuleLines&, const RuleLines&) = default;
};

// A list definition, note-tag definition or paragraph style the page uses.
struct Definition {
    document::Kind kind;
    // Shared with the definitions read before it in the same format: a page's styles and lists
    // repeat a few formats.
    SharedFormat format;

    // {"kind":…,"format":…} (definition_json.cpp); read from that object or the array form.
    void serialize(json::Writer& out) const;
    [[nodiscard]] static std::expected<Definition, json::Error> deserialize(json::Reader& in);
    [[nodiscard]] static std::expected<Definition, json::Error> deserialize(
        const nlohmann::json& value);

    friend bool operator==(const Definition&, const Definition&) = default;
};

// A page's definitions by identity, in identity order. A page holds a few dozen and looks them
// up far more often than it adds one, so they stand in one sorted block, not a node each.
class Definitions {
  public:
    using key_type = ExGuid;
    using mapped_type = Definition;
    // The identity is not const, as a map's is, so that entries can move within the block;
    // changing it through an iterator breaks the order.
    using value_type = std::pair<ExGuid, Definition>;
    using size_type = std::size_t;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    Definitions() = default;
    // As a map takes them: of entries under one identity the first stays.
    Definitions(std::initializer_list<value_type> values);
    // Entries in ascending identity order, no identity twice.
    static Definitions from_sorted(std::vector<value_type> entries);

    size_type size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    void reserve(size_type count) { entries_.reserve(count); }
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    iterator find(const ExGuid& id);
    const_iterator find(const ExGuid& id) const;
    bool contains(const ExGuid& id) const { return find(id) != end(); }
    size_type count(const ExGuid& id) const { return contains(id) ? 1 : 0; }
    // Throw std::out_of_range for an absent identity, as a map does.
    Definition& at(const ExGuid& id);
    const Definition& at(const ExGuid& id) const;
    Definition& operator[](const ExGuid& id) { return try_emplace(id).first->second; }

    // Adds a definition made of `args` unless `id` has one.
    template <class... Args>
    std::pair<iterator, bool> try_emplace(const ExGuid& id, Args&&... args) {
        const auto at = lower_bound(id);
        if (at != entries_.end() && at->first == id) return {at, false};
        return {entries_.emplace(at, std::piecewise_construct, std::forward_as_tuple(id),
                                 std::forward_as_tuple(std::forward<Args>(args)...)),
                true};
    }
    std::pair<iterator, bool> emplace(const ExGuid& id, Definition definition) {
        return try_emplace(id, std::move(definition));
    }
    std::pair<iterator, bool> insert_or_assign(const ExGuid& id, Definition definition);
    size_type erase(const ExGuid& id);

    friend bool operator==(const Definitions&, const Definitions&) = default;

  private:
    iterator lower_bound(const ExGuid& id);
    const_iterator lower_bound(const ExGuid& id) const;

    std::vector<value_type> entries_;
};

// Why a page could not be copied (copy.hpp).
struct CopyError;

// y is 0.4 x 36 in 32-bit arithmetic (0x41666667), not the float nearest 14.4.
inline constexpr Point DEFAULT_MARGIN_ORIGIN{36.0F, std::bit_cast<float>(0x41666667U)};

struct Page {
    std::string title;
    std::optional<Guid> identity;
    // FILETIME.
    std::optional<std::uint64_t> created;
    Point margin_origin = DEFAULT_MARGIN_ORIGIN;
    bool rtl = false;
    // The stored value; absent when the page has no colour of its own.
    std::optional<std::uint32_t> color;
    std::optional<RuleLines> rule_lines;
    std::vector<PageObject> objects;
    Definitions definitions;

    // Reads the page element `page` of a page's document revision; refuses the page whole
    // when it would break the model's promises.
    [[nodiscard]] static std::expected<Page, store::Error> from_revision(
        const document::Revision& revision, const ExGuid& page);

    // The page's own GUID from its metadata, the one internal links name.
    static std::optional<Guid> identity_of(const document::Revision& revision);

    // The page record in JSON (page_json.cpp): every key written, null for what is absent.
    void serialize(json::Writer& out) const;
    [[nodiscard]] static std::expected<Page, json::Error> deserialize(json::Reader& in);
    [[nodiscard]] static std::expected<Page, json::Error> deserialize(const nlohmann::json& value);

    // An independent copy in which every identity is fresh and every reference follows
    // (copy.cpp); `ids` is rewritten to the counterparts of the identities it held.
    [[nodiscard]] std::expected<Page, CopyError> copy_with(std::vector<ExGuid>& ids) const;

    friend bool operator==(const Page&, const Page&) = default;
};

// The page's title as stored (a view into the revision), or nothing.
std::optional<std::string_view> page_title(const document::Revision& revision, const ExGuid& page);

std::ostream& operator<<(std::ostream& out, const Unsupported& unsupported);

}  // namespace onestore::page
