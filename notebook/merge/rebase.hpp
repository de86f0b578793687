#pragma once

// The rebase of queued local edits, made on an old version of a section, onto a version that
// changed elsewhere. Each queued operation is judged against what the other side did to its page
// and then written into the new version through the section writer: as queued, adjusted (text
// ranges carried past the other side's text changes, a split point moved, a page anchor chosen
// again), dropped (the other side did the same, or removed what it changes), or not at all, its
// page then being a conflict whose local side the caller keeps as a conflict page.

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "notebook/error.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"
#include "onestore/section/section.hpp"

namespace notebook::merge {

using onestore::revisions::ExGuid;

// One queued edit: the caller's key (the cache's edit row), its author and the edit.
struct Queued {
    std::uint64_t key = 0;
    std::string author;
    onestore::op::Edit edit;
};

// A page whose local operations could not all be replayed.
struct Conflict {
    // The author of the first edit that put the page here.
    std::string author;
    // Every object the page's conflicting operations addressed.
    std::set<ExGuid> objects;

    friend bool operator==(const Conflict&, const Conflict&) = default;
};

struct Merged {
    // Every edit the replay changed, in queue order, with the operations as replayed (perhaps
    // none) and the queued time; an edit replayed exactly as queued is not listed.
    std::vector<std::pair<std::uint64_t, onestore::op::Edit>> edits;
    std::map<ExGuid, Conflict> conflicts;
    // The pages the other side moved.
    std::set<ExGuid> moved;

    friend bool operator==(const Merged&, const Merged&) = default;
};

// Replays `edits` (made on `old_base`) into `new_base`. `snapshot` is the new version as
// `new_base` stood before the call, opened apart and left unchanged: the other side's changes
// are read there. The page operations of pages in `skipped` are all dropped. On failure
// `new_base` holds whatever was written before it and is to be discarded.
[[nodiscard]] std::expected<Merged, Error> rebase(onestore::section::Section& old_base,
                                                  const onestore::section::Section& snapshot,
                                                  onestore::section::Section& new_base,
                                                  std::span<const Queued> edits,
                                                  const std::set<ExGuid>& skipped);

// The objects a page operation addresses, as a conflict records them.
std::vector<ExGuid> touched(const onestore::op::PageOp& op);

}  // namespace notebook::merge
