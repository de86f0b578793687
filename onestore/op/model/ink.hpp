#pragma once

// Ink in the form the section file keeps it: stroke points on whole 1/2540 inch, pressure on whole
// steps of 1/1023 (or of the range a file stored it in), the pen size through 1/2540 inch, a
// recognised shape through half inches. A page after an operation then holds exactly what a
// re-read of the stored page gives back.

#include <cstdint>
#include <span>

#include "onestore/page/ink/ink.hpp"

namespace onestore::op::model {

// The drawing as it stands on a page: its strokes quantised and its shape rounded; the nested
// drawings stay as they are.
page::ink::Ink inked(const page::ink::Ink& ink);

// The number of steps above 0 the stroke's pressure is stored in: 1023, or the range of another
// writer when every level lies exactly on its steps, as levels read from its files do; then they
// are kept as read. Levels on no such range are taken to 1023 steps.
std::uint32_t pressure_range(std::span<const float> pressure);

// One stroke quantised. A coordinate beyond the stored integers saturates, and one that is not a
// number becomes 0; so does a pressure, and a pressure list not one level per point is dropped.
page::ink::InkStroke stroked(const page::ink::InkStroke& stroke);

}  // namespace onestore::op::model
