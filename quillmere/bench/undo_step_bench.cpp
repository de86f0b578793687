// The Undo of a page deletion in the study notes' largest section, from the request to the page
// shown, with the longest frame the UI thread drew meanwhile, beside a page switch in the same
// section in the same run. The window is 1440 × 900 points on OpenGL (llvmpipe under an X server
// of its own); the aim is a longest frame under 4 ms. Its own program: one OpenGL state per
// process.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "quillmere/tests/support/server.hpp"
#include "quillmere/app.hpp"
#include "quillmere/launch.hpp"

namespace {

using namespace quillmere;
using Clock = std::chrono::steady_clock;


// What one run measured: per iteration the time from the request to the page shown and the
// longest UI-thread step meanwhile (a frame, an event, a reply), in milliseconds.
struct Measured {
    std::vector<double> undo;
    std::vector<double> undo_longest;
    std::vector<double> switching;
    std::vector<double> switching_longest;
    std::string error;
};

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

// The application in its own loop, a step each time the loop is about to sleep.
struct Driven final : platform::Handler {
    explicit Driven(App& app_) : app(app_) {}
    App& app;
    std::function<void(platform::EventLoop&, State&)> step;
    Clock::time_point started = Clock::now();
    std::string* error = nullptr;

    void resumed(platform::EventLoop& loop) override { app.resumed(loop); }
    void window_event(platform::EventLoop& loop, std::uint32_t window,
                      platform::WindowEvent event) override {
        app.window_event(loop, window, std::move(event));
    }
    void user_event(platform::EventLoop& loop, UserEvent event) override {
        app.user_event(loop, std::move(event));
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

double ms(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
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
        App app((*loop)->proxy(), std::move(*record));
        Driven driven(app);
        driven.error = &m->error;
        enum { Open, Delete, Deleted, Undone, Switch, Switching, Done } phase = Open;
        onestore::revisions::ExGuid wanted;
        std::size_t count = 0;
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
                case Deleted:
                    if (pages.size() != count - 1) return;
                    app.watch.longest_stall = {};
                    began = Clock::now();
                    // The key's command, as Ctrl+Z queues it.
                    s.choose(Choice::of(commands::Kind::Undo));
                    phase = Undone;
                    return;
                case Undone:
                    if (pages.size() != count) return;
                    m->undo.push_back(ms(Clock::now() - began));
                    m->undo_longest.push_back(ms(app.watch.longest_stall));
                    std::fprintf(stderr, "undo: longest step %s\n", app.watch.longest_stalled.c_str());
                    s.timeline.redo.clear();
                    phase = Delete;
                    return;
                case Switch: {
                    if (m->switching.size() == SWITCHES) {
                        phase = Done;
                        l.exit();
                        return;
                    }
                    wanted = pages[m->switching.size() % 2 == 0 ? 0 : 1].space;
                    app.watch.longest_stall = {};
                    began = Clock::now();
                    s.queue(ShowPage{wanted});
                    phase = Switching;
                    return;
                }
                case Switching:
                    if (s.workspace.focused().shown != wanted) return;
                    m->switching.push_back(ms(Clock::now() - began));
                    m->switching_longest.push_back(ms(app.watch.longest_stall));
                    std::fprintf(stderr, "switch: longest step %s\n",
                                 app.watch.longest_stalled.c_str());
                    phase = Switch;
                    return;
                case Done:
                    return;
            }
        };
        auto ran = (*loop)->run(driven);
        if (!ran && m->error.empty()) m->error = ran.error().to_string();
        if (app.error && m->error.empty()) m->error = app.error->to_string();
        fs::remove_all(home);
        return m;
    }();
    return *made;
}

void report(benchmark::State& bench, const std::vector<double>& times,
            const std::vector<double>& longest) {
    const Measured& m = measured();
    if (!m.error.empty() || times.empty()) {
        bench.SkipWithError(m.error.empty() ? "nothing was measured" : m.error.c_str());
        return;
    }
    std::size_t i = 0;
    for (auto _ : bench) bench.SetIterationTime(times[i++ % times.size()] / 1000.0);
    bench.counters["longest_step_ms"] =
        longest.empty() ? 0 : *std::max_element(longest.begin(), longest.end());
    bench.counters["aim_ms"] = 4;
}

// The Undo of deleting the section's second page: the request to the page back and shown.
void undo_deletion(benchmark::State& bench) {
    report(bench, measured().undo, measured().undo_longest);
}

// A switch between the section's first two pages: the request to the page shown.
void page_switch(benchmark::State& bench) {
    report(bench, measured().switching, measured().switching_longest);
}

BENCHMARK(undo_deletion)->UseManualTime()->Iterations(UNDOS)->Unit(benchmark::kMillisecond);
BENCHMARK(page_switch)->UseManualTime()->Iterations(SWITCHES)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
