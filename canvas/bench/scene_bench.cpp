// The first page of the fixtures' picture section (18 pictures) as a standalone scene: building
// it (outlines laid out, picture headers read), and settling it at zoom 1 (every picture decoded
// on the picture thread at its shown size), beside decoding the same pictures at the same sizes
// alone on this thread.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

#include "canvas/bench/engine.hpp"
#include "canvas/bench/pages.hpp"
#include "canvas/gpu/page/scene.hpp"
#include "onestore/section/read_only.hpp"

namespace {

using canvas::gpu::page::PageScene;

const onestore::page::Page* first_page() {
    static const auto PAGE = canvas::bench::first_page_of("pictures.one");
    return PAGE ? &*PAGE : nullptr;
}

void BM_SceneNew(benchmark::State& state) {
    const auto* page = first_page();
    if (page == nullptr) return state.SkipWithError("pictures.one did not read");
    std::size_t pictures = 0;
    for (auto _ : state) {
        auto scene = PageScene::create(*page, canvas::bench::engine());
        if (!scene) return state.SkipWithError("the page built no scene");
        pictures = scene->picture_map.size();
        benchmark::DoNotOptimize(scene);
    }
    state.counters["pictures"] = static_cast<double>(pictures);
}
BENCHMARK(BM_SceneNew)->Unit(benchmark::kMillisecond);

void BM_SceneSettle(benchmark::State& state) {
    const auto* page = first_page();
    if (page == nullptr) return state.SkipWithError("pictures.one did not read");
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = PageScene::create(*page, canvas::bench::engine());
        if (!scene) return state.SkipWithError("the page built no scene");
        state.ResumeTiming();
        scene->settle(nullptr, 1, canvas::gpu::Paper{});
        bytes = scene->raster_bytes();
    }
    state.counters["raster_MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_SceneSettle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same decodes, at the sizes settling chose, one after another on this thread.
void BM_DecodeAlone(benchmark::State& state) {
    const auto* page = first_page();
    if (page == nullptr) return state.SkipWithError("pictures.one did not read");
    auto scene = PageScene::create(*page, canvas::bench::engine());
    if (!scene) return state.SkipWithError("the page built no scene");
    scene->settle(nullptr, 1, canvas::gpu::Paper{});
    std::vector<std::pair<onestore::page::Payload, std::pair<std::uint32_t, std::uint32_t>>> work;
    for (const auto& [id, p] : scene->picture_map)
        if (p.raster) work.push_back({p.bytes, {p.raster->width(), p.raster->height()}});
    for (auto _ : state) {
        for (const auto& [bytes, size] : work) {
            auto decoded = draw::render::RasterImage::decode(*bytes, size.first, size.second);
            benchmark::DoNotOptimize(decoded);
        }
    }
    state.counters["pictures"] = static_cast<double>(work.size());
}
BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
