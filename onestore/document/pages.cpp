#include <algorithm>
#include <memory>
#include <set>

#include "onestore/document/document.hpp"

#include "onestore/revisions/roles.hpp"

namespace onestore::document {

namespace {

using store::Error;
using ErrorKind = store::Kind;

using onestore::revisions::CONTENT_ROLE;

std::unexpected<Error> fail(ErrorKind kind) {
    return std::unexpected(Error{kind, 0});
}

// The element of a revision's content root, or null.
const Element* content_root(const Revision& revision) {
    const auto root = revision.roots.find(CONTENT_ROLE);
    if (root == revision.roots.end()) return nullptr;
    const auto element = revision.elements.find(root->second);
    if (element == revision.elements.end()) return nullptr;
    return &element->second;
}

}  // namespace

const Revision* Space::active() const {
    const auto context = contexts.find(revisions::DEFAULT_CONTEXT);
    if (context == contexts.end()) return nullptr;
    const auto revision = revisions.find(context->second);
    if (revision == revisions.end()) return nullptr;
    return &revision->second;
}

std::expected<std::vector<PageRef>, store::Error> Document::pages() const {
    const auto active_of = [this](const ExGuid& id) -> const Revision* {
        const auto space = spaces.find(id);
        return space == spaces.end() ? nullptr : space->second.active();
    };

    const Revision* section = active_of(root);
    if (section == nullptr) {
        // A section never given a revision: parsing keeps its root space empty.
        const auto space = spaces.find(root);
        if (spaces.size() == 1 && space != spaces.end() && space->second.contexts.empty() &&
            space->second.revisions.empty()) {
            return std::vector<PageRef>{};
        }
        return fail(ErrorKind::ObjectSpaceHasNoActiveRevision);
    }
    const Element* section_root = content_root(*section);
    if (section_root == nullptr) return fail(ErrorKind::SectionRootIsUnavailable);
    // A protected section that is still locked lists no pages.
    if (section_root->kind.is<Kind::Encrypted>()) return std::vector<PageRef>{};
    if (!section_root->kind.is<Kind::Section>()) return fail(ErrorKind::ExpectedASectionDocument);

    std::vector<PageRef> pages;
    std::set<PageRef> listed;
    for (const auto& series_id : section_root->children) {
        const auto series = section->elements.find(series_id);
        if (series == section->elements.end()) return fail(ErrorKind::PageSeriesIsUnavailable);
        if (!series->second.kind.is<Kind::PageSeries>()) {
            return fail(ErrorKind::SectionChildIsNotAPageSeries);
        }
        for (const auto& space_id : series->second.spaces) {
            const Revision* page_space = active_of(space_id);
            if (page_space == nullptr) return fail(ErrorKind::ObjectSpaceHasNoActiveRevision);
            const Element* manifest = content_root(*page_space);
            if (manifest == nullptr) return fail(ErrorKind::PageManifestIsUnavailable);
            if (!manifest->kind.is<Kind::Manifest>())
                return fail(ErrorKind::PageSpaceHasNoManifest);
            for (const auto& page_id : manifest->contents) {
                const auto page = page_space->elements.find(page_id);
                if (page == page_space->elements.end() || !page->second.kind.is<Kind::Page>() ||
                    !listed.emplace(space_id, page_id).second) {
                    return fail(ErrorKind::SectionPageIsMissingDuplicatedOrHasTheWrongType);
                }
                pages.emplace_back(space_id, page_id);
            }
        }
    }
    return pages;
}

}  // namespace onestore::document

namespace onestore::document {

Element& ElementMap::own(std::shared_ptr<Element>& element) {
    if (element.use_count() != 1) element = std::make_shared<Element>(*element);
    return *element;
}

Element& ElementMap::operator[](const ExGuid& id) {
    auto& element = map_[id];
    if (!element) element = std::make_shared<Element>();
    return own(element);
}

std::pair<ElementMap::const_iterator, bool> ElementMap::emplace(const ExGuid& id, Element element) {
    return share(id, std::make_shared<Element>(std::move(element)));
}

ElementMap::const_iterator ElementMap::emplace_hint(const_iterator hint, const ExGuid& id,
                                                    Element element) {
    return share_hint(hint, id, std::make_shared<Element>(std::move(element)));
}

std::pair<ElementMap::const_iterator, bool> ElementMap::share(const ExGuid& id,
                                                              std::shared_ptr<Element> element) {
    const auto [at, added] = map_.try_emplace(id, std::move(element));
    return {const_iterator(at), added};
}

ElementMap::const_iterator ElementMap::share_hint(const_iterator hint, const ExGuid& id,
                                                  std::shared_ptr<Element> element) {
    return const_iterator(map_.try_emplace(hint.at_, id, std::move(element)));
}

void ElementMap::insert_or_assign(const ExGuid& id, Element element) {
    map_.insert_or_assign(id, std::make_shared<Element>(std::move(element)));
}

bool operator==(const ElementMap& a, const ElementMap& b) {
    return std::equal(a.map_.begin(), a.map_.end(), b.map_.begin(), b.map_.end(),
                      [](const auto& x, const auto& y) {
                          return x.first == y.first && *x.second == *y.second;
                      });
}

}  // namespace onestore::document
