#pragma once

// The record of one applied text edit, and the position of one page object, as recording,
// undo and the queue of page operations use them.

#include <optional>
#include <vector>

#include "canvas/document/edit.hpp"
#include "canvas/editor/text_outline.hpp"
#include "onestore/page/page.hpp"

namespace canvas::editor {

// A position for one page object; an absent coordinate is stored absent (it counts as 0).
struct Placement {
    std::optional<float> x;
    std::optional<float> y;
    onestore::page::ExGuid id;
    friend bool operator==(const Placement&, const Placement&) = default;
};

struct TextChange {
    // The edit that undoes the change: the paragraphs it removed, and the range its new
    // paragraphs take now.
    document::DocumentEdit edit;
    // Objects the change moved, each with its position before the move.
    std::vector<Placement> placements;
    // The selection before the change.
    Selection selection;
};

// An input-method composition in progress: the change that takes its provisional text back,
// and where that text stands.
struct Composition {
    TextChange change;
    document::TextPosition start;
    document::TextPosition end;
};

// Applies `edit` to the stored form of an outline: the container's range replaced, the column
// widths swapped in; false when the container or range is not there.
bool edited(onestore::page::Outline& outline, const document::DocumentEdit& edit);

// Gives the paragraphs that `inverse` puts back into `outline` as it now is the form the page
// operations of that change leave them in: a language an operation cannot take away again, where
// they set none. Undo and redo apply an entry's edit in this form.
void in_reinserted_form(document::DocumentEdit& inverse, const TextOutline& outline);

}  // namespace canvas::editor
