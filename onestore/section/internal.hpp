#pragma once

// Pieces the section's edit, seal and version code share.

#include <expected>
#include <set>

#include "onestore/section/section.hpp"
#include "onestore/write/live.hpp"

namespace onestore::section::detail {

// What readers of the section see of a live revision: its roots and objects with their counts.
Stored shown(const store::Store& store, const write::LiveRevision& live);

// The live space's `state` brought up to its live revision. With `changed`, the objects a
// dependent commit declared or recounted, and while only the space holds what it shows, those
// objects and the roots are copied into it in place; otherwise it is rebuilt whole, which a
// keystroke on a long page would pay for every object.
void reshow(Space& space, const std::set<ExGuid>* changed);

// The prepared edits as declarations whose bytes `bytes` keeps; a file-data object's body must
// split into its two texts.
[[nodiscard]] std::expected<write::Declarations, store::Error> declarations(
    const write::Edits& prepared, write::ByteStore& bytes);

// Trims global ID tables: of every object after a full revision, of those the commit names
// otherwise.
[[nodiscard]] std::expected<void, store::Error> settle(write::LiveRevision& live,
                                                       const write::Commit& commit);

}  // namespace onestore::section::detail
