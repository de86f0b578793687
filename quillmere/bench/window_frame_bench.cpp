// One frame of the notebook window at 1440 × 900 points (scale 1): the ribbon, the tab row, the
// page list and the first page of a copy of the study notes, laid out, painted and presented by
// `State::frame` on OpenGL (llvmpipe under an X server of its own), beside the 4 ms aim, and the
// same frame without the ribbon; and, in the same run, what the commands' status and a key lookup
// cost against it. Its own program: one OpenGL state per process, so that its context is the
// current one.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <thread>

#include "quillmere/commands/keymap.hpp"
#include "quillmere/tests/support/server.hpp"
#include "quillmere/bench/frames.hpp"
#include "quillmere/state.hpp"

namespace {

using namespace quillmere;

constexpr std::array<std::uint32_t, 2> SIZE{1440, 900};

struct Window {
    draw::testing::Xvfb* server = nullptr;  // stopped as the process exits
    std::unique_ptr<platform::EventLoop> loop;
    std::optional<State> state;
    std::string error;
};

Window& window() {
    static Window* const made = [] {
        namespace fs = std::filesystem;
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
        const fs::path home =
            fs::temp_directory_path() / ("quillmere-window-frame-" + std::to_string(::getpid()));
        fs::remove_all(home);
        const fs::path notebook = home / "Study Notes";
        fs::create_directories(home);
        fs::copy(fs::path(QUILLMERE_FIXTURES_DIR) / "notebooks" / "study-notes", notebook,
                 fs::copy_options::recursive);
        settings::Launch launch;
        launch.cache_dir = home / "cache";
        Input input;
        input.value = Input::Library{{notebook.string()}, notebook.string(), {}, {}};
        auto made_state = State::create(*w->loop, w->loop->proxy(), std::move(input),
                                        std::move(launch), settings::Backend::Gl, {}, false);
        if (!made_state) {
            w->error = made_state.error().to_string();
            return w;
        }
        w->state.emplace(std::move(*made_state));
        State& s = *w->state;
        const auto settled = [&](const std::function<bool()>& done) {
            return quillmere::bench::frames_until(s, SIZE, w->error, done);
        };
        if (!settled([&] { return s.workspace.focused().shows_page(); }) ||
            !settled([&] { return !s.ui.animating; })) {
            w->state.reset();
        }
        return w;
    }();
    return *made;
}

void notebook_window(benchmark::State& bench) {
    Window& w = window();
    if (!w.state) {
        bench.SkipWithError(w.error.c_str());
        return;
    }
    for (auto _ : bench) {
        if (auto framed = w.state->frame_at(SIZE, 1); !framed) {
            bench.SkipWithError(framed.error().to_string().c_str());
            return;
        }
    }
    bench.counters["aim_ms"] = 4;
}

BENCHMARK(notebook_window)->Unit(benchmark::kMillisecond);

// The same frame without the ribbon in the strip, beside it in the same run: the difference is
// what the ribbon costs a frame (its aim: under 0.5 ms).
void notebook_window_without_ribbon(benchmark::State& bench) {
    Window& w = window();
    if (!w.state) {
        bench.SkipWithError(w.error.c_str());
        return;
    }
    w.state->ribbon_shown = false;
    for (auto _ : bench) {
        if (auto framed = w.state->frame_at(SIZE, 1); !framed) {
            bench.SkipWithError(framed.error().to_string().c_str());
            return;
        }
    }
    w.state->ribbon_shown = true;
    bench.counters["aim_ms"] = 4;
}

BENCHMARK(notebook_window_without_ribbon)->Unit(benchmark::kMillisecond);

// What a frame's menus and a key press ask of the commands, beside the frame above in the same
// run: the status of every row and of nine note tags, and the command of a chord no row binds.
void command_status(benchmark::State& bench) {
    Window& w = window();
    if (!w.state) {
        bench.SkipWithError(w.error.c_str());
        return;
    }
    State& s = *w.state;
    s.settings.tags = std::vector<settings::NoteTag>(
        9, settings::NoteTag{"To Do", 3, std::nullopt, std::nullopt, std::nullopt});
    const canvas::editor::format::FormatState none;
    const commands::Chord unbound = commands::chord(U'j', commands::PRIMARY);
    for (auto _ : bench) {
        for (const commands::Command& row : commands::COMMANDS) {
            benchmark::DoNotOptimize(s.status(Choice::of(row.id), none));
        }
        for (std::uint32_t n = 0; n < 9; ++n) {
            benchmark::DoNotOptimize(s.status(Choice::of(commands::Id::tag(n)), none));
        }
        std::shared_lock hold(commands::KEYMAP.lock);
        benchmark::DoNotOptimize(commands::KEYMAP.map.ran(unbound));
    }
    s.settings.tags.reset();
}

BENCHMARK(command_status)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
