#pragma once

// The branch of a sync pass that meets an attempted batch: a batch whose publication was started
// and whose outcome the cache does not know. It decides from the remote copy alone whether the
// batch reached it. Internal to the sync engine; the pass holds the sync lock throughout.

#include <variant>
#include <vector>

#include "notebook/sync/pass.hpp"

namespace notebook::sync::attempted {

// The attempt is settled as never having reached a copy that this process commits into itself
// (under the sync lock nothing of it is in flight): its mark is cleared, the section stands on
// the copy, and the pass publishes the batch again, reporting `changed`.
struct Publish {
    std::vector<ExGuid> changed;
};
using Step = std::variant<SyncReport, Publish>;

// The remote still has the stamp the attempt was last examined at.
[[nodiscard]] Result<Step> unchanged(Replica& replica, Remote& remote, const CacheState& state);
// The remote is back at the base image while another image is cached, or reads as the base.
[[nodiscard]] Result<Step> at_base(Replica& replica, Remote& remote, const CacheState& state);
// The remote's image differs from the base image.
[[nodiscard]] Result<Step> changed(Replica& replica, Remote& remote, const CacheState& state,
                                   std::vector<std::uint8_t> image);

}  // namespace notebook::sync::attempted
