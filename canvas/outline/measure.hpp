#pragma once
// Measures the outline layout shares between its walk and its paragraphs.

#include <cmath>
#include <cstdint>
#include <expected>
#include <span>

#include "canvas/layout/error.hpp"
#include "canvas/layout/text_layout.hpp"

namespace canvas::outline {

// Each level beyond the container's stored indents.
inline constexpr float LEVEL_INDENT = 27.0F;

// The larger of two values; a NaN candidate leaves the running value.
inline float larger(float running, float candidate) {
    return std::isnan(candidate) || candidate <= running ? running : candidate;
}
inline double larger(double running, double candidate) {
    return std::isnan(candidate) || candidate <= running ? running : candidate;
}

// The indentation of `level` from the container's stored indents: entries 1 to the level's (entry
// 0 never counts, and OneNote leaves anything in it), then 27 for each level beyond them. Only the
// entries the level uses must be finite, and with `nonnegative` not negative either; the level
// must be at least 1 and its indent finite and less than `width`.
[[nodiscard]] std::expected<float, layout::LayoutError> level_indent(std::uint32_t level,
                                                                     std::span<const float> indents,
                                                                     float width, bool nonnegative);

// The width the text takes: its widest line without trailing white space.
float text_width(const layout::TextLayout& text);

// The bottom of the last line box (0 for a layout without lines).
float last_line_bottom(const layout::TextLayout& text);

}  // namespace canvas::outline
