#pragma once

// A page's rule lines as filled rectangles over one visible rectangle: horizontal lines from the
// margin origin down, then a margin line or a grid, in colours adapted to the paper. The page
// view draws them first; printing gives the sheet's rectangle.

#include <array>
#include <optional>

#include "canvas/gpu/page/primitives.hpp"
#include "canvas/gpu/paper.hpp"
#include "onestore/page/page.hpp"

namespace canvas::interaction {

// Empty without rule lines. `u` is one logical pixel in points; no more than one line is drawn
// per `u`, however small the spacing.
gpu::page::Primitives rule_primitives(const std::optional<onestore::page::RuleLines>& rules,
                                      std::array<float, 2> origin,
                                      const gpu::page::Rect& visible, float u,
                                      const gpu::Paper& paper);

}  // namespace canvas::interaction
