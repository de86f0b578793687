#pragma once

// The commands over conflict pages (the copies sync kept beside a page when two writers changed it
// at once) and over copying or moving a page to another section of its notebook.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "onestore/exguid/exguid.hpp"

namespace quillmere {

namespace library {
class Library;
}

// Lists `page`'s conflict pages under it and shows the first (`show`), or hides them and shows
// the page again.
struct ShowConflicts {
    onestore::revisions::ExGuid page;
    bool show = true;
};

// Deletes the conflict page `conflict` kept beside `page`, then shows `page`.
struct DeleteConflict {
    onestore::revisions::ExGuid page;
    onestore::revisions::ExGuid conflict;
};

// Copies `page` (its shown earlier version when `version` is set) as a new page into the section
// at `path` of `library`. The path, not a tab's place: the destinations are every section of the
// notebook, not only the shown folder's.
struct ImportPage {
    std::string path;
    std::shared_ptr<library::Library> library;
    onestore::revisions::ExGuid page;
    std::optional<onestore::revisions::ExGuid> version = std::nullopt;
};

// Selects the next (or previous) paragraph the shown conflict page changed.
struct StepChange {
    bool forward = true;
};

// Moves `page` of the focused pane's section into the section at `path` of `library`, undoable.
struct MovePageToSection {
    std::string path;
    std::shared_ptr<library::Library> library;
    onestore::revisions::ExGuid page;
};

}  // namespace quillmere
