#pragma once

// The operation records: the one currency of change of a notebook. The page editor and the page
// differencing make them, the section cache queues them, the merge rebases them, Live Share sends
// them and the operation writer applies them. An operation names what it touches by identity
// (table columns by index, characters by UTF-16 offsets within one text object), so it still
// applies to a page that others changed meanwhile.
//
// Every record is a plain value: a copy owns all it holds, so two operations share nothing
// (picture and file bytes aside, which nobody writes). Equality is structural, in declared order:
// the same variant, then every field; lists in order; floats as numbers, so a NaN equals nothing,
// not even itself, and 0 equals -0.

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/document/format.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/formatting/attribute/text_attribute.hpp"
#include "onestore/op/table_edit.hpp"
#include "onestore/outline/outline_edit.hpp"
#include "onestore/page/ink/ink.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/pages/edit.hpp"

namespace onestore::op {

using revisions::ExGuid;
using revisions::Guid;

// A half-open range of UTF-16 code units of one text.
struct Range {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// A character property that a format operation makes unset. The language cannot be cleared.
enum class TextProperty : std::uint8_t {
    Bold,
    Italic,
    Underline,
    Strike,
    Superscript,
    Subscript,
    Hidden,
    Hyperlink,
    HyperlinkLabel,
    Math,
    Font,
    FontSize,
    Color,
    Highlight,
};

inline constexpr std::size_t TEXT_PROPERTY_COUNT = 14;
inline constexpr std::array<std::string_view, TEXT_PROPERTY_COUNT> TEXT_PROPERTY_NAMES{
    "Bold",      "Italic",         "Underline", "Strike", "Superscript", "Subscript", "Hidden",
    "Hyperlink", "HyperlinkLabel", "Math",      "Font",   "FontSize",    "Color",     "Highlight"};

std::string_view name(TextProperty property);
// The property whose name is exactly `text`.
std::optional<TextProperty> text_property_from_name(std::string_view text);
std::ostream& operator<<(std::ostream& out, TextProperty property);

// Definitions an operation brings along, each with the identity it goes under.
using Definitions = std::vector<std::pair<ExGuid, page::Definition>>;

// One change of one page.
struct PageOp {
    // Replaces the characters `range` of the text object `text` with `with`.
    struct Text {
        ExGuid text;
        Range range;
        std::string with;
        friend bool operator==(const Text&, const Text&) = default;
    };
    // Sets `set` and makes `clear` unset over `range`.
    struct Format {
        ExGuid text;
        Range range;
        std::vector<formatting::TextAttribute> set;
        std::vector<TextProperty> clear;
        friend bool operator==(const Format&, const Format&) = default;
    };
    // Puts a link to `target` on `range`; none takes the link off.
    struct Link {
        ExGuid text;
        Range range;
        std::optional<std::string> target;
        friend bool operator==(const Link&, const Link&) = default;
    };
    // The equation held by the text object `text` becomes `math`.
    struct Equation {
        ExGuid text;
        page::text::Paragraph math;
        friend bool operator==(const Equation&, const Equation&) = default;
    };
    // The page's creation time, and the new text of each date or time field of the title,
    // named by its text object.
    struct Date {
        std::uint64_t created = 0;
        std::vector<std::pair<ExGuid, std::string>> fields;
        friend bool operator==(const Date&, const Date&) = default;
    };
    // The page's colour; none: no colour.
    struct Color {
        std::optional<std::uint32_t> value;
        friend bool operator==(const Color&, const Color&) = default;
    };
    // The page's rule lines; none: no lines.
    struct RuleLines {
        std::optional<page::RuleLines> value;
        friend bool operator==(const RuleLines&, const RuleLines&) = default;
    };
    // New paragraphs into the outline or table cell `container`, before the paragraph `before`
    // (none: at the end); each brings its own identity and parent.
    struct Insert {
        ExGuid container;
        std::optional<ExGuid> before;
        std::vector<page::PageParagraph> paragraphs;
        friend bool operator==(const Insert&, const Insert&) = default;
    };
    // Splits the text object `text` at the UTF-16 offset `at`; the new paragraph `paragraph`
    // with the text object `right` takes the rest, and `lists` are its list entries' identities,
    // taken in order against the split paragraph's own.
    struct Split {
        ExGuid text;
        std::uint32_t at = 0;
        ExGuid paragraph;
        ExGuid right;
        std::vector<ExGuid> lists;
        friend bool operator==(const Split&, const Split&) = default;
    };
    // Joins the paragraph of the text object `right` onto the text object `left`.
    struct Join {
        ExGuid left;
        ExGuid right;
        friend bool operator==(const Join&, const Join&) = default;
    };
    // Moves a page object or paragraph under `parent` (none: within the page's own objects),
    // before the sibling `before` (none: last).
    struct Move {
        ExGuid object;
        std::optional<ExGuid> parent;
        std::optional<ExGuid> before;
        friend bool operator==(const Move&, const Move&) = default;
    };
    // Deletes a page object or paragraph.
    struct Delete {
        ExGuid object;
        friend bool operator==(const Delete&, const Delete&) = default;
    };
    // The paragraph's new outline level.
    struct Level {
        ExGuid paragraph;
        std::uint32_t level = 0;
        friend bool operator==(const Level&, const Level&) = default;
    };
    // A page object's position, an outline's width or a paragraph's collapse state.
    struct Outline {
        ExGuid object;
        outline::OutlineEdit edit;
        friend bool operator==(const Outline&, const Outline&) = default;
    };
    // Paragraph formatting; each absent field is left as it is.
    struct Paragraph {
        ExGuid paragraph;
        std::optional<std::uint8_t> alignment;
        std::optional<bool> rtl;
        std::optional<float> space_before;
        std::optional<float> space_after;
        std::optional<float> line_spacing;
        std::optional<std::uint32_t> language;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    // Gives the paragraph the paragraph style `style`, defined by `definition`.
    struct Style {
        ExGuid paragraph;
        ExGuid style;
        page::Definition definition;
        friend bool operator==(const Style&, const Style&) = default;
    };
    // Removes the paragraph's paragraph style.
    struct Unstyle {
        ExGuid paragraph;
        friend bool operator==(const Unstyle&, const Unstyle&) = default;
    };
    // Replaces the style definition `style` on the whole page by `into`, defined by `definition`.
    struct Restyle {
        ExGuid style;
        ExGuid into;
        page::Definition definition;
        friend bool operator==(const Restyle&, const Restyle&) = default;
    };
    // The paragraph's new link into recordings.
    struct Media {
        ExGuid paragraph;
        page::MediaIndex media;
        friend bool operator==(const Media&, const Media&) = default;
    };
    // The paragraph's list entries, in order, each with its list definition.
    struct List {
        ExGuid paragraph;
        Definitions lists;
        friend bool operator==(const List&, const List&) = default;
    };
    // The note tags of a paragraph, text object, table, picture or attached file, replacing its
    // old ones, with the definitions of the tags that name one.
    struct Tags {
        ExGuid target;
        std::vector<document::Tag> tags;
        Definitions definitions;
        friend bool operator==(const Tags&, const Tags&) = default;
    };
    // A new page object before the page object `before` (none: last).
    struct Add {
        page::PageObject object;
        std::optional<ExGuid> before;
        friend bool operator==(const Add&, const Add&) = default;
    };
    // A picture's layout and alternative text (none: no text).
    struct Picture {
        ExGuid picture;
        document::Layout layout;
        std::optional<std::string> alt;
        friend bool operator==(const Picture&, const Picture&) = default;
    };
    // An attached file's shown name, source path and shown width then height.
    struct Attachment {
        ExGuid attachment;
        std::string filename;
        std::optional<std::string> source_path;
        std::optional<page::Size> size;
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };
    // Strokes added to and removed from the ink object `ink`.
    struct Strokes {
        ExGuid ink;
        std::vector<page::ink::InkStroke> add;
        std::vector<ExGuid> remove;
        friend bool operator==(const Strokes&, const Strokes&) = default;
    };
    // One change of the table `table`.
    struct Table {
        ExGuid table;
        TableEdit edit;
        friend bool operator==(const Table&, const Table&) = default;
    };

    // The order is the variants' order everywhere, their JSON form included.
    using Value =
        std::variant<Text, Format, Link, Equation, Date, Color, RuleLines, Insert, Split, Join,
                     Move, Delete, Level, Outline, Paragraph, Style, Unstyle, Restyle, Media, List,
                     Tags, Add, Picture, Attachment, Strokes, Table>;
    Value value;

    static constexpr std::size_t COUNT = std::variant_size_v<Value>;
    static constexpr std::array<std::string_view, COUNT> NAMES{
        "Text",      "Format",  "Link",       "Equation", "Date",   "Color", "RuleLines",
        "Insert",    "Split",   "Join",       "Move",     "Delete", "Level", "Outline",
        "Paragraph", "Style",   "Unstyle",    "Restyle",  "Media",  "List",  "Tags",
        "Add",       "Picture", "Attachment", "Strokes",  "Table"};
    std::string_view name() const { return NAMES[value.index()]; }

    // One operation from JSON text or bytes, strictly (op_json.cpp).
    [[nodiscard]] static std::expected<PageOp, json::Error> deserialize(json::Reader& in);

    friend bool operator==(const PageOp&, const PageOp&) = default;
};

// One change of the section's page list, of pages as wholes, or of the section itself.
struct SectionOp {
    struct Create {
        pages::PageCreation creation;
        friend bool operator==(const Create&, const Create&) = default;
    };
    // A new page filled with `page`.
    struct Import {
        pages::PageCreation creation;
        onestore::page::Page page;
        friend bool operator==(const Import&, const Import&) = default;
    };
    // A conflict page for the page `of`, filled with `page`; `objects` travel with it to the
    // section layer, which marks the conflict.
    struct Conflict {
        ExGuid of;
        pages::PageCreation creation;
        onestore::page::Page page;
        std::vector<ExGuid> objects;
        friend bool operator==(const Conflict&, const Conflict&) = default;
    };
    // Moves of pages in the page list and changes of their levels.
    struct Pages {
        std::vector<pages::PageEdit> edits;
        friend bool operator==(const Pages&, const Pages&) = default;
    };
    // Deletes the pages with these identities.
    struct Delete {
        std::vector<ExGuid> pages;
        friend bool operator==(const Delete&, const Delete&) = default;
    };
    // The section's colour; none: no colour.
    struct Color {
        std::optional<std::uint32_t> value;
        friend bool operator==(const Color&, const Color&) = default;
    };
    // Restores the version `version` of the page `page`; `guid` was drawn from the system random
    // source when the restore was asked for.
    struct RestoreVersion {
        ExGuid page;
        ExGuid version;
        Guid guid{};
        friend bool operator==(const RestoreVersion&, const RestoreVersion&) = default;
    };
    struct DeleteVersions {
        ExGuid page;
        std::vector<ExGuid> versions;
        friend bool operator==(const DeleteVersions&, const DeleteVersions&) = default;
    };

    using Value = std::variant<Create, Import, Conflict, Pages, Delete, Color, RestoreVersion,
                               DeleteVersions>;
    Value value;

    static constexpr std::size_t COUNT = std::variant_size_v<Value>;
    static constexpr std::array<std::string_view, COUNT> NAMES{
        "Create", "Import", "Conflict",       "Pages",
        "Delete", "Color",  "RestoreVersion", "DeleteVersions"};
    std::string_view name() const { return NAMES[value.index()]; }

    [[nodiscard]] static std::expected<SectionOp, json::Error> deserialize(json::Reader& in);

    friend bool operator==(const SectionOp&, const SectionOp&) = default;
};

// One operation: a change of one page, or of the section.
struct Op {
    // `space` is the page's object space, which names the page.
    struct Page {
        ExGuid space;
        PageOp op;
        friend bool operator==(const Page&, const Page&) = default;
    };
    struct Section {
        SectionOp op;
        friend bool operator==(const Section&, const Section&) = default;
    };

    using Value = std::variant<Page, Section>;
    Value value;

    static constexpr std::array<std::string_view, 2> NAMES{"Page", "Section"};
    std::string_view name() const { return NAMES[value.index()]; }

    [[nodiscard]] static std::expected<Op, json::Error> deserialize(json::Reader& in);

    // A page operation never equals a section operation.
    friend bool operator==(const Op&, const Op&) = default;
};

// One edit as the user made it: the unit the section cache queues, the merge rebases and Live
// Share sends.
struct Edit {
    // When it was made: 100-ns ticks since 1601-01-01 UTC.
    std::uint64_t at = 0;
    // Applied in order.
    std::vector<Op> ops;

    [[nodiscard]] static std::expected<Edit, json::Error> deserialize(json::Reader& in);

    friend bool operator==(const Edit&, const Edit&) = default;
};

}  // namespace onestore::op
