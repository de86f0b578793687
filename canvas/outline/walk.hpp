#pragma once
// What the outline walk shares with the incremental relayout and commit: the state a walk starts
// from and stops at, the walk from such a state, and where an object block's parts go at a given
// top. Relayout restarts the walk itself instead of restating it, so that both lay out alike.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "canvas/document/edit.hpp"
#include "canvas/layout/error.hpp"
#include "canvas/outline/outline.hpp"

namespace canvas::outline {

// The walk's state between two source paragraphs.
struct WalkState {
    double y = -0.0;  // running y
    std::optional<float> pending_space;
    // (level, number left at it), outermost first.
    std::vector<std::pair<std::uint32_t, std::optional<ListNumber>>> numbers;
    // Paragraphs whose children are hidden.
    std::set<ExGuid> hidden;
    // The last laid-out block's spacing and height, which hidden blocks repeat.
    float space_before = 0;
    float space_after = 0;
    float height = 0;
};

// Walks `paragraphs` at an outline's top level on from `state`, and leaves in `state` where it
// stopped. The layout holds the blocks and records of these paragraphs only; its measures are
// not set.
[[nodiscard]] std::expected<OutlineLayout, layout::LayoutError> walk_on(
    std::span<const onestore::page::PageParagraph* const> paragraphs,
    std::span<const float> indents, float width, const ShapeParagraph& shape,
    const document::DocumentEdit* edit, WalkState& state);

// The lowest point of an object block of box height `height` placed at `top`: below a file's
// caption, else the box's bottom.
float object_bottom(const ObjectLayout& object, float top, float height);

// Puts an object block at `top`: its box, caption and the icons beside it.
void place_object(ObjectLayout& object, float top, float height);

// How far an object block placed at running y `y` advances it.
double object_advance(const ObjectLayout& object, double y, float height);

}  // namespace canvas::outline
