// How the OpenGL back end plans a pass: the program each quad needs, and quads moved into an
// earlier draw only past draws that cannot touch their pixels.

#include "draw/render/gl/plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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
        // Quads touch the pixels whose centres they cover, give or take the driver's rounding:
        // a text after a box it shares no pixel with joins the text before it.
        struct Near {
            const char* what;
            float start;  // of the later text; the box ends at 20
            bool joins;
        };
        const Near cases[] = {
            {"a pixel apart", 21, true},
            {"edges meeting", 20, true},
            {"a centre shared", 19.4f, false},
            {"a centre within the driver's rounding", 19.53f, false},
        };
        for (const Near& c : cases) {
            Planned p;
            p.add(quad(0, 0, 10, 10));
            p.add(quad(10, 0, 20, 10, box));
            p.add(quad(c.start, 0, 30, 10));
            p.run();
            EXPECT_EQ(p.draws().size(), c.joins ? 2u : 3u) << c.what;
        }
    }
    {
        // Nearness is judged on a grid of tiles of at least 8 pixels, and where a later draw
        // shares a quad's tiles (a divider beside an icon), by the pixels of the few quads
        // placed since: a quad missing them all still joins.
        Planned p;
        p.add(quad(0, 0, 10, 10));
        p.add(quad(14, 0, 18, 10, box));
        p.add(quad(22, 0, 30, 10));
        p.run();
        EXPECT_EQ(p.draws(), (std::vector<std::vector<std::uint16_t>>{{0, 12}, {6}}));
    }
    {
        // A quad joining an early draw leaves its tiles marked by the later draws: a picture
        // over the box still comes after the box, not in the picture draw before it.
        Planned p;
        p.add(quad(0, 0, 10, 10));
        p.add(quad(100, 50, 110, 60), BatchKind::Image, 7);
        p.add(quad(14, 0, 18, 10, box));
        p.add(quad(22, 0, 30, 10));
        p.add(quad(17, 2, 18, 8), BatchKind::Image, 7);
        p.run();
        EXPECT_EQ(p.draws(), (std::vector<std::vector<std::uint16_t>>{{0, 18}, {6}, {12}, {24}}));
    }
    {
        // Past 64 quads placed since, where the later draw's box reaches the quad, the tiles
        // alone decide.
        Planned p;
        p.add(quad(0, 0, 10, 10));
        p.add(quad(14, 0, 18, 10, box));
        std::vector<std::uint16_t> boxes{6};
        for (int i = 0; i < 70; ++i) {
            const float y = 40 + float(i % 7) * 8, x = 40 + float(i / 7) * 15;
            boxes.push_back(static_cast<std::uint16_t>(p.vertices.size()));
            p.add(quad(x, y, x + 4, y + 4, box));
        }
        const auto last = static_cast<std::uint16_t>(p.vertices.size());
        p.add(quad(22, 0, 30, 10));
        p.run();
        EXPECT_EQ(p.draws(), (std::vector<std::vector<std::uint16_t>>{{0}, boxes, {last}}));
    }
    {
        // A later draw whose box lies apart from the quad's pixels cannot touch them, however
        // many quads it holds: a row of 70 controls in the tiles of the row below it.
        Planned p;
        p.add(quad(0, 0, 10, 10));
        std::vector<std::uint16_t> boxes;
        for (int i = 0; i < 70; ++i) {
            const float x = float(i) * 2.5f;
            boxes.push_back(static_cast<std::uint16_t>(p.vertices.size()));
            p.add(quad(x, 10, x + 2, 13, box));
        }
        const auto below = static_cast<std::uint16_t>(p.vertices.size());
        p.add(quad(0, 14, 200, 20));
        const auto over = static_cast<std::uint16_t>(p.vertices.size());
        p.add(quad(50, 12, 60, 20));
        p.run();
        EXPECT_EQ(p.draws(),
                  (std::vector<std::vector<std::uint16_t>>{{0, below}, boxes, {over}}));
    }
    {
        // Other scissors (that cut the quad), textures and blends are other draws.
        Planned p;
        p.add(quad(0, 0, 10, 10));
        p.add(quad(20, 0, 30, 10), BatchKind::Multiply);
        p.add(quad(100, 0, 110, 10), BatchKind::Atlas, 0, {0, 0, 105, 100});
        p.add(quad(160, 0, 170, 10), BatchKind::Multiply);
        p.run();
        EXPECT_EQ(p.draws(), (std::vector<std::vector<std::uint16_t>>{{0}, {6, 18}, {12}}));
    }
}

// A scissor that cuts nothing of a quad is no reason for a draw of its own: a row of controls,
// each clipping its label, is one draw of text, and a quad the scissor does cut keeps it.
TEST(GlPlan, QuadsTheirScissorDoesNotCutJoinUnscissoredDraws) {
    const Scissor all{0, 0, SIZE[0], SIZE[1]};
    struct Case {
        const char* what;
        std::array<float, 4> quad;  // x0, y0, x1, y1 in pixels
        Scissor scissor;
        bool joins;  // drawn in the draw of the unscissored quad before it
    };
    const Case cases[] = {
        {"well inside", {30, 10, 40, 20}, {20, 5, 40, 30}, true},
        {"edges on the scissor's edges", {30, 10, 40, 20}, {30, 10, 10, 10}, true},
        // The pixel centres covered are those past x0 - 0.5 and before x1 - 0.5.
        {"a third of a pixel over, no centre past", {30, 10, 40.3f, 20}, {30, 10, 10, 10}, true},
        {"over the right edge", {30, 10, 40.6f, 20}, {30, 10, 10, 10}, false},
        {"over the top edge", {30, 9.4f, 40, 20}, {30, 10, 10, 10}, false},
        {"half outside", {30, 10, 50, 20}, {20, 5, 20, 30}, false},
    };
    for (const Case& c : cases) {
        Planned p;
        p.add(quad(0, 0, 10, 10));
        p.add(quad(c.quad[0], c.quad[1], c.quad[2], c.quad[3]), BatchKind::Atlas, 0, c.scissor);
        p.run();
        const auto want = c.joins ? std::vector<std::vector<std::uint16_t>>{{0, 6}}
                                  : std::vector<std::vector<std::uint16_t>>{{0}, {6}};
        EXPECT_EQ(p.draws(), want) << c.what;
        ASSERT_EQ(p.plan.draws.size(), want.size()) << c.what;
        EXPECT_EQ(p.plan.draws.back().scissor, c.joins ? all : c.scissor) << c.what;
    }
    // Labels clipped each to their own control, side by side: one draw; the order stays where
    // a box lies between.
    Planned row;
    for (int i = 0; i < 5; ++i) {
        const float x = 10 + 30 * float(i);
        row.add(quad(x + 2, 2, x + 20, 12), BatchKind::Atlas, 0,
                {static_cast<std::uint32_t>(x), 0, 24, 14});
    }
    row.add(quad(10, 0, 40, 14, flat({15, 7, 2, 2}, 0, 0)));
    row.add(quad(12, 2, 20, 12), BatchKind::Atlas, 0, {10, 0, 24, 14});
    row.run();
    EXPECT_EQ(row.draws(), (std::vector<std::vector<std::uint16_t>>{{0, 6, 12, 18, 24}, {30}, {36}}));
    // A tab under the row's clip: its shadow and border cut, its fill between them not, all
    // over what came before. Where no unscissored draw can take the fill, the clipped one does:
    // one draw for the tab, not three.
    const Scissor clip{20, 5, 20, 20};
    Planned tab;
    tab.add(quad(0, 0, 60, 30));
    tab.add(quad(15, 0, 45, 30), BatchKind::Atlas, 0, clip);
    tab.add(quad(22, 8, 38, 22), BatchKind::Atlas, 0, clip);
    tab.add(quad(18, 4, 42, 26), BatchKind::Atlas, 0, clip);
    tab.run();
    EXPECT_EQ(tab.draws(), (std::vector<std::vector<std::uint16_t>>{{0}, {6, 12, 18}}));
    ASSERT_EQ(tab.plan.draws.size(), 2u);
    EXPECT_EQ(tab.plan.draws.back().scissor, clip);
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

// A box quad as the renderer makes one: a pixel past the box each side, local coordinates from
// its centre, the atlas's white texel (at WHITE) in `color`.
constexpr float WHITE = 0.5F / 2048;
std::vector<Vertex> box(float x0, float y0, float x1, float y1, float radius, float stroke,
                        std::array<float, 4> color = {1, 1, 1, 1}, float clip = 0) {
    const float hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
    auto out = quad(x0 - 1, y0 - 1, x1 + 1, y1 + 1, flat({hw, hh, radius, radius}, stroke, 0, clip));
    for (Vertex& v : out) {
        const float px = (v.position[0] + 1) * SIZE[0] / 2, py = (1 - v.position[1]) * SIZE[1] / 2;
        v.local = {px < (x0 + x1) / 2 ? -hw - 1 : hw + 1, py < (y0 + y1) / 2 ? -hh - 1 : hh + 1};
        v.uv = {WHITE, WHITE};
        v.color = color;
    }
    return out;
}

// A large box is drawn as its rim by the box rule and its inner part apart: plainly (by its
// colour alone and unblended when opaque) for a fill, not at all inside a border. The parts cover
// the quad's pixels once. Each part is a draw, so a box whose inner part spares fewer pixels than
// those draws cost is drawn whole. The large cases are planned into a target four times the
// quads' size a side, as large as a window's parts.
TEST(GlPlan, LargeBoxesDrawTheirInnerPartApartFromTheirRim) {
    struct Case {
        const char* what;
        std::vector<Vertex> quad;
        std::uint32_t times;                // the target's size over SIZE
        Scissor scissor;                    // in SIZE's pixels
        std::size_t rims;                   // draws of the box rule
        std::optional<Program> inner;       // the inner part's program, if drawn
        bool opaque;
    };
    const Scissor all{0, 0, SIZE[0], SIZE[1]};
    const Case cases[] = {
        {"opaque fill", box(10, 5, 190, 95, 8, 0), 4, all, 4, Program{Shading::Solid, false}, true},
        {"translucent fill", box(10, 5, 190, 95, 8, 0, {1, 0, 0, 0.5f}), 4, all, 4,
         Program{Shading::Plain, false}, false},
        {"clipped fill", box(10, 5, 190, 95, 8, 0, {1, 1, 1, 1}, 40), 4, all, 4,
         Program{Shading::Plain, true}, false},
        {"border", box(10, 5, 190, 95, 8, 2), 4, all, 4, std::nullopt, false},
        {"fill past its scissor", box(10, 5, 260, 95, 8, 0), 4, {0, 0, 120, 100}, 3,
         Program{Shading::Solid, false}, true},
        // About 12,000 inner pixels: four draws more would cost more than shading them.
        {"mid-size fill", box(10, 5, 190, 95, 8, 0), 1, all, 1, std::nullopt, false},
        {"mid-size border", box(10, 5, 190, 95, 8, 2), 1, all, 1, std::nullopt, false},
        {"small fill", box(10, 5, 60, 40, 8, 0), 4, all, 1, std::nullopt, false},
        {"dashed border", box(10, 5, 190, 95, 8, -2), 4, all, 1, std::nullopt, false},
        {"radius past the half size", box(10, 5, 190, 35, 40, 0), 4, all, 1, std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t t = c.times;
        const std::array<std::uint32_t, 2> target{SIZE[0] * t, SIZE[1] * t};
        const Scissor& s = c.scissor;
        const Batch batch{BatchKind::Atlas, 0, 0, 6, {s.x * t, s.y * t, s.width * t, s.height * t}};
        Planner planner;
        Plan plan;
        planner.plan(c.quad, {&batch, 1}, target, plan, WHITE);
        std::size_t rims = 0;
        std::optional<Program> inner;
        bool opaque = false;
        // How many draws reach each pixel.
        std::vector<int> reached(std::size_t{target[0]} * target[1]);
        for (const Draw& d : plan.draws) {
            EXPECT_EQ(d.index_count, 6u);
            if (d.program.shading == Shading::Plain || d.program.shading == Shading::Solid) {
                inner = d.program;
                opaque = d.opaque;
                // Within the box past its radius and a margin.
                EXPECT_GE(d.scissor.x, (10u + 8) * t);
                EXPECT_LE(d.scissor.x + d.scissor.width, (190u - 8) * t);
                EXPECT_GE(d.scissor.y, (5u + 8) * t);
                EXPECT_LE(d.scissor.y + d.scissor.height, (95u - 8) * t);
            } else {
                ++rims;
                EXPECT_FALSE(d.opaque);
            }
            for (std::uint32_t y = d.scissor.y; y < std::min(d.scissor.y + d.scissor.height, target[1]); ++y)
                for (std::uint32_t x = d.scissor.x; x < std::min(d.scissor.x + d.scissor.width, target[0]); ++x)
                    ++reached[std::size_t{y} * target[0] + x];
        }
        EXPECT_EQ(rims, c.rims);
        EXPECT_EQ(inner, c.inner);
        EXPECT_EQ(opaque, c.opaque);
        if (c.rims > 1) {
            // Parts never overlap; with a fill they cover the box's pixels.
            EXPECT_EQ(std::ranges::count_if(reached, [](int n) { return n > 1; }), 0);
            if (c.inner) {
                EXPECT_EQ(reached[50 * t * target[0] + 100 * t], 1);
            }
            EXPECT_EQ(reached[6 * t * target[0] + 100 * t], 1);
        }
    }
}

// What a later opaque quad covers of an earlier one is left out; the rest of the earlier one is
// still drawn, once. Only opaque quads hide, only what lies under them, only what is drawn
// before them, and only where the pixels spared are worth the draws the pieces left cost. The
// target is four times the quads' size a side, so the holes are as large as a window's.
TEST(GlPlan, LaterOpaqueQuadsHideWhatTheyCover) {
    constexpr std::uint32_t TIMES = 4;
    constexpr std::array<std::uint32_t, 2> TARGET{SIZE[0] * TIMES, SIZE[1] * TIMES};
    const auto solid = [](float x0, float y0, float x1, float y1, float alpha = 1, float clip = 0) {
        auto q = quad(x0, y0, x1, y1, flat({0, 0, 0, 0}, 0, 0, clip));
        for (Vertex& v : q) {
            v.uv = {WHITE, WHITE};
            v.color = {0.3f, 0.3f, 0.3f, alpha};
        }
        return q;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Vertex>> quads;  // in drawing order
        bool hidden;  // whether (100, 50) of the one looked at is left out
        std::uint16_t looked_at = 0;  // its first vertex
    };
    const Case cases[] = {
        {"opaque over opaque", {solid(0, 0, 200, 100), solid(40, 20, 160, 80)}, true},
        {"opaque over a translucent box",
         {box(2, 2, 198, 98, 6, 0, {1, 0, 0, 0.5f}), solid(40, 20, 160, 80)}, true},
        {"a translucent quad hides nothing",
         {solid(0, 0, 200, 100), solid(40, 20, 160, 80, 0.9f)}, false},
        {"a clipped quad hides nothing", {solid(0, 0, 200, 100), solid(40, 20, 160, 80, 1, 30)},
         false},
        {"a small quad hides nothing", {solid(0, 0, 200, 100), solid(95, 45, 105, 55)}, false},
        {"an earlier quad hides nothing", {solid(40, 20, 160, 80), solid(0, 0, 200, 100, 0.5f)},
         false, 6},
        // The same 38,400 pixels: in the middle they would cost three draws more, against a
        // side two.
        {"a hole not worth its pieces hides nothing",
         {solid(0, 0, 200, 100), solid(40, 40, 160, 60)}, false},
        {"a hole reaching a side costs fewer pieces",
         {solid(0, 0, 200, 100), solid(80, 40, 200, 60)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Planned p;
        for (const auto& q : c.quads) p.add(q, BatchKind::Atlas, 0, {0, 0, TARGET[0], TARGET[1]});
        Planner planner;
        planner.plan(p.vertices, p.batches, TARGET, p.plan, WHITE);
        // Which draws of the quad looked at reach each pixel.
        std::vector<int> reached(std::size_t{TARGET[0]} * TARGET[1]);
        for (const Draw& d : p.plan.draws) {
            bool first = false;
            for (std::uint32_t i = d.first_index; i < d.first_index + d.index_count; ++i)
                first = first || p.plan.indices[i] == c.looked_at;
            if (!first) continue;
            for (std::uint32_t y = d.scissor.y; y < std::min(d.scissor.y + d.scissor.height, TARGET[1]); ++y)
                for (std::uint32_t x = d.scissor.x; x < std::min(d.scissor.x + d.scissor.width, TARGET[0]); ++x)
                    ++reached[std::size_t{y} * TARGET[0] + x];
        }
        const auto at = [&](std::uint32_t x, std::uint32_t y) {
            return reached[std::size_t{y * TIMES} * TARGET[0] + x * TIMES];
        };
        EXPECT_EQ(at(100, 50), c.hidden ? 0 : 1);
        // Outside the other quad it is drawn, once.
        EXPECT_EQ(at(100, 10), 1);
        EXPECT_EQ(at(20, 50), 1);
        EXPECT_EQ(std::ranges::count_if(reached, [](int n) { return n > 1; }), 0);
    }
}

// A window's frame behind its page: the thin bands of the frame's inner part the page leaves
// uncovered go to the rim's parts, which shade them by the box rule, instead of each being a
// draw: the frame is its four rim parts and the one wide part beside the page. Every pixel of
// the frame the page does not hide is drawn once.
TEST(GlPlan, ThinBandsBesideALaterOpaqueQuadGoToTheRim) {
    constexpr std::uint32_t TIMES = 4;
    constexpr std::array<std::uint32_t, 2> TARGET{SIZE[0] * TIMES, SIZE[1] * TIMES};
    Planned p;
    p.add(box(2, 2, 198, 98, 2, 0), BatchKind::Atlas, 0, {0, 0, TARGET[0], TARGET[1]});
    auto page = quad(6.5f, 6.5f, 150, 93.5f);
    for (Vertex& v : page) {
        v.uv = {WHITE, WHITE};
        v.color = {1, 1, 1, 1};
    }
    p.add(page, BatchKind::Atlas, 0, {0, 0, TARGET[0], TARGET[1]});
    Planner planner;
    planner.plan(p.vertices, p.batches, TARGET, p.plan, WHITE);
    std::size_t rims = 0, inner = 0;
    std::vector<int> reached(std::size_t{TARGET[0]} * TARGET[1]);
    for (const Draw& d : p.plan.draws) {
        bool frame = false;
        for (std::uint32_t i = d.first_index; i < d.first_index + d.index_count; ++i)
            frame = frame || p.plan.indices[i] == 0;
        if (!frame) continue;
        ++(d.program.shading == Shading::Rounded ? rims : inner);
        for (std::uint32_t y = d.scissor.y; y < std::min(d.scissor.y + d.scissor.height, TARGET[1]); ++y)
            for (std::uint32_t x = d.scissor.x; x < std::min(d.scissor.x + d.scissor.width, TARGET[0]); ++x)
                ++reached[std::size_t{y} * TARGET[0] + x];
    }
    EXPECT_EQ(rims, 4u);
    EXPECT_EQ(inner, 1u);
    EXPECT_EQ(std::ranges::count_if(reached, [](int n) { return n > 1; }), 0);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        return reached[std::size_t{y} * TARGET[0] + x];
    };
    // Around the page (its edges 2 pixels within the frame's inner part, 24 to 376, and at 600
    // on its right), and under it.
    for (const auto& [x, y] : {std::pair{8u, 200u}, {25u, 200u}, {300u, 25u}, {300u, 375u},
                               {300u, 391u}, {700u, 200u}, {791u, 200u}})
        EXPECT_EQ(at(x, y), 1) << x << ", " << y;
    EXPECT_EQ(at(300, 200), 0);
    EXPECT_EQ(at(27, 27), 0);
}

TEST(GlPlan, OnlySolidQuadsOfTheWhiteTexelInOpaqueColourAreOpaque) {
    const auto solid = [](std::array<float, 2> uv, float alpha) {
        auto q = quad(0, 0, 10, 10);
        for (Vertex& v : q) {
            v.uv = uv;
            v.color = {0.2f, 0.4f, 0.6f, alpha};
        }
        return q;
    };
    EXPECT_TRUE(opaque_quad(solid({WHITE, WHITE}, 1), BatchKind::Atlas, WHITE));
    EXPECT_FALSE(opaque_quad(solid({WHITE, WHITE}, 0.99f), BatchKind::Atlas, WHITE));
    // A glyph's texels, an image, the multiplying highlighter.
    EXPECT_FALSE(opaque_quad(solid({0.25f, WHITE}, 1), BatchKind::Atlas, WHITE));
    EXPECT_FALSE(opaque_quad(solid({WHITE, WHITE}, 1), BatchKind::Image, WHITE));
    EXPECT_FALSE(opaque_quad(solid({WHITE, WHITE}, 1), BatchKind::Multiply, WHITE));
    // Unknown white texel, a box's coverage, a clip.
    EXPECT_FALSE(opaque_quad(solid({WHITE, WHITE}, 1), BatchKind::Atlas, -1));
    auto rounded = solid({WHITE, WHITE}, 1);
    for (Vertex& v : rounded) v.shape = {5, 5, 2, 2};
    EXPECT_FALSE(opaque_quad(rounded, BatchKind::Atlas, WHITE));
    auto clipped = solid({WHITE, WHITE}, 1);
    for (Vertex& v : clipped) v.clip = {4, 4, 1};
    EXPECT_FALSE(opaque_quad(clipped, BatchKind::Atlas, WHITE));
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

TEST(GlPlan, APlannerUsedAgainPlansAsAFreshOneWhateverItsLastPassMarked) {
    // A box over the whole target marks every tile; a later pass of the same size where the texts
    // join past a box elsewhere must not see those marks; nor a pass of another size, and back.
    const Vertex box = flat({10, 5, 2, 2}, 0, 0);
    Planned covering;
    covering.add(quad(0, 0, 10, 10));
    covering.add(quad(0, 0, 200, 100, box));
    covering.add(quad(5, 5, 15, 15));
    covering.add(quad(150, 50, 190, 90), BatchKind::Image, 3);
    Planned joining;
    joining.add(quad(0, 0, 10, 10));
    joining.add(quad(50, 0, 70, 20, box));
    joining.add(quad(20, 0, 30, 10));
    joining.add(quad(0, 50, 10, 60));
    // Many draws over the whole target, then a pass where a text joins an earlier one past an
    // image of many quads: marks left from the first pass would keep it apart.
    Planned layered;
    for (std::uint64_t i = 0; i < 80; ++i)
        layered.add(quad(0, 0, 200, 100), i % 2 == 0 ? BatchKind::Atlas : BatchKind::Image, i);
    Planned past_many;
    past_many.add(quad(0, 0, 10, 10));
    for (int i = 0; i < 70; ++i) past_many.add(quad(100, 50, 120, 70), BatchKind::Image, 9);
    past_many.add(quad(0, 80, 10, 90));
    Planned corner;  // a pass over a corner alone
    corner.add(quad(180, 80, 190, 90));
    corner.add(quad(185, 85, 200, 100, box));
    corner.add(quad(182, 82, 186, 86));
    struct Pass {
        const char* what;
        Planned* planned;
        std::array<std::uint32_t, 2> size;
    };
    const Pass passes[] = {
        {"everything marked", &covering, SIZE},
        {"texts join past a box elsewhere", &joining, SIZE},
        {"a corner", &corner, SIZE},
        {"everything marked again", &covering, SIZE},
        {"another size", &joining, {400, 300}},
        {"back to the first size", &joining, SIZE},
        {"the corner after a wider pass", &corner, SIZE},
        {"many draws over everything", &layered, SIZE},
        {"a text joining past an image of many quads", &past_many, SIZE},
    };
    Planner reused;
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.what);
        Plan again, fresh;
        reused.plan(pass.planned->vertices, pass.planned->batches, pass.size, again);
        Planner().plan(pass.planned->vertices, pass.planned->batches, pass.size, fresh);
        EXPECT_EQ(again.draws, fresh.draws);
        EXPECT_EQ(again.indices, fresh.indices);
        EXPECT_EQ(again.wide_indices, fresh.wide_indices);
    }
    // The pass stale marks would change: its texts are one draw beside the image's.
    Plan joined;
    reused.plan(layered.vertices, layered.batches, SIZE, joined);
    reused.plan(past_many.vertices, past_many.batches, SIZE, joined);
    EXPECT_EQ(joined.draws.size(), 2u);
}

}  // namespace
}  // namespace draw::render::gl
