// The OpenGL back end on the machine's driver (llvmpipe here), without a window: glyphs per
// second through its atlas, cold (every glyph rasterised and uploaded again) and warm, and the
// submit of a 1920 × 1080 frame of the page scene, each until the driver has finished, beside a
// 60 Hz frame's 16.7 ms; and how often glyph writes block while a large frame is drawn.
#include <benchmark/benchmark.h>

#include "base/os/thread.hpp"
#include "draw/bench/scenes.hpp"
#include "draw/render/dual/gpu.hpp"
#include "draw/render/gl/functions.hpp"
#include "draw/surface/surface.hpp"

namespace {

using namespace draw::bench;

constexpr std::uint32_t FRAME_WIDTH = 1920;
constexpr std::uint32_t FRAME_HEIGHT = 1080;

struct Backend {
    std::unique_ptr<draw::surface::GlContext> context;
    std::optional<dual::Gpu> gpu;
    std::string error;
};

Backend& backend() {
    static Backend* const made = [] {
        auto* b = new Backend;
        auto context = draw::surface::headless({FRAME_WIDTH, FRAME_HEIGHT});
        if (!context) {
            b->error = context.error();
            return b;
        }
        b->context = std::move(*context);
        auto gpu = dual::Gpu::opengl(*b->context);
        if (gpu) {
            b->gpu.emplace(std::move(*gpu));
        } else {
            b->error = gpu.error();
        }
        return b;
    }();
    return *made;
}

// Waits until the driver has drawn everything so far: reading a pixel back needs it done.
void wait_for(const dual::Target& target) {
    const auto& own = std::get<gl::Target>(target.backend);
    std::uint8_t pixel[4];
    gl::gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, own.framebuffer());
    gl::gl().glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    gl::gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    benchmark::DoNotOptimize(pixel);
}

void glyphs(benchmark::State& state, bool cold) {
    Backend& b = backend();
    if (!b.gpu) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    const auto page = make_glyph_page();
    if (page->glyphs.empty()) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    Renderer renderer(b.gpu->atlas_texture(), b.gpu->image_uploader());
    renderer.clear_glyph_cache();
    Layer layer;
    layer.scale = 2;
    layer.primitives.push_back(Primitive::Text{page.get(), {0, 0}, {0, 0, 0, 1}, std::nullopt});
    auto target = b.gpu->target({FRAME_WIDTH, FRAME_HEIGHT});
    if (!target || !renderer.frame({&layer, 1}, FRAME_WIDTH, FRAME_HEIGHT)) {
        state.SkipWithError("the frame failed");
        return;
    }
    for (auto _ : state) {
        if (cold) renderer.clear_glyph_cache();
        auto built = renderer.frame({&layer, 1}, FRAME_WIDTH, FRAME_HEIGHT);
        b.gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target,
                      {FRAME_WIDTH, FRAME_HEIGHT}, {1, 1, 1, 1}, renderer.images());
        wait_for(*target);
        benchmark::DoNotOptimize(built);
    }
    state.counters["entries"] = double(renderer.atlas_entries());
    state.counters["glyphs/s"] = benchmark::Counter(double(page->glyphs.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// The submit alone of a frame built once: the page scene (10,000 primitives, overlapping
// shadows, dashes and a tilted group: a stress case) or the page of glyphs, drawn as the back
// end plans it, batch by batch with the whole shading rule (as before planning), and batch by
// batch with a program that only multiplies the texture by the colour (the floor, beside which
// the planned frame is judged: within 2×).
void submit(benchmark::State& state, bool text, gl::Drawing drawing) {
    Backend& b = backend();
    if (!b.gpu) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    const Page page = make_page();
    const auto glyph_page = make_glyph_page();
    Layer words;
    words.scale = 2;
    words.primitives.push_back(
        Primitive::Text{glyph_page.get(), {0, 0}, {0, 0, 0, 1}, std::nullopt});
    const std::span<const Layer> layers =
        text ? std::span<const Layer>(&words, 1) : std::span<const Layer>(page.layers);
    Renderer renderer(b.gpu->atlas_texture(), b.gpu->image_uploader());
    renderer.clear_glyph_cache();
    auto target = b.gpu->target({FRAME_WIDTH, FRAME_HEIGHT});
    if (!target) {
        state.SkipWithError(target.error().c_str());
        return;
    }
    if (auto built = renderer.frame(layers, FRAME_WIDTH, FRAME_HEIGHT); !built) {
        state.SkipWithError(built.error().message().c_str());
        return;
    }
    auto& backend = std::get<gl::Gpu>(b.gpu->backend());
    backend.set_drawing(drawing);
    for (auto _ : state) {
        b.gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target,
                      {FRAME_WIDTH, FRAME_HEIGHT}, {1, 1, 1, 1}, renderer.images());
        wait_for(*target);
    }
    state.counters["vertices"] = double(renderer.vertices().size());
    state.counters["batches"] = double(renderer.batches().size());
    state.counters["draws"] = double(backend.draws());
    state.counters["limit_ms"] = 1000.0 / 60;
    backend.set_drawing(gl::Drawing::Planned);
}

// Glyphs written while a large frame drawn from the atlas is still being rasterised, as when a
// new page's text is built while the last frame draws: the times the thread blocked over 8
// writes (voluntary context switches), with the atlas's two textures in turn and with one.
void atlas_writes(benchmark::State& state, gl::AtlasTurns turns) {
    constexpr std::uint32_t SIDE = 2048;
    constexpr std::uint32_t GLYPH = 24;
    Backend& b = backend();
    if (!b.context) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    auto made = dual::Gpu::opengl(*b.context, turns);
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    dual::Gpu& gpu = *made;
    Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
    renderer.clear_glyph_cache();
    // Eight translucent layers of squares, each sampling one atlas entry, over the whole frame.
    std::vector<Layer> layers(8);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        for (std::uint32_t y = 0; y < SIDE; y += 64) {
            for (std::uint32_t x = 0; x < SIDE; x += 64) {
                layers[i].primitives.push_back(Primitive::Path{
                    PathMode::Fill, 0, "M 0 0 h 60 v 60 h -60 Z",
                    {float(x + i), float(y + i)}, {0.1f, 0.2f, 0.5f, 0.2f}, {0.5f, 0.2f, 0.1f, 0.2f}});
            }
        }
    }
    auto target = gpu.target({SIDE, SIDE});
    if (!target || !renderer.frame(layers, SIDE, SIDE)) {
        state.SkipWithError("the frame failed");
        return;
    }
    const auto flush = reinterpret_cast<void (*)()>(b.context->address("glFlush"));
    const auto atlas = gpu.atlas_texture();
    const std::vector<std::uint8_t> glyph(std::size_t{GLYPH} * GLYPH * 4, 128);
    const auto draw = [&] {
        gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target,
                    {SIDE, SIDE}, {1, 1, 1, 1}, renderer.images());
    };
    std::uint64_t blocks = 0;
    std::uint32_t slot = 0;
    for (auto _ : state) {
        // The frame before: drawn. This one: sent to the driver and being drawn.
        draw();
        wait_for(*target);
        draw();
        flush();
        const std::uint64_t before = base::os::this_thread_waits();
        for (int i = 0; i < 8; ++i, ++slot) {
            // Past the squares' entry, in a row of their own.
            atlas->write_atlas(slot % 80 * (GLYPH + 1), SIDE - GLYPH - 1, GLYPH, GLYPH, glyph);
        }
        blocks += base::os::this_thread_waits() - before;
        wait_for(*target);
    }
    state.counters["blocks_per_8_writes"] =
        benchmark::Counter(double(blocks), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK_CAPTURE(atlas_writes, in_turn, gl::AtlasTurns::Two)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(atlas_writes, one_texture, gl::AtlasTurns::One)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(glyphs, warm, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(glyphs, cold, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(submit, page_textured_only, false, gl::Drawing::TextureOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(submit, page_per_batch, false, gl::Drawing::PerBatch)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(submit, page, false, gl::Drawing::Planned)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(submit, text, true, gl::Drawing::Planned)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
