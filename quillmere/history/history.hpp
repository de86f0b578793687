#pragma once

// Deleting the stored versions of whole sections, and which sections a section group or a
// notebook holds for it. The version data is the section thread's: this only asks it.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/discover/records.hpp"
#include "notebook/replica.hpp"
#include "notebook/session/section.hpp"
#include "notebook/task/task.hpp"
#include "quillmere/history/commands.hpp"
#include "quillmere/library/library.hpp"

namespace quillmere::history {

// The recycle bin's folder name: what lies in it keeps its versions.
inline constexpr std::string_view RECYCLE_BIN = "OneNote_RecycleBin";

// Deletes every stored version of every page of the section as one edit, stamped with the edit
// clock; no edit when it has none. Waits for the section thread.
[[nodiscard]] notebook::Result<void> clear_now(const notebook::Replica& replica);
// The same started on a thread of its own; the task is returned at once.
notebook::task::Task<notebook::Result<void>> clear(std::shared_ptr<notebook::Replica> replica);

// The folder at `path` and, breadth first, every folder below it, the recycle bin and all below
// it left out; none when no folder has that path.
std::vector<const notebook::discover::Folder*> scope(const notebook::discover::Folder& root,
                                                     std::string_view path);
// The paths of the folders' sections, folder by folder, each in its tab order.
std::vector<std::string> sections(std::span<const notebook::discover::Folder* const> folders,
                                  const library::Library& library);

// A section whose versions another pane's session deleted: its key and its version list read
// again after, none when that read failed.
struct Cleared {
    std::string key;
    std::optional<notebook::session::Versions> versions;
};

// What the user asked to delete every version of, taken when they asked.
struct Request {
    std::string section;
    // The section's path up to its last "/"; empty at the notebook's top level.
    std::string folder;
    std::shared_ptr<library::Library> library;
    VersionScope scope = VersionScope::Section;
};

// The question before deleting: "Do you want to delete all page versions in the section
// \"Name\"?", the section group's last path part or the notebook's name by scope.
std::string question(const Request& request, std::string_view section_name);
inline constexpr std::string_view EXPLANATION = "You can't restore these versions afterward.";
inline constexpr std::string_view DELETE_VERSIONS = "Delete Versions";
inline constexpr std::string_view CANCEL = "Cancel";

}  // namespace quillmere::history
