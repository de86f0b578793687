// Building one page-sized frame of 10,000 mixed primitives: the time per frame beside a 60 Hz
// frame's 16.7 ms, and vertices per second. "warm" is the steady state (paths already in the
// atlas); "cold" clears the atlas first, so every path is rasterised again.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "draw/render/raster_image.hpp"
#include "draw/render/renderer.hpp"

namespace {

using namespace draw::render;

struct Texture final : ImageTexture {};
struct Uploader final : ImageUploader {
    std::unique_ptr<ImageTexture> create_image_texture(const RasterImage&) override {
        return std::make_unique<Texture>();
    }
};

constexpr std::uint32_t WIDTH = 1600;  // an A4-ish page at 2 pixels per point
constexpr std::uint32_t HEIGHT = 2200;
constexpr int PRIMITIVES = 10'000;

struct Page {
    std::vector<RasterImage> images;
    std::vector<std::string> paths;
    std::vector<Layer> layers;
};

Page make_page() {
    Page page;
    for (int i = 0; i < 8; ++i) {
        auto image =
            RasterImage::premultiplied(64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 200));
        page.images.push_back(std::move(*image));
    }
    for (int i = 0; i < 40; ++i) {
        page.paths.push_back("M0 0 C" + std::to_string(5 + i) + " 10 20 -5 30 " +
                             std::to_string(i % 7) + " S50 12 60 0 a8 6 0 0 1 10 10 Z");
    }
    const Color ink{0.1f, 0.2f, 0.6f, 1};
    Layer body;
    body.scale = 2;
    body.paper = Rgb{1, 1, 1};
    Layer tilted;
    tilted.scale = 2;
    tilted.group = GroupStyle{400, 0, 0.9f, 0.1f};
    for (int i = 0; i < PRIMITIVES; ++i) {
        const float x = static_cast<float>((i * 37) % 760);
        const float y = static_cast<float>((i * 53) % 1080);
        Primitive primitive = Primitive::Rect{{x, y, x + 20, y + 8}, ink};
        switch (i % 10) {
            case 0:
                break;
            case 1:
                primitive =
                    Primitive::RoundedRect{Border::Solid, 1, {x, y, x + 40, y + 20}, 4, 4, ink};
                break;
            case 2:
                primitive = Primitive::Gradient{ink, {1, 1, 1, 1}, {x, y, x + 30, y + 30}, 3, 3};
                break;
            case 3:
                primitive = Primitive::Shadow{{x, y, x + 50, y + 30}, {0, 0, 0, 0.3f}, 4, 6};
                break;
            case 4:
                primitive = Primitive::Line{{x, y}, {x + 40, y + 7}, 1.5f, ink, true};
                break;
            case 5:
                primitive = Primitive::Taper{{x, y}, {x + 25, y + 25}, 1, 3, ink};
                break;
            case 6:
                primitive = Primitive::Highlight{{1, 1, 0, 0.5f}, {x, y}, {x + 60, y}, 12};
                break;
            case 7:
                primitive = Primitive::Path{
                    i % 20 == 7 ? PathMode::Stroke : PathMode::Fill,
                    1.2f,
                    page.paths[static_cast<std::size_t>(i / 10) % page.paths.size()],
                    {x, y},
                    ink,
                    ink};
                break;
            case 8:
                primitive = Primitive::Image{
                    &page.images[static_cast<std::size_t>(i / 10) % page.images.size()],
                    {x, y, x + 32, y + 32}};
                break;
            case 9:
                primitive =
                    Primitive::RoundedRect{Border::Dashed, 1, {x, y, x + 40, y + 40}, 6, 6, ink};
                break;
        }
        (i % 50 == 0 ? tilted : body).primitives.push_back(primitive);
    }
    page.layers.push_back(std::move(body));
    page.layers.push_back(std::move(tilted));
    return page;
}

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
