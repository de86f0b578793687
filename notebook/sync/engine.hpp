#pragma once

// The sync engine over a replica: one pass against the remote, the publishing of a sealed batch,
// and the bookkeeping the passes call once the section file holds a batch. Each blocks its thread
// until done, and none may run on the section thread (each asks it and waits).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "notebook/replica.hpp"
#include "notebook/sync/pass.hpp"
#include "notebook/sync/remote.hpp"
#include "notebook/sync/state.hpp"
#include "onestore/commit/transaction.hpp"

namespace notebook::sync {

// One pass against `remote`, holding the replica's sync lock (a second pass fails at once with
// WouldBlock).
[[nodiscard]] Result<SyncReport> sync_once_inner(Replica& replica, Remote& remote);
// Publishes the sealed batch `batch`, already marked attempted, and records the outcome.
// `as_edits`: the copy took the edits and the section is rebuilt on what it made of them;
// `resend`: a refusal leaves the mark.
[[nodiscard]] Result<SyncReport> publish_sealed(Replica& replica, Remote& remote,
                                                std::int64_t batch,
                                                onestore::commit::Transaction transaction,
                                                std::vector<ExGuid> changed, bool as_edits,
                                                bool resend);

// Records that the section file has taken `batch`: receipts, the base image moved on by
// `sealed` when given, the batch deleted; all in one cache transaction, or nothing.
[[nodiscard]] Result<void> acknowledge(const Replica& replica, std::int64_t batch,
                                       const std::optional<onestore::commit::Transaction>& sealed,
                                       const std::optional<Revisions>& map);
// Whether `remote` holds the attempted batch: the cached base image with `sealed` replayed
// shows what `remote` shows in every space of `map`. The cache is held only to read the base.
[[nodiscard]] Result<bool> holds(const Replica& replica, std::span<const std::uint8_t> remote,
                                 const std::optional<onestore::commit::Transaction>& sealed,
                                 const Revisions& map);
// The revision that holds a published edit.
[[nodiscard]] Result<ExGuid> receipt(const Replica& replica, std::uint64_t edit);
// Has the section thread rebuild itself on `image` and waits, without a bound, for the pages
// the rebuild changed.
[[nodiscard]] Result<std::vector<ExGuid>> rebase(const Replica& replica,
                                                 std::vector<std::uint8_t> image);
// Whether a sync pass would find nothing to do: nothing queued and the remote at the base
// image's stamp. One cache read and at most one stamp of the remote; writes nothing.
[[nodiscard]] Result<bool> settled(const Replica& replica, Remote& remote);

}  // namespace notebook::sync
