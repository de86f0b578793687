#pragma once

// The editable form of an object space of an open section.

#include <memory>
#include <set>

#include "onestore/active/active.hpp"
#include "onestore/section/section.hpp"
#include "onestore/write/live.hpp"

namespace onestore::section {

struct LiveSpace {
    // The space's current revision with every in-memory edit applied, parsed; its payloads are
    // the file data added to this space, in the section's arena.
    active::ActivePage page;
    // The revision as it was when the space turned live or was last sealed.
    write::LiveRevision base;
    // Objects changed since the last seal.
    std::set<ExGuid> touched;
    // The revision the space's `state` shows, held here so that an edit can bring it up to date
    // in place while nothing else holds it (`detail::reshow`).
    std::shared_ptr<objects::ResolvedRevision> shown;
};

}  // namespace onestore::section
