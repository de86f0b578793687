#pragma once

// Settling files that claim one section, after a successful scan. A section group folder copied
// with its table of contents loses to the original and leaves the tree, shown in its parent as a
// copy of the folder that opens instead; a section file copied beside itself stays, flagged as a
// duplicate. So does a section whose document identity (which names its cache in a local
// notebook) another section of the notebook already has, as a copy saved under a new file
// identity does: flagged, it gets a cache folder of its own instead of sharing one. Nothing on
// disk changes, and nothing can fail.

#include <map>
#include <set>
#include <string>

#include "notebook/discover/records.hpp"

namespace notebook::discover {

// `root`: the scan's result tree, changed in place; `claims`: what the scan gathered.
void set_aside(Folder& root, const Claims& claims);

// Removes the subfolders below `folder` whose paths are keys of `moved` (loser -> winner) and
// lists each as unavailable in its parent.
void demote(Folder& folder, const std::map<std::string, std::string>& moved);

// Sets the duplicate flag of every section below `folder`: whether its path is in `duplicates`.
void mark(Folder& folder, const std::set<std::string>& duplicates);

}  // namespace notebook::discover
