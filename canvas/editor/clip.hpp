#pragma once
// What pasting leaves around the pasted paragraphs: no empty paragraph before them when the
// paste began at a paragraph's start, none after them when it ended at a paragraph's end.

#include <cstddef>
#include <vector>

#include "onestore/page/page.hpp"

namespace canvas::editor::clip {

// `paragraphs` are an edit's: the first half, `pasted` pasted paragraphs, the second half. With
// `last_is_text`, an empty second half goes; then an empty first half, which is reported. A half
// some paragraph names as parent stays.
bool drop_empty_halves(std::vector<onestore::page::PageParagraph>& paragraphs, std::size_t pasted,
                       bool last_is_text);

}  // namespace canvas::editor::clip
