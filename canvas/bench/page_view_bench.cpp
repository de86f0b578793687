// The first page of the fixtures' picture-and-ink section in a read-only page view of
// 1440 × 900 points at display scales 1 and 2, its pictures decoded: building its primitives,
// and building the frame's vertices from them. Both are done every painted frame; the aim for
// each is under 4 ms (the "limit_ms" counter).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/bench/engine.hpp"
#include "canvas/bench/pages.hpp"
#include "canvas/interaction/page_view.hpp"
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

}  // namespace
BENCHMARK_MAIN();
