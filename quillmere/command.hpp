#pragma once

// What widgets, menus and replies ask of the state. They never change it in the middle of laying
// out a frame: they queue a command (`State::queue`), and after the frame is painted the state
// applies the queue in order (`State::apply`), stopping at the first failure.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "onestore/revisions/exguid.hpp"
#include "quillmere/choice.hpp"
#include "quillmere/history/commands.hpp"
#include "quillmere/library/library.hpp"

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

// The commands of this read-only build; editing commands come with the editor.
using Command = std::variant<OpenSection, ShowPage, Run, ShowVersions, OpenVersion, RestoreVersion,
                             DeleteVersion, DeleteAllVersions>;

}  // namespace quillmere
