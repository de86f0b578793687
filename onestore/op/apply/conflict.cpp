// Conflict pages: a new page marked as one and hung under the page it conflicts with, and the
// Boolean flags of page metadata kept alike in the page's space and in the section's copy.

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/op/apply/section_ops.hpp"
#include "onestore/pages/changes/section_changes.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/pages/references.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using store::WriteKind;
using store::EditKind;

// Decides the highlight flags in `mark_conflict`: an object of this kind gets the render flag
// alone, while other kinds get the selection flag too.
constexpr std::uint32_t TABLE_NODE_JCID = store::object_kind::TABLE;

// Fixed numbers of a page made by page creation, under its GUID.
constexpr std::uint32_t PAGE_NODE = 12;
constexpr std::uint32_t TITLE_NODE = 13;
constexpr std::uint32_t TITLE_OUTLINE = 14;
constexpr std::uint32_t TITLE_PARAGRAPH = 15;
constexpr std::uint32_t TITLE_TEXT = 16;

// Edits go to this copy, so the live object keeps its properties until the change set that holds
// the copy is applied.
[[nodiscard]] std::expected<write::PropertyObject, OpError> copy_of(const objects::Object& object) {
    auto copy = write::PropertyObject::from_object(object);
    if (!copy) return store_refusal(copy.error());
    return std::move(*copy);
}

// The own property set of a stored object; a file-data object has none to edit.
[[nodiscard]] std::expected<properties::PropertySets, OpError> own_sets(
    const objects::Object& object) {
    // `get_if` yields null for the other kinds of object data, which turns an object without a
    // property set into a refusal rather than an exception.
    const auto* plain = std::get_if<objects::Properties>(&object.data);
    if (plain == nullptr) return store_refusal(WriteKind::ObjectLacksEditableProperties);
    auto sets = properties::PropertySets::parse(plain->bytes);
    if (!sets) return store_refusal(sets.error());
    return std::move(*sets);
}

// A Boolean flag is stored by its presence: setting it writes the property with no value bytes,
// and clearing it removes the property instead of storing false. Both copies of the metadata go
// through here, so they are changed in the same way.
[[nodiscard]] Result flagged(write::PropertyObject& object, std::uint32_t id, bool set) {
    if (set) {
        if (auto done = object.set({{id, {}}}); !done) return store_refusal(done.error());
    } else {
        const std::uint32_t ids[] = {id};
        if (auto done = object.remove(ids); !done) return store_refusal(done.error());
    }
    return {};
}

// The metadata object of a series' list whose page identifier is `identifier`.
[[nodiscard]] std::expected<std::optional<ExGuid>, OpError> listed_copy(
    const active::ActivePage& view, const ExGuid& space, const Guid& identifier) {
    const document::Element* series = nullptr;
    // The series is recognised by the page space it lists, not by its kind or id. The first
    // element whose `spaces` contain `space` wins and ends the search.
    for (const auto& [id, element] : view.document.elements) {
        if (std::ranges::find(element.spaces, space) != element.spaces.end()) {
            series = &element;
            break;
        }
    }
    if (series == nullptr) return std::nullopt;
    // A list entry with no stored object, or with no property set, is passed over, as is one
    // without a readable identifier. Only a property set that fails to parse ends the search with
    // a refusal.
    for (const ExGuid& copy : object_list(*series, METADATA_ABOVE_SPACE)) {
        const auto object = view.revision.objects.find(copy);
        if (object == view.revision.objects.end()) continue;
        const auto* plain = std::get_if<objects::Properties>(&object->second.data);
        if (plain == nullptr) continue;
        auto sets = properties::PropertySets::parse(plain->bytes);
        if (!sets) return store_refusal(sets.error());
        // The match is made on the page identifier inside the metadata, because the copy has an
        // object id of its own and a series may list metadata for several pages.
        auto found = pages::metadata_guid(*sets);
        if (found && *found == identifier) return copy;
    }
    return std::nullopt;
}

}  // namespace

// Reads one list of object references from an element's first extra property set. A missing set, a
// missing field and a field of another type all give an empty list, so a caller cannot tell them
// from a list that is stored empty.
std::vector<ExGuid> object_list(const document::Element& element, std::uint32_t id) {
    if (element.extra.empty()) return {};
    for (const document::Field& field : element.extra.front()) {
        // The top bit is masked off on both sides, so 0xA0001234 and 0x20001234 count as the same
        // property.
        if ((field.id & 0x7FFFFFFF) != (id & 0x7FFFFFFF)) continue;
        if (const auto* objects = std::get_if<document::Field::Objects>(&field.value)) {
            return {objects->ids.begin(), objects->ids.end()};
        }
        // The first field with a matching id settles the answer; a later one with the same id is
        // not looked at.
        return {};
    }
    return {};
}

// Finds the object that holds `role` in a space, both as the stored object and as the document's
// element. The result points into the section's live page and owns nothing, so callers copy what
// they need before they apply changes to that space.
std::expected<LiveRoot, OpError> live_root(section::Section& section, const ExGuid& space,
                                           std::uint32_t role) {
    auto live = section.editable(space);
    if (!live) return store_refusal(live.error());
    const active::ActivePage& view = (*live)->page;
    const auto root = view.revision.roots.find(role);
    if (root == view.revision.roots.end()) {
        return store_refusal(EditKind::PageSpaceLacksRootObject);
    }
    const auto object = view.revision.objects.find(root->second);
    const auto element = view.document.elements.find(root->second);
    // A root has to be present in both maps, as `LiveRoot` hands out a pointer into each and
    // callers use them without a null check.
    if (object == view.revision.objects.end() || element == view.document.elements.end()) {
        return store_refusal(EditKind::PageSpaceLacksRootObject);
    }
    return LiveRoot{root->second, &object->second, &element->second};
}

// Gives the metadata of a conflict page its id in the space of the page it conflicts with. Only
// the GUID of `conflict` enters the derivation, so the id can be computed again from the page
// space alone and need not be stored.
ExGuid conflict_metadata_id(const ExGuid& conflict) {
    // The same derivation as a page's metadata copy in the section's space: another space, so
    // the two never meet, and every device derives it alike.
    return ExGuid{pages::metadata_copy_guid(conflict.guid), 1};
}

// Marks a page that already stands in `space` as a conflict page and flags the objects to
// highlight. All edits are gathered in one change set and applied at the end, so a highlight that
// cannot be found refuses the operation before anything is written.
Result mark_conflict(section::Section& section, const ExGuid& space, const SectionOp::Conflict& op,
                     std::span<const page::PageObject> wanted, std::span<const ExGuid> highlight) {
    const Guid& g = op.creation.guid;
    // Highlights may name title objects by the ids they have in `wanted`, while page creation
    // numbers those objects itself under the page's GUID. The map leads from the first ids to the
    // second, for example from a title's own id to {g, 13}.
    std::map<ExGuid, ExGuid> translation;
    for (const auto& object : wanted) {
        const auto* title = std::get_if<page::Title>(&object.value);
        if (title == nullptr) continue;
        translation.insert_or_assign(title->id, ExGuid{g, TITLE_NODE});
        // Only the first outline, its first paragraph and that paragraph's text have fixed
        // numbers, so deeper or later title objects get no entry here and keep the id they were
        // named by.
        if (title->outlines.empty()) continue;
        const page::Outline& outline = title->outlines.front();
        translation.insert_or_assign(outline.id, ExGuid{g, TITLE_OUTLINE});
        if (outline.paragraphs.empty()) continue;
        const page::PageParagraph& paragraph = outline.paragraphs.front();
        translation.insert_or_assign(paragraph.id, ExGuid{g, TITLE_PARAGRAPH});
        if (const auto* text = paragraph.content.get_if<page::TextObject>()) {
            translation.insert_or_assign(text->id, ExGuid{g, TITLE_TEXT});
        }
    }

    auto live = section.editable(space);
    if (!live) return store_refusal(live.error());
    const auto& objects = (*live)->page.revision.objects;
    const ExGuid node{g, PAGE_NODE};
    const auto page_node = objects.find(node);
    if (page_node == objects.end()) return store_refusal(EditKind::ConflictPageLacksPageNode);
    ASSIGN_OR_RETURN(auto marked, copy_of(page_node->second));
    // The three marks are set in one call on the page node's copy, which joins the change set
    // first so that a highlight of the same node can build on it.
    if (auto set = marked.set({{property::IS_READ_ONLY_TRUE, {}},
                                {property::IS_DELETABLE_TRUE, {}},
                                {property::IS_CONFLICT_PAGE_TRUE, {}}});
        !set) {
        return store_refusal(set.error());
    }
    Changes changes;
    changes.emplace(node, std::move(marked));

    for (const ExGuid& named : highlight) {
        const auto translated = translation.find(named);
        // Names without a translation are taken as ids of the new page's objects as they stand.
        // The lookup below then decides whether such an object exists.
        const ExGuid id = translated == translation.end() ? named : translated->second;
        const auto object = objects.find(id);
        if (object == objects.end()) return std::unexpected(OpError::target_unavailable(id));
        // Highlighting the page node keeps its conflict-page marks.
        const auto earlier = changes.find(id);
        // An id that occurs twice in `highlight` also takes this path: the second round clones the
        // copy made by the first, and setting the same flags again changes nothing.
        ASSIGN_OR_RETURN(auto copy, earlier != changes.end()
                        ? std::expected<write::PropertyObject, OpError>(earlier->second.clone())
                        : copy_of(object->second));
        const create::PropertyList flags =
            object->second.jcid == TABLE_NODE_JCID
                ? create::PropertyList{{property::IS_CONFLICT_OBJECT_FOR_RENDER_TRUE, {}}}
                : create::PropertyList{{property::IS_CONFLICT_OBJECT_FOR_SELECTION_TRUE, {}},
                                       {property::IS_CONFLICT_OBJECT_FOR_RENDER_TRUE, {}}};
        if (auto set = copy.set(flags); !set) return store_refusal(set.error());
        changes.insert_or_assign(id, std::move(copy));
    }
    auto applied = section.apply_changes(space, {}, std::move(changes));
    if (!applied) return store_refusal(applied.error());
    return {};
}

// Hangs the conflict page under `conflicted` by extending two lists on that page's content root:
// the child spaces and the metadata objects above them. Both lists grow at the end by one entry,
// so the new space and its metadata take matching places if the lists were equally long before.
Result link_conflict(section::Section& section, const ExGuid& conflicted, const ExGuid& conflict,
                     write::PropertyObject metadata) {
    ASSIGN_OR_RETURN(auto root, live_root(section, conflicted, revisions::CONTENT_ROLE));
    // The lists are copied out in full because `set_references` is given the whole new list, with
    // the earlier entries in their old order, not just the addition.
    std::vector<ExGuid> spaces(root.element->spaces.begin(), root.element->spaces.end());
    spaces.push_back(conflict);
    const ExGuid metadata_id = conflict_metadata_id(conflict);
    std::vector<ExGuid> above = object_list(*root.element, METADATA_ABOVE_SPACE);
    above.push_back(metadata_id);
    if (auto entered = metadata.reference(metadata_id); !entered) {
        return store_refusal(entered.error());
    }
    // One copy of the root takes both reference lists. Separate copies would each carry one of
    // them, and the change set holds a single object per id.
    ASSIGN_OR_RETURN(auto object, copy_of(*root.object));
    if (auto set = pages::set_references(object, CHILD_SPACES, spaces); !set) {
        return store_refusal(set.error());
    }
    if (auto set = pages::set_references(object, METADATA_ABOVE_SPACE, above); !set) {
        return store_refusal(set.error());
    }
    // The root and the metadata it now refers to go into the same change set, so the space does
    // not pass through a state where the list names an object that is not there.
    Changes changes;
    changes.emplace(root.id, std::move(object));
    changes.emplace(metadata_id, std::move(metadata));
    auto applied = section.apply_changes(conflicted, {}, std::move(changes));
    if (!applied) return store_refusal(applied.error());
    // Flagged last, once the conflict page is linked; this also reaches the copy of the conflicted
    // page's metadata in the section's own space.
    return flag_metadata(section, conflicted, HAS_CONFLICT_PAGES, true);
}

// Sets or clears one flag in the page's own metadata root first and then in the copy listed in the
// section's root space. Each space takes its own change set, since `apply_changes` works on one
// space at a time.
Result flag_metadata(section::Section& section, const ExGuid& space, std::uint32_t id, bool set) {
    ASSIGN_OR_RETURN(auto root, live_root(section, space, revisions::METADATA_ROLE));
    ASSIGN_OR_RETURN(auto sets, own_sets(*root.object));
    // The identifier is read before either space is touched, because it is the key to the
    // section's copy; metadata without one is refused with nothing changed.
    auto identifier = pages::metadata_guid(sets);
    if (!identifier) return store_refusal(identifier.error());
    ASSIGN_OR_RETURN(auto object, copy_of(*root.object));
    if (auto done = flagged(object, id, set); !done) return done;
    Changes changes;
    changes.emplace(root.id, std::move(object));
    auto applied = section.apply_changes(space, {}, std::move(changes));
    if (!applied) return store_refusal(applied.error());

    // The section's copy, where a page series lists the page.
    auto own = section.editable(section.root());
    if (!own) return store_refusal(own.error());
    const active::ActivePage& view = (*own)->page;
    ASSIGN_OR_RETURN(auto copy_id, listed_copy(view, space, *identifier));
    // A page that no series lists, or whose series holds no matching metadata, has just the one
    // copy, and the work is done.
    if (!copy_id) return {};
    ASSIGN_OR_RETURN(auto copy, copy_of(view.revision.objects.at(*copy_id)));
    if (auto done = flagged(copy, id, set); !done) return done;
    Changes own_changes;
    own_changes.emplace(*copy_id, std::move(copy));
    auto copied = section.apply_changes(section.root(), {}, std::move(own_changes));
    if (!copied) return store_refusal(copied.error());
    return {};
}

}  // namespace onestore::op::apply
