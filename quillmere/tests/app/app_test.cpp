// The application in its event loop under an X server of the test's own: the window, closing it
// with and without unwritten edits, replies coming back to the UI thread, paths handed over before
// the window exists, input routing and pinch zoom, and a UI thread that never waits.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <latch>
#include <map>
#include <numeric>
#include <sstream>
#include <thread>

#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "canvas/gpu/paper.hpp"
#include "draw/render/colour.hpp"
#include "draw/tests/support/xvfb.hpp"
#include "notebook/section_thread/thread.hpp"
#include "quillmere/app.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/program.hpp"
#include "quillmere/tests/support/protected.hpp"
#include "quillmere/tests/support/x11.hpp"

namespace quillmere {
namespace {

using base::testing::ScratchFolder;
using platform::EventLoop;
using testing::read_text;

class AppTest : public testing::WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        notebook::UNWRITTEN = 0;
    }
    void TearDown() override { notebook::UNWRITTEN = 0; }

    // The same with a notebook folder named, so that the window shows its page pane rather than
    // the welcome view.
    LaunchRecord with_pane() {
        std::filesystem::create_directories(home_ / "notebook");
        return record({(home_ / "notebook").string()});
    }

    // The program's window once it shows; none, with the program ended, when it never does.
    static std::optional<::Window> shown(testing::Display& display, pid_t pid) {
        auto window = display.wait_for("Quillmere");
        if (!window) {
            ::kill(pid, SIGKILL);
            (void)testing::Program::finish(pid);
        }
        return window;
    }

    // Runs the application until its loop ends, `step` before each sleep.
    void run(App& app, EventLoop& loop, std::function<void(EventLoop&, App&)> step) {
        testing::run(app, loop, std::move(step));
    }
};

// The program as a user starts it: its window appears titled "Quillmere", and the window
// manager's close request ends it at once, with the settings kept.
TEST_F(AppTest, TheWindowOpensAndItsCloseRequestEndsTheProgram) {
    testing::Program program;
    program.environment = {{"HOME", home_.path().string()}, {"DISPLAY", (*server_)->display()}};
    program.standard_error = (home_ / "err.txt").string();
    const pid_t pid = program.start();
    testing::Display display;
    ASSERT_TRUE(display.open());
    const auto window = shown(display, pid);
    if (!window) FAIL() << "no window appeared: " << read_text(home_ / "err.txt");
    // It carries the program's own icon.
    EXPECT_EQ(display.icon_size(*window), (std::array<unsigned long, 2>{32, 32}));
    display.close(*window);
    EXPECT_EQ(testing::Program::finish(pid), 0) << read_text(home_ / "err.txt");
    const std::string said = read_text(home_ / "err.txt");
    EXPECT_EQ(said.find("Quit with"), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::exists(home_ / ".config" / "quillmere" / "settings.json"));
    // Standard error was read: no log.
    EXPECT_FALSE(std::filesystem::exists(home_ / ".local" / "state"));
    // The settings folder is made for its owner only.
    const auto perms = std::filesystem::status(home_ / ".config" / "quillmere").permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_all);
}

// With QUILLMERE_PROFILE set, every frame writes its phases to standard error.
TEST_F(AppTest, ProfilingWritesEachFramesPhases) {
    testing::Program program;
    program.environment = {{"HOME", home_.path().string()},
                           {"DISPLAY", (*server_)->display()},
                           {"QUILLMERE_PROFILE", "1"}};
    program.standard_error = (home_ / "err.txt").string();
    const pid_t pid = program.start();
    testing::Display display;
    ASSERT_TRUE(display.open());
    const auto window = shown(display, pid);
    if (!window) FAIL() << "no window appeared: " << read_text(home_ / "err.txt");
    // The window shows before its first frame has run: wait for one, then close it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_text(home_ / "err.txt").find("profile\tframe\t") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    display.close(*window);
    EXPECT_EQ(testing::Program::finish(pid), 0) << read_text(home_ / "err.txt");
    const std::string said = read_text(home_ / "err.txt");
    const auto count = [&](const std::string& phase) {
        std::size_t n = 0;
        for (auto at = said.find("profile\t" + phase + "\t"); at != std::string::npos;
             at = said.find("profile\t" + phase + "\t", at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_GT(count("frame"), 0u) << said;
    for (const char* phase : {"open", "build", "drawn"}) {
        EXPECT_EQ(count(phase), count("frame")) << phase << "\n" << said;
    }
    // Painting's phases, in every frame that painted (a hidden or covered window paints none).
    EXPECT_GT(count("page primitives"), 0u) << said;
    EXPECT_EQ(count("page primitives"), count("render")) << said;
    EXPECT_LE(count("render"), count("frame")) << said;
}

// Closing with edits not yet written asks first; keeping the program open answers nothing more,
// and once they are written a close quits without asking.
TEST_F(AppTest, UnwrittenEditsAreAskedAboutBeforeQuitting) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    int phase = 0;
    std::vector<std::string> titles;
    run(app, **loop, [&](EventLoop& l, App& a) {
        ASSERT_TRUE(a.state.has_value());
        State& s = *a.state;
        const auto close_box = [&] {
            a.window_event(l, s.window.id(),
                           platform::WindowEvent{platform::WindowEvent::CloseRequested{}});
        };
        switch (phase) {
            case 0:
                EXPECT_EQ(s.window.title(), "Quillmere");
                EXPECT_TRUE(s.window.visible());
                notebook::UNWRITTEN = 1;
                close_box();
                phase = 1;
                return;
            case 1:
                // The question arrives as a reply and is shown in the window's next frame.
                if (s.questions.empty() || !s.questions.front().opened) return;
                titles.push_back(s.questions.front().title);
                EXPECT_EQ(s.questions.front().buttons,
                          (std::vector<std::string>{"Quit Anyway", "Keep Quillmere Open"}));
                // Enter presses the last button, which keeps the program open.
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}});
                phase = 2;
                return;
            case 2:
                if (!s.questions.empty()) return;
                notebook::UNWRITTEN = 3;
                close_box();
                phase = 3;
                return;
            case 3:
                if (s.questions.empty() || !s.questions.front().opened) return;
                titles.push_back(s.questions.front().title);
                // Escape closes the question without an answer.
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::Escape, false}});
                phase = 4;
                return;
            case 4:
                if (!s.questions.empty()) return;
                notebook::UNWRITTEN = 0;
                close_box();
                phase = 5;
                return;
            default:
                // Nothing is asked when nothing is unwritten: the next round is the end.
                EXPECT_TRUE(s.questions.empty());
                return;
        }
    });
    EXPECT_EQ(phase, 5);
    EXPECT_EQ(titles, (std::vector<std::string>{"Quit with 1 unsaved change?",
                                                "Quit with 3 unsaved changes?"}));
    EXPECT_EQ(unsaved_title(2), "Quit with 2 unsaved changes?");
}

// A reply answered by a job runs on the UI thread; a continuation's failure still redraws and
// leaves the program running.
TEST_F(AppTest, AReplyAnsweredElsewhereRunsOnTheUIThread) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    const std::thread::id ui_thread = std::this_thread::get_id();
    std::optional<std::thread::id> answered_on;
    std::optional<std::thread::id> ran_on;
    bool started = false;
    bool failed_first = false;
    run(app, **loop, [&](EventLoop&, App& a) {
        if (started) return;
        started = true;
        State& s = *a.state;
        const Error gone = Error::io(base::os::Error::from_code(ENOENT), "Copying the page failed");
        auto failing =
            s.reply<int>([&failed_first, gone](State&, int) -> std::expected<void, Error> {
                failed_first = true;
                return std::unexpected(gone);
            });
        auto reply = s.reply<std::thread::id>(
            [&](State& st, std::thread::id job) -> std::expected<void, Error> {
                answered_on = job;
                ran_on = std::this_thread::get_id();
                st.quit();
                return {};
            });
        spawn([failing = std::move(failing), reply = std::move(reply)]() mutable {
            std::move(failing).answer(1);
            std::move(reply).answer(std::this_thread::get_id());
        });
    });
    EXPECT_TRUE(failed_first);
    ASSERT_TRUE(ran_on.has_value());
    EXPECT_EQ(*ran_on, ui_thread);
    ASSERT_TRUE(answered_on.has_value());
    EXPECT_NE(*answered_on, ui_thread);
}

// Replies bound to handles: one whose handle is held runs; one whose handle was dropped before
// the job answered, one whose handle was dropped after it answered but before the UI thread ran
// it, and one whose handle was replaced by another never run, and the job sees them cancelled.
TEST_F(AppTest, ADroppedOrReplacedHandlesReplyNeverRuns) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    std::vector<std::string> ran;
    bool started = false;
    bool saw_cancelled = false;
    Handle kept, dropped, answered_then_dropped, replaced;
    std::latch answered(1);
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (started) {
            if (ran.empty()) return;
            s.quit();
            return;
        }
        started = true;
        const auto named = [&](std::string name) {
            return [&ran, name](State&, int) -> std::expected<void, Error> {
                ran.push_back(name);
                return {};
            };
        };
        kept = Handle::fresh();
        dropped = Handle::fresh();
        answered_then_dropped = Handle::fresh();
        replaced = Handle::fresh();
        auto runs = s.reply<int>(kept, named("kept"));
        auto never = s.reply<int>(dropped, named("dropped"));
        auto late = s.reply<int>(answered_then_dropped, named("answered then dropped"));
        auto stale = s.reply<int>(replaced, named("replaced"));
        // Answered on a job, before the UI thread takes its next event.
        spawn([&answered, late = std::move(late)]() mutable {
            std::move(late).answer(1);
            answered.count_down();
        });
        answered.wait();
        answered_then_dropped = Handle{};
        dropped = Handle{};
        replaced = Handle::fresh();
        spawn([&saw_cancelled, runs = std::move(runs), never = std::move(never),
               stale = std::move(stale)]() mutable {
            saw_cancelled = never.cancelled() && stale.cancelled() && !runs.cancelled();
            std::move(never).answer(2);
            std::move(stale).answer(3);
            // Answered last: once it ran, the others would have run before it.
            std::move(runs).answer(4);
        });
    });
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
    EXPECT_TRUE(saw_cancelled);
}

// Paths handed over before the window exists are opened, in order, once the state is built.
TEST_F(AppTest, AnEarlyOpenQueuesItsPaths) {
    const ScratchFolder notebooks;
    std::filesystem::create_directory(notebooks / "First");
    std::filesystem::create_directory(notebooks / "Second");
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    ASSERT_FALSE((*loop)->proxy().send(UserEvent{
        UserEvent::Open{{(notebooks / "First").string(), (notebooks / "Second").string()}}}));
    // Delivered to the handler before the first resume, as a later instance's hand-over can be.
    struct Early final : platform::Handler {
        App& app;
        explicit Early(App& a) : app(a) {}
        void resumed(EventLoop& loop) override { (void)loop; }
        void window_event(EventLoop&, std::uint32_t, platform::WindowEvent) override {}
        void user_event(EventLoop& loop, UserEvent event) override {
            app.user_event(loop, std::move(event));
            loop.exit();
        }
        void about_to_wait(EventLoop&) override {}
        void exiting(EventLoop&) override {}
    } early(app);
    ASSERT_TRUE((*loop)->run(early).has_value());
    EXPECT_FALSE(app.state.has_value());
    EXPECT_EQ(app.pending_paths.size(), 2u);
    loop->reset();

    auto second = EventLoop::create();
    ASSERT_TRUE(second.has_value()) << second.error();
    app.proxy = (*second)->proxy();
    run(app, **second, [&](EventLoop& l, App& a) {
        const auto& library = std::get<Input::Library>(a.state->start.value);
        EXPECT_EQ(library.notebooks, (std::vector<std::string>{(notebooks / "First").string(),
                                                               (notebooks / "Second").string()}));
        EXPECT_EQ(library.current, (notebooks / "Second").string());
        // A second resume builds neither a second state nor a second window.
        const std::uint32_t window = a.state->window.id();
        a.resumed(l);
        EXPECT_EQ(a.state->window.id(), window);
        a.state->quit();
    });
    ASSERT_TRUE(app.pending_paths.empty());
}

// Routing of pointer, key and modifier events, and pinch zoom about the pointer.
TEST_F(AppTest, InputRoutingAndPinchZoom) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), with_pane());
    bool checked = false;
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        const auto laid = s.ui.laid_out(s.workspace.focused().id);
        if (!laid) return;  // the first frame has not run yet
        if (checked) return;
        checked = true;
        const float scale = s.window.scale_factor();

        // The pointer's place is kept; a window point is a page point through the pane's view.
        s.input(ui::Event{ui::Event::PointerMoved{laid->x0 + 100, laid->y0 + 50}});
        EXPECT_EQ(s.pointer, (std::array<float, 2>{laid->x0 + 100, laid->y0 + 50}));
        const auto at_100 = s.page_point({laid->x0 + 12, laid->y0 + 24});
        EXPECT_NEAR(at_100[0], 12 * scale / s.workspace.focused().view.pixels_per_point, 1e-4);
        EXPECT_NEAR(at_100[1], 24 * scale / s.workspace.focused().view.pixels_per_point, 1e-4);
        s.input(ui::Event{ui::Event::Modifiers{ui::SHIFT}});
        EXPECT_EQ(s.ui.modifiers, ui::SHIFT);

        // Escape cancels a drag once; a second one goes on.
        s.dragged.emplace();
        s.dragged->started = true;
        s.input(ui::Event{ui::Event::Key{ui::NamedKey::Escape, false}});
        EXPECT_TRUE(s.dragged->cancelled);
        s.input(ui::Event{ui::Event::Key{ui::NamedKey::Escape, false}});
        EXPECT_TRUE(s.dragged->cancelled);
        s.dragged.reset();

        // The page point under the fingers stays there while zooming in, and zooming stops at
        // the page view's 25 % and 400 %.
        const std::array<float, 2> anchor{100 * scale, 50 * scale};
        const auto under = [&](int axis) {
            return (anchor[axis] - s.workspace.focused().view.offset[axis]) /
                   s.workspace.focused().view.pixels_per_point;
        };
        const float x = under(0), y = under(1);
        s.moved = false;
        s.pinch(1.5f);
        EXPECT_TRUE(s.moved);
        EXPECT_NEAR(s.workspace.focused().view.zoom(), 1.5f, 1e-4);
        EXPECT_NEAR(under(0), x, 1e-3);
        EXPECT_NEAR(under(1), y, 1e-3);
        for (int i = 0; i < 20; ++i) s.pinch(2.0f);
        EXPECT_NEAR(s.workspace.focused().view.zoom(), 4.0f, 1e-4);
        EXPECT_NEAR(under(0), x, 1e-2);
        for (int i = 0; i < 40; ++i) s.pinch(0.5f);
        EXPECT_NEAR(s.workspace.focused().view.zoom(), 0.25f, 1e-4);

        // Nothing is ever scrolled before the page's origin.
        s.pinch(2.0f);
        EXPECT_LE(s.workspace.focused().view.offset[0], 0.0f);
        EXPECT_LE(s.workspace.focused().view.offset[1], 0.0f);

        // Outside the pane nothing changes.
        const float ppp = s.workspace.focused().view.pixels_per_point;
        const auto offset = s.workspace.focused().view.offset;
        s.moved = false;
        s.input(ui::Event{ui::Event::PointerMoved{laid->x1 + 5, laid->y1 + 5}});
        s.pinch(2.0f);
        EXPECT_EQ(s.workspace.focused().view.pixels_per_point, ppp);
        EXPECT_EQ(s.workspace.focused().view.offset, offset);
        EXPECT_FALSE(s.moved);
        s.quit();
    });
    EXPECT_TRUE(checked);
}

// Every job the window starts once held goes on only when the window has drawn FRAMES frames
// since its row began, which a UI thread waiting for the job could never draw; the frames drawn
// while the first job started did its own work are counted too.
class FrameGate {
  public:
    static constexpr std::uint64_t FRAMES = 20;

    void hold(State& s) {
        s.start_job = [inner = s.start_job, shared = shared_](std::move_only_function<void()> job) {
            const bool first = shared->started.fetch_add(1) == 0;
            return inner([shared, first, job = std::move(job)]() mutable {
                // The bound only ends a hang, before the run's own minute does.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(45);
                while (shared->drawn.load() < FRAMES && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (shared->drawn.load() < FRAMES) shared->timed_out.fetch_add(1);
                const std::uint64_t before = shared->drawn.load();
                job();
                if (!first) return;
                shared->first_during.store(shared->drawn.load() - before);
                shared->first_done.store(true);
            });
        };
    }
    void drawn(std::uint64_t frames) { shared_->drawn.store(frames); }
    int started() const { return shared_->started.load(); }
    int timed_out() const { return shared_->timed_out.load(); }
    std::optional<std::uint64_t> first_during() const {
        if (!shared_->first_done.load()) return std::nullopt;
        return shared_->first_during.load();
    }
    ~FrameGate() { shared_->drawn.store(FRAMES); }

  private:
    // Shared with the jobs, which may outlast the loop by a moment.
    struct Shared {
        std::atomic<std::uint64_t> drawn{0};
        std::atomic<int> started{0};
        std::atomic<int> timed_out{0};
        std::atomic<bool> first_done{false};
        std::atomic<std::uint64_t> first_during{0};
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// One kind of job the UI thread must not wait for, each through the window's own job path: a
// job and its reply, a section's unlock at the most rounds a password may ask for, and a password
// set on a section shown.
struct Waited {
    const char* name;
    // The notebook the window shows: none for the bare job.
    bool study_notes;
    // The section the test protects first, at the most rounds.
    std::optional<std::string_view> locked;
    // Frames must also come while the first job's own work runs: its work is long enough to
    // draw through.
    bool frames_during_work;
    // Readies the window and starts the job with the gate held; true once it is started. `from`
    // is where the row's frames are counted from.
    std::function<bool(State&, FrameGate&, std::uint64_t& from)> start;
    // Whether the window shows the work handed on (a dialog busy or closed): the job must have
    // been started by then.
    std::function<bool(const State&)> handed;
    // Whether what the job was for is done, as the window and the notebook's folder show it.
    // Jobs keep running meanwhile: every frame's focus reads the settings again.
    std::function<bool(State&, const std::filesystem::path& notebook)> done;
};

constexpr std::string_view KNOWN = "Known password 1";
constexpr std::string_view SECTION = "Quick Notes.one";
const ui::Id POPUP = ui::Id::child(ui::Id{0}, "password");
const ui::Id FIELD = ui::Id::child(POPUP, std::pair<std::string_view, std::uint64_t>("field", 0));

bool settled(State& s) {
    return !s.loading() && s.commands.empty() && RUNNING.load() == 0 &&
           (s.workspace.focused().shows_page() || s.workspace.focused().locked ||
            s.workspace.focused().refusal);
}

void enter(State& s) { s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}}); }

std::vector<Waited> waited_rows() {
    std::vector<Waited> rows;
    {
        const auto answered = std::make_shared<bool>(false);
        rows.push_back(
            {"a job", false, std::nullopt, false,
             [answered](State& s, FrameGate& gate, std::uint64_t& from) {
                 // The first frame loads the interface's fonts; the count starts after it.
                 if (!s.ui.laid_out(s.workspace.focused().id)) return false;
                 from = s.frames_run;
                 gate.hold(s);
                 auto reply = s.reply<bool>([answered](State&, bool) -> std::expected<void, Error> {
                     *answered = true;
                     return {};
                 });
                 return s.start_job(
                     [reply = std::move(reply)]() mutable { std::move(reply).answer(true); });
             },
             [](const State&) { return true; },
             [answered](State&, const std::filesystem::path&) { return *answered; }});
    }
    {
        const auto step = std::make_shared<int>(0);
        rows.push_back(
            {"an unlock at a million rounds", true, SECTION, true,
             [step](State& s, FrameGate& gate, std::uint64_t& from) {
                 switch (*step) {
                     case 0:
                         if (!settled(s) || s.libraries.empty()) return false;
                         s.queue(OpenSection{std::string(SECTION), s.libraries.front()});
                         *step = 1;
                         return false;
                     case 1:
                         if (!settled(s) || !s.workspace.focused().locked) return false;
                         s.ask_password(s.libraries.front(), std::string(SECTION));
                         *step = 2;
                         return false;
                     default:
                         // Typed into the dialog's field once that has the focus.
                         if (!s.password ||
                             !std::holds_alternative<protection::Unlock>(s.password->dialog) ||
                             !s.ui.laid_out(POPUP) || s.ui.focused != FIELD)
                             return false;
                         s.input(ui::Event{
                             ui::Event::Text{ui::Event::Text::Typed{std::string(KNOWN)}}});
                         from = s.frames_run;
                         gate.hold(s);
                         enter(s);
                         return true;
                 }
             },
             [](const State& s) { return s.password && s.password->busy; },
             [](State& s, const std::filesystem::path&) {
                 return !s.loading() && s.workspace.focused().shows_page() && !s.password &&
                        !s.workspace.focused().locked && s.workspace.session() &&
                        s.workspace.session()->current().path == SECTION;
             }});
    }
    {
        struct Progress {
            int step = 0;
            std::uint64_t shown = 0;
            std::shared_ptr<library::Library> library;
            std::string path;
        };
        const auto progress = std::make_shared<Progress>();
        const auto start = [progress](State& s, FrameGate& gate, std::uint64_t& from) {
            Progress& p = *progress;
            switch (p.step) {
                case 0:
                    if (!settled(s) || !s.workspace.session()) return false;
                    p.library = s.workspace.session()->library;
                    p.path = s.workspace.session()->current().path;
                    s.password_protection(p.library, p.path);
                    p.shown = s.frames_run;
                    p.step = 1;
                    return false;
                case 1:
                    if (!s.password || !s.ui.laid_out(POPUP) || s.frames_run < p.shown + 2)
                        return false;
                    s.password->dialog = protection::Set{
                        protection::Secret("pw one"), protection::Secret("pw one"), std::nullopt};
                    // Enter goes to the field the Set dialog focuses on its first frame.
                    p.shown = s.frames_run;
                    p.step = 2;
                    return false;
                default:
                    if (s.frames_run < p.shown + 2) return false;
                    from = s.frames_run;
                    gate.hold(s);
                    enter(s);
                    return true;
            }
        };
        const auto handed = [](const State& s) {
            return !s.password && s.workspace.focused().locked.has_value();
        };
        const auto done = [progress](State& s, const std::filesystem::path& notebook) {
            const Progress& p = *progress;
            return !s.loading() && s.workspace.focused().shows_page() &&
                   !s.workspace.focused().locked && s.workspace.session() &&
                   s.workspace.session()->library != p.library &&
                   s.workspace.session()->current().path == p.path &&
                   testing::file_protected(notebook / p.path);
        };
        rows.push_back({"a password set", true, std::nullopt, false, start, handed, done});
    }
    return rows;
}

// While another process holds the settings file locked, and every frame's focus asks for the
// settings to be read again, each job of the table waits until the window has drawn 20 more
// frames: a UI thread that waited for the job or the lock could draw none of them.
TEST_F(AppTest, TheUIThreadNeverWaitsForAJobOrALock) {
    const auto locked = home_ / "settings.json";
    // Readable, so that the file held is the one each frame reads, not one moved aside.
    std::ofstream(locked) << "{}";
    base::testing::Child holder([&](const base::testing::Channel& channel) {
        auto file = base::os::File::open_or_create(locked);
        if (!file || !file->try_lock_whole(base::os::LockMode::Exclusive)) return 1;
        channel.report("held");
        channel.wait_for_release();
        return 0;
    });
    ASSERT_EQ(holder.read_line(), "held");

    for (const Waited& row : waited_rows()) {
        SCOPED_TRACE(row.name);
        if (row.study_notes && !base::testing::have_real_fixtures()) continue;
        const auto folder = home_ / row.name;
        LaunchRecord launched = with_pane();
        std::filesystem::path notebook;
        if (row.study_notes) {
            std::filesystem::create_directories(folder);
            notebook = testing::study_notes(folder);
            if (row.locked)
                testing::protect_with(notebook / *row.locked, testing::slowest_key(KNOWN));
            launched = record({notebook.string()});
        }
        auto loop = EventLoop::create();
        ASSERT_TRUE(loop.has_value()) << loop.error();
        App app((*loop)->proxy(), std::move(launched));
        FrameGate gate;
        std::optional<std::uint64_t> from;
        std::uint64_t counted_from = 0;
        // The jobs started by the time the window showed the work handed on.
        std::optional<int> by_action;
        bool done = false;
        bool early = false;
        run(app, **loop, [&](EventLoop& l, App& a) {
            State& s = *a.state;
            if (!from) {
                if (!row.start(s, gate, counted_from)) {
                    s.window.request_redraw();
                    return;
                }
                from = counted_from;
                a.watch = StepWatch{};
            }
            gate.drawn(s.frames_run - *from);
            if (!by_action && row.handed(s)) by_action = gate.started();
            a.window_event(l, s.window.id(),
                           platform::WindowEvent{platform::WindowEvent::Focused{true}});
            s.window.request_redraw();
            (void)s.proxy.send(UserEvent{UserEvent::Redraw{}});
            // An alert ends the row: the work was refused.
            if (!s.questions.empty()) {
                ADD_FAILURE() << s.questions.front().title << ": " << s.questions.front().message;
                s.quit();
                return;
            }
            if (row.done(s, notebook)) {
                // Before the frames the job waits for, the work was not the job's.
                early = s.frames_run - *from < FrameGate::FRAMES;
                done = true;
                s.quit();
            }
        });
        EXPECT_TRUE(done);
        EXPECT_FALSE(early) << "done before the window drew the frames its job waited for";
        EXPECT_GE(by_action.value_or(0), 1) << "the work went to a job";
        EXPECT_EQ(gate.timed_out(), 0) << "a job went on only because its wait ran out";
        EXPECT_GT(app.watch.steps, FrameGate::FRAMES);
        if (row.frames_during_work) {
            EXPECT_GT(gate.first_during().value_or(0), 0u) << "no frame came while the job worked";
        }
    }
    holder.release();
    EXPECT_EQ(holder.wait(), 0);
}

// A section whose cache another opener holds is tried again on its job, and a job waits for the
// test: meanwhile the UI thread goes on drawing, counted in frames. Let go, the section shows.
TEST_F(AppTest, FramesGoOnWhileASectionsCacheIsBusyAndAJobWaits) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::filesystem::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    enum class Step { Start, Waiting, Released, Done } step = Step::Start;
    std::string other;
    std::optional<notebook::session::Section> held;
    std::uint64_t from = 0;
    // Shared with the job, which may outlast the loop by a moment.
    const auto go = std::make_shared<std::atomic<bool>>(false);
    const auto job_woke = std::make_shared<std::atomic<bool>>(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "stuck at step " << static_cast<int>(step);
            *go = true;
            s.quit();
            return;
        }
        switch (step) {
            case Step::Start: {
                if (s.loading() || !s.workspace.session() || !s.workspace.focused().shows_page() ||
                    RUNNING.load() != 0)
                    return;
                for (const auto& tab : s.workspace.session()->library->tabs("")) {
                    if (tab.path != s.workspace.session()->current().path) other = tab.path;
                }
                ASSERT_FALSE(other.empty());
                // The neighbour the window opened ahead lets go of its cache first; a job of
                // it already under way may keep the section it opened once more, so it lets go
                // again until the other opener has the cache.
                s.prefetch.reset();
                // Another opener holds the section's cache.
                auto holder = std::make_shared<library::Library>(
                    library::Library::notebook(notebook.string(), s.cache_dir));
                std::optional<decltype(library::Library::open_by(
                    holder, other, std::make_shared<library::Wake>(), library::Clock::now()))>
                    opened;
                for (int tries = 0; tries < 30 && !(opened && *opened); ++tries) {
                    s.workspace.session()->library->close_kept();
                    opened.emplace(library::Library::open_by(
                        holder, other, std::make_shared<library::Wake>(),
                        library::Clock::now() + std::chrono::seconds(1)));
                }
                ASSERT_TRUE(*opened) << opened->error().to_string();
                held.emplace(std::move(**opened));
                spawn([go, job_woke] {
                    while (!*go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    *job_woke = true;
                });
                ASSERT_TRUE(s.open_section(s.workspace.focused(), s.libraries.front(),
                                           s.libraries.front()->address(), other));
                from = s.frames_run;
                step = Step::Waiting;
                return;
            }
            case Step::Waiting:
                EXPECT_FALSE(job_woke->load());
                // The section cannot open while its cache is held.
                EXPECT_NE(
                    s.workspace.session() ? s.workspace.session()->current().path : std::string(),
                    other);
                if (s.frames_run < from + 30) return;
                *go = true;
                {
                    auto closed = notebook::session::Section::close(std::move(*held));
                    EXPECT_TRUE(closed) << closed.error().to_string();
                }
                held.reset();
                step = Step::Released;
                return;
            case Step::Released:
                if (s.loading() || !s.workspace.session() ||
                    s.workspace.session()->current().path != other ||
                    !s.workspace.focused().shows_page())
                    return;
                s.quit();
                step = Step::Done;
                return;
            case Step::Done:
                return;
        }
    });
    *go = true;
    if (held) {
        auto closed = notebook::session::Section::close(std::move(*held));
        EXPECT_TRUE(closed) << closed.error().to_string();
    }
    EXPECT_EQ(step, Step::Done);
    EXPECT_TRUE(job_woke->load());
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// Once the welcome view has settled, the loop runs no further frame until something asks; a
// redraw asked for then runs one frame and the window rests again.
TEST_F(AppTest, AStillWindowRunsNoFurtherFrame) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    std::optional<std::uint64_t> settled;
    std::uint64_t last = 0;
    int unchanged = 0;
    int rounds = 0;
    bool asked = false;
    std::uint64_t after_ask = 0;
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        // The window system's first events (shown, exposed, focused) each bring a frame; a window
        // that kept asking for frames would never get past this.
        if (!settled) {
            unchanged = s.frames_run == last ? unchanged + 1 : 0;
            last = s.frames_run;
            if (s.frames_run > 0 && unchanged >= 10) settled = s.frames_run;
            return;
        }
        // Many rounds of the loop with nothing to do: no frame among them.
        if (++rounds < 30) {
            EXPECT_EQ(s.frames_run, *settled) << "round " << rounds;
            return;
        }
        if (!asked) {
            asked = true;
            s.window.request_redraw();
            return;
        }
        after_ask = s.frames_run;
        s.quit();
    });
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(after_ask, *settled + 1);
}

// On OpenGL the driver's first uses (the shadings, the copy to the window) are made before the
// first frame, one in each round of the loop so that the window answers between them, and made
// again for the surface a renderer switch starts.
TEST_F(AppTest, TheDriversFirstUsesComeOneARoundBeforeTheFirstFrame) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    // Rounds of the loop seen while the first uses were still being made: at the start and after
    // the switch.
    int warming_at_start = 0;
    int warming_after_switch = 0;
    std::optional<std::uint64_t> switched_at;
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (!switched_at) {
            if (s.screen.warming()) {
                EXPECT_EQ(s.frames_run, 0u) << "a frame ran before the driver's first uses";
                ++warming_at_start;
                return;
            }
            if (s.frames_run == 0) return;
            ASSERT_EQ(s.screen.backend, settings::Backend::Gl);
            EXPECT_EQ(s.screen.targets_made, 0u)
                << "the first frame draws into the target the first uses made";
            switched_at = s.frames_run;
            (void)s.proxy.send(UserEvent{UserEvent::SwitchRenderer{settings::Backend::Gl}});
            return;
        }
        if (s.screen.warming()) {
            EXPECT_EQ(s.frames_run, *switched_at) << "a frame ran before the new surface's uses";
            ++warming_after_switch;
            return;
        }
        // Frames going on without the new surface's first uses end the run too, as a failure.
        if (s.frames_run > *switched_at &&
            (warming_after_switch > 0 || s.frames_run > *switched_at + 5))
            s.quit();
    });
    EXPECT_GE(warming_at_start, 2);
    EXPECT_GE(warming_after_switch, 2);
}

// A renderer switch drops the surface and starts another: OpenGL draws again, and the back ends
// that failed before are still remembered.
TEST_F(AppTest, ARendererSwitchStartsTheSurfaceAgain) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({"--renderer", "d3d11"}));
    bool switched = false;
    std::uint64_t frames_before = 0;
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (s.frames_run == 0) return;
        if (!switched) {
            switched = true;
            // The request could not be met: the window says so before anything else.
            ASSERT_FALSE(s.questions.empty());
            EXPECT_EQ(s.questions.front().title, "Couldn't start Direct3D 11");
            EXPECT_EQ(s.questions.front().message, "Quillmere is drawing with OpenGL instead.");
            frames_before = s.frames_run;
            (void)s.proxy.send(UserEvent{UserEvent::SwitchRenderer{settings::Backend::Gl}});
            return;
        }
        if (s.frames_run <= frames_before) return;
        EXPECT_EQ(s.screen.backend, settings::Backend::Gl);
        EXPECT_EQ(s.renderer_choice, settings::Backend::Gl);
        ASSERT_TRUE(s.screen.surface.gpu && s.screen.renderer);
        EXPECT_NE(s.screen.gpu_description.find("OpenGL "), std::string::npos);
        const auto failed = [&](settings::Backend backend) {
            return std::ranges::any_of(s.screen.renderer_failures, [&](const RendererFailure& f) {
                return f.backend == backend;
            });
        };
        EXPECT_TRUE(failed(settings::Backend::D3d12));
        EXPECT_TRUE(failed(settings::Backend::D3d11));
        EXPECT_FALSE(failed(settings::Backend::Gl));
        // What it draws now is the welcome view on its paper.
        auto pixels = s.capture({64, 48});
        ASSERT_TRUE(pixels.has_value()) << pixels.error();
        EXPECT_EQ(pixels->size(), 64u * 48 * 4);
        s.quit();
    });
    EXPECT_TRUE(switched);
}

// With QUILLMERE_FRAMES set every frame is written into that folder, named by its time.
TEST_F(AppTest, RecordedFramesAreNamedByTheirTime) {
    const auto folder = home_ / "frames";
    std::filesystem::create_directories(folder);
    ::setenv("QUILLMERE_FRAMES", folder.c_str(), 1);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    // The state reads it when the loop starts.
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (s.frames_run == 0 || RUNNING.load() != 0) return;
        s.quit();
    });
    ::unsetenv("QUILLMERE_FRAMES");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_FALSE(names.empty());
    // Six digits, a dot, two digits, ".png".
    const auto named = [](std::string_view name) {
        const auto digits = [&](std::size_t from, std::size_t count) {
            return std::all_of(name.begin() + from, name.begin() + from + count,
                               [](char c) { return c >= '0' && c <= '9'; });
        };
        return name.size() == 13 && digits(0, 6) && name[6] == '.' && digits(7, 2) &&
               name.substr(9) == ".png";
    };
    for (const std::string& name : names) EXPECT_TRUE(named(name)) << name;
}

// The welcome notice's buttons work: "Open Notebook" opens its menu of three places below it,
// and "New Notebook", which this build cannot do, says so in the window.
TEST_F(AppTest, TheWelcomeNoticesButtonsAnswer) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    const ui::Id content =
        ui::Id::child(ui::Id::child(ui::Id::child(ui::Id{0}, "welcome"), "across"), "content");
    const ui::Id open = ui::Id::child(content, OPEN_NOTEBOOK);
    const ui::Id menu = ui::Id::child(open, "menu");
    const ui::Id create = ui::Id::child(content, "new");
    const auto click = [](State& s, ui::Rect at) {
        s.input(ui::Event{ui::Event::PointerMoved{(at.x0 + at.x1) / 2, (at.y0 + at.y1) / 2}});
        s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, true}});
        s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, false}});
    };
    int phase = 0;
    bool menu_opened = false;
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (s.ui.animating) return;
        if (phase == 0) {
            const auto at = s.ui.laid_out(open);
            if (!at) return;
            EXPECT_EQ(s.ui.popup(menu), nullptr);
            click(s, *at);
            phase = 1;
        } else if (phase == 1) {
            if (s.ui.popup(menu) == nullptr) return;
            menu_opened = true;
            // Escape closes the menu again; then the other button.
            s.input(ui::Event{ui::Event::Key{ui::NamedKey::Escape, false}});
            phase = 2;
        } else if (phase == 2) {
            if (s.ui.popup(menu) != nullptr) return;
            const auto at = s.ui.laid_out(create);
            ASSERT_TRUE(at.has_value());
            click(s, *at);
            phase = 3;
        } else if (phase == 3) {
            if (s.questions.empty()) return;
            EXPECT_EQ(s.questions.front().title, "Couldn't create a notebook");
            s.quit();
        }
    });
    EXPECT_TRUE(menu_opened);
    EXPECT_EQ(phase, 3);
}

// The window's colours as its frames set them: the strip and paper of each appearance, the
// default section's palette, icons clear of the strip with a badge of hue 135 and the toolbar's
// highlighter colour (white without one), and a page-colour preview that colours the paper for
// one frame only.
TEST_F(AppTest, EachFrameTakesTheSectionPaletteAndThePagePaper) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    const auto near = [](const ui::theme::Colour& got, const ui::theme::Colour& want) {
        for (std::size_t c = 0; c < 4; ++c) {
            if (std::abs(got[c] - want[c]) > 0.5f / 255) return false;
        }
        return true;
    };
    const auto rgb = [](const ui::theme::Rgb& c) { return ui::theme::Colour{c[0], c[1], c[2], 1}; };
    const auto checked = [&](State& s, bool dark) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ui::theme::Colour strip = ui::theme::hex(dark ? 0x272A2B : 0xEBEDF0);
        EXPECT_TRUE(near(s.ui.theme.strip, strip));
        EXPECT_TRUE(near(s.page_paper, ui::theme::hex(dark ? 0x1F2022 : 0xFFFFFF)));
        const ui::theme::Colour section = ui::theme::hex(theme::DEFAULT_SECTION_COLOUR);
        const auto palette = s.ui.theme.section({section[0], section[1], section[2]});
        for (std::size_t i = 0; i < palette.size(); ++i)
            EXPECT_TRUE(near(s.palette[i], palette[i])) << "palette colour " << i;
        EXPECT_TRUE(near(s.ui.theme.accent, palette[4]));
        const ui::theme::IconPalette& icons = s.ui.icon_palette;
        ASSERT_TRUE(icons.accent && icons.badge && icons.highlight);
        // The accent stands 0.4 of Oklab lightness clear of the strip it is drawn on.
        const float reference = canvas::gpu::lightness(strip);
        const float accent = canvas::gpu::lightness(rgb(*icons.accent));
        if (dark) {
            EXPECT_GE(accent, reference + 0.4f - 1e-3f);
        } else {
            EXPECT_LE(accent, reference - 0.4f + 1e-3f);
        }
        // The default section is blue (hue about 220): 215 is too close, 135 is the first clear.
        EXPECT_TRUE(near(rgb(*icons.badge), draw::render::hsl(135, 0.65f, 0.45f)));
        EXPECT_TRUE(near(rgb(*icons.highlight), draw::render::srgb(0xFF, 0xFF, 0x00)))
            << "the default highlighter is yellow";
    };
    const auto highlighter = [&](State& s, ui::theme::Colour want) {
        ASSERT_TRUE(s.ui.icon_palette.highlight.has_value());
        EXPECT_TRUE(near(rgb(*s.ui.icon_palette.highlight), want));
    };
    const canvas::gpu::Paper dark_paper{ui::theme::hex(0x1F2022), ui::theme::hex(0xE6E6E6)};
    // Each stage acts, lets the frames run until they stop, then looks.
    const std::vector<std::pair<std::function<void(State&)>, std::function<void(State&)>>> stages =
        {
            {[](State& s) { s.set_appearance(false); }, [&](State& s) { checked(s, false); }},
            {[](State& s) { s.set_appearance(true); }, [&](State& s) { checked(s, true); }},
            {[](State& s) { s.page_colour_preview = 0x0000FF; },
             [&](State& s) {
                 EXPECT_FALSE(s.page_colour_preview.has_value());
                 EXPECT_TRUE(near(s.page_paper, dark_paper.colored(0x0000FF).page));
                 EXPECT_FALSE(near(s.page_paper, dark_paper.page));
             }},
            {[](State&) {}, [&](State& s) { EXPECT_TRUE(near(s.page_paper, dark_paper.page)); }},
            // Red, 0x00BBGGRR with red in the low byte; then none.
            {[](State& s) { s.settings.toolbar.highlight = 0x0000FF; },
             [&](State& s) { highlighter(s, draw::render::srgb(0xFF, 0x00, 0x00)); }},
            {[](State& s) { s.settings.toolbar.highlight = std::nullopt; },
             [&](State& s) { highlighter(s, ui::theme::Colour{1, 1, 1, 1}); }},
        };
    std::size_t stage = 0;
    bool acted = false;
    std::uint64_t last = 0;
    int unchanged = 0;
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        unchanged = s.frames_run == last ? unchanged + 1 : 0;
        last = s.frames_run;
        if (s.frames_run == 0 || unchanged < 5 || s.ui.animating) return;
        if (!acted) {
            if (stage == stages.size()) {
                s.quit();
                return;
            }
            stages[stage].first(s);
            s.window.request_redraw();
            acted = true;
            unchanged = 0;
            return;
        }
        SCOPED_TRACE("stage " + std::to_string(stage));
        stages[stage].second(s);
        ++stage;
        acted = false;
    });
    EXPECT_EQ(stage, stages.size());
}

// The state's clipboard is the in-memory one and starts empty; a text replaces a clip, a clip
// brings its text.
TEST_F(AppTest, TheStateKeepsAnEmptyClipboardInMemory) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        EXPECT_EQ(s.clipboard.text(), "");
        EXPECT_FALSE(s.clipboard.clip().has_value());
        ASSERT_TRUE(s.clipboard.set(Clip{"Mitosis\nMeiosis"}).has_value());
        EXPECT_EQ(s.clipboard.text(), "Mitosis\nMeiosis");
        EXPECT_EQ(s.clipboard.clip(), Clip{"Mitosis\nMeiosis"});
        ASSERT_TRUE(s.clipboard.set_text("https://example.org/").has_value());
        EXPECT_EQ(s.clipboard.text(), "https://example.org/");
        EXPECT_FALSE(s.clipboard.clip().has_value()) << "a text forgets the clip";
        s.quit();
    });
}

// An assistive technology's click reaches the welcome button through the loop, as a replay's
// does; one for another window is ignored.
TEST_F(AppTest, AnAccessibilityRequestIsCarriedOutForThisWindowOnly) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    const ui::Id create = ui::Id::child(
        ui::Id::child(ui::Id::child(ui::Id::child(ui::Id{0}, "welcome"), "across"), "content"),
        "new");
    using Request = UserEvent::Accessibility::ActionRequest;
    const auto click = [&](std::uint32_t window) {
        (void)app.proxy.send(UserEvent{UserEvent::Accessibility{
            window, Request{ui::access::Action::Click, create, std::nullopt, {}}}});
    };
    int phase = 0;
    int frames_after = 0;
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (phase == 0) {
            if (!s.ui.laid_out(create)) return;
            click(s.window.id() + 1);
            phase = 1;
        } else if (phase == 1) {
            // A few rounds with frames: nothing is asked.
            s.window.request_redraw();
            if (++frames_after < 5) return;
            EXPECT_TRUE(s.questions.empty());
            click(s.window.id());
            phase = 2;
        } else if (phase == 2) {
            s.window.request_redraw();
            if (s.questions.empty()) return;
            EXPECT_EQ(s.questions.front().title, "Couldn't create a notebook");
            s.quit();
            phase = 3;
        }
    });
    EXPECT_EQ(phase, 3);
}

// With a notebook shown, the page area is a group that hosts the page tree, which is the single
// "Page" group: the dump shows it inside the page area's node.
TEST_F(AppTest, ThePageAreaHostsThePageGroup) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), with_pane());
    const auto dump = home_ / "dump.txt";
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (!s.ui.laid_out(s.workspace.focused().id)) return;
        const auto tree = s.ui.accessibility_tree(s.window.title(), 1);
        const auto area = std::ranges::find_if(
            tree.nodes, [&](const auto& entry) { return entry.first == s.workspace.focused().id; });
        ASSERT_NE(area, tree.nodes.end());
        EXPECT_EQ(area->second.role, ui::access::Role::Group);
        EXPECT_EQ(area->second.subtree, access::PAGE_SUBTREE);
        ASSERT_TRUE(s.write_accessibility(dump).has_value());
        s.quit();
    });
    const std::string text = read_text(dump);
    EXPECT_NE(text.find("\n  Group\n    Group \"Page\"\n"), std::string::npos) << text;
}

// Every section of the study notes opens in turn in the pane, on jobs: each shows its first page
// (titled after it in the window) or says why on bare paper. Then, on one long page: a load
// asked for and replaced at once is never shown; a place left comes back clamped; the wheel
// scrolls within the range; a load pending for 80 ms takes the wheel and the scroll bars away.
TEST_F(AppTest, TheSectionsOfANotebookOpenInTurn) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const fs::path notebook = testing::study_notes(home_.path());
    std::vector<std::string> sections;
    for (const auto& entry : fs::recursive_directory_iterator(notebook)) {
        if (entry.path().extension() == ".one")
            sections.push_back(fs::relative(entry.path(), notebook).generic_string());
    }
    std::ranges::sort(sections);
    ASSERT_FALSE(sections.empty());

    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    // The section whose first page scrolls furthest.
    std::string LONG;
    float longest = 0;
    const ui::Id vertical_bar = ui::Id::child(ui::Id::child(ui::Id{0}, "page"), std::uint64_t{1});
    std::size_t next = 0;
    std::size_t shown = 0;
    std::size_t pages = 0;
    std::map<std::string, std::size_t> refusals;
    int phase = 0;
    float range = 0;
    std::uint64_t held_from = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto open = [](State& s, const std::string& path) {
        ASSERT_TRUE(s.open_section(s.workspace.focused(), s.libraries.front(),
                                   s.libraries.front()->address(), path));
    };
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the pane never showed what was asked for (phase " << phase << ")";
            s.quit();
            return;
        }
        if (phase == 7) {
            // The pretended load holds the pane through the frame that takes the wheel.
            if (s.frames_run < held_from + 1) return;
            EXPECT_EQ(s.workspace.focused().view.offset[1], -range) << "a held pane takes no wheel";
            EXPECT_FALSE(s.ui.laid_out(vertical_bar).has_value()) << "nor shows its scroll bars";
            s.workspace.focused().switching.reset();
            s.quit();
            phase = 8;
            return;
        }
        if (phase == 8) return;
        if (s.loading() || (!s.workspace.focused().shows_page() && !s.workspace.focused().refusal))
            return;
        switch (phase) {
            case 0: {
                // The start page, then each section in turn.
                if (next > 0) {
                    const std::string& path = sections[next - 1];
                    if (s.workspace.focused().shows_page()) {
                        ++shown;
                        ASSERT_TRUE(s.workspace.session() && s.workspace.focused().shown);
                        EXPECT_EQ(s.workspace.session()->current().path, path);
                        pages += s.workspace.session()->pages.size();
                        const auto entry = std::ranges::find(s.workspace.session()->pages,
                                                             *s.workspace.focused().shown,
                                                             &onestore::section::PageEntry::space);
                        ASSERT_NE(entry, s.workspace.session()->pages.end()) << path;
                        EXPECT_EQ(s.window.title(), page_window_title(entry->title, path));
                        if (s.workspace.focused().view.scroll()[3] > longest) {
                            longest = s.workspace.focused().view.scroll()[3];
                            LONG = path;
                        }
                    } else {
                        ++refusals[*s.workspace.focused().refusal];
                    }
                }
                if (next < sections.size()) {
                    open(s, sections[next++]);
                    return;
                }
                // A load replaced at once by another is never shown.
                open(s, sections.front());
                open(s, LONG);
                phase = 1;
                return;
            }
            case 1: {
                if (!s.workspace.session() || !s.workspace.focused().shows_page()) {
                    ADD_FAILURE() << "the long page is not shown";
                    s.quit();
                    phase = 8;
                    return;
                }
                EXPECT_EQ(s.workspace.session()->current().path, LONG);
                range = s.workspace.focused().view.scroll()[3];
                if (range <= 100) {
                    ADD_FAILURE() << "no first page scrolls far: " << LONG << " " << range;
                    s.quit();
                    phase = 8;
                    return;
                }
                EXPECT_TRUE(s.ui.laid_out(vertical_bar).has_value()) << "its scroll bar shows";
                // Left far below its end, the place comes back clamped to the page.
                s.workspace.focused().view.offset = {0, -1e6f};
                open(s, sections.front() == LONG ? sections.back() : sections.front());
                phase = 2;
                return;
            }
            case 2:
                open(s, LONG);
                phase = 3;
                return;
            case 3:
                EXPECT_EQ(s.workspace.focused().view.offset[1], -range);
                // The wheel moves the page with the fingers, within the range.
                s.scroll_page({0, range});
                EXPECT_EQ(s.workspace.focused().view.offset[1], 0);
                s.input(ui::Event{ui::Event::PointerMoved{200, 200}});
                s.input(ui::Event{ui::Event::Wheel{0, -40}});
                phase = 4;
                return;
            case 4:
                if (s.workspace.focused().view.offset[1] == 0) return;
                EXPECT_EQ(s.workspace.focused().view.offset[1], -40 * s.window.scale_factor());
                s.input(ui::Event{ui::Event::Wheel{0, 1000}});
                phase = 5;
                return;
            case 5:
                if (s.workspace.focused().view.offset[1] != 0) return;
                s.input(ui::Event{ui::Event::Wheel{0, -1e6f}});
                phase = 6;
                return;
            case 6:
                if (s.workspace.focused().view.offset[1] == 0) return;
                EXPECT_EQ(s.workspace.focused().view.offset[1], -range)
                    << "down no further than the end";
                // A load pending for 80 ms: no input, no scroll bars.
                s.workspace.focused().switching = ui::Clock::now() - std::chrono::milliseconds(100);
                s.input(ui::Event{ui::Event::Wheel{0, 50}});
                held_from = s.frames_run;
                phase = 7;
                return;
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 8);
    std::printf("sections %zu: shown %zu with %zu pages", sections.size(), shown, pages);
    for (const auto& [sentence, count] : refusals)
        std::printf("; \"%s\" %zu", sentence.c_str(), count);
    std::printf("\n");
    EXPECT_EQ(
        shown + std::accumulate(refusals.begin(), refusals.end(), std::size_t{0},
                                [](std::size_t sum, const auto& r) { return sum + r.second; }),
        sections.size());
    EXPECT_GT(shown, sections.size() / 2);
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// On the study notes, clicks on the tab row and the page list: a press and release within 4
// points opens the tab's section or the row's page through the queue; moved farther it opens
// nothing, and neither does a click on the open tab or the selected row.
TEST_F(AppTest, ATabOrRowPressedAndReleasedInPlaceOpensIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::filesystem::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    enum class Target : std::uint8_t { OpenTab, SecondTab, SelectedRow, SecondRow };
    struct Case {
        const char* what;
        Target target;
        float travel;  // points moved between press and release
        bool opens;
    };
    const Case cases[] = {
        {"the open tab", Target::OpenTab, 0, false},
        {"another tab moved 5 points", Target::SecondTab, 5, false},
        {"the selected row", Target::SelectedRow, 0, false},
        {"another row moved 4.5 points", Target::SecondRow, 4.5f, false},
        {"another row moved 4 points", Target::SecondRow, 4, true},
        {"another tab moved 3 points", Target::SecondTab, 3, true},
    };
    std::size_t next = 0;
    int step = 0;
    std::uint64_t frame = 0;
    std::uint64_t tickets = 0;
    int settling = 0;
    std::array<float, 2> at{0, 0};
    std::string wanted_path;
    std::optional<onestore::revisions::ExGuid> wanted_page;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "stuck at case " << next << " step " << step;
            s.quit();
            return;
        }
        // One action a frame, each after the window has drawn the last; a still window is asked
        // for the next frame.
        s.window.request_redraw();
        if (s.frames_run == frame || s.loading() || !s.workspace.focused().shows_page() ||
            !s.reported)
            return;
        frame = s.frames_run;
        if (next == std::size(cases)) {
            s.quit();
            return;
        }
        const Case& c = cases[next];
        SCOPED_TRACE(c.what);
        switch (step++) {
            case 0: {
                ASSERT_TRUE((s.workspace.session() != nullptr));
                ASSERT_GE(s.workspace.session()->tabs.size(), 2u);
                ASSERT_GE(s.workspace.session()->pages.size(), 2u);
                const std::size_t open = s.workspace.session()->tab;
                const std::size_t other = open == 0 ? 1 : 0;
                const auto& pages = s.workspace.session()->pages;
                const std::size_t selected = static_cast<std::size_t>(
                    std::ranges::find(pages, *s.workspace.focused().shown,
                                      &onestore::section::PageEntry::space) -
                    pages.begin());
                const std::size_t another = selected == 0 ? 1 : 0;
                std::optional<ui::Rect> box;
                const auto tab = [&](std::size_t i) {
                    return ui::Id::child(s.reported->tabs.strip,
                                         std::tuple<std::string_view, std::uint64_t>("tab", i));
                };
                const ui::Id panel = ui::Id::child(ui::Id::child(ui::Id{0}, "frame"), "panel");
                wanted_path.clear();
                wanted_page.reset();
                switch (c.target) {
                    case Target::OpenTab:
                        box = s.ui.laid_out(tab(open));
                        break;
                    case Target::SecondTab:
                        box = s.ui.laid_out(tab(other));
                        wanted_path = s.workspace.session()->tabs[other].path;
                        break;
                    case Target::SelectedRow:
                        box = s.ui.laid_out(ui::Id::child(panel, pages[selected].space));
                        break;
                    case Target::SecondRow:
                        box = s.ui.laid_out(ui::Id::child(panel, pages[another].space));
                        wanted_page = pages[another].space;
                        break;
                }
                ASSERT_TRUE(box.has_value());
                at = {box->x0 + 12, (box->y0 + box->y1) / 2};
                tickets = s.loads_started;
                s.input(ui::Event{ui::Event::PointerMoved{at[0], at[1]}});
                return;
            }
            case 1:
                s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, true}});
                return;
            case 2:
                s.input(ui::Event{ui::Event::PointerMoved{at[0] + c.travel, at[1]}});
                return;
            case 3:
                s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, false}});
                return;
            case 4:
                // A row let go after a drag eases back into its place over a few frames; the
                // drag ends once it is there.
                if (s.dragged.has_value()) {
                    ASSERT_LT(++settling, 600) << "the row let go never settles";
                    step = 4;
                    return;
                }
                settling = 0;
                // The frame of the release has run and applied what it queued.
                EXPECT_EQ(s.loads_started > tickets, c.opens);
                if (!c.opens) {
                    step = 0;
                    ++next;
                }
                return;
            default:
                // Opened: the pane shows what was clicked.
                if (!wanted_path.empty()) {
                    EXPECT_EQ(s.workspace.session()->current().path, wanted_path);
                }
                if (wanted_page) {
                    EXPECT_EQ(s.workspace.focused().shown, wanted_page);
                }
                step = 0;
                ++next;
                return;
        }
    });
    EXPECT_EQ(next, std::size(cases));
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// While a section's load is pending its tab is the open one, so that the row answers the click
// at once; a page load of the shown section, or a load given up, leaves the shown section's tab
// open.
TEST_F(AppTest, TheTabOfASectionBeingOpenedIsTheOpenOne) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::filesystem::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    int phase = 0;
    std::size_t other = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "stuck in phase " << phase;
            s.quit();
            return;
        }
        if (s.loading() || !s.workspace.focused().shows_page() || !s.workspace.session()) return;
        const std::shared_ptr<library::Library> library = s.workspace.session()->library;
        if (phase == 0) {
            ASSERT_GE(s.workspace.session()->tabs.size(), 2u);
            ASSERT_GE(s.workspace.session()->pages.size(), 2u);
            const std::size_t open = s.workspace.session()->tab;
            other = open == 0 ? 1 : 0;
            const std::string path = s.workspace.session()->tabs[other].path;

            ASSERT_TRUE(s.open_section(s.workspace.focused(), library, library->address(), path));
            EXPECT_EQ(s.shown_tabs().open, other) << "the section asked for";
            s.stop_loading(s.workspace.focused());
            EXPECT_EQ(s.shown_tabs().open, open) << "a load given up";

            const auto& pages = s.workspace.session()->pages;
            const auto page =
                pages[0].space == *s.workspace.focused().shown ? pages[1].space : pages[0].space;
            EXPECT_TRUE(s.apply(ShowPage{page}).has_value());
            ASSERT_TRUE(s.loading());
            EXPECT_EQ(s.shown_tabs().open, open) << "a page of the shown section";
            s.stop_loading(s.workspace.focused());

            ASSERT_TRUE(s.open_section(s.workspace.focused(), library, library->address(), path));
            phase = 1;
            return;
        }
        // Opened: the section's own tab, now from the session.
        EXPECT_EQ(s.workspace.session()->tab, other);
        EXPECT_EQ(s.shown_tabs().open, other);
        phase = 2;
        s.quit();
    });
    EXPECT_EQ(phase, 2);
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// The box laid out last frame whose node is the tree item named `name`.
std::optional<ui::Rect> tree_item(const State& s, std::string_view name) {
    for (const ui::Built& b : s.ui.boxes) {
        if (b.node && b.node->role == ui::access::Role::TreeItem && b.node->label == name)
            return s.ui.laid_out(b.id);
    }
    return std::nullopt;
}

// The sidebar button shows the sidebar, which slides in to 220 points with the button following
// its edge from 0 to 4; a click on a section inside a section group opens it and the tab row then
// shows that group's sections; a press on another section that moves 5 points opens nothing; a
// click on the group folds its rows away; the button hides the sidebar again.
TEST_F(AppTest, TheSidebarOpensASectionInsideAGroupAndFoldsTheGroup) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::filesystem::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    const ui::Id body = ui::Id::child(ui::Id{0}, "body");
    const ui::Id toggle = ui::Id::child(body, "toggle");
    const ui::Id toggle_button = ui::Id::child(toggle, "button");
    // A group with two sections or more, and the group's tabs.
    std::string group;
    std::vector<library::Tab> tabs;
    std::size_t step = 0;
    std::uint64_t frame = 0;
    std::uint64_t tickets = 0;
    int still = 0;
    std::vector<ui::Event> pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto click = [&](ui::Rect box, float travel) {
        const float x = std::min(box.x0 + 40, (box.x0 + box.x1) / 2);
        const float y = (box.y0 + box.y1) / 2;
        pending = {ui::Event{ui::Event::PointerMoved{x, y}},
                   ui::Event{ui::Event::Button{ui::Clock::now(), 0, true}},
                   ui::Event{ui::Event::PointerMoved{x + travel, y}},
                   ui::Event{ui::Event::Button{ui::Clock::now(), 0, false}}};
    };
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "stuck at step " << step;
            s.quit();
            return;
        }
        s.window.request_redraw();
        // One event a frame; then the next step once the window is still.
        if (s.frames_run == frame) return;
        frame = s.frames_run;
        if (!pending.empty()) {
            s.input(pending.front());
            pending.erase(pending.begin());
            return;
        }
        // Still for two frames running: a click's frame can build the sidebar before the
        // button's press turns it on, and a busy machine may run no frame in between.
        if (s.loading() || !s.workspace.focused().shows_page() || !s.workspace.session() ||
            s.ui.animating || s.ui.had_events) {
            still = 0;
            return;
        }
        if (++still < 2) return;
        still = 0;
        const auto button = s.ui.laid_out(toggle);
        const auto pressable = s.ui.laid_out(toggle_button);
        ASSERT_TRUE(button.has_value() && pressable.has_value());
        switch (step++) {
            case 0: {
                EXPECT_FALSE(s.settings.sidebar);
                EXPECT_EQ(button->x0, 0) << "hidden, the button stands at the window's edge";
                EXPECT_FALSE(tree_item(s, "Overview").has_value()) << "no rows while hidden";
                const auto* root = &s.workspace.session()->library->session()->root();
                for (const auto& folder : root->folders) {
                    if (folder.sections.size() >= 2) {
                        group = folder.path;
                        break;
                    }
                }
                ASSERT_FALSE(group.empty());
                tabs = s.workspace.session()->library->tabs(group);
                click(*pressable, 0);
                return;
            }
            case 1: {
                EXPECT_TRUE(s.settings.sidebar);
                EXPECT_EQ(button->x0, 4) << "shown, the button follows the sidebar's edge";
                const auto row = tree_item(s, tabs[1].name);
                ASSERT_TRUE(row.has_value()) << tabs[1].name;
                EXPECT_EQ(row->y1 - row->y0, 24);
                EXPECT_LT(row->x1, 221);
                tickets = s.loads_started;
                click(*row, 0);
                return;
            }
            case 2: {
                ASSERT_GT(s.loads_started, tickets) << "the click opened the section";
                EXPECT_EQ(s.workspace.session()->current().path, tabs[1].path);
                EXPECT_EQ(s.workspace.session()->tabs, tabs)
                    << "the tab row shows the group's sections";
                const ShownTabs shown = s.shown_tabs();
                EXPECT_EQ(shown.tabs, tabs);
                EXPECT_EQ(shown.open, 1u);
                tickets = s.loads_started;
                click(*tree_item(s, tabs[0].name), 5);
                return;
            }
            case 3: {
                EXPECT_EQ(s.loads_started, tickets) << "a press moved 5 points is no click";
                EXPECT_FALSE(s.dragged.has_value());
                EXPECT_EQ(s.workspace.session()->current().path, tabs[1].path);
                const std::string name(notebook::discover::last_component(group));
                const auto row = tree_item(s, name);
                ASSERT_TRUE(row.has_value()) << name;
                click(*row, 0);
                return;
            }
            case 4: {
                EXPECT_TRUE(s.collapsed.contains(
                    library::Library::key(s.workspace.session()->library->address(), group)));
                EXPECT_FALSE(tree_item(s, tabs[0].name).has_value()) << "folded away";
                EXPECT_EQ(s.workspace.session()->current().path, tabs[1].path)
                    << "folding opens nothing";
                click(*pressable, 0);
                return;
            }
            default:
                EXPECT_FALSE(s.settings.sidebar);
                EXPECT_EQ(button->x0, 0);
                EXPECT_FALSE(tree_item(s, "Overview").has_value());
                s.quit();
                return;
        }
    });
    EXPECT_EQ(step, 6u);
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// A second request for the section the pane is loading starts no second open: the load under way
// goes on, and the page the second request asked for is shown once the section is. Asked for no
// page, the page it already loads, or a page the section lacks, nothing follows the section's
// page.
TEST_F(AppTest, ASecondRequestForALoadingSectionIsShownAfterIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::filesystem::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    enum class Second : std::uint8_t { AnotherPage, NoPage, TheLoadedPage, NotInTheSection };
    struct Case {
        const char* what;
        Second second;
        bool follows;
    };
    const Case cases[] = {
        {"another page of it", Second::AnotherPage, true},
        {"no page", Second::NoPage, false},
        {"the page being loaded", Second::TheLoadedPage, false},
        {"a page of another section", Second::NotInTheSection, false},
        {"another page again", Second::AnotherPage, true},
    };
    std::size_t next = 0;
    int phase = 0;
    std::string home_path;
    std::string other_path;
    std::vector<onestore::section::PageEntry> other_pages;
    onestore::revisions::ExGuid expected{};
    std::uint64_t opened_with = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "stuck in phase " << phase << " of case " << next;
            s.quit();
            return;
        }
        // Settled: nothing loads, nothing waits in the queue, a page is shown.
        if (s.loading() || !s.commands.empty() || !s.workspace.focused().shows_page() ||
            !s.workspace.session())
            return;
        const std::shared_ptr<library::Library> library = s.workspace.session()->library;
        const auto open = [&](const std::string& path,
                              std::optional<onestore::revisions::ExGuid> page = std::nullopt) {
            ASSERT_TRUE(
                s.open_section(s.workspace.focused(), library, library->address(), path, page));
        };
        switch (phase) {
            case 0: {
                // The start section, and another one with pages enough to choose from.
                home_path = s.workspace.session()->current().path;
                for (const library::Tab& tab : s.workspace.session()->tabs) {
                    if (tab.path != home_path && other_path.empty()) other_path = tab.path;
                }
                ASSERT_FALSE(other_path.empty());
                open(other_path);
                phase = 1;
                return;
            }
            case 1:
                ASSERT_EQ(s.workspace.session()->current().path, other_path);
                other_pages = s.workspace.session()->pages;
                if (other_pages.size() < 3) {
                    ADD_FAILURE() << other_path << " has fewer than 3 pages";
                    s.quit();
                    return;
                }
                open(home_path);
                phase = 2;
                return;
            case 2: {
                if (next == std::size(cases)) {
                    phase = 4;
                    s.quit();
                    return;
                }
                const Case& c = cases[next];
                SCOPED_TRACE(c.what);
                ASSERT_EQ(s.workspace.session()->current().path, home_path);
                // What the first request shows: the page the section was left on.
                const auto recent =
                    s.recent_pages.find(library::Library::key(library->address(), other_path));
                ASSERT_NE(recent, s.recent_pages.end());
                const onestore::revisions::ExGuid first = recent->second;
                open(other_path);
                ASSERT_TRUE(s.loading());
                opened_with = s.loads_started;
                expected = first;
                switch (c.second) {
                    case Second::AnotherPage: {
                        const auto another = std::ranges::find_if(
                            other_pages, [&](const auto& entry) { return entry.space != first; });
                        expected = another->space;
                        open(other_path, expected);
                        break;
                    }
                    case Second::NoPage:
                        open(other_path);
                        break;
                    case Second::TheLoadedPage:
                        open(other_path, first);
                        break;
                    case Second::NotInTheSection:
                        ASSERT_TRUE(s.workspace.focused().shown.has_value());
                        open(other_path, *s.workspace.focused().shown);
                        break;
                }
                EXPECT_EQ(s.loads_started, opened_with) << "a second request started a load";
                EXPECT_TRUE(s.loading()) << "the load under way goes on";
                phase = 3;
                return;
            }
            case 3: {
                const Case& c = cases[next];
                SCOPED_TRACE(c.what);
                EXPECT_EQ(s.workspace.session()->current().path, other_path);
                EXPECT_EQ(s.workspace.focused().shown, expected);
                // The follow-up is one load of a page of the open section.
                EXPECT_EQ(s.loads_started, opened_with + (c.follows ? 1 : 0));
                ++next;
                open(home_path);
                phase = 2;
                return;
            }
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 4);
    EXPECT_EQ(next, std::size(cases));
}

// A second request for a section whose page already waits for its pictures is shown after that
// page: the request starts nothing, and its page follows once the first is shown.
TEST_F(AppTest, ARequestWhileTheLoadedPageWaitsForItsPicturesIsShownAfterIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::filesystem::path folder = home_ / "nb";
    const std::filesystem::path sections =
        base::testing::real_fixtures().parent_path() / "sections";
    const std::string pictures = "mixed-content.one";
    std::filesystem::create_directories(folder);
    for (const std::string& name : {std::string("long-text.one"), pictures}) {
        std::filesystem::copy(sections / name, folder / ("a" + name));
        std::filesystem::permissions(folder / ("a" + name), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({folder.string()}));

    std::optional<onestore::revisions::ExGuid> wanted;
    std::uint64_t opened_with = 0;
    int phase = 0;
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        // Until its pictures are decoded, however long the load took on a busy machine.
        s.picture_wait = std::chrono::hours(1);
        if (!s.workspace.session()) return;
        const std::shared_ptr<library::Library> library = s.workspace.session()->library;
        const auto open = [&](std::optional<onestore::revisions::ExGuid> page = std::nullopt) {
            ASSERT_TRUE(s.open_section(s.workspace.focused(), library, library->address(),
                                       "a" + pictures, page));
        };
        const bool settled = !s.loading() && !s.workspace.focused().pending && s.commands.empty() &&
                             s.workspace.focused().shows_page();
        switch (phase) {
            case 0:
                // Its pictures are decoded for the first time: the page waits for them.
                if (!settled) return;
                ASSERT_NE(s.workspace.session()->current().path, "a" + pictures);
                open();
                opened_with = s.loads_started;
                phase = 1;
                return;
            case 1: {
                if (!s.workspace.focused().pending) {
                    if (settled) {
                        ADD_FAILURE() << "the page was shown before its pictures were decoded";
                        s.quit();
                        phase = 3;
                    }
                    return;
                }
                ASSERT_TRUE(s.workspace.focused().pending->session.has_value());
                const auto& pages = s.workspace.focused().pending->session->pages;
                ASSERT_GE(pages.size(), 2u);
                const auto shown = s.workspace.focused().pending->page;
                wanted = std::ranges::find_if(pages, [&](const auto& entry) {
                             return entry.space != shown;
                         })->space;
                open(wanted);
                EXPECT_EQ(s.loads_started, opened_with) << "the request started a load";
                ASSERT_TRUE(s.workspace.focused().pending.has_value());
                EXPECT_EQ(s.workspace.focused().pending->follow_up, wanted);
                phase = 2;
                return;
            }
            case 2:
                if (!settled) return;
                EXPECT_EQ(s.workspace.session()->current().path, "a" + pictures);
                EXPECT_EQ(s.workspace.focused().shown, wanted);
                EXPECT_EQ(s.loads_started, opened_with + 1) << "one load of the page that followed";
                s.quit();
                phase = 3;
                return;
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 3);
}

// Leaving a protected section locks it again only with "lock_on_leave": its key is forgotten and
// its session is to be closed, not kept; other sections, or the setting off, change nothing.
TEST_F(AppTest, LeavingAProtectedSectionLocksItWhenTheSettingSaysSo) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::filesystem::path folder = home_ / "nb";
    const std::filesystem::path real = base::testing::real_fixtures();
    std::filesystem::create_directories(folder);
    for (const auto& [from, to] :
         {std::pair{"protected.one", "Secret.one"}, std::pair{"file-data.one", "Open.one"}}) {
        std::filesystem::copy(real / from, folder / to);
        std::filesystem::permissions(folder / to, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({folder.string()}));

    struct Case {
        const char* what;
        bool setting;
        const char* path;
        bool locks;
    };
    const Case cases[] = {
        {"a protected section, the setting on", true, "Secret.one", true},
        {"a protected section, the setting off", false, "Secret.one", false},
        {"an open section, the setting on", true, "Open.one", false},
    };
    bool ran = false;
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (s.libraries.empty()) return;
        library::Library& library = *s.libraries.front();
        ASSERT_TRUE(library.protected_("Secret.one"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            s.settings.passwords.lock_on_leave = c.setting;
            library::Key key;
            key.descriptor = std::make_shared<const std::vector<std::uint8_t>>(1, 7);
            library.keep_key("Secret.one", key);
            EXPECT_EQ(s.leave(library, c.path), c.locks);
            EXPECT_EQ(library.locked("Secret.one"), c.locks) << "the key was not forgotten";
        }
        ran = true;
        s.quit();
    });
    EXPECT_TRUE(ran);
}

// Started without a notebook, the window shows the welcome view until a section is opened in
// it; then the notebook window with that section.
TEST_F(AppTest, AWindowStartedWithoutANotebookShowsTheSectionOpenedInIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::filesystem::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    int phase = 0;
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (s.frames_run == 0) return;
        if (phase == 0) {
            EXPECT_FALSE(s.reported.has_value()) << "the welcome view";
            auto library = std::make_shared<library::Library>(
                library::Library::notebook(notebook.string(), home_ / "cache"));
            const auto first = library->first_section();
            ASSERT_TRUE(first.has_value());
            // The font the user chose, which the page's editor types new paragraphs in.
            s.settings.default_font = settings::DefaultFont{"Georgia", 12.5F, 0x00336699U};
            s.queue(OpenSection{*first, library});
            phase = 1;
            return;
        }
        if (s.loading() || !s.workspace.focused().shows_page() || !s.workspace.session()) return;
        // A frame laid out after the page was shown.
        if (phase == 1) {
            phase = 2;
            s.window.request_redraw();
            return;
        }
        ASSERT_TRUE(s.reported.has_value()) << "still the welcome view with a section open";
        EXPECT_EQ(s.reported->pages.selected.has_value(), true) << "the page list selects its page";
        const auto& view = s.workspace.focused().view;
        ASSERT_TRUE(view.editor.has_value()) << "the page shows through its editor";
        EXPECT_EQ(view.editor->default_font, s.settings.default_font);
        s.quit();
        phase = 3;
    });
    EXPECT_EQ(phase, 3);
}

}  // namespace
}  // namespace quillmere
