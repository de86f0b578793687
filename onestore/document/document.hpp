#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/document/text_runs.hpp"
#include "onestore/revisions/exguid.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/error.hpp"

namespace onestore::document {

// Element to the elements that list it among their children, contents or structure, in the order
// they were met.
using ParentMap = std::map<ExGuid, std::vector<ExGuid>>;

// One parsed revision: its roots by role and every element they reach.
struct Revision {
    std::map<std::uint32_t, ExGuid> roots;
    std::map<ExGuid, Element> elements;
    // What the views of the elements point into (the file image). Held here so that a revision,
    // and every clone of it, keeps those bytes alive.
    std::shared_ptr<const void> backing;

    // A deep copy of both maps; editing code changes clones only.
    Revision clone() const { return *this; }

    // The runs of a rich-text element with their effective formats, equation objects and
    // hyperlink targets; refuses runs that do not partition the text in UTF-16 code units.
    std::expected<std::vector<ResolvedTextRun>, store::Error> text_runs(const ExGuid& id) const;

    // For every element reachable from `starts` through child lists, the elements that list it.
    std::expected<ParentMap, store::Error> parents(std::span<const ExGuid> starts) const;
};

// One object space of a document.
struct Space {
    // Every context in use that has a revision, with the revision labelled role 1 in it.
    std::map<ExGuid, ExGuid> contexts;
    // Every revision that `contexts` names, parsed once.
    std::map<ExGuid, Revision> revisions;

    // The revision of the default context, or null.
    const Revision* active() const;
};

// (page space, page element in that space's active revision)
using PageRef = std::pair<ExGuid, ExGuid>;

// Where a document reads its revisions from. The plain parse resolves through the index and reads
// payloads from the store; an unlocked protected section substitutes its clear forms for both.
struct Sources {
    std::function<std::expected<objects::ResolvedRevision, store::Error>(const ExGuid& space,
                                                                         const ExGuid& revision)>
        resolve;
    PayloadAccess payloads;
    // Keeps alive whatever the elements' views point into.
    std::shared_ptr<const void> backing;
};

// The document model of a section or a table of contents: every object space reached from the
// root space, with the current revision of every context in use.
struct Document {
    // The identity of the file.
    revisions::Guid file{};
    std::map<ExGuid, Space> spaces;
    // Always a key of `spaces` after a successful parse. Its space has a current revision, unless
    // the file was never given one: then it is empty and the only space.
    ExGuid root;

    static std::expected<Document, store::Error> parse(const revisions::RevisionIndex& index);
    // The same walk and checks over other sources of revisions and payloads.
    static std::expected<Document, store::Error> parse_with(const revisions::RevisionIndex& index,
                                                            Sources sources);

    // The pages of a section in stored order: section children, then each series' page spaces,
    // then each manifest's contents. A section whose root is still encrypted has none.
    std::expected<std::vector<PageRef>, store::Error> pages() const;
};

}  // namespace onestore::document
