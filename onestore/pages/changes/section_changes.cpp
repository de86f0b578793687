/*
 * Turns a batch of page edits or removals into the objects that must be written, grouped by the
 * object space that holds them. section_changes reads the page order from the section's series and
 * hands it to page_changes, which collects the state of the pages and series, applies the batch to
 * a working order and working levels, and then derives the objects that differ. A page's level is
 * held twice, in the metadata of its own space and in a copy in the root space, and the two are
 * matched by the GUID stored in both. Pages are regrouped so that each series starts at a level-1
 * page, and existing series and copies are reused where they still fit. An error at any step ends
 * the call with no partial result.
 */
#include "onestore/pages/changes/section_changes.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/pages/references.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::pages {

namespace {

namespace property = store::property;

using document::Element;
using document::Kind;
using store::Error;
using store::FormatKind;
using store::ModelKind;
using store::EditKind;

namespace object_kind = store::object_kind;
// Marks a removed page's metadata; Boolean, set.

using store::fail;

// An all-zero GUID counts as no identity, so checked_request refuses it for pages, edits, anchors
// and removals.
bool all_zero(const Guid& guid) {
    return guid == Guid{};
}

// What the batch keeps of one page of the current order.
struct PageParts {
    Element metadata;
    // The two ids are the keys under which a changed content or metadata object goes back into the
    // page's own space. Later steps clone the held objects before changing them, so these stay as
    // they were read.
    ExGuid content_id;
    write::PropertyObject content;
    ExGuid metadata_id;
    write::PropertyObject metadata_object;
};

[[nodiscard]] std::expected<Element, Error> parsed(const objects::Object& object) {
    // Roots and copies of page metadata hold no file data.
    return Element::parse_with(object, false,
                               document::refusing(FormatKind::PageMetadataHoldsNoPayload));
}

// Parses the object's raw property data again to read its GUID. Page metadata and the copies in
// the root space both go through here, which is what lets step 4 match a copy to its page.
[[nodiscard]] std::expected<Guid, Error> identifier_of(const write::PropertyObject& object) {
    ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(object.data));
    return metadata_guid(sets);
}

std::uint32_t level_of(const Element& metadata) {
    const auto* kind = metadata.kind.get<Kind::Metadata>();
    // Metadata that records no level counts as level 1, and so does an element that is not
    // metadata at all.
    return kind != nullptr && kind->level.has_value() ? *kind->level : 1;
}

// Looks in the first entry of the element's extra fields and returns null if there is none. Ids
// that differ just in the top bit count as equal. The pointer refers into the element and is valid
// only as long as it is.
const document::Field* own_field(const Element& element, std::uint32_t id) {
    if (element.extra.empty()) return nullptr;
    for (const document::Field& field : element.extra.front()) {
        if ((field.id & 0x7FFFFFFF) == (id & 0x7FFFFFFF)) return &field;
    }
    return nullptr;
}

std::vector<ExGuid> listed(const document::VectorBox<ExGuid>& box) {
    return {box.begin(), box.end()};
}

// The current revision of a page space: its live view's while it is edited, else the stored one.
struct PageState {
    // Both pointers borrow from the Space passed to state_of, so that space must outlive this
    // struct and stay unchanged while it is used.
    const std::map<std::uint32_t, ExGuid>* roots = nullptr;
    const std::map<ExGuid, objects::Object>* objects = nullptr;
};

PageState state_of(const section::Space& space) {
    if (space.live) return {&space.live->page.revision.roots, &space.live->page.revision.objects};
    return {&space.state.roots(), &space.state.objects()};
}

// Goes from role to object id and from id to object, and reports a gap at either step as a damaged
// page list. The id is set on success alone, and the returned pointer refers into the map behind
// the state.
[[nodiscard]] std::expected<const objects::Object*, Error> root_object(const PageState& state,
                                                                       std::uint32_t role,
                                                                       ExGuid& id) {
    const auto root = state.roots->find(role);
    if (root == state.roots->end()) return fail(EditKind::SectionPageListIsDamaged);
    const auto object = state.objects->find(root->second);
    if (object == state.objects->end()) return fail(EditKind::SectionPageListIsDamaged);
    id = root->second;
    return &object->second;
}

// Steps 1: the shape of the request, before the section is read.
[[nodiscard]] std::expected<std::map<ExGuid, const PageEdit*>, Error> checked_request(
    std::span<const PageEdit> edits, std::span<const ExGuid> removals) {
    // One call either places pages or removes them. If both lists are empty the request passes,
    // and page_changes then ends with no changes.
    if (!edits.empty() && !removals.empty())
        return fail(EditKind::PlaceOrRemovePagesInOneOperation);
    const std::set<ExGuid> removed(removals.begin(), removals.end());
    // A set drops duplicates, so a smaller set means a page was named twice: removals A, A give a
    // set of 1 against a list of 2.
    if (removed.size() < removals.size() ||
        std::ranges::any_of(removals, [](const ExGuid& id) { return all_zero(id.guid); })) {
        return fail(EditKind::ChooseDistinctPagesForRemoval);
    }
    std::map<ExGuid, const PageEdit*> by_space;
    std::set<Guid> identities;
    for (const PageEdit& edit : edits) {
        if (all_zero(edit.guid) || all_zero(edit.space.guid) || edit.level < 1 || edit.level > 3) {
            return fail(EditKind::PageEditNeedsSpaceAndLevel);
        }
        // A Before position without an anchor is valid and means the end of the order. A page
        // cannot be its own anchor, because step 5 takes the page out of the order before it looks
        // for the anchor.
        if (const auto* before = std::get_if<PagePosition::Before>(&edit.position.value)) {
            if (before->anchor &&
                (all_zero(before->anchor->guid) || *before->anchor == edit.space)) {
                return fail(EditKind::PageEditNeedsOtherAnchor);
            }
        }
        // Each space may be edited once, and each edit GUID may occur once, since that GUID can
        // become the id of a new series. The map stores pointers into the caller's span, which
        // must outlive it.
        if (!by_space.emplace(edit.space, &edit).second || !identities.insert(edit.guid).second) {
            return fail(EditKind::DistinctPageAndEditIdentities);
        }
    }
    return by_space;
}

}  // namespace

// Accepts the property only as exactly 16 bytes, the size of a GUID. A missing property, another
// value type or another length gives the same error.
std::expected<Guid, Error> metadata_guid(const properties::PropertySets& sets) {
    if (const auto* stored = edit::own_property(sets, property::NOTEBOOK_MANAGEMENT_ENTITY_GUID)) {
        // Only the first such property counts; a set holds each id once.
        if (const auto* data = std::get_if<properties::ByteValue>(&stored->value);
            data != nullptr && data->bytes.size() == 16) {
            Guid out{};
            std::ranges::copy(data->bytes, out.begin());
            return out;
        }
    }
    return fail(EditKind::PageMetadataNeedsIdentifier);
}

// Works on const inputs and returns, for each space, the objects to write under their ids. The map
// is empty if the batch changes neither order nor levels. The root space's entry may hold no
// objects, which section_changes filters out.
std::expected<std::map<ExGuid, SpaceObjects>, Error> page_changes(
    const RootSpace& root, const std::vector<ExGuid>& current,
    const std::map<ExGuid, section::Space>& spaces, std::span<const PageEdit> edits,
    std::span<const ExGuid> removals) {
    ASSIGN_OR_RETURN(auto request, checked_request(edits, removals));
    const std::map<ExGuid, const PageEdit*>& by_space = request;
    const std::set<ExGuid> removed(removals.begin(), removals.end());

    // Step 2: the section node.
    const auto node_root = root.roots.find(revisions::CONTENT_ROLE);
    if (node_root == root.roots.end()) return fail(ModelKind::SectionRootIsUnavailable);
    const ExGuid node_id = node_root->second;
    const auto node = root.elements.find(node_id);
    if (node == root.elements.end()) return fail(EditKind::SectionPageListIsDamaged);
    if (!node->second.kind.is<Kind::Section>() || edit::marked_read_only(node->second)) {
        return fail(EditKind::ChooseEditableSectionForPageEditing);
    }

    // Step 3: every page of the current order.
    std::map<ExGuid, PageParts> parts;
    // The levels and the order are working state that step 5 changes. The identifier map leads
    // from a metadata GUID to the page space, for resolving the copies in step 4.
    std::map<ExGuid, std::uint32_t> levels;
    std::map<Guid, ExGuid> by_identifier;
    std::vector<ExGuid> order;
    for (const ExGuid& space_id : current) {
        const auto space = spaces.find(space_id);
        if (space == spaces.end()) return fail(FormatKind::NoActiveRevision);
        const PageState state = state_of(space->second);
        ExGuid content_id;
        ExGuid metadata_id;
        ASSIGN_OR_RETURN(auto content_object,
                         root_object(state, revisions::CONTENT_ROLE, content_id));
        ASSIGN_OR_RETURN(auto metadata_object,
                         root_object(state, revisions::METADATA_ROLE, metadata_id));
        ASSIGN_OR_RETURN(auto content, parsed(*content_object));
        if (content.contents.size() != 1) return fail(EditKind::PageSpaceNeedsOnePageAndLevel);
        ASSIGN_OR_RETURN(auto metadata, parsed(*metadata_object));
        ASSIGN_OR_RETURN(auto content_copy, write::PropertyObject::from_object(*content_object));
        ASSIGN_OR_RETURN(auto metadata_copy, write::PropertyObject::from_object(*metadata_object));
        if (!metadata.kind.is<Kind::Metadata>())
            return fail(EditKind::ChooseOrdinaryPagesWithMetadata);
        const std::uint32_t level = level_of(metadata);
        // The emplace also fails if the current order names the same space twice, so from here on
        // each page has one place and one level.
        if (level < 1 || level > 3 || !levels.emplace(space_id, level).second) {
            return fail(EditKind::PageSpaceNeedsOnePageAndLevel);
        }
        ASSIGN_OR_RETURN(auto identifier, identifier_of(metadata_copy));
        if (!by_identifier.emplace(identifier, space_id).second) {
            return fail(EditKind::PagesNeedDistinctIdentifiers);
        }
        parts.emplace(space_id,
                      PageParts{std::move(metadata), content_id, std::move(content_copy),
                                metadata_id, std::move(metadata_copy)});
        order.push_back(space_id);
    }
    // Snapshots taken before the batch is applied. They decide whether anything changed at all and
    // which pages need their own metadata rewritten.
    const std::vector<ExGuid> initial_order = order;
    const std::map<ExGuid, std::uint32_t> initial_levels = levels;
    const auto level_in = [](const std::map<ExGuid, std::uint32_t>& record, const ExGuid& id) {
        const auto found = record.find(id);
        // A page listed by a series but absent from the current order counts as level 1.
        return found == record.end() ? 1u : found->second;
    };

    // Step 4: the series, their first pages and their metadata copies.
    const std::vector<ExGuid> series_list = listed(node->second.children);
    std::map<ExGuid, ExGuid> survives_through;
    std::set<ExGuid> rewritten;
    std::set<ExGuid> referenced_copies;
    std::map<ExGuid, ExGuid> copies;
    for (const ExGuid& series_id : series_list) {
        const auto series = root.elements.find(series_id);
        if (series == root.elements.end()) return fail(EditKind::SectionPageListIsDamaged);
        const std::vector<ExGuid> pages = listed(series->second.spaces);
        // An empty series has no first page to survive through, so it drops out of the section's
        // list as soon as a batch changes something.
        if (pages.empty()) continue;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // The first page must have level 1 and the others must not: levels 1, 2, 3 pass, while
            // 1, 2, 1 fail at the third page.
            if ((level_in(levels, pages[i]) == 1) != (i == 0)) {
                return fail(EditKind::SeriesMustStartWithTopLevelPage);
            }
        }
        // A series lives on through its first page that is not removed. If a series holds A, B, C
        // and A is removed, B now stands for it, and step 8 keeps the series if B opens a group.
        if (const auto first = std::ranges::find_if(
                pages, [&](const ExGuid& id) { return !removed.contains(id); });
            first != pages.end()) {
            survives_through.insert_or_assign(*first, series_id);
        }
        const document::Field* field =
            own_field(series->second, property::META_DATA_OBJECTS_ABOVE_GRAPH_SPACE);
        // A series may have no copy list. Its pages then have no entry in the copies map, and step
        // 8 derives ids for them when copies have to be written.
        if (field == nullptr) continue;
        const auto* references = std::get_if<document::Field::Objects>(&field->value);
        if (references == nullptr) return fail(EditKind::MetadataCopiesMustBeReferences);
        // A count that differs from the page count, such as three copies for two pages, marks the
        // series for rewriting. That also relaxes the checks on stale and double copies below.
        const bool rewrite = references->ids.size() != pages.size();
        if (rewrite) rewritten.insert(series_id);
        for (const ExGuid& copy : references->ids) {
            const auto element = root.elements.find(copy);
            // The set spans the whole section, so a copy referenced twice is refused even if the
            // references sit in different series.
            if (!referenced_copies.insert(copy).second || element == root.elements.end() ||
                !element->second.kind.is<Kind::Metadata>()) {
                return fail(EditKind::PageNeedsOwnMetadataCopy);
            }
            const auto object = root.stored.find(copy);
            if (object == root.stored.end()) return fail(EditKind::SectionPageListIsDamaged);
            ASSIGN_OR_RETURN(auto editable, write::PropertyObject::from_object(object->second));
            ASSIGN_OR_RETURN(auto identifier, identifier_of(editable));
            const auto page = by_identifier.find(identifier);
            if (page == by_identifier.end() ||
                std::ranges::find(pages, page->second) == pages.end()) {
                // Real sections keep stale copies of pages that moved to another series beside
                // the current ones; such a series lists more copies than pages and is written
                // anew, so the stale copy is passed over.
                if (rewrite) continue;
                return fail(EditKind::MetadataCopyMustIdentifySeriesPage);
            }
            if (!copies.emplace(page->second, copy).second) {
                if (!rewrite) return fail(EditKind::PageNeedsOwnMetadataCopy);
                // If a series due for rewriting lists several copies of one page, the last one
                // listed is kept.
                copies.insert_or_assign(page->second, copy);
            }
        }
    }

    // Step 5: the batch applied to the working order and levels.
    for (const ExGuid& space : removed) {
        if (!levels.contains(space)) return fail(EditKind::PageNoLongerInSection);
    }
    std::erase_if(order, [&](const ExGuid& id) { return removed.contains(id); });
    // After a removal the new first page is raised to level 1, as nothing is left above it. With
    // levels 1, 2, 3, removing the first page leaves 1, 3. Elsewhere the levels stay, so pages
    // under a removed level-1 page join the group before them.
    if (!removed.empty() && !order.empty()) levels.insert_or_assign(order.front(), 1);
    // Edits apply in sequence, and each sees the order left by the one before. From A, B, C,
    // placing C before A gives C, A, B, and then placing B before C gives B, C, A.
    for (const PageEdit& edit : edits) {
        const auto at = std::ranges::find(order, edit.space);
        if (at == order.end()) return fail(EditKind::PageNoLongerInSection);
        levels.insert_or_assign(edit.space, edit.level);
        const auto* before = std::get_if<PagePosition::Before>(&edit.position.value);
        // An edit that keeps its position still changes the level, which was set just above.
        if (before == nullptr) continue;
        order.erase(at);
        if (!before->anchor) {
            order.push_back(edit.space);
            continue;
        }
        // The anchor is looked up after the erase because erasing from a vector invalidates
        // iterators at and behind that point.
        const auto anchor = std::ranges::find(order, *before->anchor);
        if (anchor == order.end()) return fail(EditKind::MovementAnchorNoLongerInSection);
        order.insert(anchor, edit.space);
    }
    // Checked once the whole batch is applied, so the order may start with a deeper page between
    // two edits. The grouping in step 7 relies on this.
    if (!order.empty() && levels.at(order.front()) != 1) {
        return fail(EditKind::FirstPageMustHaveLevelOne);
    }
    std::map<ExGuid, SpaceObjects> changes;
    // Moving a page to the place it already has, at the same level, ends here. A series with
    // surplus copies is likewise not rewritten for that reason alone.
    if (order == initial_order && levels == initial_levels) return changes;

    // Step 6: the removed pages emptied and marked.
    for (const ExGuid& space : removed) {
        PageParts& page = parts.at(space);
        // Removal replaces the content object's data with an empty property set and marks the
        // metadata. Both go back under their existing ids in the page's own space, and the root
        // space's lists are dealt with in step 8.
        if (page.content.jcid != object_kind::PAGE_MANIFEST)
            return fail(EditKind::ChooseOrdinaryPagesForRemoval);
        ASSIGN_OR_RETURN(auto empty, create::properties({}));
        write::PropertyObject content = page.content.clone();
        content.data = std::move(empty);
        write::PropertyObject metadata = page.metadata_object.clone();
        RETURN_IF_ERROR(metadata.set({{property::IS_REMOVED_TRUE, {}}}));
        changes[space].insert_or_assign(page.content_id, std::move(content));
        changes[space].insert_or_assign(page.metadata_id, std::move(metadata));
    }

    // Step 7: a level-1 page opens a group, the pages under it join it.
    std::vector<std::vector<ExGuid>> groups;
    for (const ExGuid& space : order) {
        // Levels 1, 2, 3, 1 give two groups, one of three pages and one of a single page.
        if (levels.at(space) == 1) groups.emplace_back();
        quillmere_invariant(!groups.empty(), "the first page of the order has level 1");
        groups.back().push_back(space);
    }

    // Step 8: one series per group.
    SpaceObjects root_changes;
    std::vector<ExGuid> new_series_list;
    for (const std::vector<ExGuid>& group : groups) {
        const ExGuid& first = group.front();
        const auto edit = by_space.find(first);
        // A first page that was given a new position starts a new series even if it led one
        // before. A page that only changed its level can keep the series it stands for.
        const bool moved = edit != by_space.end() && !std::holds_alternative<PagePosition::Keep>(
                                                         edit->second->position.value);
        const auto kept = survives_through.find(first);
        ExGuid series_id;
        write::PropertyObject series;
        bool is_new = false;
        if (kept != survives_through.end() && !moved) {
            series_id = kept->second;
            const auto object = root.stored.find(series_id);
            if (object == root.stored.end()) return fail(EditKind::SectionPageListIsDamaged);
            ASSIGN_OR_RETURN(auto copy, write::PropertyObject::from_object(object->second));
            series = std::move(copy);
        } else {
            // The id of a new series comes from the edit's GUID, so a first page without an edit
            // has nothing to build one from.
            if (edit == by_space.end()) return fail(EditKind::NewSeriesMustStartAtEditedPage);
            const Guid& identity = edit->second->guid;
            series_id = ExGuid{identity, 1};
            if (root.stored.contains(series_id)) return fail(EditKind::NewSeriesIdentityExists);
            ASSIGN_OR_RETURN(auto data,
                             create::properties({{property::NOTEBOOK_MANAGEMENT_ENTITY_GUID,
                                                  {identity.begin(), identity.end()}}}));
            // The new object starts with an id table that holds its own GUID at index 0.
            series = write::PropertyObject(std::move(data),
                                           std::make_shared<const revisions::GlobalIdTable>(
                                               revisions::GlobalIdTable{{0, identity}}),
                                           object_kind::PAGE_SERIES);
            is_new = true;
        }
        new_series_list.push_back(series_id);

        // Two decisions follow: whether the series object with its two lists is written, and
        // whether the metadata copies are. New lists always bring new copies, but copies can be
        // written alone.
        bool write_lists = is_new || rewritten.contains(series_id);
        if (!write_lists) {
            write_lists = listed(root.elements.at(series_id).spaces) != group;
        }
        bool write_copies = write_lists;
        if (!write_copies) {
            // Copies are also due if a page's level changed or a recorded copy disagrees with the
            // page's level.
            write_copies = std::ranges::any_of(group, [&](const ExGuid& page) {
                if (levels.at(page) != initial_levels.at(page)) return true;
                const auto copy = copies.find(page);
                return copy != copies.end() &&
                       level_of(root.elements.at(copy->second)) != levels.at(page);
            });
            // Recorded copies are updated under their ids, so the series can stay as it is: if B
            // goes from level 2 to 3 and each page of the group has a copy, just the copies are
            // written. A page without one gets a new id, which the series must then list.
            write_lists = write_copies && std::ranges::any_of(group, [&](const ExGuid& page) {
                              return !copies.contains(page);
                          });
        }
        if (!write_copies) continue;

        std::vector<ExGuid> copy_list;
        for (const ExGuid& page : group) {
            const PageParts& held = parts.at(page);
            const std::uint32_t level = levels.at(page);
            // A new series takes its creation time from the metadata of its first page.
            if (is_new && page == first) {
                RETURN_IF_ERROR(series.copy_property(held.metadata_object,
                                                     property::TOPOLOGY_CREATION_TIME_STAMP));
            }
            // The page's own space is touched only if its level changed, while the root copies are
            // written for the whole group.
            if (level != initial_levels.at(page)) {
                write::PropertyObject metadata = held.metadata_object.clone();
                RETURN_IF_ERROR(metadata.set({{property::PAGE_LEVEL, edit::u32_value(level)}}));
                changes[page].insert_or_assign(held.metadata_id, std::move(metadata));
            }
            const auto recorded = copies.find(page);
            const bool derived = recorded == copies.end();
            // A derived id depends on the page's GUID alone, so a copy stored earlier under it is
            // found again and updated. If some series already references that id, it is taken and
            // the call fails.
            const ExGuid copy_id =
                derived ? ExGuid{metadata_copy_guid(page.guid), 1} : recorded->second;
            write::PropertyObject copy;
            if (const auto existing = root.stored.find(copy_id); existing != root.stored.end()) {
                if (existing->second.jcid != object_kind::PAGE_METADATA ||
                    (derived && referenced_copies.contains(copy_id))) {
                    return fail(EditKind::MetadataIdentitiesOverlap);
                }
                ASSIGN_OR_RETURN(auto editable,
                                 write::PropertyObject::from_object(existing->second));
                copy = std::move(editable);
            } else {
                // With nothing stored under the id, the copy starts as a clone of the page's
                // metadata. The level is set in both cases, because the clone was made from the
                // object as it was before the batch.
                copy = held.metadata_object.clone();
            }
            RETURN_IF_ERROR(copy.set({{property::PAGE_LEVEL, edit::u32_value(level)}}));
            RETURN_IF_ERROR(copy.reference(copy_id));
            // Catches two pages that lead to the same copy id, for instance two spaces with equal
            // GUIDs that differ only in their number.
            if (!root_changes.emplace(copy_id, std::move(copy)).second) {
                return fail(EditKind::MetadataIdentitiesOverlap);
            }
            copy_list.push_back(copy_id);
        }
        if (!write_lists) continue;
        // Both lists follow the order of the group, so the entries at one position belong to the
        // same page.
        RETURN_IF_ERROR(set_references(series, property::CHILD_GRAPH_SPACE_ELEMENT_NODES, group));
        RETURN_IF_ERROR(
            set_references(series, property::META_DATA_OBJECTS_ABOVE_GRAPH_SPACE, copy_list));
        // Series and copies share the root space's ids, so a new series id that equals a copy id
        // written before is refused here.
        if (!root_changes.emplace(series_id, std::move(series)).second) {
            return fail(EditKind::SeriesAndMetadataIdentitiesOverlap);
        }
    }

    // Step 9: the section node lists the series.
    if (new_series_list != series_list) {
        const auto object = root.stored.find(node_id);
        if (object == root.stored.end()) return fail(EditKind::SectionPageListIsDamaged);
        ASSIGN_OR_RETURN(auto edited, write::PropertyObject::from_object(object->second));
        RETURN_IF_ERROR(set_references(edited, property::ELEMENT_CHILD_NODES, new_series_list));
        root_changes.insert_or_assign(node_id, std::move(edited));
    }
    changes[root.space] = std::move(root_changes);
    return changes;
}

// Builds the current order by joining the page lists of the series in the order the section node
// lists them, then returns the changes for the caller to write. The pairs come out sorted by space
// id, not by page order.
std::expected<std::vector<std::pair<ExGuid, SpaceObjects>>, Error> section_changes(
    section::Section& section, std::span<const PageEdit> edits, std::span<const ExGuid> removals) {
    ASSIGN_OR_RETURN(auto live, section.editable(section.root()));
    const active::ActivePage& view = (live)->page;
    RootSpace root{section.root(), view.document.roots, view.document.elements,
                   view.revision.objects};
    const auto node = root.roots.find(revisions::CONTENT_ROLE);
    if (node == root.roots.end()) return fail(ModelKind::SectionRootIsUnavailable);
    const auto node_element = root.elements.find(node->second);
    if (node_element == root.elements.end()) return fail(EditKind::SectionPageListIsDamaged);
    std::vector<ExGuid> order;
    for (const ExGuid& series : node_element->second.children) {
        const auto element = root.elements.find(series);
        if (element == root.elements.end()) return fail(EditKind::SectionPageListIsDamaged);
        order.insert(order.end(), element->second.spaces.begin(), element->second.spaces.end());
    }
    ASSIGN_OR_RETURN(auto changes, page_changes(root, order, section.spaces(), edits, removals));
    std::vector<std::pair<ExGuid, SpaceObjects>> out;
    for (auto& [space, objects] : changes) {
        // Spaces with no objects are left out, so a batch without effect gives an empty vector
        // rather than an error.
        if (!objects.empty()) out.emplace_back(space, std::move(objects));
    }
    return out;
}

}  // namespace onestore::pages
