#pragma once

// What the steps of a sync pass share: single cache steps under the cache lock, the batch's
// revisions and attempted mark, the test whether an image holds a batch's revisions, and the
// report of an edit's status. Internal to the sync engine.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "notebook/replica.hpp"
#include "notebook/sync/engine.hpp"
#include "notebook/sync/pass.hpp"
#include "onestore/section/read_only.hpp"

namespace notebook::sync::steps {

// Runs `step` on the lent cache and lets it go again: never across a remote call or a wait for
// the section thread.
template <class Step>
auto cached(const Replica& replica, Step&& step) -> decltype(step(std::declval<Connection&>())) {
    auto lent = replica.lock();
    if (!lent) return std::unexpected(std::move(lent.error()));
    return std::forward<Step>(step)(**lent);
}

// The batch's revisions column, decoded; a missing row or a NULL column is a Database error.
[[nodiscard]] Result<Revisions> revisions(Connection& connection, std::int64_t batch);
// Sets or clears the batch's attempted mark, one statement outside any transaction.
[[nodiscard]] Result<void> mark(Connection& connection, std::int64_t batch, bool attempted);

// A remote image parsed and indexed; a format failure is a Document error.
struct Indexed {
    onestore::section::ReadOnly file;
};
[[nodiscard]] Result<Indexed> indexed(const std::vector<std::uint8_t>& image);

// Whether the file holds every (space, revision) pair of `map`; an empty map does. A file whose
// revisions cannot be read holds none.
bool landed(const onestore::section::ReadOnly& file, const Revisions& map);

// The report of the batch's newest edit as the cache has it now (an edit it no longer knows
// reads as queued).
[[nodiscard]] Result<SyncReport> reported(const Replica& replica, std::int64_t batch);
// The same for an edit already found.
[[nodiscard]] Result<SyncReport> reported_edit(const Replica& replica, std::int64_t batch,
                                               std::uint64_t edit);

// `a` and `b` together, in ExGuid order, each once.
std::vector<ExGuid> merged(std::vector<ExGuid> a, const std::vector<ExGuid>& b);

// The pieces `transaction` wrote, when `image` holds every one of them as written: what a
// confirmation writes again. None when the image holds other bytes there.
std::vector<onestore::commit::Patch> written_again(const onestore::commit::Transaction& transaction,
                                                   const std::vector<std::uint8_t>& image);

// `image` with the header `confirm` left in the file.
void renew(std::vector<std::uint8_t>& image, const onestore::commit::HeaderBytes& header);

// The acknowledgement's transaction for a confirmed file: `sealed` (none for a batch without
// one: then a transaction from `base` that only renews the header) with the header the file now
// has, so that the cached base takes the renewed file version too.
onestore::commit::Transaction confirmed(const std::optional<onestore::commit::Transaction>& sealed,
                                        const onestore::commit::Stamp& base,
                                        const onestore::commit::HeaderBytes& header);

}  // namespace notebook::sync::steps

namespace notebook::sync::steps {

// The confirmation rule: the copy gets a fresh file version at `at` (after `again` is written
// once more); then, on success or when only a step after the new version failed, the batch is
// acknowledged with what `acknowledged` makes of the copy's new header (null when it is not
// known) and `evidence`. Gives the new header; any other outcome is the pass's error.
using Acknowledged = std::function<std::optional<onestore::commit::Transaction>(
    const onestore::commit::HeaderBytes*)>;
[[nodiscard]] Result<onestore::commit::HeaderBytes> confirm_rule(
    Replica& replica, Remote& remote, const onestore::commit::Stamp& at,
    std::span<const onestore::commit::Patch> again, std::int64_t batch,
    const Acknowledged& acknowledged, const std::optional<Revisions>& evidence);

}  // namespace notebook::sync::steps
