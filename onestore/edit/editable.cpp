/*
 * Decides whether page content may be edited and refreshes the cached titles after a structural
 * edit. The gate climbs from the target through the parent map and stops at the first read-only
 * mark. For titles, `update_title` lays the pending changes over a copy of the revision, works out
 * the page's name from the result and passes it to `cache_title`, which writes it back into the
 * same change set. The page node must already be in that set by then.
 */
#include "onestore/edit/editable.hpp"

#include <algorithm>
#include <bit>
#include <set>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::edit {

namespace {

using store::Error;
using store::EditKind;

namespace object_kind = store::object_kind;

using store::fail;

}  // namespace

// The first property set is the element's own; marks in later sets do not count. Ids are compared
// in full, value bit included, unlike in `own_property`.
bool holds_mark(const document::Element& element, std::initializer_list<std::uint32_t> ids) {
    if (element.extra.empty()) return false;
    return std::ranges::any_of(element.extra.front(), [&](const document::Field& field) {
        return std::ranges::find(ids, field.id) != ids.end();
    });
}

// The id includes its value bit, so the same property stored with that bit clear does not mark the
// element.
bool marked_read_only(const document::Element& element) {
    return holds_mark(element, {READ_ONLY});
}

// 0x01020304 becomes the bytes 04 03 02 01.
create::ByteVector u32_value(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Stores the bit pattern, not a rounded number: 1.0f is 0x3F800000, giving 00 00 80 3F.
create::ByteVector f32_value(float value) {
    return u32_value(std::bit_cast<std::uint32_t>(value));
}

const properties::Property* own_property(const properties::PropertySets& sets, std::uint32_t id) {
    if (sets.sets.empty()) return nullptr;
    for (const auto& property : sets.sets.front()) {
        // The top bit is masked on both sides, so a boolean is found whether it was stored as true
        // or false. The pointer returned leads into `sets`.
        if ((property.id & 0x7FFFFFFF) == (id & 0x7FFFFFFF)) return &property;
    }
    return nullptr;
}

std::expected<void, Error> check_editable(const document::ElementMap& elements,
                                          const document::ParentMap& parents,
                                          std::span<const ExGuid> pages, const ExGuid& target) {
    // A page is where the parent walk starts and may have no parent entry, so it is looked up in
    // `pages` as well.
    if (!parents.contains(target) && std::ranges::find(pages, target) == pages.end()) {
        return fail(EditKind::SelectContentOnAnEditablePage);
    }
    std::set<ExGuid> visited;
    std::vector<ExGuid> stack{target};
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        // Paths can meet again in a shared ancestor, which is checked once; this also ends the
        // climb on a cycle.
        if (!visited.insert(id).second) continue;
        const auto element = elements.find(id);
        // `Revision::parents` fails when an element is missing, so this holds as long as both maps
        // describe the same elements.
        quillmere_invariant(element != elements.end(), "an ancestor on the page has an element");
        if (marked_read_only(element->second)) return fail(EditKind::PageContentIsReadOnly);
        if (const auto up = parents.find(id); up != parents.end()) {
            // All parents are followed, not just the first: one read-only ancestor on one path is
            // enough to refuse the edit.
            stack.insert(stack.end(), up->second.begin(), up->second.end());
        }
    }
    return {};
}

std::expected<document::ParentMap, Error> editable_parents(const document::ElementMap& elements,
                                                           const ExGuid& page,
                                                           const ExGuid& target) {
    // A temporary revision holding just the elements, which are all that `parents` reads. The walk
    // starts from this one page, so a target elsewhere gets no entry and fails the gate.
    document::Revision revision;
    revision.elements = elements;
    ASSIGN_OR_RETURN(auto parents, revision.parents(std::span(&page, 1)));
    RETURN_IF_ERROR(check_editable(elements, parents, std::span(&page, 1), target));
    return parents;
}

std::expected<void, Error> update_title(const active::ActivePage& view, document::Revision document,
                                        ChangeSet& changes) {
    const auto files = view.lookup();
    // References to objects neither the revision nor the change set declares are left out, as
    // the view leaves them out; the objects the change set adds are declared by it.
    std::optional<std::map<ExGuid, objects::Object>> declared;
    for (const auto& [id, change] : changes) {
        const objects::Object object{objects::Properties{change.data}, change.table, change.jcid,
                                     1};
        ASSIGN_OR_RETURN(auto element, document::Element::parse_with(object, false, files));
        // Tested against the stored objects first, so that the larger map is built once, and just
        // when some changed element needs it. A reference to an object added by the change set
        // also fails this first test, but is then found in `declared`.
        if (document::names_undeclared(element, view.revision.objects)) {
            if (!declared) {
                declared = view.revision.objects;
                for (const auto& [added, added_change] : changes) {
                    // Ids the revision already has keep their entry; new ones are added.
                    declared->try_emplace(
                        added, objects::Object{objects::Properties{added_change.data},
                                               added_change.table, added_change.jcid, 1});
                }
            }
            document::drop_undeclared(element, *declared);
        }
        // Replaces the revision's own element, so the name is worked out from the edited content.
        document.elements.insert_or_assign(id, std::move(element));
    }
    // Has to follow the loop: an earlier parent map would describe the structure before the edit.
    ASSIGN_OR_RETURN(auto parents, document.parents(view.pages));

    std::vector<ExGuid> candidates;
    candidates.reserve(document.elements.size());
    for (const auto& entry : document.elements) candidates.push_back(entry.first);
    const auto lookup = [&document](const ExGuid& id) -> const document::Element* {
        const auto found = document.elements.find(id);
        return found == document.elements.end() ? nullptr : &found->second;
    };
    ASSIGN_OR_RETURN(auto name, title_of(lookup, candidates, parents, view.pages, std::nullopt));
    // No name leaves the change set as it was.
    if (!name) return {};

    return cache_title(view, *name, changes);
}

std::expected<void, Error> cache_title(const active::ActivePage& view, const PageName& name,
                                       ChangeSet& changes) {
    const auto root = view.revision.roots.find(revisions::METADATA_ROLE);
    if (root == view.revision.roots.end()) return fail(EditKind::PageTitleMetadataUnavailable);
    const auto stored = view.revision.objects.find(root->second);
    quillmere_invariant(stored != view.revision.objects.end(),
                        "the metadata root of a revision is stored");
    if (stored->second.jcid != object_kind::PAGE_METADATA &&
        stored->second.jcid != object_kind::CONFLICT_METADATA) {
        return fail(EditKind::PageTitleMetadataUnavailable);
    }
    // An editable copy of the stored object. It joins the change set at the end, so a failure
    // before that leaves the metadata entry there untouched.
    ASSIGN_OR_RETURN(auto metadata, write::PropertyObject::from_object(stored->second));
    RETURN_IF_ERROR(metadata.set({{CACHED_TITLE, create::string(name.text)}}));

    const auto page = changes.find(name.page);
    quillmere_invariant(page != changes.end(), "a structural edit changes the page node");
    // A name that is not automatic writes the empty text instead of skipping the property, so an
    // older automatic title does not linger.
    const std::string_view from_page = name.automatic ? name.text : std::string_view{};
    RETURN_IF_ERROR(page->second.set({{CACHED_TITLE_FROM_PAGE, create::string(from_page)}}));
    changes.insert_or_assign(root->second, std::move(metadata));
    return {};
}

}  // namespace onestore::edit
