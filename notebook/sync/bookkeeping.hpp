#pragma once

// The two halves of publishing that work on the cache and on section images: acknowledging a
// batch the section file has taken, and deciding whether a remote image holds an attempted batch
// whose outcome was left uncertain. `Replica` calls them under (and, for `holds`, mostly outside)
// its cache slot.
//
// An acknowledgement is one cache transaction. Either all of this holds afterwards, or none:
// 1. every edit of the batch has a receipt naming the revision that holds it;
// 2. with a transaction, the cached base image is the image the transaction was sealed against
//    with the transaction written over it, that is, the section file as it now stands;
// 3. the batch and its edits are gone, and so are the payloads no remaining edit names;
// 4. at most the newest RECEIPTS_KEPT receipts remain.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "notebook/connection.hpp"
#include "notebook/queue/codec.hpp"
#include "notebook/queue/seal.hpp"
#include "notebook/sync/state.hpp"
#include "onestore/commit/transaction.hpp"

namespace notebook::sync {

// Receipts are kept after their edits are gone, for whoever asks what became of an edit; past
// this many the oldest go, so that a section edited for years does not carry them all.
inline constexpr std::int64_t RECEIPTS_KEPT = 10'000;

// Acknowledges `batch` on `connection`, which must be outside any transaction. Without `map` the
// batch's own revision map is read (a missing batch then fails with no rows).
[[nodiscard]] Result<void> acknowledge(Connection& connection, const queue::Codec& codec,
                                       const queue::Key* key, std::int64_t batch,
                                       const std::optional<onestore::commit::Transaction>& sealed,
                                       const std::optional<Revisions>& map);

// Whether `remote` shows what `base` shows with `sealed` replayed onto it, for every space of
// `map`: the page of each page space, the page list and the section's metadata for the section's
// own space, and the page versions of the pages the map names.
[[nodiscard]] Result<bool> holds(std::vector<std::uint8_t> base, std::vector<std::uint8_t> remote,
                                 const std::optional<onestore::commit::Transaction>& sealed,
                                 const Revisions& map, const std::optional<queue::Key>& key);

}  // namespace notebook::sync
