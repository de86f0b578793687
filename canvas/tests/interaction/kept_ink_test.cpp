// The page's ink drawings as the window draws them: each a list of its own that the view builds
// once and the renderer keeps while it does not change, and whose vertices the back end holds
// from frame to frame. Through a pen stroke, an erase, an Undo, a zoom, a scroll and a theme the
// frame equals the page drawn in one list, vertex for vertex and pixel for pixel, and only what
// changed is built and written again.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "canvas/editor/ops/pending.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "draw/render/damage.hpp"
#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"
#include "draw/tests/render/support.hpp"

namespace canvas::interaction {
namespace {

using canvas::testing::id;
using draw::render::Layer;
using draw::render::Renderer;
using onestore::page::ink::Ink;
using onestore::page::ink::InkStroke;
using onestore::page::ink::Point;

constexpr Viewport PANE{800, 600};
const editor::ink::Pen PEN{std::nullopt, 35, false};

InkStroke stroke(std::uint32_t n, std::vector<Point> points, std::vector<float> pressure = {}) {
    InkStroke made;
    made.id = id(n);
    made.points = std::move(points);
    made.pressure = std::move(pressure);
    made.width = made.height = 1.5F;
    return made;
}

// Three drawings: a dot, two strokes apart (the eraser takes the upper one) and a stroke with
// pressure standing away from the page origin.
PageView page() {
    auto editor = canvas::testing::editor_of({canvas::testing::laid(1, {"text"}, 100, 400)});
    Ink dot;
    dot.id = id(10);
    dot.strokes.push_back(stroke(11, {{50, 50}, {50.5F, 50}}));
    Ink two;
    two.id = id(20);
    two.strokes.push_back(stroke(21, {{300, 100}, {320, 101}, {340, 100}}));
    two.strokes.push_back(stroke(22, {{300, 160}, {320, 170}, {340, 160}}));
    Ink pressed;
    pressed.id = id(30);
    pressed.layout.x = 40;
    pressed.layout.y = 200;
    pressed.strokes.push_back(
        stroke(31, {{0, 0}, {30, 10}, {60, 0}, {90, 30}}, {0.1F, 0.5F, 0.9F, 0.3F}));
    for (Ink* d : {&dot, &two, &pressed}) editor.add_ink(editor.content.size(), std::move(*d));
    (void)editor::ops::take_ops(editor);
    // At 100 % and display scale 0.75 a view pixel is a page point.
    // A scene without content of its own: the editor's content is drawn, ink among it.
    return PageView::create(std::move(editor), &canvas::testing::page_engine(),
                            gpu::page::PageScene{}, PANE, 0.75F);
}

Layer layer_of(const PageView& view, const Colours& colours) {
    Layer layer;
    layer.scale = view.pixels_per_point;
    layer.offset = {view.offset[0], view.offset[1]};
    layer.scissor = draw::render::Bounds{0, 0, float(PANE[0]), float(PANE[1])};
    layer.paper = draw::render::Rgb{colours.paper.page[0], colours.paper.page[1],
                                    colours.paper.page[2]};
    return layer;
}

std::size_t strokes_of(const PageView& view, const ExGuid& drawing) {
    for (const auto& item : view.editor->content)
        if (const auto* k = std::get_if<editor::page::Content::Ink>(&item.value);
            k != nullptr && k->ink.id == drawing)
            return k->ink.strokes.size();
    return 0;
}

// A pen path whose every point turns, so that each closes a segment.
Point zigzag(int i) {
    return {400 + 1.5F * float(i), i % 2 == 0 ? 300.0F : 304.0F};
}
std::vector<Point> zigzag_to(int from, int to) {
    std::vector<Point> out;
    for (int i = from; i < to; ++i) out.push_back(zigzag(i));
    return out;
}

void press(PageView& view, Point at) {
    view.pointer = {at.x, at.y};
    ASSERT_TRUE(view.pointer_pressed(Clock::now()));
}
void move(PageView& view, std::vector<Point> path) {
    for (const Point& p : path) ASSERT_TRUE(view.pointer_moved({p.x, p.y}));
}
void release(PageView& view) {
    ASSERT_TRUE(view.pointer_released());
}

TEST(PageViewKeptInk, EachChangeDrawsTheFrameOfOneListAndBuildsOnlyWhatChanged) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    PageView view = page();
    Colours colours;
    // Two renderers that see the same frames, so that their glyph atlases fill alike.
    auto kept_gpu = draw::render::dual::Gpu::reference(16'384);
    Renderer kept(kept_gpu.atlas_texture(), kept_gpu.image_uploader());
    auto whole_gpu = draw::render::dual::Gpu::reference(16'384);
    Renderer whole(whole_gpu.atlas_texture(), whole_gpu.image_uploader());

    struct Step {
        std::string name;
        std::function<void(PageView&, Colours&)> apply;
        // Drawings the view builds again, and kept lists the renderer builds again.
        std::uint64_t drawings_built;
        std::uint64_t lists_built;
        // Points of the stroke under way walked to its segments.
        std::uint64_t points_walked = 0;
        // Whether the back end, holding the last frame's kept vertices, writes any kept vertex
        // again (only new lists' or, once moved together, all); it always writes the frame's own.
        bool writes_kept = false;
    };
    const std::vector<Step> steps = {
        {"the first frame", [](PageView&, Colours&) {}, 3, 3, 0, true},
        {"nothing changed", [](PageView&, Colours&) {}, 0, 0},
        {"a pen stroke starts: its closed segments in two lists",
         [](PageView& v, Colours&) {
             EXPECT_EQ(v.set_tool(Tool{Tool::Pen{PEN}}), Response{});
             press(v, zigzag(0));
             move(v, zigzag_to(1, 151));
         },
         0, 2, 151, true},
        {"the stroke under way grows: only its new points are walked",
         [](PageView& v, Colours&) { move(v, zigzag_to(151, 171)); }, 0, 0, 20},
        {"and past a list's end: one list more",
         [](PageView& v, Colours&) { move(v, zigzag_to(171, 211)); }, 0, 1, 40, true},
        {"the stroke is released: one new drawing",
         [](PageView& v, Colours&) { release(v); }, 1, 1, 0, true},
        {"the eraser takes one of two strokes of a drawing",
         [](PageView& v, Colours&) {
             EXPECT_EQ(v.set_tool(Tool{Tool::Eraser{}}), Response{});
             press(v, {320, 101});
             release(v);
             EXPECT_EQ(strokes_of(v, id(20)), 1U);
         },
         1, 1, 0, true},
        {"Undo brings the stroke back",
         [](PageView& v, Colours&) {
             ASSERT_TRUE(v.editor->undo(canvas::testing::page_engine()));
             EXPECT_EQ(strokes_of(v, id(20)), 2U);
         },
         1, 1, 0, true},
        {"a zoom places every drawing otherwise",
         [](PageView& v, Colours&) { (void)v.set_zoom(1.5F); }, 0, 4, 0, true},
        {"a scroll too",
         [](PageView& v, Colours&) {
             v.offset[1] -= 37;
             v.clamp();
         },
         0, 4, 0, true},
        {"a dark theme colours every drawing otherwise",
         [](PageView&, Colours& c) {
             c.paper.page = {0.1F, 0.1F, 0.12F, 1};
             c.paper.ink = {0.9F, 0.9F, 0.9F, 1};
         },
         4, 4, 0, true},
        {"and nothing changed again", [](PageView&, Colours&) {}, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply(view, colours);
        const std::uint64_t drawings = view.ink_pieces().builds();
        const std::uint64_t lists = kept.kept_builds();
        const std::uint64_t walked = view.growing_stroke().points_taken();
        const std::uint64_t written =
            std::get<draw::render::reference::Gpu>(kept_gpu.backend()).vertices_written();

        auto drawn = view.drawn(colours);
        ASSERT_TRUE(drawn) << drawn.error();
        Layer apart = layer_of(view, colours);
        apart.primitives = drawn->primitives;
        apart.kept = drawn->kept;
        ASSERT_TRUE(kept.frame({&apart, 1}, PANE[0], PANE[1]));
        auto kept_target = kept_gpu.target(PANE);
        ASSERT_TRUE(kept_target);
        kept_gpu.submit({kept.vertices(), kept.groups(), kept.batches()}, *kept_target, PANE,
                        {1, 1, 1, 1}, kept.images());

        auto flat = view.primitives(colours);
        ASSERT_TRUE(flat) << flat.error();
        EXPECT_EQ(gpu::page::flattened(*drawn).size(), flat->size());
        Layer one = layer_of(view, colours);
        one.primitives = std::move(*flat);
        ASSERT_TRUE(whole.frame({&one, 1}, PANE[0], PANE[1]));
        auto whole_target = whole_gpu.target(PANE);
        ASSERT_TRUE(whole_target);
        whole_gpu.submit({whole.vertices(), whole.groups(), whole.batches()}, *whole_target, PANE,
                         {1, 1, 1, 1}, whole.images());
        EXPECT_TRUE(kept_target->read() == whole_target->read());

        EXPECT_FALSE(drawn->kept.empty());
        EXPECT_EQ(view.ink_pieces().builds() - drawings, step.drawings_built);
        EXPECT_EQ(kept.kept_builds() - lists, step.lists_built);
        EXPECT_EQ(view.growing_stroke().points_taken() - walked, step.points_walked);
        EXPECT_EQ(view.ink_pieces().size() + view.growing_stroke().pieces().size(),
                  drawn->kept.size());
        std::size_t drawings_shown = 0;
        for (const auto& item : view.editor->content)
            drawings_shown += std::holds_alternative<editor::page::Content::Ink>(item.value);
        EXPECT_EQ(view.ink_pieces().size(), drawings_shown) << "what no frame drew is gone";

        ASSERT_FALSE(whole.vertices().empty());
        EXPECT_TRUE(draw::render::drawn_vertices(kept) == draw::render::drawn_vertices(whole));
        const std::uint64_t own = kept.vertices().size() - kept.vertices().kept;
        const std::uint64_t wrote =
            std::get<draw::render::reference::Gpu>(kept_gpu.backend()).vertices_written() -
            written;
        EXPECT_GT(kept.vertices().kept, 0U);
        EXPECT_EQ(wrote > own, step.writes_kept) << wrote << " written, " << own << " own";
        const auto marked = kept.marks();
        const auto found =
            draw::render::marks(whole.vertices(), whole.batches(), whole.groups(), PANE);
        ASSERT_TRUE(marked && found);
        EXPECT_TRUE(std::ranges::equal(*marked, *found));
    }
}

}  // namespace
}  // namespace canvas::interaction
