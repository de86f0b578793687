/*
 * Lists the pages of a section document and implements `ElementMap`, the sorted map in which a
 * revision's elements are looked up. The listing goes from the root space through its active
 * revision to the page series, then to each page's own space and its manifest, and stops with an
 * error at the first broken link. Copies of an `ElementMap` share one table until one of them is
 * changed. A change first finds its position, then calls `editable` to get a table of its own, and
 * then `own` if an existing element is to be modified in place.
 */
#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>

#include "onestore/document/document.hpp"

#include "base/invariant/invariant.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::document {

namespace {

using store::Error;
using store::ModelKind;

using onestore::revisions::CONTENT_ROLE;

using store::fail;

// The element of a revision's content root, or null.
const Element* content_root(const Revision& revision) {
    // A role leads to an identity and the identity to an element; either step may fail, and both
    // failures give null. The pointer refers into the revision, so it lasts no longer than the
    // element there.
    const auto root = revision.roots.find(CONTENT_ROLE);
    if (root == revision.roots.end()) return nullptr;
    const auto element = revision.elements.find(root->second);
    if (element == revision.elements.end()) return nullptr;
    return &element->second;
}

}  // namespace

// Follows the default context to a revision's identity and then to the revision. Null means that
// either step found nothing; callers cannot tell which.
const Revision* Space::active() const {
    const auto context = contexts.find(revisions::DEFAULT_CONTEXT);
    if (context == contexts.end()) return nullptr;
    const auto revision = revisions.find(context->second);
    if (revision == revisions.end()) return nullptr;
    return &revision->second;
}

std::expected<std::vector<PageRef>, store::Error> Document::pages() const {
    // Joins an unknown space and a space without an active revision into one null, so the callers
    // below need a single check.
    const auto active_of = [this](const ExGuid& id) -> const Revision* {
        const auto space = spaces.find(id);
        return space == spaces.end() ? nullptr : space->second.active();
    };

    const Revision* section = active_of(root);
    if (section == nullptr) {
        // A section never given a revision: parsing keeps its root space empty.
        const auto space = spaces.find(root);
        // Only a document whose sole space is the empty root counts as having no pages. With any
        // other space, context or revision present, the lack of an active revision is an error.
        if (spaces.size() == 1 && space != spaces.end() && space->second.contexts.empty() &&
            space->second.revisions.empty()) {
            return std::vector<PageRef>{};
        }
        return fail(ModelKind::ObjectSpaceHasNoActiveRevision);
    }
    const Element* section_root = content_root(*section);
    // The locked case has to be tested before the kind check below, which would otherwise reject
    // it as not being a section.
    if (section_root == nullptr) return fail(ModelKind::SectionRootIsUnavailable);
    // A protected section that is still locked lists no pages.
    if (section_root->kind.is<Kind::Encrypted>()) return std::vector<PageRef>{};
    if (!section_root->kind.is<Kind::Section>()) return fail(ModelKind::ExpectedASectionDocument);

    std::vector<PageRef> pages;
    // Spans all series, so a page listed twice is caught even across two of them. The order of the
    // result comes from `pages`, not from this set.
    std::set<PageRef> listed;
    for (const auto& series_id : section_root->children) {
        const auto series = section->elements.find(series_id);
        if (series == section->elements.end()) return fail(ModelKind::PageSeriesIsUnavailable);
        if (!series->second.kind.is<Kind::PageSeries>()) {
            return fail(ModelKind::SectionChildIsNotAPageSeries);
        }
        for (const auto& space_id : series->second.spaces) {
            const Revision* page_space = active_of(space_id);
            if (page_space == nullptr) return fail(ModelKind::ObjectSpaceHasNoActiveRevision);
            const Element* manifest = content_root(*page_space);
            if (manifest == nullptr) return fail(ModelKind::PageManifestIsUnavailable);
            if (!manifest->kind.is<Kind::Manifest>())
                return fail(ModelKind::PageSpaceHasNoManifest);
            for (const auto& page_id : manifest->contents) {
                const auto page = page_space->elements.find(page_id);
                // The order of the tests matters: the iterator is dereferenced only once it is
                // known to be valid, and `emplace` records a page only after its type is right.
                // The key is the pair of space and page, so one page identity in two spaces is no
                // duplicate.
                if (page == page_space->elements.end() || !page->second.kind.is<Kind::Page>() ||
                    !listed.emplace(space_id, page_id).second) {
                    return fail(ModelKind::SectionPageIsMissingDuplicatedOrHasTheWrongType);
                }
                pages.emplace_back(space_id, page_id);
            }
        }
    }
    return pages;
}

}  // namespace onestore::document

namespace onestore::document {

// Builds a map over elements it does not own; `keep` is what holds them alive. Each slot is an
// index into `keys`, and the slots must follow the order of the identities they name, because
// lookups search them by halving. With keys c, a, b the slots are 1, 2, 0.
ElementMap ElementMap::read_only(std::shared_ptr<std::vector<ExGuid>> keys,
                                 std::vector<std::uint32_t> slots,
                                 std::vector<const Element*> elements,
                                 std::shared_ptr<const void> keep) {
    quillmere_invariant(slots.size() == elements.size(), "every identity of a map has an element");
    ElementMap map;
    // An empty map has no table at all, so the functions below must cope with a null `table_`.
    if (slots.empty()) return map;
    map.table_ = std::make_shared<Table>(
        Table{std::move(keys), std::move(slots), std::move(elements), std::move(keep), {}});
    return map;
}

// Gives shared ownership of one element. An element with an owner returns that owner; a borrowed
// one yields a pointer to the element that shares the count of `keep`, and so holds the whole
// backing storage alive.
ElementMap::Shared ElementMap::const_iterator::shared() const {
    const auto at = static_cast<std::size_t>(element_ - table_->elements.data());
    if (!table_->owners.empty() && table_->owners[at] != nullptr) return table_->owners[at];
    return Shared(table_->keep, *element_);
}

// Returns a position among the slots, not an index into the keys. With keys c, a, b and slots 1,
// 2, 0, looking for b gives position 1. An identity greater than all others gives `size()`, so
// callers must test for that before comparing.
std::size_t ElementMap::lower_bound(const ExGuid& id) const {
    if (table_ == nullptr) return 0;
    const ExGuid* keys = table_->keys->data();
    const auto& slots = table_->slots;
    const auto found = std::lower_bound(
        slots.begin(), slots.end(), id,
        [keys](std::uint32_t slot, const ExGuid& wanted) { return keys[slot] < wanted; });
    return static_cast<std::size_t>(found - slots.begin());
}

std::size_t ElementMap::position(const_iterator at) const {
    if (table_ == nullptr) return 0;
    return static_cast<std::size_t>(at.slot_ - table_->slots.data());
}

ElementMap::const_iterator ElementMap::find(const ExGuid& id) const {
    const std::size_t at = lower_bound(id);
    if (at == size() || !(id_at(at) == id)) return end();
    return const_iterator(table_.get(), at);
}

const Element& ElementMap::at(const ExGuid& id) const {
    const auto found = find(id);
    if (found == end()) throw std::out_of_range("ElementMap::at");
    return **found.element_;
}

// On return the table exists, belongs to this map alone and has one owner entry per slot. Copying
// the table keeps the order, so positions found before the call still hold, but iterators may
// refer to the old table.
ElementMap::Table& ElementMap::editable() {
    if (table_ == nullptr) {
        table_ = std::make_shared<Table>();
        table_->keys = std::make_shared<std::vector<ExGuid>>();
    } else if (table_.use_count() != 1) {
        // The elements stay shared; `own` copies one when it is changed.
        table_ = std::make_shared<Table>(*table_);
    }
    Table& table = *table_;
    // The added entries are null, which marks elements that are still borrowed.
    if (table.owners.size() != table.slots.size()) table.owners.resize(table.slots.size());
    return table;
}

// Call `editable` first: this writes to the table and relies on the owner entries. A null owner
// means borrowed, and a count above one means another map or caller holds the element too; both
// cases get a copy.
Element& ElementMap::own(std::size_t at) {
    Table& table = *table_;
    auto& owner = table.owners[at];
    if (owner == nullptr || owner.use_count() != 1) {
        owner = std::make_shared<Element>(*table.elements[at]);
        // The lookup pointer must follow the copy, or readers would go on seeing the old element.
        table.elements[at] = owner.get();
    }
    return *owner;
}

Element& ElementMap::at(const ExGuid& id) {
    const std::size_t at = lower_bound(id);
    // Checked before `editable`, so a failed lookup copies nothing.
    if (at == size() || !(id_at(at) == id)) throw std::out_of_range("ElementMap::at");
    editable();
    return own(at);
}

Element& ElementMap::operator[](const ExGuid& id) {
    std::size_t at = lower_bound(id);
    if (at == size() || !(id_at(at) == id)) {
        insert_at(at, id, std::make_shared<Element>());
        // The new element has no other holder yet, so `own` is not needed.
        return *table_->owners[at];
    }
    editable();
    return own(at);
}

// `at` must be the lower bound of `id`, and `id` must not be in the map yet; neither is checked.
ElementMap::const_iterator ElementMap::insert_at(std::size_t at, const ExGuid& id,
                                                 std::shared_ptr<Element> element) {
    Table& table = editable();
    // The identities are shared with other maps: this one takes its own before adding.
    if (table.keys.use_count() != 1) {
        // Copies only the identities in use, in sorted order, and renumbers the slots to match.
        // Keys c, a, b with slots 1, 0 become keys a, c with slots 0, 1.
        auto own = std::make_shared<std::vector<ExGuid>>();
        own->reserve(table.slots.size() + 1);
        for (auto& slot : table.slots) {
            own->push_back((*table.keys)[slot]);
            slot = static_cast<std::uint32_t>(own->size() - 1);
        }
        table.keys = std::move(own);
    }
    const auto offset = static_cast<std::ptrdiff_t>(at);
    // The identity goes at the end of the keys whatever its rank; only its slot is inserted in
    // sorted position, so existing slot numbers stay valid.
    table.keys->push_back(id);
    table.slots.insert(table.slots.begin() + offset,
                       static_cast<std::uint32_t>(table.keys->size() - 1));
    // Takes the raw pointer before the next line moves the owner away.
    table.elements.insert(table.elements.begin() + offset, element.get());
    table.owners.insert(table.owners.begin() + offset, std::move(element));
    return const_iterator(table_.get(), at);
}

std::pair<ElementMap::const_iterator, bool> ElementMap::emplace(const ExGuid& id, Element element) {
    return share(id, std::make_shared<Element>(std::move(element)));
}

ElementMap::const_iterator ElementMap::emplace_hint(const_iterator hint, const ExGuid& id,
                                                    Element element) {
    return share_hint(hint, id, std::make_shared<Element>(std::move(element)));
}

// Does not replace: if the identity is present, its element stays, the one passed in is dropped,
// and the result is false.
std::pair<ElementMap::const_iterator, bool> ElementMap::share(const ExGuid& id,
                                                              std::shared_ptr<Element> element) {
    const std::size_t at = lower_bound(id);
    if (at != size() && id_at(at) == id) return {const_iterator(table_.get(), at), false};
    return {insert_at(at, id, std::move(element)), true};
}

ElementMap::const_iterator ElementMap::share_hint(const_iterator hint, const ExGuid& id,
                                                  std::shared_ptr<Element> element) {
    // Maps built in order add at the end.
    const std::size_t at = position(hint);
    // The hint is used only if it is the end and the identity is greater than the last one, which
    // saves the search. Any other hint is ignored.
    if (at == size() && (at == 0 || id_at(at - 1) < id)) {
        return insert_at(at, id, std::move(element));
    }
    return share(id, std::move(element)).first;
}

void ElementMap::insert_or_assign(const ExGuid& id, Element element) {
    const std::size_t at = lower_bound(id);
    if (at == size() || !(id_at(at) == id)) {
        insert_at(at, id, std::make_shared<Element>(std::move(element)));
        return;
    }
    Table& table = editable();
    // Puts a new element in place instead of assigning through the old one, so other maps that
    // share the old element keep it unchanged.
    table.owners[at] = std::make_shared<Element>(std::move(element));
    table.elements[at] = table.owners[at].get();
}

std::size_t ElementMap::erase(const ExGuid& id) {
    const auto found = find(id);
    if (found == end()) return 0;
    erase(found);
    return 1;
}

ElementMap::const_iterator ElementMap::erase(const_iterator at) {
    // The position must be taken before `editable`, which may replace the table the iterator
    // points into.
    const std::size_t from = position(at);
    Table& table = editable();
    const auto offset = static_cast<std::ptrdiff_t>(from);
    // The identity itself stays in the keys, unreferenced, so keys shared with other maps need no
    // copy. The returned iterator stands at the element that followed the erased one.
    table.slots.erase(table.slots.begin() + offset);
    table.elements.erase(table.elements.begin() + offset);
    table.owners.erase(table.owners.begin() + offset);
    return const_iterator(table_.get(), from);
}

bool operator==(const ElementMap& a, const ElementMap& b) {
    if (a.size() != b.size()) return false;
    // Copies that still share a table are equal without looking at the elements. Otherwise both
    // are walked in step, which works because both are sorted by identity.
    if (a.table_ == b.table_) return true;
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && x.second == y.second;
    });
}

}  // namespace onestore::document
