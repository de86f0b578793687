#pragma once

// The commands of a page's stored versions: listed under the page, one shown in its place,
// restored as the page, deleted, or every one of a section, section group or notebook deleted.

#include <cstdint>

#include "onestore/exguid/exguid.hpp"

namespace quillmere {

// Lists `page`'s versions under it in the page list (`show`), or hides them.
struct ShowVersions {
    onestore::revisions::ExGuid page;
    bool show = true;
};

// Shows the version `version` of `page` in the pane instead of the page, its changes banded.
struct OpenVersion {
    onestore::revisions::ExGuid page;
    onestore::revisions::ExGuid version;
};

// Makes the version the page's content.
struct RestoreVersion {
    onestore::revisions::ExGuid page;
    onestore::revisions::ExGuid version;
};

struct DeleteVersion {
    onestore::revisions::ExGuid page;
    onestore::revisions::ExGuid version;
};

// After a question, deletes every version in the shown section, its section group or its
// notebook.
enum class VersionScope : std::uint8_t { Section = 0, SectionGroup = 1, Notebook = 2 };
struct DeleteAllVersions {
    VersionScope scope = VersionScope::Section;
};

}  // namespace quillmere
