#include "notebook/discover/held.hpp"

#include <set>

#include "onestore/revisions/index.hpp"
#include "onestore/revisions/roles.hpp"

namespace notebook::discover {

namespace {

using onestore::document::Kind;
using onestore::store::Error;
using ErrorKind = onestore::store::Kind;

using onestore::revisions::CONTENT_ROLE;
using onestore::revisions::METADATA_ROLE;
// A section colour of all ones means none.
constexpr std::uint32_t NO_COLOR = 0xFFFFFFFF;

const onestore::document::Element* root_object(const onestore::document::Revision& revision,
                                               std::uint32_t role) {
    const auto root = revision.roots.find(role);
    if (root == revision.roots.end()) return nullptr;
    const auto element = revision.elements.find(root->second);
    if (element == revision.elements.end()) return nullptr;
    return &revision.elements.at(root->second);
}

const onestore::document::Revision* root_revision(const onestore::document::Document& document) {
    const auto space = document.spaces.find(document.root);
    return space == document.spaces.end() ? nullptr : space->second.active();
}

[[nodiscard]] std::expected<Held, Error> section(const onestore::revisions::RevisionIndex& index,
                                                 const onestore::document::Document& document,
                                                 const onestore::document::Revision& revision) {
    if (encrypted(revision)) return Held{Held::Locked{}};
    if (auto valid = index.validate_current(); !valid) return std::unexpected(valid.error());
    if (auto pages = document.pages(); !pages) return std::unexpected(pages.error());
    Held::Section out;
    out.document = index.root().guid;
    if (const auto* metadata = root_object(revision, METADATA_ROLE)) {
        if (const auto* fields = metadata->kind.get<Kind::SectionMetadata>()) {
            out.name = fields->name;
            if (fields->color && *fields->color != NO_COLOR) out.color = fields->color;
        }
    }
    return Held{std::move(out)};
}

[[nodiscard]] std::expected<Held, Error> table(const onestore::revisions::RevisionIndex& index,
                                               const onestore::document::Revision& revision) {
    if (auto valid = index.validate_current(); !valid) return std::unexpected(valid.error());
    const auto* root = root_object(revision, CONTENT_ROLE);
    const auto* fields = root ? root->kind.get<Kind::Toc>() : nullptr;
    if (fields == nullptr) return std::unexpected(Error{ErrorKind::MissingTocRoot, 0});
    Held::Toc out;
    out.color = fields->color;
    std::set<Identity> seen;
    for (const auto& id : fields->entries) {
        const auto element = revision.elements.find(id);
        const auto* entry = element == revision.elements.end()
                                ? nullptr
                                : revision.elements.at(id).kind.get<Kind::Toc>();
        if (entry == nullptr || !entry->identity || !entry->order) {
            return std::unexpected(Error{ErrorKind::IncompleteTocReference, 0});
        }
        if ((entry->filename && !component(*entry->filename)) ||
            !seen.insert(*entry->identity).second) {
            return std::unexpected(Error{ErrorKind::InvalidTocReference, 0});
        }
        out.unresolved.push_back(TocReference{entry->filename, *entry->identity, *entry->order});
    }
    return Held{std::move(out)};
}

}  // namespace

bool encrypted(const onestore::document::Revision& revision) {
    const auto* root = root_object(revision, CONTENT_ROLE);
    return root != nullptr && root->kind.is<Kind::Encrypted>();
}

std::expected<Held, Error> held(const onestore::store::Store& store, bool toc) {
    auto index = onestore::revisions::RevisionIndex::parse(store);
    if (!index) return std::unexpected(index.error());
    auto document = onestore::document::Document::parse(*index);
    if (!document) return std::unexpected(document.error());
    const auto* revision = root_revision(*document);
    if (revision == nullptr) {
        // OneNote writes the table of a new section group before it has anything to list: a
        // single object space without a revision. That is an empty table, not a damaged one.
        const auto only = document->spaces.find(document->root);
        if (toc && document->spaces.size() == 1 && only != document->spaces.end() &&
            only->second.contexts.empty()) {
            return Held{Held::Toc{}};
        }
        return std::unexpected(Error{ErrorKind::ObjectSpaceHasNoActiveRevision, 0});
    }
    return toc ? table(*index, *revision) : section(*index, *document, *revision);
}

bool locked(const onestore::store::Store& store) {
    auto index = onestore::revisions::RevisionIndex::parse(store);
    if (!index) return false;
    auto document = onestore::document::Document::parse(*index);
    if (!document) return false;
    const auto* revision = root_revision(*document);
    return revision != nullptr && encrypted(*revision);
}

}  // namespace notebook::discover
