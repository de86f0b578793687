// Glyphs drawn per second: a page of 5,000 glyphs of DejaVu Sans (80 distinct letters, each at
// four phases). "warm" is the steady state (every glyph already in the atlas); "cold" clears the
// atlas first, so every distinct glyph is rasterised and uploaded again.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "draw/bench/scenes.hpp"

namespace {

using namespace draw::bench;

void run(benchmark::State& state, bool cold) {
    const auto page = make_glyph_page();
    if (page->glyphs.empty()) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    Renderer renderer(std::make_unique<PixelAtlas>(), std::make_unique<Uploader>());
    renderer.clear_glyph_cache();
    Layer layer;
    layer.scale = 2;
    layer.primitives.push_back(Primitive::Text{page.get(), {0, 0}, {0, 0, 0, 1}, std::nullopt});
    if (!renderer.frame({&layer, 1}, WIDTH, HEIGHT)) {
        state.SkipWithError("the frame failed");
        return;
    }
    for (auto _ : state) {
        if (cold) renderer.clear_glyph_cache();
        auto built = renderer.frame({&layer, 1}, WIDTH, HEIGHT);
        benchmark::DoNotOptimize(built);
    }
    state.counters["entries"] = double(renderer.atlas_entries());
    state.counters["glyphs/s"] = benchmark::Counter(double(page->glyphs.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GlyphsWarm(benchmark::State& state) {
    run(state, false);
}
void BM_GlyphsCold(benchmark::State& state) {
    run(state, true);
}

}  // namespace

BENCHMARK(BM_GlyphsWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphsCold)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
