// Glyphs drawn per second: a page of 5,000 glyphs of DejaVu Sans (80 distinct letters, each at
// four phases). "warm" is the steady state (every glyph already in the atlas); "cold" clears the
// atlas first, so every distinct glyph is rasterised and uploaded again.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "draw/render/raster_image.hpp"
#include "draw/render/renderer.hpp"
#include "draw/render/text/scaler.hpp"

namespace {

using namespace draw::render;

struct Texture final : ImageTexture {};
struct Uploader final : ImageUploader {
    std::unique_ptr<ImageTexture> create_image_texture(const RasterImage&) override {
        return std::make_unique<Texture>();
    }
};

constexpr std::uint32_t WIDTH = 1600;
constexpr std::uint32_t HEIGHT = 2200;
constexpr int GLYPHS = 5'000;

struct Page final : text::Glyphs {
    text::FontBlob font;
    std::vector<text::Glyph> glyphs;

    void runs(const std::function<void(const text::GlyphRun&)>& run) const override {
        text::GlyphRun r;
        r.font = font;
        r.glyphs = glyphs;
        r.line_height = HEIGHT;
        r.font_size = 11;
        run(r);
    }
};

std::unique_ptr<Page> make_page() {
    const std::filesystem::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(path, std::ios::binary);
    auto page = std::make_unique<Page>();
    page->font = {std::make_shared<const std::vector<std::uint8_t>>(
                      std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                  1};
    text::GlyphScaler scaler;
    std::vector<std::uint32_t> ids;
    for (char32_t c = U'!'; c < U'!' + 80; ++c) {
        const auto id = scaler.glyph_for(page->font, 0, c);
        if (id && *id) ids.push_back(**id);
    }
    for (int i = 0; i < GLYPHS && !ids.empty(); ++i) {
        // 80 columns 18.25 pixels apart at scale 2 (every quarter-pixel phase), 34-pixel lines.
        const float x = 10 + float(i % 80) * 9.125f;
        const float y = 20 + float(i / 80) * 17;
        page->glyphs.push_back({ids[std::size_t(i + i / 80) % ids.size()], x, y});
    }
    return page;
}

void run(benchmark::State& state, bool cold) {
    const auto page = make_page();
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
