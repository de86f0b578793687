// One frame of the notebook window at 1440 × 900 points (scale 1): the ribbon, the tab row, the
// page list and the first page of a copy of the study notes, laid out, painted and presented by
// `State::frame` on OpenGL (llvmpipe under an X server of its own), beside the 4 ms aim, and the
// same frame without the ribbon; and, in the same run, what the commands' status and a key lookup
// cost against it. Then frames of the window on a temporary page: the drawings of
// sections/ink-drawings.one with a pen stroke under way and with an eraser move, and the joined
// long text page with one Undo of a typed character, each beside the 4 ms aim. Its own program:
// one OpenGL state and one start per process, so that its context is the current one: the study
// notes (notebook_window, notebook_window_without_ribbon, notebook_window_whole and its pair
// without the ribbon, notebook_window_whole_ribbon_share, present_whole, command_status,
// conflict_banner_frame), the drawings (ink_page_frame, pen_stroke_frame, eraser_move_frame) and
// the long text page (long_text_page_frame, undo_typed_character_frame) are run apart, each with
// its own --benchmark_filter.

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "base/os/reaper.hpp"
#include "onestore/bench/real_pages.hpp"
#include "onestore/page/text/identity.hpp"
#include "quillmere/commands/keymap.hpp"
#include "quillmere/bench/frames.hpp"
#include "quillmere/tests/support/server.hpp"
#include "quillmere/state.hpp"

namespace {

using namespace quillmere;

constexpr std::array<std::uint32_t, 2> SIZE{1440, 900};

// What the window starts on.
enum class Start : std::uint8_t { StudyNotes, InkPage, LongTextPage };

struct Window {
    draw::testing::Xvfb* server = nullptr;  // stopped as the process exits
    std::unique_ptr<platform::EventLoop> loop;
    std::optional<Start> start;
    std::optional<State> state;
    std::filesystem::path home;  // the notebook's copy and the cache, removed as the process ends
    std::string error;
};

std::optional<Input> input_of(Start start, const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    Input input;
    if (start == Start::StudyNotes) {
        const fs::path notebook = home / "Study Notes";
        fs::copy(fs::path(QUILLMERE_FIXTURES_DIR) / "notebooks" / "study-notes", notebook,
                 fs::copy_options::recursive);
        input.value = Input::Library{{notebook.string()}, notebook.string(), {}, {}};
        return input;
    }
    if (start == Start::InkPage) {
        // A copy of the section shown alone: its pages take the pens and Undo as any section's.
        const fs::path section = home / "Ink.one";
        fs::copy_file(fs::path(QUILLMERE_FIXTURES_DIR) / "sections" / "ink-drawings.one", section);
        input.value = Input::Library{{}, std::nullopt, std::nullopt, section.string()};
        return input;
    }
    // The joined page is no section's: it opens as a temporary page, whose typing the editor
    // still records.
    input.value = Input::Page{onestore::bench::long_text_page(), nullptr};
    return input;
}

// The loop run until `done`, at most a minute: the jobs' replies (the page's text engine among
// them) reach the state, and a frame is drawn each time the loop would sleep.
struct Pump final : platform::Handler {
    State& state;
    std::function<bool()> done;
    std::string& error;
    std::chrono::steady_clock::time_point until =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool met = false;

    Pump(State& s, std::function<bool()> d, std::string& e)
        : state(s), done(std::move(d)), error(e) {}
    void resumed(platform::EventLoop&) override {}
    void window_event(platform::EventLoop&, std::uint32_t, platform::WindowEvent) override {}
    void user_event(platform::EventLoop&, UserEvent event) override {
        if (auto* reply = std::get_if<UserEvent::Reply>(&event.kind))
            if (auto answered = reply->continuation(state); !answered)
                error = answered.error().to_string();
    }
    void about_to_wait(platform::EventLoop& loop) override {
        if (done()) {
            met = true;
            loop.exit();
            return;
        }
        if (std::chrono::steady_clock::now() > until) {
            error = "the window did not settle within a minute";
            loop.exit();
            return;
        }
        if (auto framed = state.frame_at(SIZE, 1); !framed) {
            error = framed.error().to_string();
            loop.exit();
            return;
        }
        loop.wait_until(platform::Clock::now() + std::chrono::milliseconds(5));
    }
    void exiting(platform::EventLoop&) override {}
};

bool pumped(Window& w, std::function<bool()> done) {
    Pump pump(*w.state, std::move(done), w.error);
    if (auto ran = w.loop->run(pump); !ran) {
        w.error = ran.error().to_string();
        return false;
    }
    return pump.met;
}

// The number of strokes of the focused pane's drawings.
std::size_t strokes_of(const State& s) {
    const auto& editor = s.workspace.focused().view.editor;
    std::size_t n = 0;
    if (!editor) return n;
    for (const auto& c : editor->content)
        if (const auto* held = std::get_if<canvas::editor::page::Content::Ink>(&c.value))
            n += held->ink.strokes.size();
    return n;
}

// Shows each page of the section in turn and stays on the one with the most strokes.
bool show_most_ink(Window& w) {
    State& s = *w.state;
    Pane& pane = s.workspace.focused();
    if (!pane.session) {
        w.error = "the section did not open";
        return false;
    }
    const auto show = [&](const onestore::revisions::ExGuid& space) {
        s.queue(ShowPage{space});
        return pumped(w, [&] {
            return pane.shown == space && pane.shows_page() && !s.loading() &&
                   pane.view.editor.has_value() && pane.view.engine != nullptr;
        });
    };
    std::optional<onestore::revisions::ExGuid> most;
    std::size_t strokes = 0;
    const auto pages = pane.session->pages;
    for (const auto& entry : pages) {
        if (!show(entry.space)) return false;
        if (const auto n = strokes_of(s); n > strokes) {
            strokes = n;
            most = entry.space;
        }
    }
    if (!most) {
        w.error = "no page of the section has drawings";
        return false;
    }
    return show(*most);
}

// The window once made; never destroyed, so that no benchmark outlives it.
Window* made_window = nullptr;

// The window showing `start`, made on first use.
Window& window(Start start = Start::StudyNotes) {
    if (made_window == nullptr) made_window = [] {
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
        return w;
    }();
    Window* w = made_window;
    if (!w->loop || w->start == start) return *w;
    // A second state in the process never settles: its start's replies do not come.
    if (w->start) {
        w->state.reset();
        w->error = "one start per process: run the benchmarks of each start apart";
        return *w;
    }
    namespace fs = std::filesystem;
    w->start = start;
    const fs::path home = fs::temp_directory_path() /
                          ("quillmere-window-frame-" + std::to_string(::getpid()) + "-" +
                           std::to_string(static_cast<int>(start)));
    fs::remove_all(home);
    fs::create_directories(home);
    w->home = home;
    auto input = input_of(start, home);
    settings::Launch launch;
    launch.cache_dir = home / "cache";
    auto made_state = State::create(*w->loop, w->loop->proxy(), std::move(*input),
                                    std::move(launch), settings::Backend::Gl, {}, false);
    if (!made_state) {
        w->error = made_state.error().to_string();
        return *w;
    }
    w->state.emplace(std::move(*made_state));
    State& s = *w->state;
    // QUILLMERE_PAINT_ANEW=1: the toolbar's kept groups paint anew every frame, for comparison.
    if (const char* anew = std::getenv("QUILLMERE_PAINT_ANEW"); anew && *anew == '1')
        s.ui.keep_paint = false;
    // QUILLMERE_LAYOUT_ANEW=1: they are laid out anew every frame, likewise.
    if (const char* anew = std::getenv("QUILLMERE_LAYOUT_ANEW"); anew && *anew == '1')
        s.ui.keep_layout = false;
    if (!pumped(*w, [&] { return s.workspace.focused().shows_page() && s.page_engine; }) ||
        !pumped(*w, [&] { return !s.ui.animating; })) {
        w->state.reset();
        return *w;
    }
    if (start == Start::InkPage && !show_most_ink(*w)) w->state.reset();
    return *w;
}


// The vertices the window's OpenGL back end has written since it started.
std::uint64_t vertices_written(const quillmere::Window& screen) {
    if (!screen.surface.gpu) return 0;
    const auto* gl = std::get_if<draw::render::gl::Gpu>(&screen.surface.gpu->backend());
    return gl != nullptr ? gl->vertices_written() : 0;
}

// How the frames of a benchmark were drawn: whole, in part (only what changed) or not at all
// (nothing changed), as counters beside its time, with the vertices written to the back end a
// frame against those the frame holds.
struct FrameKinds {
    benchmark::State& bench;
    const quillmere::Window& screen;
    std::uint64_t whole = screen.whole_frames;
    std::uint64_t partial = screen.partial_frames;
    std::uint64_t unchanged = screen.unchanged_frames;
    // The kept lists the renderer built again (an ink drawing's or a stroke's closed segments).
    std::uint64_t lists = screen.renderer ? screen.renderer->kept_builds() : 0;
    std::uint64_t written = vertices_written(screen);
    ~FrameKinds() {
        bench.counters["written"] =
            benchmark::Counter(static_cast<double>(vertices_written(screen) - written),
                               benchmark::Counter::kAvgIterations);
        if (screen.surface.gpu)
            if (const auto* gl = std::get_if<draw::render::gl::Gpu>(&screen.surface.gpu->backend()))
                bench.counters["draws"] = static_cast<double>(gl->draws());
        if (screen.renderer)
            bench.counters["vertices"] = static_cast<double>(screen.renderer->vertices().size());
        if (screen.renderer)
            bench.counters["lists_built"] =
                benchmark::Counter(static_cast<double>(screen.renderer->kept_builds() - lists),
                                   benchmark::Counter::kAvgIterations);
        bench.counters["whole"] = static_cast<double>(screen.whole_frames - whole);
        bench.counters["partial"] = static_cast<double>(screen.partial_frames - partial);
        bench.counters["unchanged"] = static_cast<double>(screen.unchanged_frames - unchanged);
        // 1 where the window system shows a part of a frame alone (GLX_MESA_copy_sub_buffer).
        bench.counters["shows_parts"] = screen.surface.gl && screen.surface.gl->shows_parts();
    }
};

// One timed frame of the study notes, out of line: `valgrind --tool=callgrind
// --toggle-collect='*timed_frame*'` counts the benchmarks' frames alone, without the start.
[[nodiscard, gnu::noinline]] std::expected<void, Error> timed_frame(State& state) {
    return state.frame_at(SIZE, 1);
}

void notebook_window(benchmark::State& bench) {
    Window& w = window();
    if (!w.state) {
        bench.SkipWithError(w.error.c_str());
        return;
    }
    const FrameKinds kinds{bench, w.state->screen};
    for (auto _ : bench) {
        if (auto framed = timed_frame(*w.state); !framed) {
            bench.SkipWithError(framed.error().to_string().c_str());
            return;
        }
    }
    bench.counters["kept"] = static_cast<double>(w.state->ui.kept_taken);
    bench.counters["kept_laid"] = static_cast<double>(w.state->ui.laid_taken);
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
    const FrameKinds kinds{bench, w.state->screen};
    for (auto _ : bench) {
        if (auto framed = timed_frame(*w.state); !framed) {
            bench.SkipWithError(framed.error().to_string().c_str());
            return;
        }
    }
    w.state->ribbon_shown = true;
    bench.counters["aim_ms"] = 4;
}

BENCHMARK(notebook_window_without_ribbon)->Unit(benchmark::kMillisecond);

// The pair above with every frame drawn and shown whole, as after a theme change or a resize:
// what painting the ribbon costs, which the frames above (left as they were) do not pay.
void whole_frames(benchmark::State& bench, bool ribbon) {
    Window& w = window();
    if (!w.state) return bench.SkipWithError(w.error.c_str());
    w.state->ribbon_shown = ribbon;
    const FrameKinds kinds{bench, w.state->screen};
    for (auto _ : bench) {
        w.state->screen.redraw_whole();
        if (auto framed = timed_frame(*w.state); !framed) {
            w.state->ribbon_shown = true;
            return bench.SkipWithError(framed.error().to_string().c_str());
        }
    }
    // The toolkit's boxes of the last frame: what the ribbon adds to the layout and painting.
    bench.counters["boxes"] = static_cast<double>(w.state->ui.boxes.size());
    bench.counters["hits"] = static_cast<double>(w.state->ui.hits.size());
    // The runs of boxes (the ribbon's groups) the last frame took again, and built.
    bench.counters["kept"] = static_cast<double>(w.state->ui.kept_taken);
    bench.counters["kept_built"] = static_cast<double>(w.state->ui.kept_built);
    // Of those, the runs painted as the frame before painted them.
    bench.counters["kept_painted"] = static_cast<double>(w.state->ui.paint_taken);
    // And those laid out as the frame before laid them out.
    bench.counters["kept_laid"] = static_cast<double>(w.state->ui.laid_taken);
    w.state->ribbon_shown = true;
    bench.counters["aim_ms"] = 4;
}

void notebook_window_whole(benchmark::State& bench) { whole_frames(bench, true); }
void notebook_window_whole_without_ribbon(benchmark::State& bench) { whole_frames(bench, false); }

BENCHMARK(notebook_window_whole)->Unit(benchmark::kMillisecond);
BENCHMARK(notebook_window_whole_without_ribbon)->Unit(benchmark::kMillisecond);

// The ribbon's share of a whole frame, steadier than the pair above: that pair runs one after
// the other, so the GL back end's drift between them (about ±0.3 ms on llvmpipe) falls on the
// difference. Here frames with and without the ribbon alternate in blocks of BLOCK in one run,
// and each side's median is taken, in wall and in the UI thread's CPU time. Hiding the ribbon
// drops its kept runs, so the first frame with it after a block without builds them anew, which
// a user's frame with the ribbon shown never does; the first frame without it likewise lays out
// a taller page. Each block's first SETTLING frames are left out: what is measured is the steady
// frame on each side. A measured frame with the ribbon that built a kept run is an error.
double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

void notebook_window_whole_ribbon_share(benchmark::State& bench) {
    constexpr std::size_t BLOCK = 8;
    constexpr std::size_t SETTLING = 2;
    Window& w = window();
    if (!w.state) return bench.SkipWithError(w.error.c_str());
    State& s = *w.state;
    std::array<std::vector<double>, 2> wall, cpu;  // [0] without the ribbon, [1] with it
    std::size_t built_measured = 0;
    std::size_t frame = 0;
    for (auto _ : bench) {
        const bool ribbon = (frame / BLOCK) % 2 == 0;
        const bool measured = frame % BLOCK >= SETTLING;
        ++frame;
        s.ribbon_shown = ribbon;
        const auto start = std::chrono::steady_clock::now();
        const double start_cpu = thread_cpu_ms();
        s.screen.redraw_whole();
        if (auto framed = timed_frame(s); !framed) {
            s.ribbon_shown = true;
            return bench.SkipWithError(framed.error().to_string().c_str());
        }
        const double spent_cpu = thread_cpu_ms() - start_cpu;
        const auto spent = std::chrono::steady_clock::now() - start;
        if (!measured) continue;
        wall[ribbon].push_back(std::chrono::duration<double, std::milli>(spent).count());
        cpu[ribbon].push_back(spent_cpu);
        if (ribbon) built_measured += s.ui.kept_built;
    }
    s.ribbon_shown = true;
    if (built_measured > 0)
        return bench.SkipWithError("a measured frame with the ribbon built its kept runs anew");
    bench.counters["with_ms"] = median(wall[1]);
    bench.counters["without_ms"] = median(wall[0]);
    bench.counters["share_ms"] = median(wall[1]) - median(wall[0]);
    bench.counters["cpu_with_ms"] = median(cpu[1]);
    bench.counters["cpu_without_ms"] = median(cpu[0]);
    bench.counters["cpu_share_ms"] = median(cpu[1]) - median(cpu[0]);
    bench.counters["measured"] = static_cast<double>(wall[0].size() + wall[1].size());
    bench.counters["aim_ms"] = 0.5;  // for the share
    bench.counters["frame_aim_ms"] = 4;
}

// Enough blocks for steady medians: 40 of each side, 240 frames measured on each.
BENCHMARK(notebook_window_whole_ribbon_share)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(80 * 8);

// Showing a drawn frame of the whole window alone (the copy to the window and the swap), the
// floor under any frame drawn whole on this driver.
void present_whole(benchmark::State& bench) {
    Window& w = window();
    if (!w.state) {
        bench.SkipWithError(w.error.c_str());
        return;
    }
    auto& screen = w.state->screen;
    if (auto done = w.state->frame_at(SIZE, 1); !done)
        return bench.SkipWithError(done.error().to_string().c_str());
    for (auto _ : bench) {
        // The last frame's target, shown again whole: nothing is rendered into it.
        auto target = screen.target(SIZE);
        if (!target) return bench.SkipWithError(target.error().to_string().c_str());
        screen.present(*target);
    }
    bench.counters["pixels"] = double(SIZE[0]) * SIZE[1];
}

BENCHMARK(present_whole)->Unit(benchmark::kMillisecond);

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


// The window point (points) of a page point of the focused pane, through the transform its page
// is drawn with.
std::array<float, 2> window_point(const State& s, onestore::page::ink::Point p) {
    const Pane& pane = s.workspace.focused();
    const std::optional<ui::Rect> laid = s.ui.laid_out(pane.id);
    const float scale = s.window.scale_factor();
    const auto& v = pane.view;
    return {(laid ? laid->x0 : 0.0F) + (p.x * v.pixels_per_point + v.offset[0]) / scale,
            (laid ? laid->y0 : 0.0F) + (p.y * v.pixels_per_point + v.offset[1]) / scale};
}

// Pointer events reach the page box at the next frame, as the window's own do.
void move_to(State& s, onestore::page::ink::Point p) {
    const auto at = window_point(s, p);
    s.input(ui::Event{ui::Event::PointerMoved{at[0], at[1]}});
}

void button(State& s, bool pressed) {
    s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, pressed}});
}

bool framed(benchmark::State& bench, State& s) {
    if (auto done = s.frame_at(SIZE, 1); !done) {
        bench.SkipWithError(done.error().to_string().c_str());
        return false;
    }
    return true;
}

// The same window with its shown page made a conflict page (as sync lists one, every text of
// the page marked as changed), its banner's menu open, beside the plain frame above in the same
// run: what the banner, its menu and the changes it steps through cost a frame.
void conflict_banner_frame(benchmark::State& bench) {
    Window& w = window();
    if (!w.state) return bench.SkipWithError(w.error.c_str());
    State& s = *w.state;
    Pane& pane = s.workspace.focused();
    Session& session = *pane.session;
    if (!pane.shown || session.pages.size() < 2)
        return bench.SkipWithError("the section has no second page");
    const auto primary = std::ranges::find_if(
        session.pages, [&](const auto& e) { return e.space != *pane.shown; });
    auto page = session.replica->page(*pane.shown);
    if (!page) return bench.SkipWithError(page.error().to_string().c_str());
    onestore::pages::ConflictPage listed;
    listed.space = *pane.shown;
    for (const auto& object : page->objects) {
        const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            if (const auto* text = paragraph.content.get_if<onestore::page::TextObject>())
                listed.objects.push_back(text->id);
        }
    }
    std::ranges::sort(listed.objects);
    const auto kept = session.conflicts;
    session.conflicts = {{primary->space, {listed}}};
    const ui::Id column = ui::Id::child(ui::Id::child(ui::Id{0}, "frame"), "column");
    const ui::Id banner = ui::Id::child(column, "conflict");
    const ui::Id menu = ui::Id::child(banner, "conflict-menu");
    if (!framed(bench, s)) return;
    s.ui.open_popup(menu);
    std::string error;
    if (!quillmere::bench::frames_until(s, SIZE, error, [&] { return !s.ui.animating; }))
        return bench.SkipWithError(error.c_str());
    if (!s.ui.laid_out(banner) || s.ui.popup(menu) == nullptr)
        return bench.SkipWithError("no banner or no menu");
    for (auto _ : bench)
        if (!framed(bench, s)) return;
    bench.counters["changes"] = static_cast<double>(s.changes(pane).size());
    bench.counters["aim_ms"] = 4;
    s.ui.close_popup(menu);
    session.conflicts = kept;
    (void)framed(bench, s);
}

BENCHMARK(conflict_banner_frame)->Unit(benchmark::kMillisecond);

// A frame of the drawings page with nothing under way, beside the ink frames below in the same
// run: what drawing the page alone costs them.
void ink_page_frame(benchmark::State& bench) {
    Window& w = window(Start::InkPage);
    if (!w.state) return bench.SkipWithError(w.error.c_str());
    const FrameKinds kinds{bench, w.state->screen};
    for (auto _ : bench)
        if (!framed(bench, *w.state)) return;
    bench.counters["strokes"] = static_cast<double>(strokes_of(*w.state));
    bench.counters["aim_ms"] = 4;
}

BENCHMARK(ink_page_frame)->Unit(benchmark::kMillisecond);

// A frame with a pen stroke of 500 kept points under way over the drawings page: each iteration
// the pointer brings the stroke's 500th point, which the frame takes and draws; the stroke is
// cut back to 499 points untimed, and the point alternates between two places.
void pen_stroke_frame(benchmark::State& bench) {
    Window& w = window(Start::InkPage);
    if (!w.state) return bench.SkipWithError(w.error.c_str());
    State& s = *w.state;
    if (!s.run(Choice::of(commands::Kind::Pen)) || !framed(bench, s)) return;
    const auto area = s.workspace.focused().view.visible();
    // A gentle wave 1 point per step to the right across the pane's top half.
    constexpr std::size_t POINTS = 500;
    const float step = std::min(1.0F, (area[2] - area[0] - 40.0F) / float(POINTS));
    const float left = (area[0] + area[2] - step * float(POINTS)) / 2.0F;
    const float middle = area[1] + (area[3] - area[1]) / 3.0F;
    const auto at = [&](std::size_t i) {
        return onestore::page::ink::Point{left + step * float(i),
                                          middle + 30.0F * std::sin(float(i) / 40.0F)};
    };
    move_to(s, at(0));
    button(s, true);
    for (std::size_t i = 1; i < POINTS; ++i) move_to(s, at(i));
    if (!framed(bench, s)) return;
    auto& view = s.workspace.focused().view;
    const auto stroke = [&]() -> canvas::interaction::ink::PenStroke* {
        return view.ink.gesture ? std::get_if<canvas::interaction::ink::PenStroke>(&*view.ink.gesture)
                                : nullptr;
    };
    if (stroke() == nullptr || stroke()->points.size() != POINTS)
        return bench.SkipWithError("the stroke under way does not hold 500 points");
    benchmark::IterationCount taken = 0;
    const FrameKinds kinds{bench, s.screen};
    for (auto _ : bench) {
        bench.PauseTiming();
        auto* held = stroke();
        if (held == nullptr) break;
        held->points.resize(POINTS - 1);
        if (!held->pressures.empty()) held->pressures.resize(POINTS - 1);
        bench.ResumeTiming();
        // Every other frame the point lies a little lower, so that each frame shows a stroke
        // other than the last frame's, as a stroke under way does.
        auto last = at(POINTS - 1);
        if (taken % 2 == 1) last.y += 2.0F;
        move_to(s, last);
        if (!framed(bench, s)) return;
        if (const auto* now = stroke(); now != nullptr && now->points.size() == POINTS) ++taken;
    }
    button(s, false);
    if (!framed(bench, s)) return;
    // Drops the drawn stroke, so that the next run starts from the fixture's drawings.
    if (!s.run(Choice::of(commands::Kind::Undo)) || !framed(bench, s)) return;
    if (taken != bench.iterations()) return bench.SkipWithError("a frame missed the pen's point");
    bench.counters["points"] = POINTS;
    bench.counters["aim_ms"] = 4;
}

BENCHMARK(pen_stroke_frame)->Unit(benchmark::kMillisecond);

// A frame with one eraser move from corner to corner of the page's drawings (as far as the pane
// shows them): the frame takes the move, erases what it crosses and draws the rest. The press before it (off the drawings) and the
// release and Undo after it are untimed, so each iteration erases the same strokes.
void eraser_move_frame(benchmark::State& bench) {
    Window& w = window(Start::InkPage);
    if (!w.state) return bench.SkipWithError(w.error.c_str());
    State& s = *w.state;
    if (!s.run(Choice::of(commands::Kind::Eraser)) || !framed(bench, s)) return;
    const auto& editor = s.workspace.focused().view.editor;
    if (!editor) return bench.SkipWithError("the page has no editor");
    std::vector<onestore::page::ExGuid> ids;
    for (const auto& c : editor->content)
        if (const auto* held = std::get_if<canvas::editor::page::Content::Ink>(&c.value))
            ids.push_back(held->ink.id);
    const auto extent = editor->ink_extent(ids);
    if (!extent) return bench.SkipWithError("the drawings have no points");
    const auto area = s.workspace.focused().view.visible();
    // Just outside the drawings' corners, within the pane's view.
    const onestore::page::ink::Point from{std::max((*extent)[0] - 8.0F, area[0] + 2.0F),
                                          std::max((*extent)[1] - 8.0F, area[1] + 2.0F)};
    const onestore::page::ink::Point to{std::min((*extent)[2] + 8.0F, area[2] - 2.0F),
                                        std::min((*extent)[3] + 8.0F, area[3] - 2.0F)};
    const std::size_t whole = strokes_of(s);
    std::size_t erased = 0;
    const FrameKinds kinds{bench, s.screen};
    for (auto _ : bench) {
        bench.PauseTiming();
        move_to(s, from);
        button(s, true);
        const bool pressed = framed(bench, s);
        bench.ResumeTiming();
        if (!pressed) return;
        move_to(s, to);
        if (!framed(bench, s)) return;
        bench.PauseTiming();
        erased = whole - strokes_of(s);
        button(s, false);
        const bool undone = framed(bench, s) && s.run(Choice::of(commands::Kind::Undo)) &&
                            framed(bench, s);
        bench.ResumeTiming();
        if (!undone) return;
        if (erased == 0) return bench.SkipWithError("the move erased nothing");
        if (strokes_of(s) != whole) return bench.SkipWithError("the Undo did not bring them back");
    }
    bench.counters["drawings"] = static_cast<double>(ids.size());
    bench.counters["strokes"] = static_cast<double>(whole);
    bench.counters["erased"] = static_cast<double>(erased);
    bench.counters["aim_ms"] = 4;
}

BENCHMARK(eraser_move_frame)->Unit(benchmark::kMillisecond);

// A frame of the long text page with nothing under way, beside the Undo below in the same run:
// the floor under it (the toolkit's layout, the page's primitives, the renderer's vertices and
// their damage), which every frame pays even when nothing is drawn.
void long_text_page_frame(benchmark::State& bench) {
    Window& w = window(Start::LongTextPage);
    if (!w.state) return bench.SkipWithError(w.error.c_str());
    const FrameKinds kinds{bench, w.state->screen};
    for (auto _ : bench)
        if (!framed(bench, *w.state)) return;
    bench.counters["aim_ms"] = 4;
}

BENCHMARK(long_text_page_frame)->Unit(benchmark::kMillisecond);

// One Undo of a character typed at the end of the middle paragraph of the long text page, and
// the frame that shows it; the typing and its frame are untimed. The joined page opens as a
// temporary page, which runs no commands, so the Undo is the timeline's step the command takes.
void undo_typed_character_frame(benchmark::State& bench) {
    Window& w = window(Start::LongTextPage);
    if (!w.state) return bench.SkipWithError(w.error.c_str());
    State& s = *w.state;
    Pane& pane = s.workspace.focused();
    auto& editor = pane.view.editor;
    if (!editor || pane.view.engine == nullptr) return bench.SkipWithError("the page has no editor");
    const auto body = std::ranges::find_if(editor->outlines, [](const auto& o) { return !o.title; });
    if (body == editor->outlines.end() || !editor->focus_outline(body->id))
        return bench.SkipWithError("no body outline");
    const auto& d = editor->active_outline().document;
    const auto leaf = d.leaf_count() / 2;
    const auto* text = d.paragraph(leaf);
    if (text == nullptr) return bench.SkipWithError("no middle paragraph");
    const auto end = static_cast<std::uint32_t>(onestore::page::text::utf16_length(text->text));
    const auto paragraphs = d.leaf_count();
    if (!editor->select(canvas::editor::Selection::at({leaf, end})) || !framed(bench, s)) return;
    std::size_t steps = 0;
    const FrameKinds kinds{bench, s.screen};
    for (auto _ : bench) {
        bench.PauseTiming();
        s.page_input(pane, {ui::Event{ui::Event::Text{ui::Event::Text::Typed{"x"}}}});
        const bool typed = framed(bench, s);
        const std::size_t before = editor ? editor->history.size() : 0;
        bench.ResumeTiming();
        if (!typed) return;
        // The Undo command's step: a temporary page has no commands.
        if (!s.take(undo::UNDO) || !framed(bench, s)) return;
        bench.PauseTiming();
        steps = editor ? before - editor->history.size() : 0;
        bench.ResumeTiming();
        if (before == 0 || steps != 1) return bench.SkipWithError("the Undo took no typing back");
    }
    bench.counters["paragraphs"] = static_cast<double>(paragraphs);
    bench.counters["aim_ms"] = 4;
}

BENCHMARK(undo_typed_character_frame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The state's threads end before its copy of the notebook goes.
    if (made_window && !made_window->home.empty()) {
        made_window->state.reset();
        (void)base::os::remove_settled(made_window->home);
    }
    return 0;
}

// Typing into a page through the window's events: its own includes, kept with it.
#include <limits>
#include <numeric>

#include "notebook/task/task.hpp"
#include "quillmere/tests/support/elsewhere.hpp"

namespace {

using namespace quillmere;

// The caret put at the end of the middle paragraph of the first body outline of the page shown,
// once the page has its editor; the error instead.
std::string caret_in_middle(Window& w) {
    State& s = *w.state;
    Pane& pane = s.workspace.focused();
    if (!pumped(w, [&] {
            return pane.shows_page() && !s.loading() && !pane.rereading &&
                   pane.view.editor.has_value() && pane.view.engine != nullptr;
        }))
        return w.error.empty() ? "the page has no editor" : w.error;
    auto& editor = *pane.view.editor;
    const auto body = std::ranges::find_if(editor.outlines, [](const auto& o) { return !o.title; });
    if (body == editor.outlines.end() || !editor.focus_outline(body->id)) return "no body outline";
    const auto& d = editor.active_outline().document;
    const auto leaf = d.leaf_count() / 2;
    const auto* text = d.paragraph(leaf);
    if (text == nullptr) return "no middle paragraph";
    const auto end = static_cast<std::uint32_t>(onestore::page::text::utf16_length(text->text));
    if (!editor.select(canvas::editor::Selection::at({leaf, end}))) return "no caret";
    return {};
}

double quantile(std::vector<double> times, double q) {
    if (times.empty()) return 0;
    std::ranges::sort(times);
    const auto at = static_cast<std::size_t>(q * static_cast<double>(times.size() - 1) + 0.5);
    return times[std::min(at, times.size() - 1)];
}

double since_ms(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
}

// A character typed as a window event (routed by the toolkit to the page, typed by the view and
// the editor, taken by `persist`) and the frame that shows it, on the long text page (a
// temporary page: `persist` takes its operations and keeps nothing), beside an unchanged frame of
// the same page in the same run: the median and p99 of each iteration, each beside the 4 ms aim.
void typed_character_frame(benchmark::State& bench) {
    Window& w = window(Start::LongTextPage);
    if (!w.state) return bench.SkipWithError(w.error.c_str());
    State& s = *w.state;
    if (const auto failed = caret_in_middle(w); !failed.empty())
        return bench.SkipWithError(failed.c_str());
    Pane& pane = s.workspace.focused();
    if (!framed(bench, s)) return;
    const auto shown_length = [&] {
        const auto* p = pane.view.editor->active_outline().document.paragraph(
            pane.view.editor->selection().positions[1].paragraph);
        return p == nullptr ? 0 : onestore::page::text::utf16_length(p->text);
    };
    std::vector<double> typed, unchanged;
    const std::size_t before = shown_length();
    const FrameKinds kinds{bench, s.screen};
    for (auto _ : bench) {
        const auto started = std::chrono::steady_clock::now();
        s.input(ui::Event{ui::Event::Text{ui::Event::Text::Committed{"x"}}});
        if (!framed(bench, s)) return;
        typed.push_back(since_ms(started));
        bench.PauseTiming();
        const auto still = std::chrono::steady_clock::now();
        const bool drawn = framed(bench, s);
        unchanged.push_back(since_ms(still));
        bench.ResumeTiming();
        if (!drawn) return;
    }
    if (shown_length() != before + bench.iterations())
        return bench.SkipWithError("a typed character did not reach the page");
    bench.counters["median_ms"] = quantile(typed, 0.5);
    bench.counters["p99_ms"] = quantile(typed, 0.99);
    bench.counters["unchanged_median_ms"] = quantile(unchanged, 0.5);
    bench.counters["unchanged_p99_ms"] = quantile(unchanged, 0.99);
    bench.counters["aim_ms"] = 4;
}

BENCHMARK(typed_character_frame)->Unit(benchmark::kMillisecond);

// The loop run with a character typed and a frame drawn each time it would sleep, until `done` or
// 300 characters (`met` tells which): the longest time the UI thread spent between two of those (the typing, the frame and every
// job's reply that reached the state meanwhile), the 1 ms sleep left out.
struct Typist final : platform::Handler {
    State& state;
    std::function<bool()> done;
    std::string error;
    std::size_t typed = 0;
    std::size_t most = 300;
    double longest = 0;
    bool met = false;
    // When the last step began: a step is the typing, the frame and the replies up to the next.
    std::optional<std::chrono::steady_clock::time_point> slept;
    std::chrono::steady_clock::time_point until =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);

    Typist(State& s, std::function<bool()> d) : state(s), done(std::move(d)) {}
    void resumed(platform::EventLoop&) override {}
    void window_event(platform::EventLoop&, std::uint32_t, platform::WindowEvent) override {}
    void user_event(platform::EventLoop&, UserEvent event) override {
        if (auto* reply = std::get_if<UserEvent::Reply>(&event.kind)) {
            if (auto answered = reply->continuation(state); !answered)
                error = answered.error().to_string();
        } else if (std::holds_alternative<UserEvent::Background>(event.kind)) {
            // As the window's loop does: a section's news (a rebuild's changed pages) is heard
            // at once.
            state.background_changed();
            state.hear_sections();
        }
    }
    void about_to_wait(platform::EventLoop& loop) override {
        const auto now = std::chrono::steady_clock::now();
        if (slept) {
            const double gap = std::chrono::duration<double, std::milli>(now - *slept).count();
            longest = std::max(longest, gap - 1.0);
        }
        slept = now;
        met = met || done();
        if (met || typed >= most || !error.empty() || now > until) {
            if (now > until) error = "the typing did not end within a minute";
            loop.exit();
            return;
        }
        state.input(ui::Event{ui::Event::Text{ui::Event::Text::Committed{"y"}}});
        ++typed;
        if (auto framed = state.frame_at(SIZE, 1); !framed) {
            error = framed.error().to_string();
            loop.exit();
            return;
        }
        loop.wait_until(platform::Clock::now() + std::chrono::milliseconds(1));
    }
    void exiting(platform::EventLoop&) override {}
};

// Typing on the study notes' first page, a character a frame, while the page is read again (a
// refresh) and while the section rebuilds on another copy's change to its file (the other copy
// types at the end of the page's title), each until the page has it or 300 characters are
// typed: the longest UI-thread stall of each, beside the 50 ms aim.
void typing_through_refresh_and_rebuild(benchmark::State& bench) {
    Window& w = window();
    if (!w.state) return bench.SkipWithError(w.error.c_str());
    State& s = *w.state;
    if (const auto failed = caret_in_middle(w); !failed.empty())
        return bench.SkipWithError(failed.c_str());
    Pane& pane = s.workspace.focused();
    const auto notebook = w.home / "Study Notes";
    const std::string section = pane.session->current().path;
    const auto page = *pane.shown;
    double refresh_stall = 0, rebuild_stall = 0;
    std::size_t typed = 0, round = 0, refreshed = 0, rebuilt = 0, rebuild_keys = 0;
    const auto run = [&](Typist& typist) {
        if (auto ran = w.loop->run(typist); !ran) typist.error = ran.error().to_string();
        typed += typist.typed;
        return typist.error;
    };
    for (auto _ : bench) {
        // A read again of the page shown, typed through until it is in.
        if (!s.refresh(pane)) return bench.SkipWithError("the page could not be read again");
        Typist reading(s, [&] { return !pane.rereading && !pane.loading() && !s.loading(); });
        if (const auto e = run(reading); !e.empty()) return bench.SkipWithError(e.c_str());
        refresh_stall = std::max(refresh_stall, reading.longest);
        refreshed += reading.met;
        // Another copy's change, typed through until the page shows it.
        const std::string mark = " [" + std::to_string(++round) + "]";
        testing::Elsewhere other(notebook, notebook.parent_path() / ("other-" + std::to_string(round)),
                                 section);
        other.start([page, mark](notebook::session::Section& opened) {
            auto replica = opened.replica();
            if (!replica) return replica.error().to_string();
            auto read = (*replica)->page(page);
            if (!read) return read.error().to_string();
            auto edit = testing::title_typed(page, *read, mark);
            if (!edit) return edit.error();
            auto applied = (*replica)->apply("Someone Else", std::move(*edit));
            return applied ? std::string() : applied.error().to_string();
        });
        std::optional<std::string> outcome;
        Typist rebuilding(s, [&] {
            if (!outcome) outcome = other.outcome();
            if (!outcome || !outcome->empty() || !pane.view.editor) return outcome && !outcome->empty();
            for (const auto* o : pane.view.editor->shown())
                if (o->title)
                    for (const auto* p : o->document.paragraphs())
                        if (p->text.find(mark) != std::string::npos) return true;
            return false;
        });
        // The other copy publishes about two seconds after its change, and this one takes it in
        // at its next pass, which typing holds back: typed through for as long as that takes.
        rebuilding.most = std::numeric_limits<std::size_t>::max();
        if (const auto e = run(rebuilding); !e.empty()) return bench.SkipWithError(e.c_str());
        rebuild_keys = std::max(rebuild_keys, rebuilding.typed);
        if (outcome && !outcome->empty()) return bench.SkipWithError(outcome->c_str());
        rebuild_stall = std::max(rebuild_stall, rebuilding.longest);
        rebuilt += rebuilding.met;
    }
    // How many of the reads again and of the other copy's changes the page took in while typed on.
    bench.counters["refreshes_in"] = static_cast<double>(refreshed);
    bench.counters["rebuilds_in"] = static_cast<double>(rebuilt);
    bench.counters["refresh_stall_ms"] = refresh_stall;
    bench.counters["rebuild_stall_ms"] = rebuild_stall;
    bench.counters["typed"] = static_cast<double>(typed);
    // The most keys typed before the page showed the other copy's change.
    bench.counters["rebuild_keys"] = static_cast<double>(rebuild_keys);
    bench.counters["aim_ms"] = 50;
}

BENCHMARK(typing_through_refresh_and_rebuild)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
