#pragma once

// Cursor movement and click selection over laid-out text: one step of a motion, the next word
// edge in a visual direction, and what a single, double or triple click selects.

#include <cstdint>

#include "draw/edit/keys.hpp"
#include "draw/edit/layout.hpp"

namespace draw::edit {

// The selection after one motion in single-line text. With `extend` the anchor stays and only
// the focus moves; without it a non-empty selection collapses to its end on the motion's side.
Selection step(const LaidOutText& text, const Selection& selection, Motion motion, bool extend);

// The cursor at the next word edge to the left (`backward`) or right on screen.
Cursor word_cursor(const LaidOutText& text, Cursor cursor, bool backward);

// What a press selects: `clicks` 0 an empty selection at `hit`, 1 the word under (x, the
// caret's middle) with its trailing white space, 2 or more the whole text.
Selection selection_at(const LaidOutText& text, Cursor hit, float x, std::uint8_t clicks);

}  // namespace draw::edit
