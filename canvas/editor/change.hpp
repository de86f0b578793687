#pragma once

// A recorded text change of one outline, as the queue of page operations lowers it.

#include <vector>

#include "canvas/document/edit.hpp"
#include "canvas/editor/editor.hpp"

namespace canvas::editor {

struct TextChange {
    // The edit that undoes the change: the paragraphs it removed, and the range its new
    // paragraphs take now.
    document::DocumentEdit edit;
    // Objects the change moved, each with its position before the move.
    std::vector<Placement> placements;
};

}  // namespace canvas::editor
