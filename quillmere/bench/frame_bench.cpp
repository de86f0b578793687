// One frame of the application's welcome view at 1440 × 900 points (scale 1): laid out, painted
// and presented by `State::frame`, on the reference back end and on OpenGL (llvmpipe under an X
// server of its own), beside a 60 Hz frame's 16.7 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "quillmere/tests/support/server.hpp"
#include "quillmere/state.hpp"

namespace {

using namespace quillmere;

constexpr std::array<std::uint32_t, 2> SIZE{1440, 900};

struct Window {
    draw::testing::Xvfb* server = nullptr;  // stopped as the process exits
    std::unique_ptr<platform::EventLoop> loop;
    std::optional<State> opengl;
    std::optional<State> reference;
    std::string error;
};

std::optional<State> state_on(platform::EventLoop& loop, std::string& error) {
    settings::Launch launch;
    launch.cache_dir = std::filesystem::temp_directory_path();
    auto made = State::create(loop, loop.proxy(), Input{}, std::move(launch), settings::Backend::Gl,
                              {}, false);
    if (!made) {
        error = made.error().to_string();
        return std::nullopt;
    }
    return std::move(*made);
}

Window& window() {
    static Window* const made = [] {
        auto* w = new Window;
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        w->server = testing::server();
        if (!w->server) {
            w->error = "Xvfb did not start";
            return w;
        }
        auto loop = platform::EventLoop::create();
        if (!loop) {
            w->error = loop.error().to_string();
            return w;
        }
        w->loop = std::move(*loop);
        // The OpenGL state last: its context is the one left current.
        w->reference = state_on(*w->loop, w->error);
        if (w->reference) {
            // The same window drawn on the CPU: the back end every other one is judged by.
            State& s = *w->reference;
            s.screen.renderer.reset();
            s.screen.surface = surface::Surface{};
            s.screen.surface.gpu = std::make_unique<draw::render::dual::Gpu>(
                draw::render::dual::Gpu::reference(16'384));
            s.screen.renderer = std::make_unique<draw::render::Renderer>(
                s.screen.surface.gpu->atlas_texture(), s.screen.surface.gpu->image_uploader());
            s.screen.renderer->clear_glyph_cache();
        }
        w->opengl = state_on(*w->loop, w->error);
        return w;
    }();
    return *made;
}

void frame(benchmark::State& bench, bool on_gl) {
    Window& w = window();
    std::optional<State>& state = on_gl ? w.opengl : w.reference;
    if (!state) {
        bench.SkipWithError(w.error.c_str());
        return;
    }
    for (auto _ : bench) {
        if (auto framed = state->frame_at(SIZE, 1); !framed) {
            bench.SkipWithError(framed.error().to_string().c_str());
            return;
        }
    }
    bench.counters["limit_ms"] = 1000.0 / 60;
}

BENCHMARK_CAPTURE(frame, reference, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, llvmpipe, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
