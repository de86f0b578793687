#pragma once

// The sync engine's pass over one section: what it reports, and the pass the sessions' worker
// runs. The pass itself is `sync_once_inner` (publishing `publish_sealed`, the cheap look between
// passes `settled`, all in engine.hpp); every one of them blocks its thread until it is done and
// must not run on the section thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "notebook/sync/remote.hpp"
#include "notebook/sync/state.hpp"

namespace notebook::sync {

// What a pass, or its publishing step, ends with when it does not fail.
struct SyncReport {
    // The pages whose content differs after the section was rebuilt on a newer remote image.
    std::vector<ExGuid> changed;
    // The newest queued edit of the batch the pass dealt with; meaningful with `status` only.
    std::uint64_t edit = 0;
    // What became of that edit.
    std::optional<EditStatus> status;
    // That edit's batch.
    std::int64_t batch = 0;

    friend bool operator==(const SyncReport&, const SyncReport&) = default;
};

// What a session shows of a report: the changed pages, and the publication when there was one.
Passed passed(const SyncReport& report);

}  // namespace notebook::sync
