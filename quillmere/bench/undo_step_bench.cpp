// The Undo of a page deletion in the study notes' largest section, from the request to the page
// shown, with the longest UI-thread step meanwhile, beside a page switch in the same section and
// frames with nothing to do, in the same run. The Undo's own work on the UI thread (the command
// that starts the step, the replies) is timed apart from the frames, and the frame in which the
// page arrives apart from the others. The window is 1440 × 900 points on OpenGL (llvmpipe under
// an X server of its own); the aim is a longest step under 4 ms. The first deletion waits until
// the section's opening has stopped moving, so that no step measured waits for the driver to
// draw the opening's frames. Its own program: one OpenGL state per process.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "base/os/reaper.hpp"
#include "quillmere/tests/support/server.hpp"
#include "quillmere/app.hpp"
#include "quillmere/launch.hpp"

namespace {

using namespace quillmere;
using Clock = std::chrono::steady_clock;


double ms(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// The UI thread's steps of one request, by kind, in milliseconds: the longest frame in which the
// shown page arrived, the longest other frame, the longest user event (the replies of jobs) and
// the command that starts the request.
struct Steps {
    double arrival = 0;
    double frame = 0;
    double reply = 0;
    double command = 0;
    // The longest step of any kind, as the application's own watch saw it.
    double longest = 0;
    // The frames drawn whole rather than where they changed.
    std::uint64_t whole = 0;
};

// What one run measured: per iteration the time from the request to the page shown and its
// steps.
struct Measured {
    std::vector<double> undo;
    std::vector<Steps> undo_steps;
    std::vector<double> switching;
    std::vector<Steps> switching_steps;
    // Frames drawn while nothing happens: what painting alone costs here.
    std::vector<double> still;
    // The texts of unchanging glyphs the renderer built and reused over those frames.
    std::uint64_t still_text_builds = 0;
    std::uint64_t still_text_reuses = 0;
    // The same frames drawn by their parts, as `State::frame_at` runs them.
    std::vector<std::array<double, 4>> parts;
    std::string error;
};

// One frame of `s` by its parts: the toolkit's layout (the page list, the tabs, the page's
// primitives), the accessibility tree, the renderer's encoding and drawing into the target, and
// the presentation (where llvmpipe finishes the rasterising).
std::optional<std::array<double, 4>> frame_by_parts(State& s) {
    const auto size = s.window.inner_size();
    const float scale = s.window.scale_factor();
    std::array<Clock::time_point, 5> at;
    at[0] = Clock::now();
    if (!s.layout({static_cast<float>(size[0]) / scale, static_cast<float>(size[1]) / scale},
                  s.screen.render_scale)) {
        return std::nullopt;
    }
    at[1] = Clock::now();
    if (!s.update_accessibility(false)) return std::nullopt;
    at[2] = Clock::now();
    auto target = s.screen.target(size);
    if (!target || !s.paint(*target)) return std::nullopt;
    at[3] = Clock::now();
    s.screen.present(*target);
    at[4] = Clock::now();
    return std::array<double, 4>{ms(at[1] - at[0]), ms(at[2] - at[1]), ms(at[3] - at[2]),
                                 ms(at[4] - at[3])};
}

bool settled(const State& s) {
    return !s.loading() && s.commands.empty() && s.steps_in_flight == 0 &&
           s.timeline.waiting.empty() && s.workspace.session() &&
           s.workspace.focused().shows_page();
}

// The section file of the notebook with the most bytes, the recycle bin left out.
std::string largest_section(const std::filesystem::path& notebook) {
    namespace fs = std::filesystem;
    std::string best;
    std::uintmax_t most = 0;
    for (const auto& entry : fs::recursive_directory_iterator(notebook)) {
        const std::string relative = fs::relative(entry.path(), notebook).generic_string();
        if (entry.path().extension() != ".one" || relative.starts_with("OneNote_RecycleBin")) {
            continue;
        }
        if (entry.file_size() > most) {
            most = entry.file_size();
            best = relative;
        }
    }
    return best;
}

// The application in its own loop, a step each time the loop is about to sleep; its frames and
// user events are timed into `steps`.
struct Driven final : platform::Handler {
    explicit Driven(App& app_) : app(app_) {}
    App& app;
    std::function<void(platform::EventLoop&, State&)> step;
    Clock::time_point started = Clock::now();
    std::string* error = nullptr;
    Steps steps;
    std::vector<double>* still = nullptr;

    void resumed(platform::EventLoop& loop) override { app.resumed(loop); }
    void window_event(platform::EventLoop& loop, std::uint32_t window,
                      platform::WindowEvent event) override {
        const bool frame = std::holds_alternative<platform::WindowEvent::RedrawRequested>(event.kind);
        std::optional<onestore::revisions::ExGuid> before;
        std::uint64_t whole = 0;
        if (app.state) {
            before = app.state->workspace.focused().shown;
            whole = app.state->screen.whole_frames;
        }
        const Clock::time_point began = Clock::now();
        app.window_event(loop, window, std::move(event));
        const double took = ms(Clock::now() - began);
        if (!frame || !app.state) return;
        if (still) still->push_back(took);
        steps.whole += app.state->screen.whole_frames - whole;
        double& kind = app.state->workspace.focused().shown != before ? steps.arrival : steps.frame;
        kind = std::max(kind, took);
    }
    void user_event(platform::EventLoop& loop, UserEvent event) override {
        const Clock::time_point began = Clock::now();
        app.user_event(loop, std::move(event));
        steps.reply = std::max(steps.reply, ms(Clock::now() - began));
    }
    void about_to_wait(platform::EventLoop& loop) override {
        app.about_to_wait(loop);
        if (loop.exiting()) return;
        if (Clock::now() - started > std::chrono::minutes(3)) {
            *error = "the run did not end within three minutes";
            loop.exit();
            return;
        }
        if (app.state) {
            app.state->window.request_redraw();
            step(loop, *app.state);
        }
        loop.wait_until(platform::Clock::now() + std::chrono::milliseconds(1));
    }
    void exiting(platform::EventLoop& loop) override { app.exiting(loop); }
};

constexpr std::size_t UNDOS = 5;
constexpr std::size_t SWITCHES = 10;
constexpr std::size_t STILL = 60;
// Steps of the loop without a frame drawn whole before the first deletion.
constexpr std::size_t CALM = 30;

// The request's steps once it is done, and the meter started afresh.
Steps taken(Driven& driven, App& app) {
    Steps done = driven.steps;
    done.longest = ms(app.watch.longest_stall);
    driven.steps = {};
    app.watch.longest_stall = {};
    return done;
}

const Measured& measured() {
    static const Measured* const made = [] {
        namespace fs = std::filesystem;
        auto* m = new Measured;
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (!testing::server()) {
            m->error = "Xvfb did not start";
            return m;
        }
        auto loop = platform::EventLoop::create();
        if (!loop) {
            m->error = loop.error().to_string();
            return m;
        }
        const fs::path home =
            fs::temp_directory_path() / ("quillmere-undo-step-" + std::to_string(::getpid()));
        fs::remove_all(home);
        const fs::path notebook = home / "Study Notes";
        fs::create_directories(home);
        fs::copy(fs::path(QUILLMERE_FIXTURES_DIR) / "notebooks" / "study-notes", notebook,
                 fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(notebook)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
        const std::string section = largest_section(notebook);
        const std::vector<std::string> arguments = {"--cache", (home / "cache").string(),
                                                    "--settings", (home / "settings.json").string(),
                                                    notebook.string()};
        auto record = read_launch(arguments, [](const std::string&) {
            return std::optional<std::string>();
        });
        if (!record) {
            m->error = record.error().to_string();
            return m;
        }
        // The application and its threads end before their folder goes.
        {
            App app((*loop)->proxy(), std::move(*record));
            Driven driven(app);
            driven.error = &m->error;
            enum { Open, Delete, Deleted, Undone, Switch, Switching, Still, Done } phase = Open;
            onestore::revisions::ExGuid wanted;
            std::size_t count = 0;
            std::uint64_t whole_seen = 0;
            std::size_t calm = 0;
            Clock::time_point began;
            driven.step = [&](platform::EventLoop& l, State& s) {
                if (!settled(s)) return;
                const auto& pages = s.workspace.session()->pages;
                switch (phase) {
                    case Open:
                        if (s.workspace.session()->current().path != section) {
                            s.queue(OpenSection{section, s.workspace.session()->library});
                            return;
                        }
                        // The opening's own movement ends first: frames it drew whole would
                        // still be in the driver's hands as the first deletion starts.
                        if (s.screen.whole_frames != whole_seen) {
                            whole_seen = s.screen.whole_frames;
                            calm = 0;
                            return;
                        }
                        if (++calm < CALM) return;
                        phase = Delete;
                        return;
                    case Delete:
                        if (m->undo.size() == UNDOS) {
                            phase = Switch;
                            return;
                        }
                        count = pages.size();
                        if (count < 2) {
                            m->error = "the largest section has one page";
                            l.exit();
                            return;
                        }
                        if (auto deleted =
                                s.change_pages(undo::Remove{{pages[1].space}, std::nullopt, false});
                            !deleted) {
                            m->error = deleted.error().to_string();
                            l.exit();
                            return;
                        }
                        phase = Deleted;
                        return;
                    case Deleted: {
                        if (pages.size() != count - 1) return;
                        (void)taken(driven, app);
                        began = Clock::now();
                        // What Ctrl+Z's command does, timed on its own.
                        s.timeline.waiting.push_back(undo::UNDO);
                        if (auto started = s.take_waiting(); !started) {
                            m->error = started.error().to_string();
                            l.exit();
                            return;
                        }
                        driven.steps.command = ms(Clock::now() - began);
                        phase = Undone;
                        return;
                    }
                    case Undone:
                        if (pages.size() != count) return;
                        m->undo.push_back(ms(Clock::now() - began));
                        std::fprintf(stderr, "undo: longest step %s\n",
                                     app.watch.longest_stalled.c_str());
                        m->undo_steps.push_back(taken(driven, app));
                        std::fprintf(stderr, "undo: %.3f ms arrival, %.3f ms other frame\n",
                                     m->undo_steps.back().arrival, m->undo_steps.back().frame);
                        s.timeline.redo.clear();
                        phase = Delete;
                        return;
                    case Switch: {
                        if (m->switching.size() == SWITCHES) {
                            driven.still = &m->still;
                            phase = Still;
                            return;
                        }
                        wanted = pages[m->switching.size() % 2 == 0 ? 0 : 1].space;
                        (void)taken(driven, app);
                        began = Clock::now();
                        s.queue(ShowPage{wanted});
                        phase = Switching;
                        return;
                    }
                    case Switching:
                        if (s.workspace.focused().shown != wanted) return;
                        m->switching.push_back(ms(Clock::now() - began));
                        m->switching_steps.push_back(taken(driven, app));
                        std::fprintf(stderr, "switch: longest step %s\n",
                                     app.watch.longest_stalled.c_str());
                        phase = Switch;
                        return;
                    case Still:
                        if (m->still.empty()) {
                            m->still_text_builds = s.screen.renderer->text_builds();
                            m->still_text_reuses = s.screen.renderer->text_reuses();
                        }
                        if (m->still.size() < STILL) return;
                        if (driven.still) {
                            m->still_text_builds =
                                s.screen.renderer->text_builds() - m->still_text_builds;
                            m->still_text_reuses =
                                s.screen.renderer->text_reuses() - m->still_text_reuses;
                        }
                        driven.still = nullptr;
                        if (m->parts.size() < STILL) {
                            if (auto parts = frame_by_parts(s)) {
                                m->parts.push_back(*parts);
                                return;
                            }
                            m->error = "a frame by its parts failed";
                        }
                        phase = Done;
                        l.exit();
                        return;
                    case Done:
                        return;
                }
            };
            auto ran = (*loop)->run(driven);
            if (!ran && m->error.empty()) m->error = ran.error().to_string();
            if (app.error && m->error.empty()) m->error = app.error->to_string();
        }
        (void)base::os::remove_settled(home);
        return m;
    }();
    return *made;
}

double most(const std::vector<Steps>& steps, double Steps::*field) {
    double found = 0;
    for (const Steps& each : steps) found = std::max(found, each.*field);
    return found;
}

// The middle of the requests' values: on a shared machine one request's frame may wait for the
// driver's threads far longer than the others.
double median(const std::vector<Steps>& steps, double Steps::*field) {
    std::vector<double> values;
    for (const Steps& each : steps) values.push_back(each.*field);
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(benchmark::State& bench, const std::vector<double>& times,
            const std::vector<Steps>& steps) {
    const Measured& m = measured();
    if (!m.error.empty() || times.empty()) {
        bench.SkipWithError(m.error.empty() ? "nothing was measured" : m.error.c_str());
        return;
    }
    std::size_t i = 0;
    for (auto _ : bench) bench.SetIterationTime(times[i++ % times.size()] / 1000.0);
    bench.counters["longest_step_ms"] = most(steps, &Steps::longest);
    bench.counters["arrival_frame_ms"] = most(steps, &Steps::arrival);
    bench.counters["arrival_median_ms"] = median(steps, &Steps::arrival);
    bench.counters["longest_step_median_ms"] = median(steps, &Steps::longest);
    std::uint64_t whole = 0;
    for (const Steps& each : steps) whole += each.whole;
    bench.counters["whole_frames"] = static_cast<double>(whole);
    bench.counters["other_frame_ms"] = most(steps, &Steps::frame);
    bench.counters["reply_ms"] = most(steps, &Steps::reply);
    bench.counters["command_ms"] = most(steps, &Steps::command);
    bench.counters["aim_ms"] = 4;
}

// The Undo of deleting the section's second page: the request to the page back and shown. Its
// own UI-thread work is `command_ms` and `reply_ms`; the rest are frames.
void undo_deletion(benchmark::State& bench) {
    report(bench, measured().undo, measured().undo_steps);
}

// A switch between the section's first two pages: the request to the page shown.
void page_switch(benchmark::State& bench) {
    report(bench, measured().switching, measured().switching_steps);
}

// Frames of the section's page with nothing to do: painting alone.
void still_frame(benchmark::State& bench) {
    const Measured& m = measured();
    if (!m.error.empty() || m.still.empty()) {
        bench.SkipWithError(m.error.empty() ? "nothing was measured" : m.error.c_str());
        return;
    }
    std::vector<double> sorted = m.still;
    std::sort(sorted.begin(), sorted.end());
    std::size_t i = 0;
    for (auto _ : bench) bench.SetIterationTime(m.still[i++ % m.still.size()] / 1000.0);
    bench.counters["median_ms"] = sorted[sorted.size() / 2];
    bench.counters["longest_ms"] = sorted.back();
    bench.counters["texts_built"] = static_cast<double>(m.still_text_builds);
    bench.counters["texts_reused"] = static_cast<double>(m.still_text_reuses);
    bench.counters["aim_ms"] = 4;
    // The medians of the parts of the frames drawn by parts.
    const char* const names[] = {"layout_ms", "access_ms", "paint_ms", "present_ms"};
    for (std::size_t k = 0; k < 4 && !m.parts.empty(); ++k) {
        std::vector<double> part;
        for (const auto& each : m.parts) part.push_back(each[k]);
        std::sort(part.begin(), part.end());
        bench.counters[names[k]] = part[part.size() / 2];
    }
}

BENCHMARK(undo_deletion)->UseManualTime()->Iterations(UNDOS)->Unit(benchmark::kMillisecond);
BENCHMARK(page_switch)->UseManualTime()->Iterations(SWITCHES)->Unit(benchmark::kMillisecond);
BENCHMARK(still_frame)->UseManualTime()->Iterations(STILL)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
