/*
 * Splits a paragraph's text at a UTF-16 position, or joins the texts of two neighbouring
 * paragraphs, by building a change set of edited and new objects; the page view itself is not
 * altered. Both operations first check the page, the ancestors and the text, then copy stored
 * objects, rewrite the text with its run ends and styles, relink the child lists, and finish with
 * time stamps and the title update. Later steps reach objects already in the change set through
 * entry_of, so that earlier edits are kept. Compact references have meaning only beside the table
 * of the object that made them.
 */
#include "onestore/paragraph/split_join.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/edit/rewrite.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/property_object.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::paragraph {

namespace {

namespace property = store::property;

using document::Element;
using document::Kind;
using store::Error;
using store::WriteKind;
using store::EditKind;
using create::ByteVector;

constexpr std::uint32_t LAST_MODIFIED = create::stamp::LAST_MODIFIED_TIME;
// The top bit of a property id carries a boolean's value, so ids are compared with it cleared:
// 0x88001C04 and 0x08001C04 are one property, once true and once false.
constexpr std::uint32_t VALUE_BIT = 0x80000000;
// Stated on a joined run when the left text sets a font or highlight colour that the right one
// leaves unset.
constexpr std::uint32_t AUTOMATIC_COLOUR = 0xFF000000;
// A paragraph with more list nodes than this is refused by the split.
constexpr std::size_t MAX_LISTS = 251;
// A text containing this character is refused, since it stands for an object and not for text.
constexpr std::string_view OBJECT_MARK = "\xEF\xBF\xBC";      // U+FFFC
// A run that begins with this character opens a link of its own, which tells two touching links
// from one link spread over two runs.
constexpr std::string_view HYPERLINK_START = "\xEF\xB7\x9F";  // U+FDDF

// These ids have the value bit clear. The lookup clears it in the id it is given, so an entry
// added here with the bit set would never match.
constexpr std::array<std::uint32_t, 17> CHARACTER_IDS{
    0x08001C04, 0x08001C05, 0x08001C06, 0x08001C07, 0x08001C08, 0x08001C09,
    0x1C001C0A, 0x10001C0B, 0x14001C0C, 0x14001C0D, 0x14001C3B, 0x08001E14,
    0x08001E16, 0x08001E19, 0x08001E22, 0x08003401, 0x08003476};

using store::fail;

// The kinds whose child list may gain or lose a paragraph here.
bool is_container(const Element& element) {
    return element.kind.is<Kind::Outline>() || element.kind.is<Kind::Paragraph>() ||
           element.kind.is<Kind::OutlineGroup>() || element.kind.is<Kind::Cell>();
}

// No value means that the run names no style object; the callers then choose a substitute.
std::optional<ExGuid> style_of(const document::TextRun& run) {
    if (run.format.has_value()) return *run.format;
    return std::nullopt;
}

// Null when the page does not hold the id. The pointer leads into the view, so it must not outlive
// it.
const Element* find_element(const active::ActivePage& view, const ExGuid& id) {
    const auto found = view.document.elements.find(id);
    return found == view.document.elements.end() ? nullptr : &found->second;
}

// The single parent of `id`, when it has exactly one.
std::optional<ExGuid> only_parent(const document::ParentMap& parents, const ExGuid& id) {
    // A missing entry and several parents give the same empty result, so callers refuse both
    // alike.
    const auto up = parents.find(id);
    if (up == parents.end() || up->second.size() != 1) return std::nullopt;
    return up->second.front();
}

// Copies the object as the view stores it, without the edits a change set may already hold for it.
// The id must belong to an object of the revision.
[[nodiscard]] std::expected<write::PropertyObject, Error> editable_copy(
    const active::ActivePage& view, const ExGuid& id) {
    const auto stored = view.revision.objects.find(id);
    quillmere_invariant(stored != view.revision.objects.end(), "a page element has its object");
    return write::PropertyObject::from_object(stored->second);
}

// The entry of `id` in `changes`, made from the stored object when there is none yet.
[[nodiscard]] std::expected<write::PropertyObject*, Error> entry_of(const active::ActivePage& view,
                                                                    const ExGuid& id,
                                                                    edit::ChangeSet& changes) {
    // An entry made earlier comes back with its edits, which a fresh copy from the view would
    // overwrite.
    if (const auto held = changes.find(id); held != changes.end()) return &held->second;
    ASSIGN_OR_RETURN(auto copy, editable_copy(view, id));
    return &changes.insert_or_assign(id, std::move(copy)).first->second;
}

// Gives four bytes for each id, in order, and enters the GUIDs into the object's table. The result
// must be set on that same object, as another table would read the bytes as other ids.
[[nodiscard]] std::expected<ByteVector, Error> references(write::PropertyObject& object,
                                                          std::span<const ExGuid> ids) {
    ByteVector out;
    for (const ExGuid& id : ids) {
        ASSIGN_OR_RETURN(auto compact, object.reference(id));
        bytes::append_u32(out, compact);
    }
    return out;
}

// The object references `object` stores under `id` in its own set, as they are stored.
[[nodiscard]] std::expected<ByteVector, Error> stored_references(
    const write::PropertyObject& object, std::uint32_t id) {
    ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(object.data));
    const auto* stored = edit::own_property(sets, id);
    // An absent property counts as an empty list. One that holds something other than object
    // references is an error, so that a list which could not be read is not replaced.
    if (stored == nullptr) return ByteVector{};
    const auto* held = std::get_if<properties::References>(&stored->value);
    if (held == nullptr || held->stream != properties::ReferenceStream::Objects) {
        return fail(EditKind::ParentHasInvalidChildList);
    }
    return ByteVector(held->ids.begin(), held->ids.end());
}

[[nodiscard]] std::expected<void, Error> stamp(write::PropertyObject& object, std::uint32_t time) {
    return object.set({{LAST_MODIFIED, edit::u32_value(time)}});
}

// The table starts with `guid` at index 0, so an object whose own id uses that GUID finds its
// identity there without a further reference call.
[[nodiscard]] std::expected<write::PropertyObject, Error> new_object(
    const create::PropertyList& list, const Guid& guid, std::uint32_t jcid) {
    ASSIGN_OR_RETURN(auto bytes, create::properties(list));
    return write::PropertyObject(
        std::move(bytes),
        std::make_shared<const revisions::GlobalIdTable>(revisions::GlobalIdTable{{0, guid}}),
        jcid);
}

// The own property set of a stored object; null for enciphered data.
[[nodiscard]] std::expected<std::optional<properties::PropertySets>, Error> own_sets(
    const objects::Object& object) {
    const auto* plain = std::get_if<objects::Properties>(&object.data);
    if (plain == nullptr) return std::optional<properties::PropertySets>{};
    ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(plain->bytes));
    return std::optional(std::move(sets));
}

// Adds the character properties of a parsed object's own set to `out`, replacing equal keys.
void add_character_properties(const properties::PropertySets& sets, CharacterProperties& out) {
    if (sets.sets.empty()) return;
    // Only the first parsed set is read, as it is the object's own.
    for (const properties::Property& property : sets.sets.front()) {
        if (!is_character_property(property.id)) continue;
        // Stays empty for a property without bytes, such as a boolean, whose value sits in the id.
        ByteVector value;
        if (const auto* bytes = std::get_if<properties::ByteValue>(&property.value)) {
            value.assign(bytes->bytes.begin(), bytes->bytes.end());
        }
        // The key drops the value bit while the pair keeps the full id. A later false thus
        // replaces an earlier true of the same property, and the value can still be written back
        // from the pair.
        out.insert_or_assign(property.id & ~VALUE_BIT, std::make_pair(property.id, value));
    }
}

// Reads an editable object as it now stands, whereas character_properties reads stored objects and
// layers two of them.
[[nodiscard]] std::expected<CharacterProperties, Error> object_character_properties(
    const write::PropertyObject& object) {
    ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(object.data));
    CharacterProperties out;
    add_character_properties(sets, out);
    return out;
}

// The run entries of [start, end) of a text: each entry's end relative to `start`, and its style.
std::vector<std::pair<std::uint32_t, ExGuid>> entries_of(const Kind::RichText& text,
                                                         std::uint32_t start, std::uint32_t end,
                                                         std::uint64_t length,
                                                         const ExGuid& fallback) {
    std::vector<std::pair<std::uint32_t, ExGuid>> entries;
    for (const document::TextRun& run : text.runs) {
        // Keeps the runs that overlap the range and clips them to it. For runs [0,5) and [5,9) and
        // the range [3,9), the entries end at 5 - 3 = 2 and 9 - 3 = 6. Empty runs at either edge
        // of the range do not pass this test.
        if (run.start < end && start < run.end) {
            entries.emplace_back(std::min(run.end, end) - start, style_of(run).value_or(fallback));
        }
    }
    // A text needs at least one style, even when it is empty, so a range that meets no run gets a
    // single entry with the fallback.
    if (entries.empty()) entries.emplace_back(0, fallback);
    // An empty run at the very end of the text holds the style for what is typed there, and the
    // overlap test misses it. With runs [0,9) and [9,9), the range [3,9) gives two entries that
    // both end at 6; write_text allows this because it does not store the last end.
    if (start < end && end == length && !text.runs.empty() &&
        text.runs.back().start == text.runs.back().end) {
        entries.emplace_back(end - start, style_of(text.runs.back()).value_or(fallback));
    }
    return entries;
}

// Sets the text and run lists of a text object's copy. A stored extended-ASCII form would go
// stale beside the new text, so it goes.
[[nodiscard]] std::expected<void, Error> write_text(
    write::PropertyObject& copy, std::string_view text,
    const std::vector<std::pair<std::uint32_t, ExGuid>>& entries) {
    ByteVector index;
    // The index holds the end of each run but the last, which reaches to the end of the text.
    // Entries ending at 2 and 6 store just the 2, together with two styles.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        // Ends must rise strictly: two equal ones before the last entry would describe an empty
        // run in the middle of the text.
        if (i > 0 && entries[i].first <= entries[i - 1].first) {
            return fail(EditKind::TextRunBoundsNotIncreasing);
        }
        bytes::append_u32(index, entries[i].first);
    }
    // One style per entry, so this list is one longer than the index. The references are made in
    // the copy's own table.
    std::vector<ExGuid> styles;
    for (const auto& entry : entries) styles.push_back(entry.second);
    ASSIGN_OR_RETURN(auto formatting, references(copy, styles));
    const std::uint32_t ascii[] = {property::TEXT_EXTENDED_ASCII};
    RETURN_IF_ERROR(copy.remove(ascii));
    return copy.set({{property::RICH_EDIT_TEXT_UNICODE, create::string(text)},
                     {property::TEXT_RUN_INDEX, std::move(index)},
                     {property::TEXT_RUN_FORMATTING, std::move(formatting)}});
}

// Null both for an id the page lacks and for an element of another kind.
const Kind::RichText* rich_text(const document::Revision& document, const ExGuid& id) {
    const auto found = document.elements.find(id);
    return found == document.elements.end() ? nullptr : found->second.kind.get<Kind::RichText>();
}

}  // namespace

// The value bit is ignored, so a boolean matches whether it is true or false.
bool is_character_property(std::uint32_t id) {
    return std::ranges::find(CHARACTER_IDS, id & ~VALUE_BIT) != CHARACTER_IDS.end();
}

// The gate for both operations: it hands out the text and a copy of its runs only when they can be
// cut or appended by rewriting text, run ends and styles alone. Generated text, equations,
// embedded objects and run metadata are refused.
std::expected<OrdinaryText, Error> ordinary_text(const document::Revision& document,
                                                 const std::map<ExGuid, objects::Object>& objects,
                                                 const ExGuid& text) {
    const auto* element = rich_text(document, text);
    if (element == nullptr) return fail(EditKind::SelectOrdinaryParagraphText);
    if (element->boilerplate) return fail(EditKind::GeneratedTextCannotBeSplitOrJoined);
    ASSIGN_OR_RETURN(auto resolved, document.text_runs(text));
    // An embedded object can show either in the run's format or as the mark in its text, so both
    // are looked at.
    for (const document::ResolvedTextRun& run : resolved) {
        if (run.format.math.value_or(false) || run.format.embedded_object.value_or(false) ||
            run.text.find(OBJECT_MARK) != std::string_view::npos) {
            return fail(EditKind::TextHoldsEquationOrEmbeddedObject);
        }
    }
    const auto stored = objects.find(text);
    quillmere_invariant(stored != objects.end(), "a rich-text element has its object");
    ASSIGN_OR_RETURN(auto sets, own_sets(stored->second));
    quillmere_invariant(sets.has_value(), "a read text object is deciphered");
    // write_text replaces the run ends and styles but leaves these two properties as they are, so
    // they would no longer fit the new runs.
    if (edit::own_property(*sets, property::TEXT_RUN_DATA) != nullptr ||
        edit::own_property(*sets, property::TEXT_RUN_DATA_OBJECT) != nullptr) {
        return fail(EditKind::TextHoldsRunMetadata);
    }
    return OrdinaryText{element->text, {element->runs.begin(), element->runs.end()}};
}

// Gives the character properties that apply to the text as a whole, before the styles of its runs:
// those of its paragraph style, overlaid by those of the text object.
std::expected<CharacterProperties, Error> character_properties(
    const document::Revision& document, const std::map<ExGuid, objects::Object>& objects,
    const ExGuid& text) {
    CharacterProperties out;
    const auto* element = rich_text(document, text);
    if (element == nullptr) return fail(EditKind::SelectOrdinaryParagraphText);
    std::vector<ExGuid> sources;
    if (element->paragraph_style.has_value()) sources.push_back(*element->paragraph_style);
    // The text comes last because later sources replace equal keys, so its own properties win over
    // the paragraph style's.
    sources.push_back(text);
    for (const ExGuid& id : sources) {
        const auto stored = objects.find(id);
        // A source that is not stored, or whose data is enciphered, adds nothing and is not an
        // error.
        if (stored == objects.end()) continue;
        ASSIGN_OR_RETURN(auto sets, own_sets(stored->second));
        if (sets) add_character_properties(*sets, out);
    }
    return out;
}

// Makes a copy of the stored text object that holds just [start, end) of its text, counted in
// UTF-16 units. The other properties stay as stored, so the caller removes those that must not
// appear in both halves.
std::expected<write::PropertyObject, Error> fragment(const objects::Object& stored,
                                                     const document::Element& element,
                                                     std::uint32_t start, std::uint32_t end,
                                                     const ExGuid& fallback) {
    const auto* text = element.kind.get<Kind::RichText>();
    if (text == nullptr) return fail(EditKind::SelectOrdinaryParagraphText);
    const std::uint64_t length = edit::utf16_length(text->text);
    if (end < start || end > length) return fail(EditKind::ChoosePositionWithinParagraph);
    // The text is UTF-8 while positions count UTF-16 units, so both ends are converted. A position
    // without a byte offset, such as one between the two halves of a surrogate pair, is refused.
    const auto from = edit::byte_offset(text->text, start);
    const auto to = edit::byte_offset(text->text, end);
    if (!from || !to) return fail(EditKind::ChoosePositionBetweenScalars);
    const auto entries = entries_of(*text, start, end, length, fallback);
    // The same test as in write_text, made before the stored data is looked at, so bad run bounds
    // are reported ahead of missing properties. The last entry is left out, as it may repeat the
    // end before it.
    for (std::size_t i = 1; i + 1 < entries.size(); ++i) {
        if (entries[i].first <= entries[i - 1].first) {
            return fail(EditKind::TextRunBoundsNotIncreasing);
        }
    }
    if (!std::holds_alternative<objects::Properties>(stored.data)) {
        return fail(WriteKind::ObjectLacksEditableProperties);
    }
    ASSIGN_OR_RETURN(auto copy, write::PropertyObject::from_object(stored));
    RETURN_IF_ERROR(
        write_text(copy, std::string_view(text->text).substr(*from, *to - *from), entries));
    return copy;
}

// Refuses a text id with an all-zero GUID and an author that contains a NUL character.
std::expected<ParagraphSplit, Error> ParagraphSplit::create(const ExGuid& text,
                                                            std::uint32_t position,
                                                            std::string_view author,
                                                            const write::RandomSource& random) {
    if (std::ranges::all_of(text.guid, [](auto b) { return b == 0; }) ||
        author.find('\0') != std::string_view::npos) {
        return fail(EditKind::SplitNeedsTextAndAuthor);
    }
    // Drawn once here and kept in the split, so the author and fallback style get the same ids
    // however often changes are built from it. The time taken next becomes the new paragraph's
    // creation time.
    ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    return ParagraphSplit{text, position, std::string(author), guid, now.time32};
}

// Builds the whole split. The caller supplies the new ids: `paragraph` for the new paragraph,
// `content` for its text and `lists` for copies of its list nodes. The original ids keep the first
// half, so existing references to them stay valid.
std::expected<edit::ChangeSet, Error> ParagraphSplit::changes_as(
    const active::ActivePage& view, const ExGuid& paragraph, const ExGuid& content,
    std::span<const ExGuid> lists) const {
    // 1 to 5: the page, the gate, the paragraph and its container, no title above.
    if (view.pages.size() != 1) return fail(EditKind::SplitNeedsOneActivePage);
    RETURN_IF_ERROR(edit::check_editable(view.document.elements, view.parents, view.pages, text));
    const auto p = only_parent(view.parents, text);
    if (!p) return fail(EditKind::SplitTextNeedsOneParagraph);
    const auto g = only_parent(view.parents, *p);
    if (!g) return fail(EditKind::SplitParagraphNeedsOneParent);
    const Element* p_element = find_element(view, *p);
    const Element* g_element = find_element(view, *g);
    quillmere_invariant(p_element != nullptr && g_element != nullptr, "listed parents exist");
    const auto* p_kind = p_element->kind.get<Kind::Paragraph>();
    if (p_kind == nullptr) return fail(EditKind::SelectOrdinaryParagraphText);
    // The paragraph must hold this text and nothing else; other contents would have no defined
    // side of the split.
    if (p_element->contents.size() != 1 || p_element->contents[0] != text ||
        !is_container(*g_element)) {
        return fail(EditKind::SplitNeedsOutlineOrCell);
    }
    std::set<ExGuid> ancestors;
    // Walks up through all parents, not just single ones. The set it fills includes the paragraph
    // itself and is used again at the end to stamp every object above the change.
    std::vector<ExGuid> stack{*p};
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        // An ancestor reached by two ways is handled once, which also ends the walk if the parents
        // form a loop.
        if (!ancestors.insert(id).second) continue;
        const Element* element = find_element(view, id);
        quillmere_invariant(element != nullptr, "listed parents exist");
        if (element->kind.is<Kind::Title>()) return fail(EditKind::TitleCannotBeSplit);
        if (const auto up = view.parents.find(id); up != view.parents.end()) {
            stack.insert(stack.end(), up->second.begin(), up->second.end());
        }
    }

    // 6 to 8: the text, hyperlinks, the position and the lists.
    ASSIGN_OR_RETURN(auto ordinary, ordinary_text(view.document, view.revision.objects, text));
    ASSIGN_OR_RETURN(auto resolved, view.document.text_runs(text));
    const auto& runs = ordinary.runs;
    // Relies on resolved runs having the same order as the stored runs; an index beyond the
    // resolved ones counts as not linked.
    const auto linked = [&](std::size_t i) {
        return i < resolved.size() && (resolved)[i].format.hyperlink.value_or(false);
    };
    // Both comparisons are strict: in a run [4,10), position 7 is inside, but 4 and 10 lie on its
    // bounds and are handled below.
    const auto inside = std::ranges::find_if(
        runs, [&](const auto& run) { return run.start < position && position < run.end; });
    if (inside != runs.end()) {
        if (linked(static_cast<std::size_t>(inside - runs.begin()))) {
            return fail(EditKind::SplitDividesHyperlink);
        }
    } else if (position > 0) {
        // On a bound, the position may still fall within one link whose text is spread over two
        // runs. It is refused when the runs on both sides are linked, unless the right one opens a
        // new link.
        const auto at = std::ranges::find_if(
            runs, [&](const auto& run) { return run.start == position && run.end > run.start; });
        const auto k = static_cast<std::size_t>(at - runs.begin());
        if (at != runs.end() && k > 0 && linked(k) && linked(k - 1) &&
            !(k < resolved.size() && (resolved)[k].text.starts_with(HYPERLINK_START))) {
            return fail(EditKind::SplitDividesHyperlink);
        }
    }
    const std::uint64_t length = edit::utf16_length(ordinary.text);
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        return fail(EditKind::ParagraphExceedsUtf16Range);
    }
    // A position equal to the length is allowed and leaves the second half empty; position 0
    // leaves the first half empty. The caller must give at least one new id for each list node,
    // and surplus ids are ignored.
    if (position > length || p_kind->lists.size() > MAX_LISTS ||
        lists.size() < p_kind->lists.size()) {
        return fail(EditKind::SplitPositionOrListLevels);
    }

    // 9 to 11: the styles, the time, the fallback style object.
    const ExGuid fallback{guid, 4};
    // The style of the last run that has text, or of the last run when all are empty. After a
    // split at the end of the text, the empty new half takes it, so typing goes on in the same
    // style.
    ExGuid end_style = fallback;
    if (!runs.empty()) {
        const auto last = std::ranges::find_if(runs.rbegin(), runs.rend(),
                                               [](const auto& run) { return run.end > run.start; });
        end_style = style_of(last != runs.rend() ? *last : runs.back()).value_or(fallback);
    }
    const std::optional<ExGuid> first_style = runs.empty() ? std::nullopt : style_of(runs.front());
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    const std::uint32_t time = now.time32;
    // A text without runs takes the fallback style on both halves, so it is made then too.
    const bool make_fallback =
        std::ranges::any_of(runs, [](const auto& run) { return !run.format.has_value(); }) ||
        (!ordinary.text.empty() && position == 0 && !first_style) || runs.empty();

    edit::ChangeSet changes;
    if (make_fallback) {
        ASSIGN_OR_RETURN(auto style, new_object({}, guid, create::PARAGRAPH_STYLE_JCID));
        changes.insert_or_assign(fallback, std::move(style));
    }

    // 12 and 13: the two halves.
    const objects::Object& stored_text = view.revision.objects.at(text);
    const Element& text_element = *find_element(view, text);
    // An empty text gives both halves the same style. A split at 0 leaves an empty first half,
    // which keeps the style the text began with. Otherwise the fallback serves runs that name no
    // style.
    const ExGuid left_default = ordinary.text.empty()           ? end_style
                                : (position == 0 && first_style) ? *first_style
                                                                 : fallback;
    // The first half stays under the id of the old text, and the second goes under `content`.
    ASSIGN_OR_RETURN(auto left, fragment(stored_text, text_element, 0, position, left_default));
    RETURN_IF_ERROR(stamp(left, time));
    ASSIGN_OR_RETURN(auto right, fragment(stored_text, text_element, position,
                                          static_cast<std::uint32_t>(length), end_style));
    // Tags and recording data stay with the first half; the copy would otherwise show them a
    // second time on the new paragraph.
    const std::uint32_t dropped[] = {property::NOTE_TAG_STATES, property::MEDIA_RECORDINGS,
                                     property::MEDIA_TIME};
    RETURN_IF_ERROR(right.remove(dropped));
    RETURN_IF_ERROR(stamp(right, time));
    // Called for its effect on the table, which must hold the GUID of the object's own new id; the
    // reference itself is not needed.
    RETURN_IF_ERROR(right.reference(content));
    changes.insert_or_assign(text, std::move(left));
    changes.insert_or_assign(content, std::move(right));

    // 14 to 16: the author, the new paragraph and its lists.
    const ExGuid author_id{guid, 3};
    ASSIGN_OR_RETURN(auto author_object,
                     new_object(create::author_properties(author), guid, create::AUTHOR_JCID));
    changes.insert_or_assign(author_id, std::move(author_object));
    // Starts from the stored paragraph, so what is not set below carries over, including its child
    // list: the children end up under the new paragraph.
    ASSIGN_OR_RETURN(auto made, editable_copy(view, *p));
    RETURN_IF_ERROR(made.reference(paragraph));
    ASSIGN_OR_RETURN(auto content_ref, references(made, std::span(&content, 1)));
    ASSIGN_OR_RETURN(auto author_ref, references(made, std::span(&author_id, 1)));
    // The creation time comes from when the split was created, the modification time from this
    // call. Both author references name the same new author object.
    create::PropertyList paragraph_list{{property::CONTENT_CHILD_NODES, content_ref},
                                        {property::CREATION_TIME_STAMP, edit::u32_value(created)},
                                        {property::AUTHOR_ORIGINAL, author_ref},
                                        {property::AUTHOR_MOST_RECENT, author_ref},
                                        {LAST_MODIFIED, edit::u32_value(time)}};
    if (!p_kind->lists.empty()) {
        // The first ids are paired with the list nodes by position.
        const std::span<const ExGuid> copies = lists.first(p_kind->lists.size());
        for (std::size_t i = 0; i < p_kind->lists.size(); ++i) {
            const Element* list = find_element(view, p_kind->lists[i]);
            const auto stored = view.revision.objects.find(p_kind->lists[i]);
            if (list == nullptr || !list->kind.is<Kind::List>() ||
                stored == view.revision.objects.end()) {
                return fail(EditKind::ParagraphListUnavailable);
            }
            ASSIGN_OR_RETURN(auto copy, write::PropertyObject::from_object(stored->second));
            // With this property left in, the new paragraph would restart its numbering just as
            // the old one does.
            const std::uint32_t restart[] = {property::LIST_RESTART};
            RETURN_IF_ERROR(copy.remove(restart));
            RETURN_IF_ERROR(copy.reference(copies[i]));
            changes.insert_or_assign(copies[i], std::move(copy));
        }
        // Replaces the list references taken over from the old paragraph, which would otherwise
        // share its list nodes with the new one.
        ASSIGN_OR_RETURN(auto list_refs, references(made, copies));
        paragraph_list.push_back({property::LIST_NODES, std::move(list_refs)});
    }
    RETURN_IF_ERROR(made.set(paragraph_list));
    changes.insert_or_assign(paragraph, std::move(made));

    // 17 and 18: the paragraph hands its children over; the container lists the new one. The
    // stored list is edited, as it may hold references the element leaves out.
    ASSIGN_OR_RETURN(auto old, editable_copy(view, *p));
    const std::uint32_t children[] = {property::ELEMENT_CHILD_NODES};
    RETURN_IF_ERROR(old.remove(children));
    ASSIGN_OR_RETURN(auto old_author, references(old, std::span(&author_id, 1)));
    // Only the most recent author changes; the original author and creation time of the old
    // paragraph stay.
    RETURN_IF_ERROR(old.set(
        {{property::AUTHOR_MOST_RECENT, old_author}, {LAST_MODIFIED, edit::u32_value(time)}}));
    changes.insert_or_assign(*p, std::move(old));
    ASSIGN_OR_RETURN(auto container, editable_copy(view, *g));
    ASSIGN_OR_RETURN(auto listed, stored_references(container, property::ELEMENT_CHILD_NODES));
    // The loop finds the paragraph by comparing compact forms, so this must be the container's own
    // reference and not that of another object.
    ASSIGN_OR_RETURN(auto p_ref, container.reference(*p));
    ASSIGN_OR_RETURN(auto new_ref, container.reference(paragraph));
    ByteVector list;
    // Steps through four-byte references and puts the new paragraph straight after the old one: a
    // list A, P, B becomes A, P, N, B.
    for (std::size_t i = 0; i + 4 <= listed.size(); i += 4) {
        list.insert(list.end(), listed.begin() + static_cast<std::ptrdiff_t>(i),
                    listed.begin() + static_cast<std::ptrdiff_t>(i + 4));
        if (bytes::load_u32(listed.data() + i) == p_ref) bytes::append_u32(list, new_ref);
    }
    RETURN_IF_ERROR(container.set({{property::ELEMENT_CHILD_NODES, std::move(list)}}));
    changes.insert_or_assign(*g, std::move(container));

    // 19 and 20: stamps and titles.
    for (const ExGuid& id : ancestors) {
        // The old paragraph and the container are among the ancestors and already have entries,
        // which are stamped in place; those higher up are copied now.
        ASSIGN_OR_RETURN(auto entry, entry_of(view, id, changes));
        RETURN_IF_ERROR(stamp(*entry, time));
    }
    // Comes last, as it is given the change set with the split text in it.
    RETURN_IF_ERROR(edit::update_title(view, view.document.clone(), changes));
    return changes;
}

// Refuses an all-zero GUID on either side, a text joined to itself, and a NUL in the author. No
// GUID is drawn here, unlike in the split: the new ids are made when the changes are built.
std::expected<ParagraphJoin, Error> ParagraphJoin::create(const ExGuid& left, const ExGuid& right,
                                                          std::string_view author) {
    const auto zero = [](const ExGuid& id) {
        return std::ranges::all_of(id.guid, [](auto b) { return b == 0; });
    };
    if (zero(left) || zero(right) || left == right || author.find('\0') != std::string_view::npos) {
        return fail(EditKind::JoinNeedsTwoTextsAndAuthor);
    }
    return ParagraphJoin{left, right, std::string(author)};
}

// Builds the join. The left paragraph survives and holds the joined text, the right one leaves its
// container's list, and its children move to the element before it.
std::expected<edit::ChangeSet, Error> ParagraphJoin::changes(
    const active::ActivePage& view, const write::RandomSource& random) const {
    // 1 to 4: the page, the gate, each side's paragraph and its single line of ancestors.
    if (view.pages.size() != 1) return fail(EditKind::JoinNeedsOneActivePage);
    const ExGuid& page = view.pages.front();
    for (const ExGuid* side : {&left, &right}) {
        RETURN_IF_ERROR(
            edit::check_editable(view.document.elements, view.parents, view.pages, *side));
    }
    const auto pl = only_parent(view.parents, left);
    const auto pr = only_parent(view.parents, right);
    if (!pl || !pr) return fail(EditKind::JoinTextNeedsUniqueParent);
    // Each paragraph must hold its text alone, as other contents of the right one would be lost
    // with it.
    for (const auto& [text, parent] : {std::pair{left, *pl}, std::pair{right, *pr}}) {
        const Element* element = find_element(view, parent);
        quillmere_invariant(element != nullptr, "listed parents exist");
        if (!element->kind.is<Kind::Paragraph>() || element->contents.size() != 1 ||
            element->contents[0] != text) {
            return fail(EditKind::SelectOrdinaryParagraphText);
        }
        std::set<ExGuid> seen;
        // Follows single parents up to the page. An id met twice or an element without exactly one
        // parent stops the join, so the later steps can take single parents for granted. The split
        // is less strict and follows several parents.
        for (ExGuid at = text; at != page;) {
            if (!seen.insert(at).second) return fail(EditKind::JoinTextNeedsUniqueParent);
            const Element* up = find_element(view, at);
            quillmere_invariant(up != nullptr, "listed parents exist");
            if (up->kind.is<Kind::Title>()) return fail(EditKind::TitleCannotBeJoined);
            const auto next = only_parent(view.parents, at);
            if (!next) return fail(EditKind::JoinTextNeedsUniqueParent);
            at = *next;
        }
    }

    // 5 to 9: adjacency in one container.
    const Element& pl_element = *find_element(view, *pl);
    const Element& pr_element = *find_element(view, *pr);
    // Children of the left paragraph would stand between the two texts, so the right text would
    // not directly follow the left.
    if (!pl_element.children.empty()) return fail(EditKind::JoinNeedsLastDescendant);
    const ExGuid gr = *only_parent(view.parents, *pr);
    const Element& gr_element = *find_element(view, gr);
    if (!is_container(gr_element)) return fail(EditKind::JoinNeedsOneContainer);
    // Climbs from the left paragraph to the ancestor that is a direct child of the right one's
    // container. If the container lists A and then the right paragraph, and the left one is the
    // last child of A, C ends as A.
    ExGuid c = *pl;
    for (auto up = only_parent(view.parents, c); up && *up != gr;
         up = only_parent(view.parents, c)) {
        const Element& above = *find_element(view, *up);
        // At each step C must be the last child, or other content would follow it before the right
        // paragraph. Leaving a cell or an outline is refused too.
        if (!(above.kind.is<Kind::Paragraph>() || above.kind.is<Kind::OutlineGroup>()) ||
            above.children.empty() || above.children[above.children.size() - 1] != c) {
            return fail(EditKind::JoinNeedsAdjacentInContainer);
        }
        c = *up;
    }
    bool adjacent = false;
    for (std::size_t i = 0; i + 1 < gr_element.children.size(); ++i) {
        // Only this order counts: C directly followed by the right paragraph, with nothing in
        // between.
        if (gr_element.children[i] == c && gr_element.children[i + 1] == *pr) adjacent = true;
    }
    if (!adjacent) return fail(EditKind::JoinNeedsDocumentOrder);
    const Element& c_element = *find_element(view, c);
    // Both can have children only when C is an ancestor of the left paragraph, as that paragraph
    // itself has none. The two child lists become one with a single child level, so they must
    // agree.
    if (!pr_element.children.empty() && !c_element.children.empty() &&
        pr_element.level != c_element.level) {
        return fail(EditKind::JoinLevelsNeedHierarchyEdit);
    }

    // 10 and 11: the texts and the time.
    ASSIGN_OR_RETURN(auto left_text, ordinary_text(view.document, view.revision.objects, left));
    ASSIGN_OR_RETURN(auto right_text, ordinary_text(view.document, view.revision.objects, right));
    constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t left_length = edit::utf16_length(left_text.text);
    const std::uint64_t right_length = edit::utf16_length(right_text.text);
    // Each length is checked first; the 64-bit sum below then cannot overflow. A sum within the
    // limit also lets the shifted run ends of the right text fit 32 bits.
    if (left_length > LIMIT || right_length > LIMIT) {
        return fail(EditKind::ParagraphExceedsUtf16Range);
    }
    if (left_length + right_length > LIMIT) return fail(EditKind::JoinedTextExceedsUtf16Range);
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    const std::uint32_t time = now.time32;

    // 12 and 13: the surviving text.
    edit::ChangeSet out;
    // Each call draws a new GUID, so all ids made this way can use the number 1.
    const auto fresh_id = [&random]() -> std::expected<ExGuid, Error> {
        ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
        return ExGuid{guid, 1};
    };
    // Starts with an empty table, so it must go through `add`, which enters the object's own id.
    const auto empty_style = []() -> std::expected<write::PropertyObject, Error> {
        ASSIGN_OR_RETURN(auto bytes, create::properties({}));
        return write::PropertyObject(std::move(bytes),
                                     std::make_shared<const revisions::GlobalIdTable>(),
                                     create::PARAGRAPH_STYLE_JCID);
    };
    // A new object goes in under `id`, its table holding its own identity.
    const auto add = [&out](const ExGuid& id,
                            write::PropertyObject object) -> std::expected<void, Error> {
        RETURN_IF_ERROR(object.reference(id));
        out.insert_or_assign(id, std::move(object));
        return {};
    };
    // The left text object is kept unless it is empty; then the right one is kept whole, which
    // spares its formatting any conversion.
    ExGuid survivor = left;
    if (!left_text.text.empty()) {
        ASSIGN_OR_RETURN(auto copy, editable_copy(view, left));
        std::vector<std::pair<std::uint32_t, ExGuid>> entries;
        // All unstyled runs of the left text share one new empty style, made when the first of
        // them is met.
        std::optional<ExGuid> shared_empty;
        for (const document::TextRun& run : left_text.runs) {
            // An empty run would repeat the end of the run before it, which write_text refuses.
            if (run.end == run.start) continue;
            if (auto style = style_of(run)) {
                entries.emplace_back(run.end, *style);
                continue;
            }
            if (!shared_empty) {
                ASSIGN_OR_RETURN(auto id, fresh_id());
                ASSIGN_OR_RETURN(auto style, empty_style());
                RETURN_IF_ERROR(add(id, std::move(style)));
                shared_empty = id;
            }
            entries.emplace_back(run.end, *shared_empty);
        }
        // The joined text lives in the left object, so the right runs lose the text-wide
        // properties `r` and come under `l`. The styles built below state the difference.
        ASSIGN_OR_RETURN(auto l, character_properties(view.document, view.revision.objects, left));
        ASSIGN_OR_RETURN(auto r, character_properties(view.document, view.revision.objects, right));
        // Maps each style of the right text to the one it becomes, with no value as the key of
        // unstyled runs, so a style used by many runs is converted once.
        std::map<std::optional<ExGuid>, ExGuid> decided;
        const auto& right_runs = right_text.runs;
        for (std::size_t i = 0; i < right_runs.size(); ++i) {
            const document::TextRun& run = right_runs[i];
            // An empty run is kept only in last place, where its end is not stored. It can thus
            // pass on the style of an empty right text.
            if (run.end == run.start && i + 1 != right_runs.size()) continue;
            const std::optional<ExGuid> own = style_of(run);
            auto known = decided.find(own);
            if (known == decided.end()) {
                std::optional<write::PropertyObject> base;
                if (own) {
                    const auto stored = view.revision.objects.find(*own);
                    if (stored == view.revision.objects.end()) {
                        return fail(WriteKind::ObjectLacksEditableProperties);
                    }
                    ASSIGN_OR_RETURN(auto style,
                                     write::PropertyObject::from_object(stored->second));
                    base.emplace(std::move(style));
                } else {
                    ASSIGN_OR_RETURN(auto style, empty_style());
                    base.emplace(std::move(style));
                }
                std::optional<ExGuid> result;
                // With equal surroundings the style already looks the same, so it is reused; an
                // unstyled run still gets an empty style object below.
                if (l == r) {
                    result = own;
                } else {
                    // Starts from the right text's properties and lets the run's own style
                    // override them, as it did before the join.
                    auto merged = r;
                    ASSIGN_OR_RETURN(auto base_own, object_character_properties(*base));
                    for (auto& [key, value] : base_own) merged.insert_or_assign(key, value);
                    for (const auto& [key, value] : l) {
                        // A property set on the left but nowhere on the right would now show
                        // through, so its neutral value must be stated.
                        if (merged.contains(key)) continue;
                        // Bits 26 to 30 hold the property's type, and 2 is a boolean: 0x08001C04
                        // >> 26 is 2. The key has the value bit clear, so writing it as the id
                        // states false.
                        if (((key >> 26) & 0x1F) == 0x02) {
                            merged.emplace(key, std::make_pair(key, ByteVector{}));
                        } else if (key == property::FONT_COLOR || key == property::HIGHLIGHT) {
                            merged.emplace(key,
                                           std::make_pair(key, edit::u32_value(AUTOMATIC_COLOUR)));
                        } else {
                            // For other properties no value is known here that means the same as
                            // leaving them out, so the join fails rather than change how the text
                            // looks.
                            return fail(EditKind::JoinCannotKeepImplicitFormat);
                        }
                    }
                    create::PropertyList list;
                    for (const auto& [key, value] : merged) {
                        // Writes the full id and not the key, or true booleans would turn false.
                        list.push_back({value.first, value.second});
                    }
                    RETURN_IF_ERROR(base->set(list));
                    if (own) {
                        const auto* stored =
                            std::get_if<objects::Properties>(&view.revision.objects.at(*own).data);
                        // If the merge left the stored bytes unchanged, the old style is reused
                        // instead of adding a duplicate.
                        if (stored != nullptr && std::ranges::equal(stored->bytes, base->data)) {
                            result = own;
                        }
                    }
                }
                if (!result) {
                    ASSIGN_OR_RETURN(auto id, fresh_id());
                    RETURN_IF_ERROR(add(id, std::move(*base)));
                    result = id;
                }
                known = decided.emplace(own, *result).first;
            }
            // Ends are moved behind the left text: with 5 units on the left, a right run ending at
            // 3 ends at 8.
            entries.emplace_back(run.end + static_cast<std::uint32_t>(left_length), known->second);
        }
        RETURN_IF_ERROR(write_text(copy, left_text.text + right_text.text, entries));
        out.insert_or_assign(left, std::move(copy));
    } else {
        survivor = right;
        ASSIGN_OR_RETURN(auto copy, editable_copy(view, right));
        ASSIGN_OR_RETURN(auto source, editable_copy(view, left));
        // The left paragraph remains, so its tags are carried over to the right text object that
        // now fills it.
        RETURN_IF_ERROR(copy.copy_property(source, property::NOTE_TAG_STATES));
        out.insert_or_assign(right, std::move(copy));
    }
    // The surviving text has been put into the change set by either branch above, so the lookup
    // cannot fail.
    RETURN_IF_ERROR(stamp(out.at(survivor), time));

    // 14 and 15: the author, and the left paragraph holding the surviving text.
    ASSIGN_OR_RETURN(auto author_id, fresh_id());
    ASSIGN_OR_RETURN(auto author_object, new_object(create::author_properties(author),
                                                    author_id.guid, create::AUTHOR_JCID));
    out.insert_or_assign(author_id, std::move(author_object));
    // The left paragraph is pointed at the survivor, which is a real change only when the right
    // object was kept.
    ASSIGN_OR_RETURN(auto pl_entry, entry_of(view, *pl, out));
    ASSIGN_OR_RETURN(auto survivor_ref, references(*pl_entry, std::span(&survivor, 1)));
    ASSIGN_OR_RETURN(auto author_ref, references(*pl_entry, std::span(&author_id, 1)));
    RETURN_IF_ERROR((pl_entry)->set({{property::CONTENT_CHILD_NODES, survivor_ref},
                                     {property::AUTHOR_MOST_RECENT, author_ref}}));

    // 16 and 17: the removed paragraph's children follow C; the container drops it.
    if (!pr_element.children.empty()) {
        // The children go to C and not to the left paragraph: C is the right paragraph's sibling,
        // so they keep their depth.
        ASSIGN_OR_RETURN(auto c_entry, entry_of(view, c, out));
        // Appends to the stored list and not to the element's children, since the stored list may
        // hold references that the element leaves out.
        ASSIGN_OR_RETURN(auto list, stored_references(*c_entry, property::ELEMENT_CHILD_NODES));
        const std::vector<ExGuid> moved(pr_element.children.begin(), pr_element.children.end());
        ASSIGN_OR_RETURN(auto appended, references(*c_entry, moved));
        list.insert(list.end(), appended.begin(), appended.end());
        RETURN_IF_ERROR((c_entry)->set({{property::ELEMENT_CHILD_NODES, std::move(list)}}));
        // The moved children bring their child level with them; it agrees with C's own children by
        // the check above.
        ASSIGN_OR_RETURN(auto source, editable_copy(view, *pr));
        RETURN_IF_ERROR((c_entry)->copy_property(source, property::OUTLINE_ELEMENT_CHILD_LEVEL));
    }
    // The container's entry may be new or made earlier; its reference to the right paragraph is
    // found by its compact form.
    ASSIGN_OR_RETURN(auto gr_entry, entry_of(view, gr, out));
    ASSIGN_OR_RETURN(auto listed, stored_references(*gr_entry, property::ELEMENT_CHILD_NODES));
    ASSIGN_OR_RETURN(auto pr_ref, (gr_entry)->reference(*pr));
    ByteVector kept;
    for (std::size_t i = 0; i + 4 <= listed.size(); i += 4) {
        // Drops every reference to the right paragraph and keeps the others in order: A, C, R, B
        // becomes A, C, B.
        if (bytes::load_u32(listed.data() + i) == pr_ref) continue;
        kept.insert(kept.end(), listed.begin() + static_cast<std::ptrdiff_t>(i),
                    listed.begin() + static_cast<std::ptrdiff_t>(i + 4));
    }
    RETURN_IF_ERROR((gr_entry)->set({{property::ELEMENT_CHILD_NODES, std::move(kept)}}));

    // 18 and 19: stamps and titles.
    std::set<ExGuid> visited;
    // Starting from both the left paragraph and the container stamps everything above either of
    // them. C is covered as well, since it is the left paragraph or lies on its way up.
    std::vector<ExGuid> stack{*pl, gr};
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        if (!visited.insert(id).second) continue;
        // Uses the entries edited above where there are any; a new copy would undo the relinked
        // lists.
        ASSIGN_OR_RETURN(auto entry, entry_of(view, id, out));
        RETURN_IF_ERROR(stamp(*entry, time));
        if (const auto up = view.parents.find(id); up != view.parents.end()) {
            stack.insert(stack.end(), up->second.begin(), up->second.end());
        }
    }
    // Needs the finished change set, so that titles follow the joined text.
    RETURN_IF_ERROR(edit::update_title(view, view.document.clone(), out));
    return out;
}

}  // namespace onestore::paragraph
