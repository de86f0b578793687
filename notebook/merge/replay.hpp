#pragma once

// What a rebase carries through one replay of the queued edits onto a new version of a section:
// the page lists of both versions, a running copy of the list as the local side saw it, each
// page's revision in both versions, the pages the other side moved, the pages the replay made,
// and the per-page differences. `form` turns one queued section operation into the one applied
// to the new version, or drops it.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "notebook/error.hpp"
#include "notebook/merge/diff.hpp"
#include "notebook/merge/order.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"
#include "onestore/section/section.hpp"

namespace notebook::merge {

// A queued section operation as `Replay::form` re-forms it.
struct Formed {
    // None: dropped.
    std::optional<onestore::op::SectionOp> op;
    // Pages whose part of the operation could not be formed against the new version (a creation
    // or a page move that no longer validates): the rebase keeps them as conflicts rather than
    // failing the whole replay on them, pass after pass.
    std::vector<ExGuid> unformed;

    friend bool operator==(const Formed&, const Formed&) = default;
};

struct Replay {
    Order base_order;
    // As the new version stood when the replay began; never updated.
    Order new_order;
    // The old version's list with every queued section operation recorded as the local side
    // issued it.
    Order working_order;
    // Each object space's current revision; spaces without one are absent.
    std::map<ExGuid, ExGuid> base_revisions;
    std::map<ExGuid, ExGuid> new_revisions;
    std::set<ExGuid> moved;
    // Pages the section accepted a creation of during the replay.
    std::set<ExGuid> created;
    // Per page: none when the page is the same in both versions (or one lacks it).
    std::map<ExGuid, std::optional<Diff>> diffs;

    // The state for replaying edits made on `old_base` onto `new_base`, which nothing has been
    // written into yet.
    [[nodiscard]] static std::expected<Replay, Error> start(onestore::section::Section& old_base,
                                                            onestore::section::Section& new_base);

    // The page was made by the replay or stood in the new version when it began.
    bool listed(const ExGuid& page) const;
    // Where a page that the local side put before `position` goes in `order` (the new version's
    // list as it stands now): the first page from the anchor on, in the local order, that is not
    // `page`, was not moved by the other side and stands in `order`.
    std::optional<ExGuid> anchor(const Order& order, const ExGuid& page,
                                 const std::optional<ExGuid>& position) const;
    // Records a queued section operation, as queued, in `working_order`.
    void record(const onestore::op::SectionOp& op);

    // The operation to apply to `new_base` (with everything replayed so far) for `op`. `snapshot`
    // is the new version as the replay began: a page the other side changed is judged there, not
    // in `new_base`, where the local side's own edits of it have landed already. Fails only when
    // a section cannot be read.
    [[nodiscard]] std::expected<Formed, Error> form(const onestore::op::SectionOp& op,
                                                    onestore::section::Section& old_base,
                                                    const onestore::section::Section& snapshot,
                                                    onestore::section::Section& new_base) const;

    // Whether the other side left `page` as the old version had it: the same revision in both
    // (or in neither) and the same page read from `old_base` and `snapshot`. A page either cannot
    // return counts as changed.
    bool unchanged_elsewhere(const ExGuid& page, const onestore::section::Section& old_base,
                             const onestore::section::Section& snapshot) const;
};

// The revision identities of the versions `page` lists in `section`, in the listed order.
[[nodiscard]] std::expected<std::vector<ExGuid>, Error> listed_versions(
    onestore::section::Section& section, const ExGuid& page);

}  // namespace notebook::merge
