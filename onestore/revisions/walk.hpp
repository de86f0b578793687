#pragma once

// The checked walk of one resolved revision, shared by the index's resolutions and its validation.
// Internal to the read side.

#include <memory>
#include <vector>

#include "onestore/objects/object.hpp"
#include "onestore/revisions/exguid.hpp"

namespace onestore::revisions {

struct Walk {
    // What the roots reach, in ID order.
    std::vector<ExGuid> reached;
    // The references of reached objects that leave the space or name a context, in ID order.
    std::vector<std::shared_ptr<const objects::ObjectReferences>> outward;
};

}  // namespace onestore::revisions
