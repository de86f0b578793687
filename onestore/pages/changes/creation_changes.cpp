// The objects a page creation request writes: the smallest complete page space, and the page
// series and metadata copy that place it in the section's page list.

#include <algorithm>
#include <array>
#include <memory>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/pages/first_revision.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::pages {

namespace {

using create::ByteVector;
using create::PropertyList;
using document::Kind;
using store::Error;

// The mask is XORed with the space's GUID, and XOR with zero would give the same GUID back. The
// copy, number 1, would then share its identity with the page space, which is number 1 as well.
static_assert(METADATA_COPY_MASK != Guid{}, "a metadata copy's identity differs from its space's");
static_assert(METADATA_COPY_MASK != SERIES_MASK, "the series and metadata copy of a page differ");

namespace object_kind = store::object_kind;

namespace prop {
constexpr std::uint32_t LAST_MODIFIED = create::stamp::LAST_MODIFIED_TIME;
constexpr std::uint32_t AUTHOR = create::stamp::AUTHOR_NAME;
constexpr std::uint32_t AUTHOR_INITIALS = create::stamp::AUTHOR_INITIALS;
constexpr std::uint32_t FONT = create::stamp::FONT;
constexpr std::uint32_t FONT_SIZE = create::stamp::FONT_SIZE;
constexpr std::uint32_t LANGUAGE = create::stamp::LANGUAGE;
constexpr std::uint32_t READ_ONLY = edit::READ_ONLY;
}  // namespace prop

namespace property = store::property;

// Written twice into each metadata object built here: as the revision needed to read and as the
// one needed to write.
constexpr std::uint32_t SCHEMA_REVISION = 40;
// The colour of a section that has none.
constexpr std::uint32_t NO_COLOR = 0xFFFFFFFF;
// The rich text objects store this in two bytes, the run format object in four, so the width is
// chosen at each use.
constexpr std::uint16_t ENGLISH_US = 0x0409;
constexpr std::uint32_t TITLE_ALIGNMENT = 0x0009000C;
constexpr std::uint32_t ALIGN_TOP_LEFT = 0x0000000C;
constexpr std::uint32_t GREY = 0x00808080;
constexpr std::uint32_t NO_HIGHLIGHT = 0xFF000000;
// Sizes are stored in half-points: 34 is 17 points, and the 20 below is 10 points.
constexpr std::uint16_t TITLE_HALF_POINTS = 34;
constexpr std::uint16_t DATE_HALF_POINTS = 20;
constexpr float TITLE_MAX_HEIGHT = 0.6f;
constexpr float TITLE_MIN_WIDTH = 4.5f;
// In points: 0.5, 0, 0.75 and 0.75 half-inches.
constexpr std::array<float, 4> TITLE_INDENTS{18.0f, 0.0f, 27.0f, 27.0f};

// Object numbers under the page's GUID.
namespace number {
// SPACE identifies the page's object space and SERIES an object in the section's root space; the
// numbers from 10 up are objects inside the page space. They must differ, because `creation`
// collects the page's objects by number and a repeated one would replace the object before it.
constexpr std::uint32_t SPACE = 1;
constexpr std::uint32_t SERIES = 2;
constexpr std::uint32_t MANIFEST = 10;
constexpr std::uint32_t METADATA = 11;
constexpr std::uint32_t PAGE = 12;
constexpr std::uint32_t TITLE = 13;
constexpr std::uint32_t TITLE_OUTLINE = 14;
constexpr std::uint32_t TITLE_PARAGRAPH = 15;
constexpr std::uint32_t TITLE_TEXT = 16;
constexpr std::uint32_t AUTHOR = 17;
constexpr std::uint32_t TITLE_STYLE = 18;
constexpr std::uint32_t RUN_FORMAT = 19;
constexpr std::uint32_t DATE_OUTLINE = 20;
constexpr std::uint32_t DATE_PARAGRAPH = 21;
constexpr std::uint32_t DATE_TEXT = 22;
constexpr std::uint32_t DATE_STYLE = 23;
constexpr std::uint32_t TIME_PARAGRAPH = 24;
constexpr std::uint32_t TIME_TEXT = 25;
}  // namespace number
// The metadata copy's compact reference: number 1 under table entry 1.
constexpr std::uint32_t COPY_REFERENCE = 0x00000101;

using store::fail;

// The braces make a vector of one byte holding the value, not a run of `value` bytes.
ByteVector u8_value(std::uint8_t value) {
    return {value};
}

ByteVector u16_value(std::uint16_t value) {
    ByteVector out;
    bytes::append_u16(out, value);
    return out;
}

ByteVector u64_value(std::uint64_t value) {
    ByteVector out;
    bytes::append_u64(out, value);
    return out;
}

ByteVector guid_value(const Guid& guid) {
    return {guid.begin(), guid.end()};
}

// References to objects of the page's own table entry 0, 4 bytes each.
ByteVector refs(std::initializer_list<std::uint32_t> numbers) {
    // A compact reference keeps the object number in its low byte and the table index in the 24
    // bits above. A plain number below 256 therefore already points into entry 0: 13 is object 13
    // of the page, while 0x0101 is number 1 of entry 1.
    ByteVector out;
    for (const std::uint32_t n : numbers) bytes::append_u32(out, n);
    return out;
}

// A Boolean property: its value is the bit in the id, it has no bytes.
create::PropertyEntry flag(std::uint32_t id) {
    return {id, {}};
}

// Trailing and inner spaces stay: "  Plan A " becomes "Plan A ". Text of nothing but white space
// becomes empty, since `at` then reaches the size, where `substr` is still valid.
std::string without_leading_space(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Decoding moves `next` past the character, while `at` follows only after the character
        // proved to be white space. The cut thus falls on a character boundary and keeps the first
        // visible character.
        std::size_t next = at;
        if (!base::unicode::is_white_space(base::unicode::decode_utf8(text, next))) break;
        at = next;
    }
    return std::string(text.substr(at));
}

// A date or time text: one byte per character when every one is below U+0100.
create::PropertyEntry field_text(std::string_view text) {
    // Characters are narrowed, not copied byte for byte: "é" is C3 A9 in UTF-8 and becomes the
    // single byte E9. One character from U+0100 up, such as U+202F in front of "PM", drops what
    // was gathered and stores the whole text as Unicode. So an object gets one of the two text
    // properties, not both, and empty text takes the narrow one.
    ByteVector narrow;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = base::unicode::decode_utf8(text, at);
        if (c >= 0x100) return {property::RICH_EDIT_TEXT_UNICODE, create::string(text)};
        narrow.push_back(static_cast<std::uint8_t>(c));
    }
    return {property::TEXT_EXTENDED_ASCII, std::move(narrow)};
}

// Both the page metadata and its copy in the section's root space.
PropertyList metadata_properties(const PageCreation& request) {
    // Page and section each get this list from the same request, so their titles, levels and times
    // agree. The cached title loses its leading white space, unlike the title text object, and is
    // empty when there is no title. The time is the 8-byte file time, not the 4-byte `created`
    // stamp used on the content objects.
    return {{property::NOTEBOOK_MANAGEMENT_ENTITY_GUID, guid_value(request.entity_guid())},
            {property::CACHED_TITLE_STRING,
             create::string(without_leading_space(request.title.value_or("")))},
            {property::SCHEMA_REVISION_IN_ORDER_TO_READ, edit::u32_value(SCHEMA_REVISION)},
            {property::SCHEMA_REVISION_IN_ORDER_TO_WRITE, edit::u32_value(SCHEMA_REVISION)},
            {property::PAGE_LEVEL, edit::u32_value(1)},
            {property::TOPOLOGY_CREATION_TIME_STAMP, u64_value(request.creation_filetime())}};
}

[[nodiscard]] std::expected<ByteVector, Error> indents() {
    return op::content::measurement_bytes(TITLE_INDENTS, 4);
}

// The title block, objects 13 to 19.
[[nodiscard]] std::expected<std::vector<PageObject>, Error> title_block(
    const PageCreation& request) {
    // The request must have a title, which is read below without a test. The objects form a chain
    // by number: title, outline, paragraph, text, and from the text to its style and run format.
    // Because they refer to each other by number, their order in the vector does not matter.
    const ByteVector created = edit::u32_value(request.created);
    ASSIGN_OR_RETURN(auto indent_bytes, indents());
    std::vector<PageObject> out;
    ByteVector title_children = refs({number::TITLE_OUTLINE});
    // With a date the child list holds 14 and 20, eight bytes in all. Object 20 is not made here
    // but by `date_fields`, which `creation` calls under the same condition; the two tests must
    // stay alike, or the title would refer to an object that is not there.
    if (request.date) bytes::append_u32(title_children, number::DATE_OUTLINE);
    out.push_back({number::TITLE,
                   object_kind::TITLE,
                   {{prop::LAST_MODIFIED, created},
                    {property::ELEMENT_CHILD_NODES, std::move(title_children)},
                    {property::OFFSET_FROM_PARENT_HORIZ, edit::f32_value(0.0f)},
                    {property::OFFSET_FROM_PARENT_VERT, edit::f32_value(0.0f)},
                    {property::LAYOUT_ALIGNMENT_IN_PARENT, edit::u32_value(TITLE_ALIGNMENT)},
                    {property::LAYOUT_ALIGNMENT_SELF, edit::u32_value(0)},
                    {property::LAYOUT_COLLISION_PRIORITY, edit::u32_value(0)}}});
    out.push_back({number::TITLE_OUTLINE,
                   object_kind::OUTLINE,
                   {{prop::LAST_MODIFIED, created},
                    {property::ELEMENT_CHILD_NODES, refs({number::TITLE_PARAGRAPH})},
                    {property::RG_OUTLINE_INDENT_DISTANCE, indent_bytes},
                    {property::BODY_TEXT_ALIGNMENT, u8_value(0)},
                    {property::OUTLINE_ELEMENT_CHILD_LEVEL, u8_value(1)},
                    {property::LAYOUT_MAX_HEIGHT, edit::f32_value(TITLE_MAX_HEIGHT)},
                    flag(property::DESCENDANTS_CANNOT_BE_MOVED_TRUE),
                    flag(property::CANNOT_BE_SELECTED_TRUE),
                    flag(property::IS_TITLE_TEXT_TRUE),
                    flag(property::ENFORCE_OUTLINE_STRUCTURE_TRUE),
                    {property::LAYOUT_MINIMUM_OUTLINE_WIDTH, edit::f32_value(TITLE_MIN_WIDTH)},
                    flag(property::LAYOUT_TIGHT_ALIGNMENT_TRUE),
                    {property::LAYOUT_ALIGNMENT_IN_PARENT, edit::u32_value(0)},
                    {property::LAYOUT_ALIGNMENT_SELF, edit::u32_value(ALIGN_TOP_LEFT)}}});
    out.push_back({number::TITLE_PARAGRAPH,
                   object_kind::OUTLINE_ELEMENT,
                   {{prop::LAST_MODIFIED, created},
                    {property::CONTENT_CHILD_NODES, refs({number::TITLE_TEXT})},
                    {property::OUTLINE_ELEMENT_CHILD_LEVEL, u8_value(1)},
                    {property::AUTHOR_ORIGINAL, refs({number::AUTHOR})},
                    {property::AUTHOR_MOST_RECENT, refs({number::AUTHOR})},
                    {property::CREATION_TIME_STAMP, created},
                    flag(property::CANNOT_BE_SELECTED_TRUE),
                    flag(property::IS_TITLE_TEXT_TRUE)}});
    // The title is stored as given, leading white space included; the stripped form goes into the
    // metadata alone.
    out.push_back({number::TITLE_TEXT,
                   object_kind::RICH_TEXT,
                   {{prop::LAST_MODIFIED, created},
                    {property::RICH_EDIT_TEXT_UNICODE, create::string(*request.title)},
                    {property::TEXT_RUN_FORMATTING, refs({number::RUN_FORMAT})},
                    {property::PARAGRAPH_STYLE, refs({number::TITLE_STYLE})},
                    {property::RICH_EDIT_TEXT_LANG_ID, u16_value(ENGLISH_US)},
                    flag(property::IS_TITLE_TEXT_TRUE)}});
    // The date and time paragraphs name this object as their author too, so it has to exist
    // whenever they do.
    out.push_back({number::AUTHOR, create::AUTHOR_JCID, create::author_properties(request.author)});
    PropertyList style{{property::PARAGRAPH_STYLE_ID, create::string("PageTitle")},
                       {prop::FONT, create::string(request.title_font.value_or("Calibri"))},
                       {prop::FONT_SIZE, u16_value(TITLE_HALF_POINTS)}};
    // Without a requested colour the property is left out altogether instead of being given a
    // default.
    if (request.title_color)
        style.push_back({property::FONT_COLOR, edit::u32_value(*request.title_color)});
    out.push_back({number::TITLE_STYLE, create::PARAGRAPH_STYLE_JCID, std::move(style)});
    // Shared by the title, date and time texts, so a property added here reaches all three.
    out.push_back({number::RUN_FORMAT,
                   create::PARAGRAPH_STYLE_JCID,
                   {{prop::LANGUAGE, edit::u32_value(ENGLISH_US)}}});
    return out;
}

[[nodiscard]] std::expected<write::PropertyObject, Error> encoded(
    const PropertyList& list, const objects::SharedIdTable& table, std::uint32_t jcid) {
    // The references in `list` are compact numbers already, so `table` must hold, at the same
    // index, the GUID each of them was written for.
    ASSIGN_OR_RETURN(auto bytes, create::properties(list));
    return write::PropertyObject(std::move(bytes), table, jcid);
}

// The section node's element, or the refusal of a root space without one.
[[nodiscard]] std::expected<const document::Element*, Error> element_of(
    const document::Revision& document, const ExGuid& id) {
    const auto found = document.elements.find(id);
    if (found == document.elements.end()) return fail(store::EditKind::SectionPageListIsDamaged);
    return &found->second;
}

}  // namespace

// The copy's GUID follows from the space's alone, so it can be worked out again at any time
// without a stored link. Applying the function twice gives the first GUID back: with a mask byte
// of 0x0F, 0x5A becomes 0x55, and 0x55 becomes 0x5A again.
Guid metadata_copy_guid(const Guid& space) {
    Guid out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = space[i] ^ METADATA_COPY_MASK[i];
    return out;
}

// Builds objects 20 to 25: an outline with two paragraphs, one holding the date text and one the
// time text, both texts in the same style. They refer to the author, 17, and the run format, 19,
// which the title block makes, so they belong in a page that has a title block.
std::vector<PageObject> PageCreation::date_fields(std::string_view date_text,
                                                  std::string_view time_text) const {
    const ByteVector stamp = edit::u32_value(created);
    // The indents cannot fail: four finite values.
    auto indent_bytes = indents();
    quillmere_invariant(indent_bytes.has_value(), "the title indents encode");
    std::vector<PageObject> out;
    out.push_back(
        {number::DATE_OUTLINE,
         object_kind::OUTLINE,
         {{prop::LAST_MODIFIED, stamp},
          {property::ELEMENT_CHILD_NODES, refs({number::DATE_PARAGRAPH, number::TIME_PARAGRAPH})},
          {property::RG_OUTLINE_INDENT_DISTANCE, *indent_bytes},
          {property::BODY_TEXT_ALIGNMENT, u8_value(0)},
          {property::OUTLINE_ELEMENT_CHILD_LEVEL, u8_value(1)},
          {property::LAYOUT_MAX_HEIGHT, edit::f32_value(TITLE_MAX_HEIGHT)},
          flag(property::IS_TITLE_DATE_TRUE),
          flag(property::LAYOUT_TIGHT_LAYOUT_TRUE),
          flag(property::CANNOT_BE_SELECTED_TRUE),
          flag(prop::READ_ONLY),
          flag(property::IS_DELETABLE_TRUE),
          {property::LAYOUT_ALIGNMENT_IN_PARENT, edit::u32_value(0)},
          {property::LAYOUT_ALIGNMENT_SELF, edit::u32_value(ALIGN_TOP_LEFT)}}});
    // The second number is the text object the paragraph holds; it must match the one given to
    // `text` below, or the paragraph points elsewhere.
    const auto paragraph = [&](std::uint32_t n, std::uint32_t text) {
        return PageObject{n,
                          object_kind::OUTLINE_ELEMENT,
                          {{prop::LAST_MODIFIED, stamp},
                           {property::AUTHOR_MOST_RECENT, refs({number::AUTHOR})},
                           {property::AUTHOR_ORIGINAL, refs({number::AUTHOR})},
                           {property::CREATION_TIME_STAMP, stamp},
                           {property::OUTLINE_ELEMENT_CHILD_LEVEL, u8_value(1)},
                           {property::CONTENT_CHILD_NODES, refs({text})},
                           flag(property::CANNOT_BE_SELECTED_TRUE),
                           flag(property::IS_DELETABLE_TRUE),
                           flag(property::OUTLINE_ELEMENT_RTL)}};
    };
    // `mark` is the flag that tells the date text from the time text; apart from their number and
    // words the two objects are alike.
    const auto text = [&](std::uint32_t n, std::uint32_t mark, std::string_view words) {
        return PageObject{n,
                          object_kind::RICH_TEXT,
                          {{prop::LAST_MODIFIED, stamp},
                           {property::PARAGRAPH_STYLE, refs({number::DATE_STYLE})},
                           flag(prop::READ_ONLY),
                           flag(property::LAYOUT_TIGHT_LAYOUT_TRUE),
                           flag(property::IS_BOILER_TEXT_TRUE),
                           flag(property::IS_DELETABLE_TRUE),
                           flag(mark),
                           {property::RICH_EDIT_TEXT_LANG_ID, u16_value(ENGLISH_US)},
                           {property::BOILER_FIELD, {0, 0, 0, 0, 3}},
                           field_text(words),
                           {property::TEXT_RUN_FORMATTING, refs({number::RUN_FORMAT})},
                           flag(property::IS_BOILER_MARK_TRUE)}};
    };
    out.push_back(paragraph(number::DATE_PARAGRAPH, number::DATE_TEXT));
    out.push_back(text(number::DATE_TEXT, property::IS_TITLE_DATE_TRUE, date_text));
    // The flags in this style take their value from the id constants, so an entry such as BOLD
    // does not by itself mean that the formatting is on.
    out.push_back({number::DATE_STYLE,
                   create::PARAGRAPH_STYLE_JCID,
                   {{property::PARAGRAPH_STYLE_ID, create::string("PageDateTime")},
                    flag(property::BOLD),
                    flag(property::ITALIC),
                    flag(property::UNDERLINE),
                    {property::FONT_COLOR, edit::u32_value(GREY)},
                    {prop::FONT, create::string("Calibri")},
                    {prop::FONT_SIZE, u16_value(DATE_HALF_POINTS)},
                    {property::PARAGRAPH_SPACE_BEFORE, edit::f32_value(0.0f)},
                    {property::PARAGRAPH_SPACE_AFTER, edit::f32_value(0.0f)},
                    {property::PARAGRAPH_LINE_SPACING_EXACT, edit::f32_value(0.0f)},
                    flag(property::STRIKETHROUGH),
                    {property::HIGHLIGHT, edit::u32_value(NO_HIGHLIGHT)},
                    flag(property::SUBSCRIPT),
                    flag(property::SUPERSCRIPT)}});
    out.push_back(paragraph(number::TIME_PARAGRAPH, number::TIME_TEXT));
    // The time has no style of its own: `text` gives it DATE_STYLE, so a change to that style
    // shows in both.
    out.push_back(text(number::TIME_TEXT, property::IS_TITLE_TIME_TRUE, time_text));
    return out;
}

// Checks the request against the section and returns the objects to write; storing them is left to
// the caller. The request is validated first, so that the steps after it work on accepted values.
std::expected<CreatedPage, Error> PageCreation::changes(section::Section& section) const {
    RETURN_IF_ERROR(validate());
    // The page space would be {guid, 1}; if the section already has it, the new objects would land
    // on another page's identity. The check for the series and the metadata copy comes later, in
    // `creation`, since those are objects of the root space and not spaces.
    if (section.spaces().contains(ExGuid{guid, number::SPACE})) {
        return fail(store::EditKind::PageIdentityAlreadyExists);
    }
    ASSIGN_OR_RETURN(auto live, section.editable(section.root()));
    const active::ActivePage& view = (live)->page;
    return creation(view.document, view.revision.objects);
}

// Needs both views of the root space: `document` to understand the section node and its series,
// `stored` for the raw object that is edited. The place in the page list is settled first, then
// the page space is built, then the section's side. The inputs are const and the result is
// returned whole, so a failure at any step leaves nothing half done.
std::expected<CreatedPage, Error> PageCreation::creation(
    const document::Revision& document, const std::map<ExGuid, objects::Object>& stored) const {
    // The section node and where the new series goes among its series.
    const auto root = document.roots.find(revisions::CONTENT_ROLE);
    if (root == document.roots.end()) return fail(store::ModelKind::SectionRootIsUnavailable);
    const ExGuid node_id = root->second;
    ASSIGN_OR_RETURN(auto node, element_of(document, node_id));
    if (!(node)->kind.is<Kind::Section>() || edit::marked_read_only(*node)) {
        return fail(store::EditKind::ChooseEditableSectionForNewPage);
    }
    std::vector<ExGuid> series((node)->children.begin(), (node)->children.end());
    // Without `before` the new series goes behind the last one.
    std::size_t index = series.size();
    // A page can be inserted only in front of a whole series, so `before` has to be the first
    // space of one. With series A holding pages 1 and 2 and series B holding 3, `before` 3 gives
    // index 1 and the order A, new, B; `before` 2 is refused because it is second in A.
    if (before) {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < series.size() && !found; ++i) {
            ASSIGN_OR_RETURN(auto listed, element_of(document, series[i]));
            if (!(listed)->spaces.empty() && (listed)->spaces.front() == *before) found = i;
        }
        if (!found) return fail(store::EditKind::InsertBeforeFirstPageOfSeries);
        index = *found;
    }

    const Guid copy_guid = metadata_copy_guid(guid);
    // The indexes are fixed by the references written below: plain numbers resolve through entry
    // 0, COPY_REFERENCE through entry 1. The page's objects, the new series and the metadata copy
    // all share this table.
    const objects::SharedIdTable table = std::make_shared<const revisions::GlobalIdTable>(
        revisions::GlobalIdTable{{0, guid}, {1, copy_guid}});
    const ByteVector stamp = edit::u32_value(created);

    // The page space.
    std::vector<PageObject> made;
    made.push_back({number::MANIFEST,
                    object_kind::PAGE_MANIFEST,
                    {{property::CONTENT_CHILD_NODES, refs({number::PAGE})}}});
    made.push_back({number::METADATA, object_kind::PAGE_METADATA, metadata_properties(*this)});
    PropertyList page{{prop::LAST_MODIFIED, stamp},
                      {prop::AUTHOR, create::string(author)},
                      {prop::AUTHOR_INITIALS, create::string(create::initials(author))},
                      {property::CACHED_TITLE_STRING_FROM_PAGE, create::string("")},
                      {property::PAGE_MARGIN_TOP, edit::f32_value(1.0f)},
                      {property::PAGE_MARGIN_BOTTOM, edit::f32_value(1.0f)},
                      {property::PAGE_MARGIN_LEFT, edit::f32_value(2.0f)},
                      {property::PAGE_MARGIN_RIGHT, edit::f32_value(2.0f)}};
    // Refers to the title object only when the block below makes it.
    if (title) page.push_back({property::STRUCTURE_ELEMENT_CHILD_NODES, refs({number::TITLE})});
    made.push_back({number::PAGE, object_kind::PAGE, std::move(page)});
    if (title) {
        ASSIGN_OR_RETURN(auto block, title_block(*this));
        std::ranges::move(block, std::back_inserter(made));
        // The date is looked at inside the title branch because its objects use the author and run
        // format of the title block; without a title it adds nothing here.
        if (date)
            std::ranges::move(date_fields(date->first, date->second), std::back_inserter(made));
    }
    CreatedPage out;
    // Encoding comes last, when the lists are complete. Each object's number under the page's GUID
    // becomes its identity, which is what the references through entry 0 resolve to.
    for (const PageObject& object : made) {
        ASSIGN_OR_RETURN(auto built, encoded(object.properties, table, object.jcid));
        out.objects.insert_or_assign(ExGuid{guid, object.n}, std::move(built));
    }
    out.roots = {{revisions::CONTENT_ROLE, ExGuid{guid, number::MANIFEST}},
                 {revisions::METADATA_ROLE, ExGuid{guid, number::METADATA}}};

    // The section's side: a series holding only this page, and the page's metadata copy.
    const ExGuid series_id{guid, number::SERIES};
    const ExGuid copy_id{copy_guid, 1};
    // In this object SPACE resolves to {guid, 1}, the page space, and COPY_REFERENCE to `copy_id`.
    // Changing either identity means changing its reference here.
    ASSIGN_OR_RETURN(
        auto new_series,
        encoded({{property::NOTEBOOK_MANAGEMENT_ENTITY_GUID, guid_value(series_guid)},
                 {property::TOPOLOGY_CREATION_TIME_STAMP, u64_value(creation_filetime())},
                 {property::CHILD_GRAPH_SPACE_ELEMENT_NODES, refs({number::SPACE})},
                 {property::META_DATA_OBJECTS_ABOVE_GRAPH_SPACE, refs({COPY_REFERENCE})}},
                table, object_kind::PAGE_SERIES));
    // These two are handed over as new objects, so an object already stored under either identity
    // would be overwritten by them.
    if (stored.contains(series_id) || stored.contains(copy_id)) {
        return fail(store::EditKind::NewPageSectionIdentitiesExist);
    }
    const auto node_object = stored.find(node_id);
    if (node_object == stored.end()) return fail(store::EditKind::SectionPageListIsDamaged);
    // The section node is edited from its stored object instead of being built anew, and the child
    // list is the one property set on it.
    ASSIGN_OR_RETURN(auto edited, write::PropertyObject::from_object(node_object->second));
    // Inserting at `index` pushes the series found for `before` one place back; an index equal to
    // the size appends.
    series.insert(series.begin() + static_cast<std::ptrdiff_t>(index), series_id);
    ByteVector list;
    // The node has its own id table, so compact numbers made for `table` would mean something else
    // in it. Each id, old and new, is therefore turned into a reference by `edited` itself, and
    // the whole list is written again in order, 4 bytes each.
    for (const ExGuid& id : series) {
        ASSIGN_OR_RETURN(auto compact, edited.reference(id));
        bytes::append_u32(list, compact);
    }
    RETURN_IF_ERROR(edited.set({{property::ELEMENT_CHILD_NODES, std::move(list)}}));
    ASSIGN_OR_RETURN(auto copy,
                     encoded(metadata_properties(*this), table, object_kind::PAGE_METADATA));
    out.section.insert_or_assign(node_id, std::move(edited));
    out.section.insert_or_assign(series_id, std::move(new_series));
    out.section.insert_or_assign(copy_id, std::move(copy));
    return out;
}

// Makes an ordinary page through `changes`, with all its checks, then puts conflict metadata in
// the place of the page metadata. The section's side of that result is dropped, so the page enters
// no page list; the metadata is returned separately for the caller.
std::expected<CreatedConflict, Error> PageCreation::conflict(section::Section& section,
                                                             std::string_view conflict_title,
                                                             std::uint32_t level) const {
    // A position among the series has no meaning for a page that is not listed.
    if (before) return fail(store::EditKind::ConflictPageIsNotPlaced);
    ASSIGN_OR_RETURN(auto made, changes(section));
    // One table entry is enough here, because this list holds no references at all. The title is
    // taken as given, without the stripping that an ordinary page's cached title gets.
    ASSIGN_OR_RETURN(
        auto metadata,
        encoded(
            {{property::CACHED_TITLE_STRING, create::string(conflict_title)},
             {property::NOTEBOOK_MANAGEMENT_ENTITY_GUID, guid_value(entity_guid())},
             {property::PAGE_LEVEL, edit::u32_value(level)},
             {property::SCHEMA_REVISION_IN_ORDER_TO_READ, edit::u32_value(SCHEMA_REVISION)},
             {property::SCHEMA_REVISION_IN_ORDER_TO_WRITE, edit::u32_value(SCHEMA_REVISION)},
             {property::TOPOLOGY_CREATION_TIME_STAMP, u64_value(creation_filetime())},
             {property::CONFLICTING_USER_NAME, create::string(author)},
             {property::CONFLICTING_USER_INITIALS, create::string(create::initials(author))}},
            std::make_shared<const revisions::GlobalIdTable>(revisions::GlobalIdTable{{0, guid}}),
            object_kind::CONFLICT_METADATA));
    const auto role = made.roots.find(revisions::METADATA_ROLE);
    quillmere_invariant(role != made.roots.end(), "a made page has a metadata root");
    // The new object takes the identity the metadata root already names, so the root stays valid.
    // It is cloned because the original is moved into the result on the next line.
    made.objects.insert_or_assign(role->second, metadata.clone());
    return CreatedConflict{std::move(made.roots), std::move(made.objects), std::move(metadata)};
}

// Gives an empty root space its section node and section metadata, without which `creation` finds
// no content root and refuses to add a page.
std::expected<void, Error> first_revision(section::Section& section,
                                          const write::RandomSource& random) {
    const ExGuid root = section.root();
    ASSIGN_OR_RETURN(auto live, section.editable(root));
    const document::Revision& view = (live)->page.document;
    // A root space with any root or element is left alone and counts as success, so the call can
    // be repeated.
    if (!view.roots.empty() || !view.elements.empty()) return {};
    // This GUID serves both as the section's entity GUID and as the one under which the two new
    // objects are numbered 1 and 2.
    ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    // Empty, as neither list below holds a reference; both objects start from it and take in their
    // own identity afterwards.
    const auto table = std::make_shared<const revisions::GlobalIdTable>();
    ASSIGN_OR_RETURN(auto node,
                     encoded({{property::NOTEBOOK_MANAGEMENT_ENTITY_GUID, guid_value(guid)},
                              {property::TOPOLOGY_CREATION_TIME_STAMP, u64_value(now.filetime)}},
                             table, object_kind::SECTION));
    ASSIGN_OR_RETURN(
        auto metadata,
        encoded({{property::SCHEMA_REVISION_IN_ORDER_TO_READ, edit::u32_value(SCHEMA_REVISION)},
                 {property::SCHEMA_REVISION_IN_ORDER_TO_WRITE, edit::u32_value(SCHEMA_REVISION)},
                 {property::NOTEBOOK_COLOR, edit::u32_value(NO_COLOR)}},
                table, object_kind::SECTION_METADATA));
    const ExGuid node_id{guid, 1};
    const ExGuid metadata_id{guid, 2};
    // A stored object's table holds its own identity.
    for (auto [object, id] : {std::pair{&node, node_id}, std::pair{&metadata, metadata_id}}) {
        // Called for its effect on the object's id table; the returned number is not needed. The
        // loop goes through pointers so that the objects themselves change, and it has to run
        // before they are moved into the map.
        RETURN_IF_ERROR(object->reference(id));
    }
    std::map<ExGuid, write::PropertyObject> objects;
    objects.emplace(node_id, std::move(node));
    objects.emplace(metadata_id, std::move(metadata));
    return section.create_space(
        root, {{revisions::CONTENT_ROLE, node_id}, {revisions::METADATA_ROLE, metadata_id}},
        std::move(objects));
}

}  // namespace onestore::pages
