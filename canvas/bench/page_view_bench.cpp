// The first page of the fixtures' picture-and-ink section in a read-only page view of
// 1440 × 900 points at display scales 1 and 2, its pictures decoded: building its primitives,
// and building the frame's vertices from them. Both are done every painted frame; the aim for
// each is under 4 ms (the "limit_ms" counter). And the long text page shown through its editor:
// its primitives with the caret and the vertices together, unchanged and after a character was
// typed through the editor, within the same 4 ms; and its accessibility tree, whole and after a
// character typed.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/bench/engine.hpp"
#include "canvas/bench/pages.hpp"
#include "canvas/interaction/accessibility.hpp"
#include "canvas/interaction/page_view.hpp"
#include "onestore/bench/real_pages.hpp"
#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"

namespace {

using canvas::interaction::PageView;

constexpr double LIMIT_MS = 4.0;

// A view of 1440 × 900 points at `scale`, pictures settled; one per scale.
const PageView* view_at(int scale) {
    static std::optional<PageView> views[3];
    auto& view = views[scale];
    if (!view) {
        auto page = canvas::bench::first_page_of("pictures-and-ink.one");
        if (!page) return nullptr;
        const bool rtl = page->rtl;
        auto scene =
            canvas::gpu::page::PageScene::create(std::move(*page), canvas::bench::engine());
        if (!scene) return nullptr;
        const float s = float(scale);
        // 1440 × 900 points at zoom 1 are this many pixels.
        const canvas::interaction::Viewport pixels{
            std::uint32_t(1440 * canvas::interaction::POINT_PIXELS * s),
            std::uint32_t(900 * canvas::interaction::POINT_PIXELS * s)};
        view = PageView::create(std::move(*scene), pixels, s, rtl);
        view->scene->settle(nullptr, view->zoom(), canvas::gpu::Paper{});
    }
    return &*view;
}

void BM_PageViewPrimitives(benchmark::State& state) {
    const auto* view = view_at(int(state.range(0)));
    if (view == nullptr) return state.SkipWithError("pictures-and-ink.one gave no view");
    std::size_t count = 0;
    for (auto _ : state) {
        auto list = view->primitives(canvas::gpu::Paper{});
        if (!list) return state.SkipWithError("the page gave no primitives");
        count = list->size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["primitives"] = double(count);
    state.counters["limit_ms"] = LIMIT_MS;
}
BENCHMARK(BM_PageViewPrimitives)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PageViewVertices(benchmark::State& state) {
    const auto* view = view_at(int(state.range(0)));
    if (view == nullptr) return state.SkipWithError("pictures-and-ink.one gave no view");
    auto list = view->primitives(canvas::gpu::Paper{});
    if (!list) return state.SkipWithError("the page gave no primitives");
    auto device = draw::render::dual::Gpu::reference(16'384);
    draw::render::Renderer renderer(device.atlas_texture(), device.image_uploader());
    draw::render::Layer layer;
    layer.primitives = *list;
    layer.offset = {view->offset[0], view->offset[1]};
    layer.scale = view->pixels_per_point;
    layer.paper = draw::render::Rgb{1, 1, 1};
    // The first frame fills the glyph atlas and uploads the pictures; later frames reuse them.
    if (!renderer.frame({&layer, 1}, view->viewport[0], view->viewport[1]))
        return state.SkipWithError("the frame was refused");
    for (auto _ : state) {
        auto built = renderer.frame({&layer, 1}, view->viewport[0], view->viewport[1]);
        benchmark::DoNotOptimize(built);
    }
    state.counters["vertices"] = double(renderer.vertices().size());
    state.counters["limit_ms"] = LIMIT_MS;
}
BENCHMARK(BM_PageViewVertices)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The long text page through its editor in a pane of 1440 × 900 points, the caret at the end of
// the middle paragraph of its body.
std::optional<PageView> long_view() {
    auto& engine = canvas::bench::engine();
    auto made = canvas::gpu::page::PageScene::from_page(onestore::bench::long_page(), engine);
    if (!made) return std::nullopt;
    auto& [scene, editor] = *made;
    for (const auto& o : editor.outlines) {
        if (o.title) continue;
        if (!editor.focus_outline(o.id)) return std::nullopt;
        const auto& d = editor.active_outline().document;
        const auto leaf = d.leaf_count() / 2;
        const auto* text = d.paragraph(leaf);
        if (text == nullptr) return std::nullopt;
        const auto end = std::uint32_t(onestore::page::text::utf16_length(text->text));
        if (!editor.select(canvas::editor::Selection::at({leaf, end}))) return std::nullopt;
        break;
    }
    const canvas::interaction::Viewport pixels{
        std::uint32_t(1440 * canvas::interaction::POINT_PIXELS),
        std::uint32_t(900 * canvas::interaction::POINT_PIXELS)};
    auto view = PageView::create(std::move(editor), &engine, std::move(scene), pixels, 1);
    // The caret in view, as typing leaves it.
    if (!view.edited()) return std::nullopt;
    return view;
}

// One character at the caret through `commit`, then the view's finishing step.
bool type_one(PageView& view) {
    auto& editor = *view.editor;
    const auto caret = editor.selection().positions[1];
    const auto* text = editor.active_outline().document.paragraph(caret.paragraph);
    if (text == nullptr) return false;
    auto edit = editor.active_outline().document.replace(
        caret, caret,
        {onestore::page::text::Paragraph::create("x", *text->spans.back().format)});
    if (!edit) return false;
    if (!editor.commit(*view.engine, std::move(*edit),
                       canvas::editor::Selection::at({caret.paragraph, caret.offset + 1},
                                                     canvas::editor::TextAffinity::Upstream)))
        return false;
    return view.edited().has_value();
}

// range(0): 0 the unchanged page, 1 after one character typed, 2 a character typed in every
// iteration (the commit timed too).
void BM_EditorViewFrame(benchmark::State& state) {
    auto view = long_view();
    if (!view) return state.SkipWithError("the long page gave no editor");
    if (state.range(0) == 1 && !type_one(*view)) return state.SkipWithError("typing failed");
    auto device = draw::render::dual::Gpu::reference(16'384);
    draw::render::Renderer renderer(device.atlas_texture(), device.image_uploader());
    canvas::interaction::Colours colours;
    const auto frame = [&]() -> bool {
        auto list = view->primitives(colours);
        if (!list) return false;
        draw::render::Layer layer;
        layer.primitives = std::move(*list);
        layer.offset = {view->offset[0], view->offset[1]};
        layer.scale = view->pixels_per_point;
        layer.paper = draw::render::Rgb{1, 1, 1};
        return renderer.frame({&layer, 1}, view->viewport[0], view->viewport[1]).has_value();
    };
    // The first frame fills the glyph atlas.
    if (!frame()) return state.SkipWithError("the frame was refused");
    for (auto _ : state) {
        if (state.range(0) == 2 && !type_one(*view)) return state.SkipWithError("typing failed");
        if (!frame()) return state.SkipWithError("the frame was refused");
    }
    state.counters["vertices"] = double(renderer.vertices().size());
    state.counters["limit_ms"] = LIMIT_MS;
}
BENCHMARK(BM_EditorViewFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The long page's accessibility tree: range(0) 0, the first update of a new record (aim: under
// 50 ms); 1, the update after one character typed through `commit` (untimed), which must fit
// beside the frame of `BM_EditorViewFrame/1` in the 4 ms of a repaint.
void BM_PageAccessibility(benchmark::State& state) {
    namespace access = canvas::interaction::accessibility;
    auto view = long_view();
    if (!view) return state.SkipWithError("the long page gave no editor");
    const access::ViewTransform transform{{view->viewport[0], view->viewport[1]}, 0, 0, 1};
    access::Accessibility record;
    const auto update = [&]() -> std::size_t {
        auto sent = record.update_with(*view, &*view->scene, transform, std::nullopt, std::nullopt);
        return sent ? sent->nodes.size() : 0;
    };
    std::size_t sent = 0;
    if (state.range(0) == 1 && update() == 0) return state.SkipWithError("the tree was refused");
    for (auto _ : state) {
        if (state.range(0) == 0) {
            record = access::Accessibility{};
        } else {
            state.PauseTiming();
            const bool typed = type_one(*view);
            state.ResumeTiming();
            if (!typed) return state.SkipWithError("typing failed");
        }
        sent = update();
        if (sent == 0) return state.SkipWithError("the tree was refused");
    }
    state.counters["nodes_sent"] = double(sent);
    state.counters["limit_ms"] = state.range(0) == 0 ? 50.0 : LIMIT_MS;
}
BENCHMARK(BM_PageAccessibility)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
