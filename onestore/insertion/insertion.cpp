/*
 * Builds the change set that puts one paragraph of plain text into a page. A request is first
 * checked and given its GUID and creation time; later it is matched against a view of the page,
 * which stays unchanged. New objects are made first, because the page's title is worked out from
 * their parsed form. Ancestors are copied and stamped next, the parent among them, and only then
 * is the new reference spliced into the parent's copy. Any step that fails returns its error in
 * place of the change set.
 */
#include "onestore/insertion/insertion.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/property_encoding.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::insertion {

namespace {

namespace property = store::property;

using document::Element;
using document::Kind;
using store::Error;
using store::EditKind;
using create::ByteVector;

constexpr std::uint32_t LAST_MODIFIED = create::stamp::LAST_MODIFIED_TIME;
constexpr std::uint16_t ENGLISH_US = 1033;
// A new outline's indents in points, and its size limits in half-inches (468 points wide).
constexpr std::array<float, 4> OUTLINE_INDENTS{18.0f, 0.0f, 27.0f, 27.0f};
constexpr float OUTLINE_MAX_WIDTH = 13.0f;
// In points this is 0.6 * 36 = 21.6.
constexpr float OUTLINE_MAX_HEIGHT = 0.6f;

using store::fail;

[[nodiscard]] std::expected<std::uint32_t, Error> time32_now() {
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    return now.time32;
}

// The kinds that may take a paragraph directly. A page is not among them: it receives a new
// outline, which in turn holds the paragraph.
bool is_container(const Element& element) {
    return element.kind.is<Kind::Outline>() || element.kind.is<Kind::Paragraph>() ||
           element.kind.is<Kind::OutlineGroup>() || element.kind.is<Kind::Cell>();
}

// The new objects' shared table: `guid` at 0, then each GUID not held yet.
std::shared_ptr<const revisions::GlobalIdTable> identity_table(
    const Guid& guid, std::initializer_list<const ExGuid*> ids) {
    // Keys run from 0 without gaps. If the paragraph and its text share one GUID that differs from
    // the base, the table ends as 0 for the base and 1 for the shared one.
    revisions::GlobalIdTable table{{0, guid}};
    for (const ExGuid* id : ids) {
        const bool held = std::ranges::any_of(
            table, [id](const auto& entry) { return entry.second == id->guid; });
        // Because the keys have no gaps, the table's size is the next free key: with entries 0 and
        // 1 held, the new one gets 2.
        if (!held) table.emplace(static_cast<std::uint32_t>(table.size()), id->guid);
    }
    return std::make_shared<const revisions::GlobalIdTable>(std::move(table));
}

// The four bytes have a meaning only together with the table they were made from, so they belong
// in objects that carry this same table.
[[nodiscard]] std::expected<ByteVector, Error> reference(const revisions::GlobalIdTable& table,
                                                         const ExGuid& id) {
    ASSIGN_OR_RETURN(auto compact, write::compact(id.guid, id.n, table));
    return edit::u32_value(compact);
}

// The table passed here must be the one the list's references were made with; under another table
// the same bytes could name other objects.
[[nodiscard]] std::expected<write::PropertyObject, Error> new_object(
    const create::PropertyList& list, const objects::SharedIdTable& table, std::uint32_t jcid) {
    ASSIGN_OR_RETURN(auto bytes, create::properties(list));
    return write::PropertyObject(std::move(bytes), table, jcid);
}

}  // namespace

std::expected<Insertion, Error> Insertion::create(const ExGuid& parent,
                                                  const InsertionAnchor& anchor,
                                                  std::string_view text, std::string_view author,
                                                  const write::RandomSource& random) {
    // The GUID and the time are obtained before the request is checked, so a failure of either is
    // reported ahead of a bad text or parent.
    ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
    ASSIGN_OR_RETURN(auto created, time32_now());
    const auto zero = [](const Guid& g) {
        return std::ranges::all_of(g, [](auto b) { return b == 0; });
    };
    // The text is to be one plain paragraph, so a NUL, a line feed or U+FFFC (the bytes EF BF BC)
    // refuses it. Empty text passes.
    const bool bad_text = text.find('\0') != std::string_view::npos ||
                          text.find('\n') != std::string_view::npos ||
                          text.find("\xEF\xBF\xBC") != std::string_view::npos;
    // A zero GUID is refused for the parent and also for the fresh base, whatever the random
    // source returned. The author's name is checked for NUL alone.
    if (zero(guid) || zero(parent.guid) || bad_text ||
        author.find('\0') != std::string_view::npos) {
        return fail(EditKind::InsertionNeedsValidRequest);
    }
    if (const auto* outline = std::get_if<InsertionAnchor::NewOutline>(&anchor.value)) {
        // A NaN or an infinity would pass through the division by 36 and end up in the stored
        // offsets.
        if (!std::isfinite(outline->x) || !std::isfinite(outline->y)) {
            return fail(EditKind::OutlineCoordinatesMustBeFinite);
        }
    }
    return Insertion{parent, anchor, std::string(text), std::string(author), guid, created};
}

std::expected<edit::ChangeSet, Error> Insertion::changes_as(const active::ActivePage& view,
                                                            const ExGuid& paragraph,
                                                            const ExGuid& content,
                                                            const ExGuid& inserted) const {
    // 1 to 4: the page, the gate, the place, no title above it.
    if (view.pages.size() != 1) return fail(EditKind::InsertionNeedsOneActivePage);
    const ExGuid& page = view.pages.front();
    // Comes before the lookup below, which relies on an editable parent having an element.
    RETURN_IF_ERROR(edit::check_editable(view.document.elements, view.parents, view.pages, parent));
    const auto found = view.document.elements.find(parent);
    quillmere_invariant(found != view.document.elements.end(), "an editable parent has an element");
    const Element& parent_element = found->second;
    const auto* outline = std::get_if<InsertionAnchor::NewOutline>(&anchor.value);
    // The end of the parsed children is the default. It stands for an appended paragraph and for a
    // new outline; only an anchor before a sibling moves it.
    std::size_t position = parent_element.children.size();
    if (outline != nullptr) {
        // Both conditions are needed: the parent must be the view's one page, and its element must
        // really be of the page kind.
        if (parent != page || !parent_element.kind.is<Kind::Page>()) {
            return fail(EditKind::SelectAPageForTheOutline);
        }
    } else {
        if (!is_container(parent_element)) return fail(EditKind::SelectAParagraphContainer);
        if (const auto* before = std::get_if<InsertionAnchor::Before>(&anchor.value)) {
            // Takes the first match, so a sibling listed twice counts at its earlier place.
            const auto at = std::ranges::find(parent_element.children, before->sibling);
            if (at == parent_element.children.end())
                return fail(EditKind::InsertionAnchorIsNoChild);
            position = static_cast<std::size_t>(at - parent_element.children.begin());
        }
    }
    // Climbs from the parent through every recorded parent, starting with the parent itself. The
    // set does two jobs: it stops an element reached by two ways, or by a loop, from being walked
    // again, and it is later the list of objects to stamp.
    std::set<ExGuid> ancestors;
    std::vector<ExGuid> stack{parent};
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        if (!ancestors.insert(id).second) continue;
        // A title at any height above the new paragraph refuses the request, not just a title as
        // direct parent.
        if (view.document.elements.at(id).kind.is<Kind::Title>()) {
            return fail(EditKind::TitleRefusesParagraphs);
        }
        if (const auto up = view.parents.find(id); up != view.parents.end()) {
            stack.insert(stack.end(), up->second.begin(), up->second.end());
        }
    }
    // This is the time of the present call, while the creation time was fixed with the request.
    // Building the changes again later moves the modification stamps but not the creation stamp.
    ASSIGN_OR_RETURN(auto now, time32_now());
    const ByteVector stamp = edit::u32_value(now);

    // 6: the new objects over one table.
    const ExGuid author_id{guid, 4};
    const ExGuid style_id{guid, 5};
    // The author and style ids use the base GUID, which is entry 0 already, so only the three ids
    // from the caller are passed.
    const auto table = identity_table(guid, {&inserted, &paragraph, &content});
    ASSIGN_OR_RETURN(auto content_ref, reference(*table, content));
    ASSIGN_OR_RETURN(auto author_ref, reference(*table, author_id));
    ASSIGN_OR_RETURN(auto style_ref, reference(*table, style_id));

    edit::ChangeSet changes;
    std::vector<std::pair<ExGuid, create::PropertyList>> made;
    made.emplace_back(
        paragraph, create::PropertyList{{LAST_MODIFIED, stamp},
                                        {property::CREATION_TIME_STAMP, edit::u32_value(created)},
                                        {property::OUTLINE_ELEMENT_CHILD_LEVEL, {1}},
                                        {property::CONTENT_CHILD_NODES, content_ref},
                                        {property::AUTHOR_ORIGINAL, author_ref},
                                        {property::AUTHOR_MOST_RECENT, author_ref}});
    // The language 1033 is 0x0409 and is written low byte first, as 09 04.
    made.emplace_back(
        content, create::PropertyList{
                     {LAST_MODIFIED, stamp},
                     {property::RICH_EDIT_TEXT_UNICODE, create::string(text)},
                     {property::TEXT_RUN_FORMATTING, style_ref},
                     {property::RICH_EDIT_TEXT_LANG_ID, {ENGLISH_US & 0xFF, ENGLISH_US >> 8}}});
    // Runs parallel to the list above: the paragraph is at index 0, its text at index 1. A change
    // in the order of one needs the same change in the other.
    const std::uint32_t jcids[] = {PARAGRAPH_JCID, RICH_TEXT_JCID};
    for (std::size_t i = 0; i < made.size(); ++i) {
        ASSIGN_OR_RETURN(auto object, new_object(made[i].second, table, jcids[i]));
        changes.insert_or_assign(made[i].first, std::move(object));
    }
    ASSIGN_OR_RETURN(auto author_object,
                     new_object(create::author_properties(author), table, create::AUTHOR_JCID));
    changes.insert_or_assign(author_id, std::move(author_object));
    ASSIGN_OR_RETURN(auto style_object,
                     new_object(create::default_text_style(), table, create::PARAGRAPH_STYLE_JCID));
    changes.insert_or_assign(style_id, std::move(style_object));
    if (outline != nullptr) {
        ASSIGN_OR_RETURN(auto paragraph_ref, reference(*table, paragraph));
        ASSIGN_OR_RETURN(auto indents, op::content::measurement_bytes(OUTLINE_INDENTS, 4));
        // The outline holds the paragraph, and the page will hold the outline. Offsets turn from
        // points into half-inches of 36 points, so x = 90 is stored as 2.5.
        ASSIGN_OR_RETURN(
            auto object,
            new_object({{LAST_MODIFIED, stamp},
                        {property::ELEMENT_CHILD_NODES, paragraph_ref},
                        {property::OUTLINE_ELEMENT_CHILD_LEVEL, {1}},
                        {property::RG_OUTLINE_INDENT_DISTANCE, std::move(indents)},
                        {property::OFFSET_FROM_PARENT_HORIZ, edit::f32_value(outline->x / 36.0f)},
                        {property::OFFSET_FROM_PARENT_VERT, edit::f32_value(outline->y / 36.0f)},
                        {property::LAYOUT_MAX_WIDTH, edit::f32_value(OUTLINE_MAX_WIDTH)},
                        {property::LAYOUT_MAX_HEIGHT, edit::f32_value(OUTLINE_MAX_HEIGHT)}},
                       table, OUTLINE_JCID));
        changes.insert_or_assign(inserted, std::move(object));
    }

    // 7: the page's name with the new paragraph in place.
    std::map<ExGuid, Element> overlay;
    // At this point the change set holds only new objects. Each is parsed into an element so that
    // the title can be worked out as if the insertion had already happened.
    for (const auto& [id, change] : changes) {
        const objects::Object object{objects::Properties{change.data}, change.table, change.jcid,
                                     1};
        ASSIGN_OR_RETURN(auto element, Element::parse_with(object, false, view.lookup()));
        overlay.insert_or_assign(id, std::move(element));
    }
    {
        // The parent's element is copied and changed, leaving the view alone. With children a, b,
        // c and an anchor before c, the position is 2 and the copy lists a, b, the new element, c.
        Element listing = parent_element.clone();
        std::vector<ExGuid> children(listing.children.begin(), listing.children.end());
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), inserted);
        listing.children = document::VectorBox<ExGuid>(children);
        overlay.insert_or_assign(parent, std::move(listing));
    }
    // Kept until the end, when the changed objects are ready to take it.
    ASSIGN_OR_RETURN(auto name, view.title(overlay, std::nullopt));

    // 8: every ancestor stamped.
    for (const ExGuid& id : ancestors) {
        // The copy starts from the revision's stored object. The parent is one of the ancestors,
        // so this loop also puts in the entry that the child list is edited in; it has to run
        // before that.
        ASSIGN_OR_RETURN(auto copy,
                         write::PropertyObject::from_object(view.revision.objects.at(id)));
        RETURN_IF_ERROR(copy.set({{LAST_MODIFIED, stamp}}));
        changes.insert_or_assign(id, std::move(copy));
    }

    // 9 and 10: the parent lists the inserted element. Stored lists may hold references to
    // objects no revision declares, which the element leaves out: the place is found among the
    // stored references, not by the element's count.
    write::PropertyObject& listed = changes.at(parent);
    ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(listed.data));
    ByteVector list;
    // A parent without a stored child list starts from an empty one, and the new reference becomes
    // its single entry.
    if (const auto* stored = edit::own_property(sets, property::ELEMENT_CHILD_NODES)) {
        const auto* references = std::get_if<properties::References>(&stored->value);
        // A value that is no reference list, or one that refers to another stream than objects,
        // cannot take an object reference, so the edit stops.
        if (references == nullptr || references->stream != properties::ReferenceStream::Objects) {
            return fail(EditKind::ParentHasInvalidChildList);
        }
        list.assign(references->ids.begin(), references->ids.end());
    }
    // Looked up before the parent is changed, so that a level already stored is kept.
    const bool has_level =
        edit::own_property(sets, property::OUTLINE_ELEMENT_CHILD_LEVEL) != nullptr;
    std::size_t at = list.size();
    if (const auto* before = std::get_if<InsertionAnchor::Before>(&anchor.value)) {
        // The sibling's reference is asked of the parent's own object, since the stored bytes
        // follow the parent's table and not the one made for the new objects.
        ASSIGN_OR_RETURN(auto sibling, listed.reference(before->sibling));
        const ByteVector wanted = edit::u32_value(sibling);
        std::optional<std::size_t> found_at;
        // References are four bytes each, and stepping by four keeps a match from straddling two
        // of them. In a list of 12 bytes, a match at 4 is the second reference.
        for (std::size_t i = 0; i + 4 <= list.size(); i += 4) {
            if (std::equal(wanted.begin(), wanted.end(),
                           list.begin() + static_cast<std::ptrdiff_t>(i))) {
                found_at = i;
                break;
            }
        }
        // The sibling was found among the parsed children, but the stored list must hold it too;
        // otherwise there is no place to insert at.
        if (!found_at) return fail(EditKind::ParentHasInvalidChildList);
        at = *found_at;
    } else if (position * 4 > list.size()) {
        // When appending, the stored list may be longer than the parsed children but not shorter.
        // Three children need 12 bytes: 16 stored bytes pass and the entry goes in at 16, while 8
        // are refused.
        return fail(EditKind::ParentHasInvalidChildList);
    }
    ASSIGN_OR_RETURN(auto inserted_ref, listed.reference(inserted));
    const ByteVector entry = edit::u32_value(inserted_ref);
    // The offset is in bytes and a multiple of four when the sibling was matched, so at 4 the new
    // reference fills bytes 4 to 7 and the later ones move up whole.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), entry.begin(), entry.end());
    create::PropertyList parent_changes{{property::ELEMENT_CHILD_NODES, std::move(list)}};
    // A paragraph's parent that stores no child level receives level 1. For a new outline the
    // parent is the page, which is left without one.
    if (outline == nullptr && !has_level)
        parent_changes.push_back({property::OUTLINE_ELEMENT_CHILD_LEVEL, {1}});
    RETURN_IF_ERROR(listed.set(parent_changes));

    // 11: the cached titles.
    if (name) {
        // Comes last, when the change set already holds the stamped ancestors and the parent's new
        // list. Without a name the cached titles are not touched.
        RETURN_IF_ERROR(edit::cache_title(view, *name, changes));
    }
    return changes;
}

}  // namespace onestore::insertion
