// Opening an earlier version of the largest page with versions in a copy of "page-versions.one"
// (two stored versions read, their changes found and banded, the page laid out) beside showing
// that page itself (read and laid out); and, in a window of its own on OpenGL (llvmpipe under an
// X server of its own), `State::can_travel` over a full back list beside a still frame of that
// window, the 2 % of it that the test may take each frame being its limit.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "canvas/gpu/page/scene.hpp"
#include "canvas/layout/engine.hpp"
#include "quillmere/bench/frames.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/navigation/trail.hpp"
#include "quillmere/session/session.hpp"
#include "quillmere/state.hpp"
#include "quillmere/tests/support/server.hpp"

namespace {

namespace fs = std::filesystem;
using onestore::revisions::ExGuid;
using quillmere::library::Library;

// The settling frames, the 200 sampled frames and `still_frame` all use this size, so their times
// describe the same window.
constexpr std::array<std::uint32_t, 2> SIZE{1440, 900};

// A writable copy of the section with one page and one of its versions picked out, for
// `open_version` and `show_page`. Where opening or reading fails, or no page qualifies, `session`
// is left empty, and both benchmarks test that before they touch `page` or `version`.
struct Opened {
    fs::path base =
        fs::temp_directory_path() / ("quillmere-history-bench-" + std::to_string(::getpid()));
    // Must stay declared after `base`: members are initialised in order of declaration, and this
    // one reads it.
    fs::path file = base / "page-versions.one";
    std::shared_ptr<Library> library;
    std::optional<quillmere::Session> session;
    ExGuid page;
    ExGuid version;

    Opened() {
        fs::create_directories(base);
        fs::copy_file(fs::path(QUILLMERE_FIXTURES_DIR) / "sections" / "page-versions.one", file);
        // `copy_file` carries the fixture's permissions over, so a read-only fixture would give a
        // read-only copy. `add` leaves the other bits as they are.
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        library = std::make_shared<Library>(Library::section(file, base / "cache"));
        const std::string path = library->tabs("").front().path;
        auto opened = Library::open_by(library, path, std::make_shared<quillmere::library::Wake>(),
                                       quillmere::library::Clock::now() + std::chrono::seconds(30));
        if (!opened) return;
        std::optional<ExGuid> wanted;
        auto read = quillmere::read_session(std::move(*opened), library, path, wanted);
        if (!read) return;
        session.emplace(std::move(read->session));
        // The largest page with two versions or more, by its stored text.
        std::size_t largest = 0;
        // Picks the page for both benchmarks. A page with fewer than two versions is passed over,
        // and so is one whose model can't be read, without failing the whole set-up.
        for (const auto& [listed, versions] : session->versions) {
            if (versions.size() < 2) continue;
            auto model = session->replica->page(listed);
            if (!model) continue;
            std::size_t size = 0;
            for (const auto& object : model->objects) {
                if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
                    // The size is a count of paragraphs over the page's outlines, not of
                    // characters: outlines of 12 and 5 paragraphs give 17. Objects of other kinds
                    // add nothing.
                    size += outline->paragraphs.size();
                }
            }
            // Strictly greater, so the first of two equal pages stays, and a page without a
            // paragraph is never chosen.
            if (size > largest) {
                largest = size;
                page = listed;
                // The first version in the page's list; the size test above ensures there is one.
                version = versions.front().version;
            }
        }
        // Zero means that no page qualified and `page` and `version` were never set, so the
        // session goes and the benchmarks skip.
        if (largest == 0) session.reset();
    }
    ~Opened() {
        // The section is closed first, then what the library kept, and the folder is removed last,
        // when neither should need its files any more. Errors are dropped, as nothing can be
        // reported at this point.
        if (session) (void)notebook::session::Section::close(std::move(session->section));
        library->close_kept();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

// Built at the first call, so a run filtered to the window's benchmarks never opens this copy.
Opened& opened() {
    static Opened made;
    return made;
}

// One engine for each layout of both page benchmarks, so neither is timed with an engine of its
// own.
canvas::layout::TextEngine& engine() {
    static canvas::layout::TextEngine made = canvas::layout::TextEngine::create();
    return made;
}

// The work timed by both `open_version` and `show_page`: calls the reader once, then lays out the
// model it gives. As the two differ only in the reader passed, the gap between their figures is
// the cost of reading a version.
void lay_out(benchmark::State& state, quillmere::PageReader reader) {
    auto read = reader();
    if (!read) {
        state.SkipWithError(read.error().to_string().c_str());
        return;
    }
    // The model is moved into the scene, so each iteration has to read it afresh.
    auto scene = canvas::gpu::page::PageScene::create(std::move(read->model), engine());
    if (!scene) state.SkipWithError(scene.error().message().c_str());
    benchmark::DoNotOptimize(scene);
}

void open_version(benchmark::State& state) {
    auto& o = opened();
    if (!o.session) {
        state.SkipWithError("no page with versions");
        return;
    }
    // A new reader for each iteration; `lay_out` calls it inside the timed loop, so the reading
    // counts as well as the layout.
    for (auto _ : state) lay_out(state, o.session->version_reader(o.page, o.version));
}
// Real time, because work done on another thread would not show in this thread's CPU time.
BENCHMARK(open_version)->Unit(benchmark::kMillisecond)->UseRealTime();

void show_page(benchmark::State& state) {
    auto& o = opened();
    if (!o.session) {
        state.SkipWithError("no page with versions");
        return;
    }
    // The same page as in `open_version`, as its figure is only comparable on equal content.
    for (auto _ : state) lay_out(state, o.session->reader(o.page));
}
BENCHMARK(show_page)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window showing the copied section, settled, with a full back list in its pane's trail
// whose visits none resolves (pages the shown section lacks), so that `can_travel` tests every
// one, as it does when nothing else resolves; and a still frame's time, the median of 200.
struct Window {
    draw::testing::Xvfb* server = nullptr;  // stopped as the process exits
    std::unique_ptr<quillmere::platform::EventLoop> loop;
    std::optional<quillmere::State> state;
    fs::path home;
    // In microseconds; stays 0 until all 200 sampled frames have succeeded.
    double still_us = 0;
    // Says why whenever `state` is empty; the window's benchmarks pass it to `SkipWithError`.
    std::string error;
};

// Kept to the end of the process, as its OpenGL state must be; its folder goes at the exit.
Window& window() {
    static Window* const made = [] {
        auto* kept = new Window;
        Window& w = *kept;
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        w.server = quillmere::testing::server();
        if (!w.server) {
            w.error = "Xvfb did not start";
            return kept;
        }
        auto loop = quillmere::platform::EventLoop::create();
        if (!loop) {
            w.error = loop.error().to_string();
            return kept;
        }
        w.loop = std::move(*loop);
        w.home =
            fs::temp_directory_path() / ("quillmere-history-window-" + std::to_string(::getpid()));
        fs::create_directories(w.home);
        // `atexit` takes a plain function pointer, so the lambda can't capture `w` and asks
        // `window()` for it. By a normal exit the static is set, and the call just returns it.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(window().home, ignored);
        });
        const fs::path file = w.home / "page-versions.one";
        fs::copy_file(fs::path(QUILLMERE_FIXTURES_DIR) / "sections" / "page-versions.one", file);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        quillmere::settings::Launch launch;
        launch.cache_dir = w.home / "cache";
        quillmere::Input input;
        input.value = quillmere::Input::Library{};
        if (auto shown = input.show_lone(file); !shown) {
            w.error = shown.error().to_string();
            return kept;
        }
        auto state =
            quillmere::State::create(*w.loop, w.loop->proxy(), std::move(input), std::move(launch),
                                     quillmere::settings::Backend::Gl, {}, false);
        if (!state) {
            w.error = state.error().to_string();
            return kept;
        }
        w.state.emplace(std::move(*state));
        quillmere::State& s = *w.state;
        // Draws frames until `done` holds; on a failed frame or after a minute it returns false
        // with the reason in `w.error`.
        const auto settled = [&](const std::function<bool()>& done) {
            return quillmere::bench::frames_until(s, SIZE, w.error, done);
        };
        // The order matters: a window that shows no page yet may also have nothing animating, so
        // the second test alone could pass too early. Each wait has its own minute.
        if (!settled([&] { return s.workspace.focused().shows_page(); }) ||
            !settled([&] { return !s.ui.animating; })) {
            w.state.reset();
            return kept;
        }
        quillmere::Pane& pane = s.workspace.focused();
        if (!pane.session || !pane.session->identity) {
            w.error = "the section has no identity";
            w.state.reset();
            return kept;
        }
        const std::string notebook = pane.session->library->address();
        // Runs to `BACK_LIMIT` inclusive, one visit more than the limit: a limit of 50 would
        // record 51, with `n` from 1 to 51, so each names a different page. `can_travel` checks
        // that the back list then holds exactly the limit.
        for (std::uint32_t n = 0; n <= quillmere::navigation::BACK_LIMIT; ++n) {
            pane.trail.record(
                {notebook, *pane.session->identity, ExGuid{{0x42}, n + 1}, std::nullopt, false});
        }
        std::vector<double> frames;
        // Sampled only after the trail is filled, so these frames are drawn with the full back
        // list in place.
        for (int n = 0; n < 200; ++n) {
            const auto start = std::chrono::steady_clock::now();
            if (auto framed = s.frame_at(SIZE, 1); !framed) {
                w.error = framed.error().to_string();
                w.state.reset();
                return kept;
            }
            frames.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        // Puts at index 100 the value a full sort would put there, the upper of the two middle
        // ones of 200. A few slow frames hardly move it, as they would a mean.
        std::ranges::nth_element(frames, frames.begin() + frames.size() / 2);
        w.still_us = frames[frames.size() / 2];
        return kept;
    }();
    return *made;
}

void still_frame(benchmark::State& bench) {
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
}
BENCHMARK(still_frame)->Unit(benchmark::kMillisecond);

void can_travel(benchmark::State& bench) {
    Window& w = window();
    if (!w.state) {
        bench.SkipWithError(w.error.c_str());
        return;
    }
    const quillmere::Pane& pane = w.state->workspace.focused();
    // A shorter list would make the test look cheaper than its worst case, so the run is skipped
    // instead.
    if (pane.trail.back.size() != quillmere::navigation::BACK_LIMIT) {
        bench.SkipWithError("the back list is not full");
        return;
    }
    for (auto _ : bench) {
        const auto possible = w.state->can_travel();
        // A back visit that resolves would mean that the search could have ended early, and the
        // time would no longer cover the whole list.
        if (possible.first) {
            bench.SkipWithError("a visit resolved: not every one was tested");
            return;
        }
        benchmark::DoNotOptimize(possible);
    }
    bench.counters["still_frame_us"] = w.still_us;
    // A still frame of 5,000 µs gives a limit of 100 µs. It is only reported beside the time;
    // going over it does not fail the run.
    bench.counters["limit_us"] = w.still_us * 0.02;
}
BENCHMARK(can_travel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
