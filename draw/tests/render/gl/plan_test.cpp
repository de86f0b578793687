// How the OpenGL back end plans a pass: the program each quad needs, and quads moved into an
// earlier draw only past draws that cannot touch their pixels.

#include "draw/render/gl/plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace draw::render::gl {
namespace {

constexpr std::array<std::uint32_t, 2> SIZE{200, 100};

// Six vertices covering the pixel rectangle of a 200 × 100 target, with one vertex's flat values.
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, const Vertex& flat = {}) {
    std::vector<Vertex> out(6, flat);
    const auto at = [](float x, float y) {
        return std::array<float, 2>{2 * x / SIZE[0] - 1, 1 - 2 * y / SIZE[1]};
    };
    const std::array<std::array<float, 2>, 6> corners{at(x0, y0), at(x0, y1), at(x1, y1),
                                                      at(x0, y0), at(x1, y1), at(x1, y0)};
    for (std::size_t i = 0; i < 6; ++i) out[i].position = corners[i];
    return out;
}

Vertex flat(std::array<float, 4> shape, float stroke, float blur, float clip = 0) {
    Vertex v;
    v.shape = shape;
    v.stroke = stroke;
    v.blur = blur;
    v.clip = {clip, clip, 0};
    return v;
}

TEST(GlPlan, EachQuadTakesTheProgramOfWhatItNeeds) {
    struct Case {
        const char* what;
        Vertex flat;
        Program want;
    };
    const Case cases[] = {
        {"glyph, image or solid quad", flat({0, 0, 0, 0}, 0, 0), {Shading::Plain, false}},
        {"a line's half length alone is no box", flat({5, 0, 0, 0}, 0, 0), {Shading::Plain, false}},
        {"rounded fill", flat({10, 5, 2, 2}, 0, 0), {Shading::Rounded, false}},
        {"solid border", flat({10, 5, 2, 2}, 1.5f, 0), {Shading::Rounded, false}},
        {"dashed border", flat({10, 5, 2, 2}, -1.5f, 0), {Shading::Dashed, false}},
        {"shadow", flat({10, 5, 2, 2}, 0, 3), {Shading::Shadow, false}},
        {"capsule", flat({10, 1, 3, 0}, 0, -1), {Shading::Capsule, false}},
        {"clipped glyph", flat({0, 0, 0, 0}, 0, 0, 20), {Shading::Plain, true}},
        {"clipped shadow", flat({10, 5, 2, 2}, 0, 3, 20), {Shading::Shadow, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(program_of(quad(0, 0, 10, 10, c.flat)), c.want) << c.what;
    }
    // Corners that disagree on a flat value take the whole rule.
    auto mixed = quad(0, 0, 10, 10, flat({10, 5, 2, 2}, 0, 0));
    mixed[4].blur = 2;
    EXPECT_EQ(program_of(mixed), (Program{Shading::Whole, true}));
}

struct Planned {
    std::vector<Vertex> vertices;
    std::vector<Batch> batches;
    Plan plan;

    // Appends a quad to a batch of `kind` and `key` (a new batch when those change).
    void add(std::vector<Vertex> q, BatchKind kind = BatchKind::Atlas, std::uint64_t key = 0,
             Scissor scissor = {0, 0, SIZE[0], SIZE[1]}) {
        const auto first = static_cast<std::uint32_t>(vertices.size());
        vertices.insert(vertices.end(), q.begin(), q.end());
        const auto end = static_cast<std::uint32_t>(vertices.size());
        if (!batches.empty() && batches.back().kind == kind && batches.back().key == key &&
            batches.back().scissor == scissor) {
            batches.back().end = end;
        } else {
            batches.push_back({kind, key, first, end, scissor});
        }
    }
    void run() {
        Planner planner;
        planner.plan(vertices, batches, SIZE, plan);
    }
    // The first vertex of each quad of each draw.
    std::vector<std::vector<std::uint16_t>> draws() const {
        std::vector<std::vector<std::uint16_t>> out;
        for (const Draw& d : plan.draws) {
            auto& quads = out.emplace_back();
            EXPECT_EQ(d.index_count % 6, 0u);
            for (std::uint32_t i = d.first_index; i < d.first_index + d.index_count; i += 6) {
                for (std::uint16_t k = 0; k < 6; ++k)
                    EXPECT_EQ(plan.indices[i + k], plan.indices[i] + k);
                quads.push_back(plan.indices[i]);
            }
        }
        return out;
    }
};

TEST(GlPlan, QuadsJoinAnEarlierDrawOnlyPastDrawsThatCannotTouchThem) {
    const Vertex box = flat({10, 5, 2, 2}, 0, 0);
    {
        // Text, a box, text again elsewhere, an image, text again: the texts become one draw.
        Planned p;
        p.add(quad(0, 0, 10, 10));
        p.add(quad(50, 0, 70, 20, box));
        p.add(quad(20, 0, 30, 10));
        p.add(quad(100, 0, 120, 20), BatchKind::Image, 7);
        p.add(quad(0, 50, 10, 60));
        p.run();
        EXPECT_EQ(p.draws(), (std::vector<std::vector<std::uint16_t>>{{0, 12, 24}, {6}, {18}}));
        EXPECT_EQ(p.plan.draws[0].program, (Program{Shading::Plain, false}));
        EXPECT_EQ(p.plan.draws[1].program, (Program{Shading::Rounded, false}));
        EXPECT_EQ(p.plan.draws[2].kind, BatchKind::Image);
        EXPECT_EQ(p.plan.draws[2].key, 7u);
    }
    {
        // A glyph over the box that covers an earlier glyph stays after the box.
        Planned p;
        p.add(quad(0, 0, 10, 10));
        p.add(quad(0, 0, 40, 40, box));
        p.add(quad(5, 5, 15, 15));
        p.run();
        EXPECT_EQ(p.draws(), (std::vector<std::vector<std::uint16_t>>{{0}, {6}, {12}}));
    }
    {
        // Near is too near: quads reach a pixel past their corners, and nearness is judged on a
        // grid of tiles of at least 8 pixels.
        Planned p;
        p.add(quad(0, 0, 10, 10));
        p.add(quad(11, 0, 20, 10, box));
        p.add(quad(21, 0, 30, 10));
        p.run();
        EXPECT_EQ(p.draws().size(), 3u);
    }
    {
        // Other scissors, textures and blends are other draws.
        Planned p;
        p.add(quad(0, 0, 10, 10));
        p.add(quad(20, 0, 30, 10), BatchKind::Multiply);
        p.add(quad(100, 0, 110, 10), BatchKind::Atlas, 0, {0, 0, 150, 100});
        p.add(quad(160, 0, 170, 10), BatchKind::Multiply);
        p.run();
        EXPECT_EQ(p.draws(), (std::vector<std::vector<std::uint16_t>>{{0}, {6, 18}, {12}}));
    }
}

TEST(GlPlan, WhatDrawsNothingIsLeftOutAndOddRangesStandAsTheyAre) {
    Planned p;
    // Outside its scissor: nothing.
    p.add(quad(150, 50, 160, 60), BatchKind::Atlas, 0, {0, 0, 100, 40});
    p.add(quad(0, 0, 10, 10));
    p.run();
    EXPECT_EQ(p.draws(), (std::vector<std::vector<std::uint16_t>>{{6}}));

    // A range that is not whole quads is one draw of the whole rule, after everything before;
    // a reversed range draws nothing.
    Planned odd;
    odd.add(quad(0, 0, 10, 10));
    odd.vertices.resize(odd.vertices.size() + 3);
    odd.batches.push_back({BatchKind::Atlas, 0, 6, 9, {0, 0, SIZE[0], SIZE[1]}});
    odd.batches.push_back({BatchKind::Atlas, 0, 9, 3, {0, 0, SIZE[0], SIZE[1]}});
    odd.run();
    ASSERT_EQ(odd.plan.draws.size(), 2u);
    EXPECT_EQ(odd.plan.draws[1].program.shading, Shading::Whole);
    EXPECT_EQ(odd.plan.draws[1].index_count, 3u);
    EXPECT_EQ(odd.plan.indices[odd.plan.draws[1].first_index], 6);
}

// Past 65,536 vertices the indices widen: every vertex is numbered as itself, none wraps to an
// early one. Up to that they stay 16-bit.
TEST(GlPlan, IndicesWidenOnlyPastSixteenBitVertexNumbers) {
    for (const std::size_t quads : {std::size_t{MAX_NARROW_VERTICES / 6}, std::size_t{12'000}}) {
        SCOPED_TRACE(quads);
        std::vector<Vertex> vertices;
        for (std::size_t i = 0; i < quads; ++i) {
            const float x = float(i % 190);
            const auto q = quad(x, 0, x + 4, 4);
            vertices.insert(vertices.end(), q.begin(), q.end());
        }
        const Batch batch{BatchKind::Atlas, 0, 0, std::uint32_t(vertices.size()), {0, 0, 200, 100}};
        Planner planner;
        Plan plan;
        planner.plan(vertices, {&batch, 1}, SIZE, plan);
        EXPECT_EQ(plan.wide, vertices.size() > MAX_NARROW_VERTICES);
        ASSERT_EQ(plan.index_count(), vertices.size());
        std::vector<bool> seen(vertices.size());
        for (std::size_t i = 0; i < plan.index_count(); ++i) seen.at(plan.index(i)) = true;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
    }
}

}  // namespace
}  // namespace draw::render::gl
