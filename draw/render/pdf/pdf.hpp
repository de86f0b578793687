#pragma once

// The PDF writer that printing and "Export as PDF" use: sheets of the same primitives the window
// renderer draws become one PDF 1.7 document in memory, one page per sheet, with pictures as
// image objects, opacity as graphics states and text in embedded subset fonts that copies as its
// source text. It keeps nothing between calls and touches no file.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "draw/render/error.hpp"
#include "draw/render/geometry.hpp"
#include "draw/render/primitive.hpp"

namespace draw::render::pdf {

// One layer of a sheet: a point p of the layer lies at scale·p + offset on the sheet.
struct SheetLayer {
    std::vector<Primitive> primitives;
    Point offset;
    float scale = 1;
    // In sheet coordinates, applied as a plain rectangle.
    std::optional<Bounds> clip;
};

// One printed page, in points (1/72 inch) with the origin at the top left and y down.
struct Sheet {
    std::vector<SheetLayer> layers;
    float width = 0;
    float height = 0;
};

// The complete file, or the first error met: `InvalidLayer` for a sheet or layer whose numbers
// are not finite, a scale that is not positive or an inverted clip; `InvalidPrimitive` for a
// primitive with such values (or a negative width); `UnreadableFont` for a run whose font bytes
// hold no usable face; `FrameTooLarge` past the writer's limit of objects. The title is UTF-8.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, RenderError> pdf(
    std::string_view title, const std::vector<Sheet>& sheets);

}  // namespace draw::render::pdf
