/*
 * Turns one stored object into an Element. File objects go to file_element, which resolves their
 * reference and asks the payload access for internal data; encrypted objects keep their bytes
 * undecoded. For the rest, one Reader goes over the opened Fields in a fixed order: shared
 * properties, note tags, the properties of the kind chosen by JCID, then trailing ones. The Reader
 * keeps the first error and skips later reads, so that order decides which fault is reported. What
 * no step claimed goes to element.extra at the end, so reads must come before that.
 */
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/document/element.hpp"
#include "onestore/document/fields.hpp"
#include "onestore/document/reader.hpp"
#include "onestore/document/reader_internal.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::document {

namespace reader {

void Reader::measurements(std::uint32_t id, std::size_t start, VectorBox<float>& into,
                          FirstEntry first) {
    // An unset slot leaves `into` as it was. A set slot does not prove that the property is there:
    // if it is absent, `stored` stays empty and the decoder gives an empty list. If `bytes` is
    // refused, the `read` after it does nothing.
    if (!fields_.may_hold(id)) return;
    std::optional<std::span<const std::uint8_t>> stored;
    bytes(id, stored);
    read(into, [&](Fields&) { return document::measurements(stored, start, first); });
}

void Reader::refs_into(std::uint32_t id, ReferenceStream stream, VectorBox<ExGuid>& into) {
    // As Fields::refs resolves the list.
    const auto ids = fields_.compact_ids(id, stream);
    if (!ids) {
        // `refs` calls this only while no error is kept, so the assignment cannot replace an
        // earlier fault.
        error_ = ids.error();
        return;
    }
    // The caller's slot test can pass for a property the object lacks, so absence is settled here
    // and leaves an empty box.
    if (!*ids) {
        into.clear();
        return;
    }
    if (auto resolved = references_into(**ids, fields_.resolver(), into); !resolved) {
        error_ = resolved.error();
    }
}

}  // namespace reader

namespace {

namespace property = store::property;

using reader::Reader;
using store::Error;

namespace jcids = store::object_kind;

// A note tag's nested set and the tags an element may carry.
constexpr std::size_t MAX_NOTE_TAGS = 9;

// The slots (Fields::slot_of) of the properties an element's format is read from.
constexpr std::array FORMAT_SLOTS = [] {
    // These have to be the ids that `common` reads into Format. An id read there but left out here
    // could be missed on an object with no other format property, and its value would then land in
    // the extras.
    constexpr std::uint32_t ids[] = {
        0x08001C04, 0x08001C05, 0x08001C06, 0x08001C07, 0x08001C08, 0x08001C09,
        0x08001E16, 0x08001E14, 0x08001E19, 0x08003401, 0x08001E22, 0x1C001C0A,
        0x10001C0B, 0x14001C0C, 0x14001C0D, 0x14001C3B, 0x0C003477, 0x08003476,
        0x1400342E, 0x1400342F, 0x14003430, 0x14001CCB,
    };
    std::array<std::uint8_t, std::size(ids)> slots{};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // The slot number has to fit in a byte; a larger one would be cut by the cast and the
        // wrong slot tested.
        slots[i] = static_cast<std::uint8_t>(Fields::slot_of(ids[i]));
    }
    return slots;
}();

// Whether the object may hold a property of the format: a test of its slots, without a branch.
bool may_hold_format(const Fields& fields) {
    const std::uint8_t* slots = fields.slots();
    unsigned any = 0;
    // Ors all the slot bytes and compares once at the end. Zero proves that no format property is
    // there; anything else only says that one may be.
    for (const std::uint8_t slot : FORMAT_SLOTS) any |= slots[slot];
    return any != 0;
}

// Runs for every object whose properties are read, whatever its JCID. There is no check between
// the reads, because the Reader skips them once one is refused.
void common(Reader& r, Element& element) {
    r.refs(0x24001C20, reader::ReferenceStream::Objects, element.children);
    r.refs(0x24001C1F, reader::ReferenceStream::Objects, element.contents);
    r.refs(0x24001D5F, reader::ReferenceStream::Objects, element.structure);
    r.refs(0x2C001D63, reader::ReferenceStream::Spaces, element.spaces);
    r.u8(0x0C001C03, element.level);
    // A level that is present must lie from 1 to 31, so 0 and 32 are both refused; an absent level
    // is accepted.
    if (r.ok() && element.level && (*element.level == 0 || *element.level > 31)) {
        r.fail(store::ModelKind::ChildIndentationLevelIsOutOfRange);
    }

    // Most objects set no layout and keep none.
    Layout layout;
    // `points` scales by 36, so a stored 2.5 becomes 90 points.
    r.points(0x14001C14, layout.x);
    r.points(0x14001C15, layout.y);
    r.points(0x14001C1B, layout.max_width);
    r.boolean(0x08001CBD, layout.width_set_by_user);
    r.points(0x14001C1C, layout.max_height);
    r.points(0x14001CDB, layout.reserved_width);
    // The values gather in a local first, so element.layout stays unset unless at least one of
    // them was found.
    if (layout.x || layout.y || layout.max_width || layout.width_set_by_user ||
        layout.max_height || layout.reserved_width) {
        element.layout = layout;
    }

    // Most objects set no format: they hold none, which a look at the slots tells without reading.
    if (!may_hold_format(r.fields())) return;
    // From here the element has a format even if no read below finds a value; the comparison at
    // the end takes it away again.
    Format& format = element.format.edit();
    r.boolean(0x08001C04, format.bold);
    r.boolean(0x08001C05, format.italic);
    r.boolean(0x08001C06, format.underline);
    r.boolean(0x08001C07, format.strike);
    r.boolean(0x08001C08, format.superscript);
    r.boolean(0x08001C09, format.subscript);
    r.boolean(0x08001E16, format.hidden);
    r.boolean(0x08001E14, format.hyperlink);
    r.boolean(0x08001E19, format.hyperlink_label);
    r.boolean(0x08003401, format.math);
    r.boolean(0x08001E22, format.embedded_object);
    r.text(0x1C001C0A, format.font);
    std::optional<std::uint16_t> half_points;
    r.u16(0x10001C0B, half_points);
    // The stored number counts half points: 23 becomes 11.5.
    if (half_points) format.font_size = static_cast<float>(*half_points) * 0.5f;
    r.u32(0x14001C0C, format.color);
    r.u32(0x14001C0D, format.highlight);
    r.u32(0x14001C3B, format.language);
    r.u8(0x0C003477, format.alignment);
    r.boolean(0x08003476, format.rtl);
    r.points(0x1400342E, format.space_before);
    r.points(0x1400342F, format.space_after);
    r.points(0x14003430, format.line_spacing);
    r.points(0x14001CCB, format.list_spacing);
    // The slots may name a property the object does not hold. Lengths are finite, so an all-unset
    // format is the only one equal to the default.
    if (format == Format{}) element.format.reset();
}

// One note tag from nested set `k`; what it leaves unread stays in `k`.
void note_tag(Reader& r, std::size_t k, VectorBox<Tag>& tags) {
    Fields& fields = r.fields();
    // Until focus(0) the shared Fields answers for nested set `k`, so nothing may be read through
    // `r` in between.
    fields.focus(k);
    // Made after the switch, because a Reader takes its slots pointer from the Fields once, in its
    // constructor.
    Reader t(fields);
    Tag tag;
    t.one(0x20003488, tag.definition);
    t.u16(0x10003463, tag.action_type);
    t.u16(0x10003464, tag.shape);
    t.u32(0x14003467, tag.property_status);
    std::optional<std::uint16_t> status;
    t.u16(0x10003470, status);
    // The status is the only property a tag must have. Without it the tag is refused, and the
    // whole element with it.
    if (t.ok() && !status) t.fail(store::ModelKind::NoteTagHasNoStatus);
    t.u32(0x1400346E, tag.created);
    t.u32(0x1400346F, tag.completed);
    t.u32(0x1400346A, tag.start);
    t.u32(0x1400346B, tag.due);
    t.fixed<16>(0x1C003469, tag.task_id);
    // Restored before either way out, since `r` goes on reading the object's own set, number 0,
    // through the same Fields.
    fields.focus(0);
    if (!t.ok()) {
        // Handing the fault to the outer reader ends the loop in note_tags and turns the reads
        // after it into no-ops.
        r.fail(t.error());
        return;
    }
    tag.status = *status;
    // Keeps the number of the nested set, so that properties left unread there can be matched to
    // this tag.
    tag.extra_set = k;
    tags.push_back(std::move(tag));
}

void note_tags(Reader& r, VectorBox<Tag>& tags) {
    if (!r.ok() || !r.fields().may_hold(property::NOTE_TAG_STATES)) return;
    const auto stored = r.fields().take(property::NOTE_TAG_STATES);
    if (!stored) return;
    const auto* range = std::get_if<properties::SetRange>(&*stored);
    // The property is there but its value is not a range of sets, which is a fault and not the
    // same as having no tags.
    if (range == nullptr) return r.fail(store::ModelKind::NoteTagsRequirePropertySets);
    // An empty range means no tags. Leaving here also keeps the subtraction below from going under
    // zero.
    if (range->last <= range->first) return;
    // A range from 1 up to but not including 10 names nine sets and passes; one that ends at 11 is
    // refused before any tag is read.
    if (range->last - range->first > MAX_NOTE_TAGS) {
        return r.fail(store::ModelKind::AnElementHasMoreThanNineNoteTags);
    }
    // The parser hands out ranges of nested sets only.
    quillmere_invariant(range->first > 0 && range->last <= r.fields().set_count(),
                        "a note-tag range names nested sets of the object");
    tags.reserve(range->size());
    for (std::size_t k = range->first; k < range->last && r.ok(); ++k) note_tag(r, k, tags);
}

// The entries of a reference list of `stream`, resolved one by one into `each`; false when the
// reader has failed or the list is absent, and then `each` saw nothing or the read fails.
template <class Each>
std::optional<std::size_t> each_entry(Reader& r, std::uint32_t id, reader::ReferenceStream stream,
                                      Each&& each) {
    std::optional<std::span<const std::uint8_t>> ids;
    r.compact_ids(id, stream, ids);
    // An empty optional tells the caller that the reader has failed; 0 stands for a list that is
    // absent or has no entries.
    if (!r.ok()) return std::nullopt;
    if (!ids) return 0;
    // `each` may have seen some entries before a later one fails, so callers must check the result
    // before they use what they gathered.
    auto resolved = each_reference(*ids, r.fields().resolver(), std::forward<Each>(each));
    if (!resolved) {
        r.fail(resolved.error());
        return std::nullopt;
    }
    // A compact id takes four bytes, so a list of 12 bytes has 3 entries.
    return ids->size() / 4;
}

// Zero or one entry of a reference list; more is `too_many`. Every entry resolves first, so a
// fault in one is reported before their number.
template <class Into>
void at_most_one(Reader& r, std::uint32_t id, reader::ReferenceStream stream, store::Kind too_many,
                 Into& into) {
    std::optional<ExGuid> first;
    const auto count = each_entry(r, id, stream, [&first](const ExGuid& entry) {
        if (!first) first = entry;
    });
    if (!count) return;
    // The count alone decides: two entries are refused even if they are equal, and with none
    // `into` stays unset.
    if (*count > 1) return r.fail(too_many);
    if (first) into = *first;
}

Kind::Section section(Reader& r) {
    Kind::Section out;
    at_most_one(r, 0x2C001D62, reader::ReferenceStream::Spaces,
                store::ModelKind::SectionHasMultipleDefaultPageTemplates, out.default_template);
    return out;
}

// No property is required here: one that is missing leaves its field unset and the page is still
// accepted.
Kind::Page page(Reader& r) {
    Kind::Page out;
    r.text(0x1C001D3C, out.alternate_title);
    r.u32(property::PAGE_LEVEL, out.level);
    r.points(0x14001C01, out.width);
    r.points(0x14001C02, out.height);
    r.points(0x14001D0F, out.margin_origin_x);
    r.points(0x14001D10, out.margin_origin_y);
    r.boolean(0x08001C92, out.rtl);
    r.guids(0x1C001CA3, out.recordings);
    return out;
}

Kind::Outline outline(Reader& r) {
    Kind::Outline out;
    // The floats start at byte 4 of the stored value, and FirstEntry::Unused replaces the default,
    // which treats the first one as a measurement.
    r.measurements(property::RG_OUTLINE_INDENT_DISTANCE, 4, out.indents, FirstEntry::Unused);
    return out;
}

Kind::Manifest manifest(Reader& r) {
    Kind::Manifest out;
    // The context is optional for a manifest; version_proxy reads the same property and insists on
    // exactly one.
    at_most_one(r, property::VERSION_HISTORY_GRAPH_SPACE_CONTEXT_NODES,
                reader::ReferenceStream::Contexts,
                store::ModelKind::PageManifestHasMultipleHistoryContexts, out.history);
    return out;
}

Kind::VersionProxy version_proxy(Reader& r) {
    Kind::VersionProxy out;
    std::optional<ExGuid> first;
    const auto count = each_entry(r, property::VERSION_HISTORY_GRAPH_SPACE_CONTEXT_NODES,
                                  reader::ReferenceStream::Contexts, [&first](const ExGuid& entry) {
                                      if (!first) first = entry;
                                  });
    // An absent list counts as 0 and is refused just as two entries are. An empty `count` means
    // the reader already holds an error.
    if (count && *count != 1) r.fail(store::ModelKind::VersionProxyRequiresOneContext);
    // When the reader is still fine the count was exactly 1, so `first` holds a value and can be
    // dereferenced.
    if (r.ok()) out.context = *first;
    std::optional<std::array<std::uint8_t, 8>> stamp;
    r.fixed<8>(property::LAST_MODIFIED_TIME_STAMP, stamp);
    // The eight bytes become one 64-bit number as stored, with no change of unit or epoch.
    if (stamp) out.modified_filetime = bytes::load_u64(stamp->data());
    return out;
}

Kind::RevisionMetadata revision_metadata(Reader& r) {
    Kind::RevisionMetadata out;
    std::optional<std::array<std::uint8_t, 8>> stamp;
    r.fixed<8>(property::LAST_MODIFIED_TIME_STAMP, stamp);
    if (stamp) out.modified_filetime = bytes::load_u64(stamp->data());
    return out;
}

Kind::Metadata page_metadata(Reader& r) {
    Kind::Metadata out;
    r.text(property::CACHED_TITLE_STRING, out.title);
    // The same property id gives the level of a page and of conflict metadata, so a change in how
    // it is read concerns all three.
    r.u32(property::PAGE_LEVEL, out.level);
    return out;
}

Kind::ConflictMetadata conflict_metadata(Reader& r) {
    Kind::ConflictMetadata out;
    r.text(property::CACHED_TITLE_STRING, out.title);
    r.u32(property::PAGE_LEVEL, out.level);
    r.text(0x1C001D9E, out.author);
    return out;
}

Kind::SectionMetadata section_metadata(Reader& r) {
    Kind::SectionMetadata out;
    r.text(0x1C00349B, out.name);
    r.u32(property::NOTEBOOK_COLOR, out.color);
    return out;
}

Kind::TemplateMetadata template_metadata(Reader& r) {
    Kind::TemplateMetadata out;
    r.text(0x1C001CA5, out.name);
    return out;
}

Kind::Author author(Reader& r) {
    Kind::Author out;
    r.text(0x1C001D75, out.name);
    return out;
}

// Called only when the caller of the element reader has said that the object belongs to a table of
// contents.
Kind::Toc toc(Reader& r) {
    Kind::Toc out;
    r.refs(0x24001CF6, reader::ReferenceStream::Objects, out.entries);
    r.text(0x1C001D6B, out.filename);
    r.fixed<16>(0x1C001D94, out.identity);
    r.u32(0x14001CB9, out.order);
    r.u32(property::NOTEBOOK_COLOR, out.color);
    return out;
}

// Puts a kind's value in place in `into`, without a Kind of its own to move from.
template <class Alternative>
void put(Kind& into, Alternative&& value) {
    // Kind::Slot names the type the variant stores for this kind; the reference is stripped first
    // so that the lookup works on the plain type.
    into.value.emplace<Kind::Slot<std::remove_cvref_t<Alternative>>>(
        std::forward<Alternative>(value));
}

// The kind's own properties into `into`, which holds Unknown until then.
void own_properties(Reader& r, std::uint32_t jcid, bool table_of_contents, Kind& into) {
    // A reader function runs to its end before `put` is called, so `into` keeps Unknown while
    // properties are read. If the function fails, a value is still put, and the caller drops it
    // with the element.
    switch (jcid) {
        case jcids::SECTION:
            return put(into, section(r));
        case jcids::PAGE_SERIES:
            // Kinds without properties of their own get an empty value that only records the kind;
            // what the shared reads do not claim ends in the extras.
            return put(into, Kind::PageSeries{});
        case jcids::PAGE:
            return put(into, page(r));
        case jcids::OUTLINE:
            return put(into, outline(r));
        case jcids::OUTLINE_ELEMENT:
            return put(into, reader::paragraph(r));
        case jcids::RICH_TEXT:
            return put(into, reader::rich_text(r));
        case jcids::IMAGE:
            return put(into, reader::image(r));
        case jcids::NUMBER_LIST:
            return put(into, reader::list(r));
        case jcids::INK:
            return put(into, reader::ink(r));
        case jcids::OUTLINE_GROUP:
            return put(into, Kind::OutlineGroup{});
        case jcids::TABLE:
            return put(into, reader::table(r));
        case jcids::TABLE_ROW:
            return put(into, Kind::Row{});
        case jcids::TABLE_CELL:
            return put(into, reader::cell(r));
        case jcids::TITLE:
            return put(into, Kind::Title{});
        case jcids::EMBEDDED_FILE:
            return put(into, reader::attachment(r));
        case jcids::PAGE_MANIFEST:
            return put(into, manifest(r));
        case jcids::VERSION_HISTORY:
            return put(into, Kind::VersionHistory{});
        case jcids::VERSION_PROXY:
            return put(into, version_proxy(r));
        // The JCID means a table-of-contents entry only in a table of contents; elsewhere it stays
        // unread.
        case jcids::TOC_CONTAINER:
            if (table_of_contents) put(into, toc(r));
            return;
        case jcids::PAGE_METADATA:
            return put(into, page_metadata(r));
        case jcids::SECTION_METADATA:
            return put(into, section_metadata(r));
        case jcids::CONFLICT_METADATA:
            return put(into, conflict_metadata(r));
        case jcids::INK_DATA:
            return put(into, reader::ink_data(r));
        case jcids::TEMPLATE_METADATA:
            return put(into, template_metadata(r));
        case jcids::REVISION_METADATA:
            return put(into, revision_metadata(r));
        case jcids::VERSION_HISTORY_METADATA:
            return put(into, Kind::VersionHistoryMetadata{});
        case jcids::INK_STROKE:
            return put(into, reader::ink_stroke(r));
        case jcids::AUTHOR:
            return put(into, author(r));
        case jcids::TAG_DEFINITION:
            return put(into, reader::tag_definition(r));
        case jcids::INK_STYLE:
            return put(into, reader::ink_style(r));
        case jcids::PARAGRAPH_STYLE:
            return put(into, reader::style(r));
        // An unrecognised JCID is no error: the kind stays Unknown and the unclaimed properties
        // are kept in the extras.
        default:
            return;
    }
}

// Called even when the kind's own reads have failed; the Reader then skips everything here, so no
// guard is needed.
void trailing(Reader& r, Element& element) {
    r.guids(0x1C001C98, element.media);
    r.u32(0x14001D09, element.created);
    r.u32(0x14001D7A, element.modified);
    // Only paragraphs carry them: boxed when there.
    Compact<ExGuid> author;
    Compact<ExGuid> last_author;
    r.one(0x20001D78, author);
    r.one(0x20001D79, last_author);
    // Assigned only when found, so that other elements do not pay for a box.
    if (author) element.author = *author;
    if (last_author) element.last_author = *last_author;
    r.u32(0x14001C99, element.media_time);
}

// Fills only the JCID and the kind: none of the shared property reads run for a file object.
[[nodiscard]] std::expected<Element, Error> file_element(const objects::Object& object,
                                                         const objects::File& file,
                                                         const PayloadAccess& payloads) {
    ASSIGN_OR_RETURN(auto reference, object.file_reference());
    if (!reference) return std::unexpected(Error{store::ModelKind::FileObjectHasNoReference, 0});

    Kind::File out{std::move(*reference), {}, std::nullopt};
    // `internal` points into `out.reference`, so `out` must not be moved before the payload is
    // fetched. Other forms of reference leave the payload unset and never call the access.
    if (const auto* internal =
            std::get_if<files::FileDataReference::Internal>(&out.reference.value)) {
        quillmere_invariant(static_cast<bool>(payloads),
                            "a reader of file data has a payload access");
        // A refused payload refuses the whole element, so an internal reference is never returned
        // without its data.
        ASSIGN_OR_RETURN(auto payload, payloads(internal->guid));
        out.payload = payload;
    }
    ASSIGN_OR_RETURN(auto extension, unicode(file.extension));
    out.extension = std::move(extension);

    Element element;
    element.jcid = object.jcid;
    element.kind = std::move(out);
    return element;
}

}  // namespace

std::expected<Element, Error> ElementReader::read(const objects::Object& object,
                                                  bool table_of_contents,
                                                  const PayloadAccess& payloads) {
    // Only file objects use `payloads`, and only the others look at `table_of_contents`.
    if (const auto* file = std::get_if<objects::File>(&object.data)) {
        return file_element(object, *file, payloads);
    }
    return read_properties(object, table_of_contents);
}

std::expected<Element, Error> ElementReader::read_properties(const objects::Object& object,
                                                             bool table_of_contents) {
    // Built where the caller receives it: every return below is of `result`.
    std::expected<Element, Error> result(std::in_place);
    Element& element = *result;
    element.jcid = object.jcid;
    if (const auto* encrypted = std::get_if<objects::Encrypted>(&object.data)) {
        // Returns before the Fields is opened, so such an element carries its JCID and raw bytes
        // but no properties, tags or extras.
        element.kind = Kind::Encrypted{encrypted->bytes};
        return result;
    }

    // Has to succeed before the Reader is made, since the Reader takes the slots of the object
    // that is open at that moment.
    if (auto opened = fields_.open(object); !opened) {
        result = std::unexpected(opened.error());
        return result;
    }
    Reader r(fields_);
    common(r, element);
    note_tags(r, element.tags);
    // What a refused element holds is dropped with it.
    if (r.ok()) own_properties(r, object.jcid, table_of_contents, element.kind);
    trailing(r, element);
    if (!r.ok()) {
        // Assigning the error destroys the Element that `element` refers to, so the reference must
        // not be used after this.
        result = std::unexpected(r.error());
        return result;
    }

    // The Fields is opened anew for the next object.
    if (auto filled = std::move(fields_).remainder_into(element.extra); !filled) {
        result = std::unexpected(filled.error());
        return result;
    }
    return result;
}

// Goes through ElementReader::read, so both ways of reading an object give the same result.
std::expected<Element, Error> Element::parse_with(const objects::Object& object,
                                                  bool table_of_contents,
                                                  const PayloadAccess& payloads) {
    // The room for the property sets of most objects is part of the reader.
    ElementReader reader;
    return reader.read(object, table_of_contents, payloads);
}

}  // namespace onestore::document
