#pragma once

// The editable view of one object space's current revision: the live revision being edited, its
// reachable objects parsed into elements, which element lists which, which text objects are title
// text, and the page ids its manifest lists. It is opened once, when the space becomes editable,
// and kept current after every applied batch by `refresh`, which looks only at what changed.
//
// Invariants after `open` and after every successful `refresh`:
//  1. The keys of `document.elements` are exactly the objects reachable from the roots.
//  2. Every key of `parents`, and every id in its lists, is a key of `document.elements`.
//  3. `titles` is a subset of the keys of `document.elements`.
//  4. `document.roots` equals `revision.roots`.

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "onestore/active/titles.hpp"
#include "onestore/document/document.hpp"
#include "onestore/document/element.hpp"
#include "onestore/document/payloads.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/live.hpp"

namespace onestore::active {

using revisions::ExGuid;
using revisions::Guid;
using Bytes = std::span<const std::uint8_t>;

class ActivePage {
  public:
    // Page ids the manifest lists, in listed order; `refresh` leaves them as `open` found them.
    std::vector<ExGuid> pages;
    // File data added by applied changes that the store does not hold yet; searched first.
    std::vector<std::pair<Guid, Bytes>> payloads;
    // The section's stored file data.
    document::PayloadAccess resolver;
    write::LiveRevision revision;
    document::Revision document;
    std::map<ExGuid, std::vector<ExGuid>> parents;
    std::set<ExGuid> titles;

    // Walks, checks and parses the revision. Both inputs are owned by the view, or dropped on
    // failure. The revision's reference counts were checked when it was made.
    [[nodiscard]] static std::expected<ActivePage, store::Error> open(
        write::LiveRevision revision, document::PayloadAccess resolver);

    // Brings the view back onto its revision after changes: `touched` names every id whose
    // presence or content may have changed, `edited` those whose property sets were rewritten.
    [[nodiscard]] std::expected<void, store::Error> refresh(const std::set<ExGuid>& edited,
                                                            std::set<ExGuid> touched);

    // The element of a declared object of the revision, file data from `payloads` first.
    [[nodiscard]] std::expected<document::Element, store::Error> element(const ExGuid& id) const;

    // The page's name as it will read once `replacement` holds its text, `overlay` giving
    // elements already re-parsed for the change in progress; none while the page keeps a title
    // line of its own that the change does not touch.
    [[nodiscard]] std::expected<std::optional<edit::PageName>, store::Error> title(
        const std::map<ExGuid, document::Element>& overlay,
        const std::optional<edit::Replacement>& replacement) const;

    // File data: payloads first, then the resolver.
    document::PayloadAccess lookup() const;
};

// The page ids the revision's manifest (root role 1) lists among its contents, in listed order;
// nothing when the root is no manifest.
std::vector<ExGuid> manifest_pages(const document::Revision& revision);

using edit::is_title;

}  // namespace onestore::active
