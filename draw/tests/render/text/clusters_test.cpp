// The cluster mapping of a painted run: which text each visible cluster stands for, and how the
// pen moves over breaks, spaces and justification.

#include "draw/render/text/clusters.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace draw::render::text {
namespace {

LayoutCluster cluster(std::uint32_t start, std::uint32_t end, char32_t first, float advance,
                      std::uint32_t glyphs = 1) {
    LayoutCluster c;
    c.start = start;
    c.end = end;
    c.first = first;
    c.advance = advance;
    c.glyphs = glyphs;
    return c;
}

// Every pair the run yields, with the pen after each cluster.
struct Painted {
    std::vector<std::optional<Cluster>> pairs;
    std::vector<float> pens;
};
Painted paint(RunPen pen, const std::vector<LayoutCluster>& clusters) {
    Painted out;
    for (const auto& c : clusters) {
        out.pairs.push_back(paint_layout_run(pen, c));
        out.pens.push_back(pen.x);
    }
    return out;
}

bool same(const std::optional<Cluster>& a, std::optional<Cluster> b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->start == b->start && a->end == b->end && a->glyphs == b->glyphs);
}

TEST(ClusterMapping, YieldsTheTextOfVisibleClustersOnly) {
    // "ab cd" at 10 points a cluster; the run shows x in [10, 30): "b" and " ".
    const std::vector<LayoutCluster> line{cluster(0, 1, U'a', 10), cluster(1, 2, U'b', 10),
                                          cluster(2, 3, U' ', 10), cluster(3, 4, U'c', 10),
                                          cluster(4, 5, U'd', 10)};
    const auto painted = paint({0, 10, 30}, line);
    const std::vector<std::optional<Cluster>> want{std::nullopt, Cluster{1, 2, 1},
                                                   Cluster{2, 3, 1}, std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(same(painted.pairs[i], want[i])) << i;
    EXPECT_EQ(painted.pens, (std::vector<float>{10, 20, 30, 40, 50}));
}

TEST(ClusterMapping, TheRangeHasAHundredthOfAPointOfTolerance) {
    struct Case {
        float pen;
        bool visible;
    };
    // Range [10, 30): starts from 9.99 on count, from 29.99 on belong to the next run.
    for (const Case c : {Case{9.985f, false}, Case{9.995f, true}, Case{10, true},
                         Case{29.98f, true}, Case{29.995f, false}, Case{30, false}}) {
        RunPen pen{c.pen, 10, 30};
        EXPECT_EQ(paint_layout_run(pen, cluster(0, 1, U'x', 5)).has_value(), c.visible) << c.pen;
    }
}

TEST(ClusterMapping, BreaksTakeNoRoomAndSpacesTakeTheSpacing) {
    RunPen pen{0, 0, 1000, 2, 3};
    struct Case {
        char32_t first;
        bool justified;
        float advance;
    };
    for (const Case c : {Case{U'\n', false, 0}, Case{U'\r', true, 0}, Case{U'\u2028', false, 0},
                         Case{U'\u2029', false, 0}, Case{U' ', false, 12}, Case{U' ', true, 15},
                         Case{U'\u00A0', true, 15}, Case{U'\u3000', true, 10},
                         Case{U'x', true, 10}}) {
        LayoutCluster l = cluster(0, 1, c.first, 10);
        l.justified = c.justified;
        EXPECT_EQ(painted_advance(pen, l), c.advance) << unsigned(c.first);
    }
}

TEST(ClusterMapping, OffsetsDirectionsStyleAndGlyphlessClusters) {
    std::vector<LayoutCluster> line{cluster(0, 3, U'f', 12, 1), cluster(3, 6, U'\u0301', 0, 0),
                                    cluster(6, 7, U'g', 8), cluster(7, 8, U'h', 8)};
    line[1].offset = -2;      // a mark shifted back over its base
    line[1].moves_pen = false;  // and not advancing
    line[3].in_style = false;   // drawn by another run
    const auto painted = paint({0, 0, 100}, line);
    EXPECT_TRUE(same(painted.pairs[0], Cluster{0, 3, 1}));
    EXPECT_TRUE(same(painted.pairs[1], Cluster{3, 6, 0}));  // visible, standing for no glyph
    EXPECT_TRUE(same(painted.pairs[2], Cluster{6, 7, 1}));
    EXPECT_FALSE(painted.pairs[3].has_value());
    EXPECT_EQ(painted.pens, (std::vector<float>{12, 10, 18, 26}));
}

}  // namespace
}  // namespace draw::render::text
