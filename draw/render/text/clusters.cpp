#include "draw/render/text/clusters.hpp"

namespace draw::render::text {

float painted_advance(const RunPen& pen, const LayoutCluster& cluster) {
    switch (cluster.first) {
        case U'\n':
        case U'\r':
        case U'\u2028':
        case U'\u2029':
            return 0;
        case U' ':
        case U'\u00A0':
            return cluster.advance + pen.word_spacing +
                   (cluster.justified ? pen.justification : 0.0f);
        default:
            return cluster.advance;
    }
}

std::optional<Cluster> paint_layout_run(RunPen& pen, const LayoutCluster& cluster) {
    // A hundredth of a point of tolerance: a cluster starting just before the range's start
    // belongs to it, one starting just before its end to the next run.
    constexpr float TOLERANCE = 0.01f;
    std::optional<Cluster> out;
    if (cluster.in_style && pen.x >= pen.start - TOLERANCE && pen.x < pen.end - TOLERANCE) {
        out = Cluster{cluster.start, cluster.end, cluster.glyphs};
    }
    pen.x += cluster.offset;
    if (cluster.moves_pen) pen.x += painted_advance(pen, cluster);
    return out;
}

}  // namespace draw::render::text
