#include <set>

#include "onestore/document/document.hpp"

namespace onestore::document {

namespace {

using store::Error;
using ErrorKind = store::Kind;

constexpr std::uint32_t CONTENT_ROLE = 1;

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
