#pragma once

// Drawn shapes as ink: lines, arrows, rectangles and ellipses made into strokes with fresh
// identities, snapped to the stored grid.

#include <expected>
#include <functional>

#include "onestore/page/ink/ink.hpp"
#include "onestore/page/text/identity.hpp"

namespace onestore::page::ink {

// Where a new drawing takes its identities from, one call per identity.
using IdSource = std::function<std::expected<ExGuid, text::EditError>()>;

// `Ink::drawn` over another identity source (tests): the same drawing, the same draws in order.
[[nodiscard]] std::expected<Ink, store::Error> drawn_with(ShapeKind kind, Point from, Point to,
                                                          const InkStroke& pen,
                                                          const IdSource& ids);

// A coordinate moved to the nearest point of the stored 1/2540-inch grid.
float snapped(float coordinate);

}  // namespace onestore::page::ink
