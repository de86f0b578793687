#pragma once

// The cluster mapping a text layout uses while it paints a run: which bytes of the run's text
// each group of glyphs stands for (what the PDF writer needs to make its text searchable). The
// layout gives its clusters in visual order; a cluster outside the run's visible x range, or of
// another style, stands for nothing in this run.

#include <cstdint>
#include <optional>

#include "draw/render/text/glyphs.hpp"

namespace draw::render::text {

// One cluster of a shaped line, as the layout holds it.
struct LayoutCluster {
    std::uint32_t start = 0;  // bytes of the source text
    std::uint32_t end = 0;
    std::uint32_t glyphs = 0;
    char32_t first = 0;  // its first character
    float advance = 0;
    // Moved by before the advance (a mark's or a right-to-left cluster's shift).
    float offset = 0;
    // Whether the pen moves by the advance here (the direction flags of the layout's cluster).
    bool moves_pen = true;
    bool in_style = true;  // belongs to the run's style
    bool justified = false;  // at or after the line's justification start
};

// A run being painted: its pen and its visible x range.
struct RunPen {
    float x = 0;  // starts at the first cluster's visual offset
    float start = 0;
    float end = 0;
    float word_spacing = 0;   // added to spaces and no-break spaces
    float justification = 0;  // extra space per space from the justification start on
};

// The cluster's advance as painted: none for line and paragraph breaks, spaces widened by word
// spacing and justification.
float painted_advance(const RunPen& pen, const LayoutCluster& cluster);

// One step: for a visible cluster its byte range and glyph count; the pen then moves on.
std::optional<Cluster> paint_layout_run(RunPen& pen, const LayoutCluster& cluster);

}  // namespace draw::render::text
