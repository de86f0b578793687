#pragma once

// What an earlier version of a page changed: the text paragraphs whose text is new or different
// from the version after it, named by their text's identity so that `banded::mark` finds them.

#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/page/page.hpp"

namespace canvas::conflict {

// The text identities of `shown`'s text paragraphs (outlines, titles' outlines, table cells, in
// document order) whose pair of identity and plain text `older` does not hold; every one of them
// without `older`. Formatting takes no part.
std::vector<onestore::revisions::ExGuid> changes(const onestore::page::Page& shown,
                                                 const onestore::page::Page* older);

}  // namespace canvas::conflict
