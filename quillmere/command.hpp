#pragma once

// What widgets, menus and replies ask of the state. They never change it in the middle of laying
// out a frame: they queue a command (`State::queue`), and after the frame is painted the state
// applies the queue in order (`State::apply`), stopping at the first failure.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/pages/edit.hpp"
#include "quillmere/choice.hpp"
#include "quillmere/conflict/commands.hpp"
#include "quillmere/history/commands.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/undo/change.hpp"

namespace quillmere {

// Shows the section at `path` of `library` in the focused pane: on `page` when it has it, else on
// its remembered or first page.
struct OpenSection {
    std::string path;
    std::shared_ptr<library::Library> library;
    std::optional<onestore::revisions::ExGuid> page = std::nullopt;
};

// Shows another page of the focused pane's section.
struct ShowPage {
    onestore::revisions::ExGuid page;
};

// Runs a chosen input at the next frame (`State::run`).
struct Run {
    Choice choice;
};

// A new page dated now in the focused pane's section: at its end, or as a subpage of `parent`
// after the parent's own subpages.
struct NewPage {
    std::string title;
    bool subpage = false;
    std::optional<onestore::revisions::ExGuid> parent = std::nullopt;
};

// A change of the focused pane's pages made now as an undoable step (pages deleted, say).
struct ChangePages {
    undo::Change change;
};

// Moves of pages in the focused pane's page list and changes of their levels, undoable.
struct MovePages {
    std::vector<onestore::pages::PageEdit> edits;
};

// A link clicked on a page. Until links are opened through their own checks, it only shows
// where it leads: a page's link may name any program or file.
struct OpenLink {
    std::string target;
};

// The commands of this build; editing commands come with the editor.
using Command = std::variant<OpenSection, ShowPage, Run, NewPage, ChangePages, MovePages,
                             ShowVersions, OpenVersion, RestoreVersion, DeleteVersion,
                             DeleteAllVersions, OpenLink, ShowConflicts, DeleteConflict,
                             ImportPage, StepChange, MovePageToSection>;

}  // namespace quillmere
