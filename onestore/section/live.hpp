#pragma once

// The editable form of an object space of an open section.

#include <set>
#include <utility>
#include <vector>

#include "onestore/section/section.hpp"
#include "onestore/write/live.hpp"

namespace onestore::section {

struct LiveSpace {
    // The space's current revision with every in-memory edit applied.
    write::LiveRevision page;
    // The revision as it was when the space turned live or was last sealed.
    write::LiveRevision base;
    // Objects changed since the last seal.
    std::set<ExGuid> touched;
    // File data added to this space: (GUID, bytes in the section's arena).
    std::vector<std::pair<Guid, Bytes>> files;
};

}  // namespace onestore::section
