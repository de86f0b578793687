// Building one page-sized frame of 10,000 mixed primitives: the time per frame beside a 60 Hz
// frame's 16.7 ms, and vertices per second. "warm" is the steady state (paths already in the
// atlas); "cold" clears the atlas first, so every path is rasterised again.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "draw/bench/scenes.hpp"

namespace {

using namespace draw::bench;

void frame(benchmark::State& state, bool cold) {
    const Page page = make_page();
    Renderer renderer(std::make_unique<PixelAtlas>(), std::make_unique<Uploader>());
    renderer.clear_glyph_cache();
    if (auto first = renderer.frame(page.layers, WIDTH, HEIGHT); !first) {
        state.SkipWithError(first.error().message().c_str());
        return;
    }
    std::size_t vertices = 0;
    for (auto _ : state) {
        if (cold) renderer.clear_glyph_cache();
        auto built = renderer.frame(page.layers, WIDTH, HEIGHT);
        if (!built) {
            state.SkipWithError(built.error().message().c_str());
            return;
        }
        vertices = renderer.vertices().size();
        benchmark::DoNotOptimize(renderer.vertices().data());
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["batches"] = static_cast<double>(renderer.batches().size());
    state.counters["vertices_per_second"] =
        benchmark::Counter(static_cast<double>(vertices) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["limit_ms"] = 1000.0 / 60;
}

BENCHMARK_CAPTURE(frame, warm, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, cold, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
