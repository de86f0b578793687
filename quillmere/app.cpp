/*
 * Runs the program's side of the event loop. resumed opens the window and makes state;
 * window_event and user_event pass what arrives on to it, about_to_wait decides how long the loop
 * sleeps, and exiting saves and closes. Before state exists, paths to open wait in pending_paths
 * and most other events are dropped. Answers from other threads come back as user events, whose
 * continuations run with the State. The three event methods run inside watch.time, and exiting
 * reports the longest step it found.
 */
#include "quillmere/app.hpp"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/invariant/invariant.hpp"
#include "base/os/clock.hpp"
#include "base/os/system.hpp"
#include "base/os/thread.hpp"
#include "base/result/try.hpp"
#include "notebook/section_thread/thread.hpp"
#include "quillmere/capture.hpp"
#include "quillmere/crash.hpp"
#include "quillmere/library/locate.hpp"
#include "quillmere/library/names.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/platform/pick.hpp"
#include "quillmere/profile.hpp"
#include "quillmere/replay/driver.hpp"
#include "quillmere/replay/player.hpp"

namespace quillmere {

namespace {

// Exiting waits this long for the shutdown thread.
constexpr auto SHUTDOWN = std::chrono::seconds(3);
// How long the end waits for the sections to publish what was typed last, before closing them.
constexpr auto LAST_PUBLISH = std::chrono::seconds(3);
// A screenshot waits this long at most for the window to settle, and this long for a section
// that is still opening (a cold one is seeded into the cache first).
constexpr auto SETTLE = std::chrono::seconds(2);
constexpr auto OPENING = std::chrono::seconds(30);
// And this long for the pictures in view of the page it shows to decode.
constexpr auto PICTURES = std::chrono::seconds(10);

// The newline is joined on first, so a line goes out in one call and lines from different threads,
// such as the shutdown thread's, do not cut into each other.
void report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

// Covers the kinds that traced lets through and gives an empty string for others, so the two lists
// have to change together: a kind added to traced alone would be reported without a description.
std::string describe(const platform::WindowEvent& event) {
    std::ostringstream out;
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, platform::WindowEvent::Focused>) {
                out << "Focused(" << (kind.focused ? "true" : "false") << ")";
            } else if constexpr (std::is_same_v<Kind, platform::WindowEvent::Keyboard>) {
                out << "KeyboardInput { key: ";
                if (const auto* named = kind.key.named()) {
                    out << *named;
                } else {
                    // Relies on a key without a name having a text.
                    out << "Character(\"" << *kind.key.text() << "\")";
                }
                out << ", pressed: " << (kind.pressed ? "true" : "false")
                    << ", repeat: " << (kind.repeat ? "true" : "false") << " }";
            } else if constexpr (std::is_same_v<Kind, platform::WindowEvent::ModifiersChanged>) {
                out << "ModifiersChanged(" << kind.bits << ")";
            } else if constexpr (std::is_same_v<Kind, platform::WindowEvent::Ime>) {
                out << "Ime";
            } else if constexpr (std::is_same_v<Kind, platform::WindowEvent::CursorMoved>) {
                out << "CursorMoved { x: " << kind.x << ", y: " << kind.y << " }";
            } else if constexpr (std::is_same_v<Kind, platform::WindowEvent::MouseInput>) {
                out << "MouseInput { button: " << kind.button
                    << ", pressed: " << (kind.pressed ? "true" : "false") << " }";
            }
        },
        event.kind);
    return out.str();
}

bool traced(const platform::WindowEvent& event) {
    return std::holds_alternative<platform::WindowEvent::Focused>(event.kind) ||
           std::holds_alternative<platform::WindowEvent::Keyboard>(event.kind) ||
           std::holds_alternative<platform::WindowEvent::ModifiersChanged>(event.kind) ||
           std::holds_alternative<platform::WindowEvent::Ime>(event.kind) ||
           std::holds_alternative<platform::WindowEvent::CursorMoved>(event.kind) ||
           std::holds_alternative<platform::WindowEvent::MouseInput>(event.kind);
}

// The mouse is the pointer in use (pens and touch come later).
ui::Event mouse() {
    return ui::Event{ui::Event::Pressure{std::nullopt}};
}

// A replay's steps carried out on the app and its state.
class StateReplay final : public ReplayTarget {
  public:
    // Holds references, so it must not outlive the app, the loop or the state; user_event makes
    // one on the stack for each step it plays.
    StateReplay(App& app, platform::EventLoop& loop, State& state)
        : app_(app), loop_(loop), state_(state) {}

    ReplayInstant now() override { return std::chrono::steady_clock::now(); }
    void input(ui::Event event) override { state_.input(std::move(event)); }
    ui::access::TreeUpdate accessibility_tree() override {
        return state_.ui.accessibility_tree(state_.window.title(), state_.window.scale_factor());
    }
    [[nodiscard]] std::expected<void, Error> access_action(ui::access::Action action,
                                                           ui::Id node) override {
        // The tree id goes along because the same node number can occur in both trees: here it is
        // the toolkit's, in page_access_action the page's.
        return state_.access_action({action, node, std::nullopt, access::MAIN_TREE});
    }
    ui::access::TreeUpdate page_accessibility_tree() override { return state_.page_tree_afresh(); }
    [[nodiscard]] std::expected<void, Error> page_access_action(
        ui::access::Action action, ui::Id node, std::optional<std::string> value,
        std::optional<ui::access::TextSelection> selection) override {
        return state_.access_action(
            {action, node, std::move(value), access::PAGE_TREE, std::move(selection)});
    }
    [[nodiscard]] std::expected<void, Error> pinch(float factor) override {
        state_.pinch(factor);
        return {};
    }
    void snapshot(std::filesystem::path path) override {
        // Leaves a request in the state and returns, so the picture is not there yet when the call
        // ends.
        state_.screenshot_request = std::move(path);
    }
    void set_appearance(bool dark) override {
        state_.set_appearance(dark);
        state_.window.request_redraw();
    }
    void resize(float width, float height) override {
        state_.window.request_inner_size(width, height);
    }
    void switch_renderer(settings::Backend choice) override { app_.switch_renderer(loop_, choice); }
    // Split panes open with the page view's commands, which this build does not have.
    void split(bool) override { report("This build of Quillmere cannot split panes yet."); }
    void close_pane() override { report("This build of Quillmere cannot split panes yet."); }
    [[nodiscard]] std::expected<void, Error> save_settings(
        const std::filesystem::path& path) override {
        if (auto saved = state_.kept_settings().save(path); !saved) {
            return std::unexpected(Error::io(saved.error(), path.string()));
        }
        return {};
    }
    void set_clipboard(std::string text) override {
        // A refused clipboard is reported and the replay goes on, since this step has no error to
        // return.
        if (auto set = state_.clipboard.set_text(std::move(text)); !set)
            report(set.error().to_string());
    }
    void close() override { app_.close(loop_); }
    // Also while the toolkit eases something (a sliding sidebar) and while the driver's first
    // uses are made, before any frame is laid out; the threads writing recorded frames do not
    // count, or every frame would keep the window busy.
    bool busy() override {
        // With 3 threads running and 3 of them writing frames this last part is false; with 4
        // running and 3 writing, another job is still at work and the window counts as busy.
        return state_.loading() || !state_.commands.empty() || state_.ui.animating ||
               state_.screen.warming() || RUNNING.load() > FRAME_WRITING.load();
    }
    // No search index runs in this build.
    bool indexing() override { return false; }
    [[nodiscard]] std::expected<void, Error> write_accessibility(
        const std::filesystem::path& path) override {
        return state_.write_accessibility(path);
    }
    // The step is not carried out here: it comes back as a Replay event, and user_event plays it
    // with a target of its own, moving it out of the shared pointer.
    void post(ReplayStep step) override {
        (void)state_.proxy.send(
            UserEvent{UserEvent::Replay{std::make_shared<ReplayStep>(std::move(step))}});
    }
    void frame() override {
        if (auto framed = state_.frame(); !framed) report(framed.error().to_string());
    }
    void report(std::string_view line) override {
        std::fputs((std::string(line) + "\n").c_str(), stderr);
    }
    void end_run(std::string_view message) override { end_replay_run(message); }

  private:
    App& app_;
    platform::EventLoop& loop_;
    State& state_;
};

// A question the platform carries to the window: the state's own dialog, whose answer goes to
// what the asker gave.
Continuation asked_in_window(platform::Asked asked) {
    // The captures are moved out when the continuation runs, so it is good for one run. When the
    // asker gave no chosen, reply stays empty and the question is shown without passing an answer
    // on.
    return [asked = std::move(asked)](State& state) mutable -> std::expected<void, Error> {
        std::optional<Reply<std::size_t>> reply;
        if (asked.chosen) {
            reply = state.reply<std::size_t>(
                [chosen = std::move(*asked.chosen)](
                    State&, std::size_t index) mutable -> std::expected<void, Error> {
                    chosen(index);
                    return {};
                });
        }
        state.ask(Question{std::move(asked.title),
                           std::move(asked.message),
                           std::move(asked.buttons),
                           std::move(reply),
                           {},
                           {},
                           false});
        return {};
    };
}

// A file dialog the desktop has no program for: a question with a path field, whose path goes
// to what the asker gave.
Continuation path_in_window(std::string title, platform::Picked picked) {
    return [title = std::move(title),
            picked = std::move(picked)](State& state) mutable -> std::expected<void, Error> {
        Question question{std::move(title),
                          "Type the path of a notebook folder, a section or a package.",
                          {"Open", "Cancel"},
                          std::nullopt,
                          {},
                          {},
                          false};
        question.path = std::string();
        // The answer comes by way of typed: the reply to the buttons was left empty above, so
        // picked hears of a path and not of a button's index.
        question.typed = state.reply<std::string>(
            [picked = std::move(picked)](State&, std::string path) mutable
            -> std::expected<void, Error> {
                picked(std::move(path));
                return {};
            });
        state.ask(std::move(question));
        return {};
    };
}

// The date picker as a dialog of the window; one opened over another takes its place, and the
// one replaced answers nothing.
Continuation date_in_window(platform::DateAsked asked) {
    return [asked = std::move(asked)](State& state) mutable -> std::expected<void, Error> {
        // Both pickers use the same popup id, so the old popup is closed before its state is
        // replaced and the id is opened again.
        if (state.date_picker) state.ui.close_popup(dates::popup_id());
        state.date_picker.emplace(std::move(asked));
        state.ui.open_popup(dates::popup_id());
        state.window.request_redraw();
        return {};
    };
}

}  // namespace

// Runs body between two readings of the thread's clocks and keeps two records, which may name
// different steps: the longest by wall time and the longest by time spent blocked. The template is
// defined in this source file, so it serves the calls made here.
template <class F>
void StepWatch::time(const char* step, F&& body) {
    const auto before = base::os::this_thread_times();
    const auto waits = base::os::this_thread_waits();
    // Wall time is read last before body and first after it, which keeps the cost of the other
    // readings out of the result.
    const auto start = base::os::monotonic_time();
    body();
    const auto took = base::os::monotonic_time() - start;
    ++steps;
    if (took > longest_stall) {
        longest_stall = took;
        longest_stalled = step;
    }
    // Only time spent blocked counts, not time a busy machine kept the thread from running.
    std::chrono::nanoseconds blocked{0};
    if (const auto after = base::os::this_thread_times(); before && after) {
        // A step that took 50 ms, ran for 20 and stood ready for 5 was blocked for 25.
        blocked = took - (after->running - before->running) - (after->ready - before->ready);
    } else if (base::os::this_thread_waits() != waits) {
        blocked = took;
    }
    if (blocked > longest_wait) {
        longest_wait = blocked;
        longest_step = step;
    }
}

// Takes the light picture, then the dark one, and stops at the first error, so a failure in the
// dark round leaves the light file in place. It lays out and sleeps on the calling thread, which
// handles no events until it returns.
std::expected<void, Error> take_screenshots(State& state, const std::string& prefix) {
    const auto variable = base::os::environment("QUILLMERE_SCREENSHOT_SIZE");
    ASSIGN_OR_RETURN(
        auto points,
        screenshot_size(variable ? std::optional<std::string_view>(*variable) : std::nullopt));
    const std::uint32_t side = state.screen.renderer->max_texture_dimension();
    // Pixel size and density are worked out from the same points and the same texture limit, so
    // the layout and the captured picture fit each other.
    const std::array<std::uint32_t, 2> pixels = screenshot_pixels(points, side);
    // Emptied before the density changes, so that no glyph drawn for the earlier one is used in
    // the pictures.
    state.screen.renderer->clear_glyph_cache();
    state.screen.render_scale = screenshot_density(points, side);
    state.ui.focused.reset();
    for (const bool dark : {false, true}) {
        state.set_appearance(dark);
        if (auto laid = state.layout(points, state.screen.render_scale); !laid) return laid;
        // Laid out again until the page is shown with its pictures in view, then until nothing
        // moves or waits, for two seconds at most once it settled.
        const auto began = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> shown;
        std::optional<std::chrono::steady_clock::time_point> settled;
        // Two waits follow each other. If loading ends after 3 seconds and the pictures never
        // decode, shown is set at 3, settled at about 13, and the loop ends by about 15 even if
        // something still moves.
        for (;;) {
            if (auto laid = state.layout(points, state.screen.render_scale); !laid) return laid;
            const auto now = std::chrono::steady_clock::now();
            if (state.loading()) {
                // Past this limit the picture is taken of whatever the layout shows, with the
                // section still loading.
                if (now >= began + OPENING) break;
            } else if (!settled) {
                if (!shown) shown = now;
                if (state.pictures_in_view()) {
                    settled = now;
                } else if (now >= *shown + PICTURES) {
                    report(std::string(dark ? "The dark" : "The light") +
                           " screenshot was taken before the pictures in view were decoded.");
                    settled = now;
                }
            }
            if (settled) {
                // This can end the loop in the same round that set settled, so a still window does
                // not wait out the two seconds.
                if (!state.ui.animating && !state.ui.had_events) break;
                if (now >= *settled + SETTLE) break;
            }
            // Gives the threads that load and decode time between layouts, and keeps the loop to
            // about 60 rounds a second at most.
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        ASSIGN_OR_RETURN(auto captured, state.capture(pixels));
        const std::string path = prefix + (dark ? "-dark.png" : "-light.png");
        if (auto written = write_png(path, pixels, captured); !written) return written;
    }
    return {};
}

// A count of 1 gives "Quit with 1 unsaved change?" and 3 gives "Quit with 3 unsaved changes?".
// close does not ask when the count is 0.
std::string unsaved_title(std::size_t unwritten) {
    const std::string count = unwritten == 1 ? std::string("1 unsaved change")
                                             : std::to_string(unwritten) + " unsaved changes";
    return "Quit with " + count + "?";
}

// Takes the launch record apart for resumed, which uses up input and launch_record. Tracing
// depends on the variable being set, not on its value, and is looked up once.
App::App(platform::Proxy proxy_, LaunchRecord record)
    : proxy(std::move(proxy_)),
      input(std::move(record.input)),
      launch_record(Launched{std::move(record.launch), record.renderer}),
      pending_paths(std::move(record.paths)),
      substitute_fonts(std::move(record.substitute_fonts)),
      screenshot(std::move(record.screenshot)),
      trace_(base::os::environment("QUILLMERE_TRACE_INPUT").has_value()) {}

// Does its work on the first resume; later ones find state and return. The order matters:
// notebooks and sections go into the start request before State::create takes it, and the paths
// left over are opened once there is a state to open them.
void App::resumed(platform::EventLoop& loop) {
    if (state) return;
    quillmere_invariant(input.has_value(), "the start request waits for the first resume");
    Input start = std::move(*input);
    input.reset();
    // Notebook folders and section files go into the start request, the last one shown first.
    for (const std::string& path : pending_paths) {
        const auto located = library::locate(path);
        if (!located) continue;
        std::expected<void, Error> shown;
        if (const auto* notebook = std::get_if<library::Located::Notebook>(&located->value)) {
            shown = start.show(notebook->folder, notebook->section);
        } else if (const auto* section = std::get_if<library::Located::Section>(&located->value)) {
            shown = start.show_lone(section->path);
        } else {
            continue;
        }
        // Reported once and not tried again: the later loop skips a path that is still found to be
        // a notebook or a section.
        if (!shown) report("Cannot open " + path + ": " + shown.error().to_string());
    }
    quillmere_invariant(launch_record.has_value(), "The window opens once");
    Launched launched = std::move(*launch_record);
    launch_record.reset();
    auto made = State::create(loop, proxy, std::move(start), std::move(launched.launch),
                              launched.renderer, substitute_fonts, !screenshot.has_value());
    if (!made) {
        // There is no return value to carry the error, so it is kept in the app while the loop is
        // told to end. state stays empty, which the other methods check for.
        error = std::move(made.error());
        loop.exit();
        return;
    }
    state.emplace(std::move(*made));
    // Set once there is a State for these continuations to run with; exiting clears them before it
    // destroys that State.
    platform::IN_WINDOW = &asked_in_window;
    platform::PATH_IN_WINDOW = &path_in_window;
    platform::DATE_IN_WINDOW = &date_in_window;
    if (screenshot) {
        if (auto taken = take_screenshots(*state, *screenshot); !taken) {
            error = std::move(taken.error());
        }
        // A screenshot run ends here whether or not the pictures were taken, so leftover paths are
        // not opened and no crash report is offered.
        loop.exit();
        return;
    }
    // What the start request did not take (packages, links, what is no notebook) is opened, or
    // refused, as any path from outside.
    for (std::string& path : std::exchange(pending_paths, {})) {
        const auto located = library::locate(path);
        // A path that was found and is no package had its turn in the first loop. Packages and
        // paths that locate refuses go on to open_path.
        if (located && !std::holds_alternative<library::Located::Package>(located->value)) continue;
        state->open_path(std::move(path));
    }
    // The report an earlier run left, offered once the window is there.
    if (auto pending = crash::pending()) state->offer_crash_report(std::move(*pending));
}

void App::window_event(platform::EventLoop& loop, std::uint32_t window,
                       platform::WindowEvent event) {
    watch.time("window event", [&] {
        if (trace_ && traced(event)) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            report("Input " + std::to_string(std::chrono::duration<double>(now).count()) + ": " +
                   describe(event));
        }
        const bool close_request =
            std::holds_alternative<platform::WindowEvent::CloseRequested>(event.kind);
        // Without a state, a close request ends the loop through close and other window events are
        // dropped.
        if (!state) {
            if (close_request) close(loop);
            return;
        }
        // Window 0 is the program: a termination signal asks as the close box does.
        if (window != state->window.id() && !(window == 0 && close_request)) return;
        state_event(loop, std::move(event));
    });
}

// Handles one event of the program's window; the caller has checked that state exists. The branch
// is picked at compile time for each kind, and a kind without a branch is ignored. The event is
// held by value so that keys and typed text can be moved out of it.
void App::state_event(platform::EventLoop& loop, platform::WindowEvent event) {
    State& s = *state;
    std::visit(
        [&](auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            using E = platform::WindowEvent;
            if constexpr (std::is_same_v<Kind, E::CloseRequested>) {
                // No recording runs and no page editor holds edits yet: nothing to stop or store.
                close(loop);
            } else if constexpr (std::is_same_v<Kind, E::Resized> ||
                                 std::is_same_v<Kind, E::RedrawRequested>) {
                // A resize and a redraw request both draw a frame at once. The inner test is
                // needed because the resize kind takes this branch too, and exposed is read from
                // the redraw kind alone. redraw_whole comes before frame so that it counts for
                // this one.
                if constexpr (std::is_same_v<Kind, E::RedrawRequested>) {
                    if (kind.exposed) s.screen.redraw_whole();
                }
                if (auto framed = s.frame(); !framed) report(framed.error().to_string());
            } else if constexpr (std::is_same_v<Kind, E::ScaleFactorChanged>) {
                platform::SCALE = static_cast<float>(kind.scale);
                s.window.request_redraw();
            } else if constexpr (std::is_same_v<Kind, E::Focused>) {
                s.focused = kind.focused;
                // Reading the settings on each return to the window picks up a renderer changed in
                // the file meanwhile.
                if (kind.focused) settings_changed();
                if (!kind.focused) {
                    // Leaving the window: what was typed is handed over and published soon,
                    // never waited for here.
                    if (auto stored = s.persist(); !stored) report(stored.error().to_string());
                    s.publish_soon();
                }
                s.window.request_redraw();
            } else if constexpr (std::is_same_v<Kind, E::Occluded>) {
                if (trace_)
                    report(std::string("Window occluded ") + (kind.occluded ? "true" : "false"));
                s.occluded = kind.occluded;
                // While the window is occluded, about_to_wait sleeps without a deadline, so a
                // wake-up that fell due in that time is caught up with the frame asked for here.
                if (!kind.occluded) {
                    s.moved = true;
                    s.window.request_redraw();
                }
            } else if constexpr (std::is_same_v<Kind, E::ThemeChanged>) {
                // The desktop's theme counts only when the user follows the system. Otherwise the
                // chosen scheme is applied again, and anything but Dark means light.
                if (s.color_scheme == settings::ColorScheme::System) {
                    s.set_appearance(kind.dark);
                } else {
                    s.set_appearance(s.color_scheme == settings::ColorScheme::Dark);
                }
                s.window.request_redraw();
            } else if constexpr (std::is_same_v<Kind, E::Keyboard>) {
                // Releases are dropped here; a press is passed on together with its repeat flag.
                if (kind.pressed)
                    s.input(ui::Event{ui::Event::Key{std::move(kind.key), kind.repeat, kind.latin}});
            } else if constexpr (std::is_same_v<Kind, E::ModifiersChanged>) {
                s.input(ui::Event{ui::Event::Modifiers{kind.bits}});
            } else if constexpr (std::is_same_v<Kind, E::Ime>) {
                s.input(ui::Event{std::move(kind.text)});
            } else if constexpr (std::is_same_v<Kind, E::CursorMoved>) {
                // Positions arrive in pixels and the toolkit counts in points: at a scale of 1.5,
                // x = 300 becomes 200. mouse() goes first, so the pointer in use is known before
                // it moves.
                const double scale = s.window.scale_factor();
                s.input(mouse());
                s.input(ui::Event{ui::Event::PointerMoved{static_cast<float>(kind.x / scale),
                                                          static_cast<float>(kind.y / scale)}});
            } else if constexpr (std::is_same_v<Kind, E::CursorLeft>) {
                s.input(ui::Event{ui::Event::PointerLeft{}});
            } else if constexpr (std::is_same_v<Kind, E::MouseInput>) {
                s.input(mouse());
                s.input(ui::Event{ui::Event::Button{ui::Clock::now(), kind.button, kind.pressed}});
            } else if constexpr (std::is_same_v<Kind, E::Wheel>) {
                const float scale = s.window.scale_factor();
                // Lines are turned into points by WHEEL_LINE and need no scale, while pixels are
                // divided by it: 30 pixels at a scale of 1.5 scroll 20 points.
                const float dx = kind.lines ? WHEEL_LINE * kind.x : kind.x / scale;
                const float dy = kind.lines ? WHEEL_LINE * kind.y : kind.y / scale;
                s.input(ui::Event{ui::Event::Wheel{dx, dy}});
            } else if constexpr (std::is_same_v<Kind, E::Pinch>) {
                // The delta is a change around 1: 0.1 gives a factor of 1.1 and -0.1 gives 0.9.
                s.pinch(static_cast<float>(kind.delta + 1));
            } else if constexpr (std::is_same_v<Kind, E::DoubleTap>) {
                // Toggles between 100 % and 200 %.
                const float z = s.workspace.focused().view.zoom();
                // The factor is the wanted zoom over the present one. At 1.0 it is 2, which leads
                // to 200 %; at 1.6 it is 0.625, which leads back to 100 %. The margin lets a zoom
                // of 0.995, left by earlier factors, still count as 100 %.
                s.pinch(std::abs(z - 1.0f) < 0.01f ? 2.0f / z : 1.0f / z);
            }
        },
        event.kind);
}

// Looks for a change of renderer in the settings file and takes nothing else from it. state must
// exist; without a settings path there is no file to read. The answer comes back as a Reply event,
// so it is handled some time after this returns.
void App::settings_changed() {
    State& s = *state;
    if (!s.settings_path) return;
    // Read on a job: the UI thread never waits for the disk.
    auto reply = s.reply<settings::Backend>(
        [](State& st, settings::Backend chosen) -> std::expected<void, Error> {
            if (chosen != st.renderer_choice) {
                // Kept before the switch has happened, so a second answer with the same choice
                // does not ask for it again. The switch needs the event loop, which a continuation
                // is not given, hence the event.
                st.renderer_choice = chosen;
                (void)st.proxy.send(UserEvent{UserEvent::SwitchRenderer{chosen}});
            }
            return {};
        });
    // The job takes a copy of the path and owns the reply, so it does not reach into the State
    // from its own thread.
    spawn([path = *s.settings_path, reply = std::move(reply)]() mutable {
        std::move(reply).answer(settings::Settings::load(path).renderer);
    });
}

// Receives what other threads and the program itself send to the loop. The event is held by value,
// so paths, text and replay steps are moved out of it rather than copied.
void App::user_event(platform::EventLoop& loop, UserEvent event) {
    watch.time("user event", [&] {
        // Before the window is there, a close request ends the loop, paths join pending_paths for
        // resumed to take, and a replay step is played without a state. Other events are dropped.
        if (!state) {
            if (std::holds_alternative<UserEvent::Close>(event.kind)) {
                close(loop);
            } else if (auto* open = std::get_if<UserEvent::Open>(&event.kind)) {
                for (std::string& path : open->paths) pending_paths.push_back(std::move(path));
            } else if (const auto* replayed = std::get_if<UserEvent::Replay>(&event.kind)) {
                replay_step_without_state(*replayed->step);
            }
            return;
        }
        State& s = *state;
        std::visit(
            [&](auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, UserEvent::Close>) {
                    close(loop);
                } else if constexpr (std::is_same_v<Kind, UserEvent::Quit>) {
                    // Ends the loop without a question, unlike Close above, which goes through
                    // close and may ask first.
                    loop.exit();
                } else if constexpr (std::is_same_v<Kind, UserEvent::Text>) {
                    s.input(ui::Event{
                        ui::Event::Text{ui::Event::Text::Committed{std::move(kind.text)}}});
                } else if constexpr (std::is_same_v<Kind, UserEvent::Reply>) {
                    // This is where an answer prepared on another thread meets the State. The
                    // redraw follows even after an error, since the continuation may have changed
                    // something before it failed.
                    if (auto done = kind.continuation(s); !done) report(done.error().to_string());
                    s.window.request_redraw();
                } else if constexpr (std::is_same_v<Kind, UserEvent::Redraw>) {
                    s.window.request_redraw();
                } else if constexpr (std::is_same_v<Kind, UserEvent::Background>) {
                    // A section told something (changes taken in, a refusal): heard now,
                    // without waiting for it.
                    s.background_changed();
                    s.window.request_redraw();
                    s.hear_sections();
                } else if constexpr (std::is_same_v<Kind, UserEvent::Open>) {
                    for (std::string& path : kind.paths) s.open_path(std::move(path));
                    s.window.raise();
                    s.window.request_redraw();
                } else if constexpr (std::is_same_v<Kind, UserEvent::SwitchRenderer>) {
                    // Kept here as well, because the event can be sent by others than
                    // settings_changed, which compares the file's choice with this one.
                    s.renderer_choice = kind.choice;
                    switch_renderer(loop, kind.choice);
                } else if constexpr (std::is_same_v<Kind, UserEvent::Replay>) {
                    StateReplay target(*this, loop, s);
                    play_replay_step(std::move(*kind.step), s.replay_waiter, target);
                } else if constexpr (std::is_same_v<Kind, UserEvent::Accessibility>) {
                    accessibility_event(kind);
                } else if constexpr (std::is_same_v<Kind, UserEvent::Update>) {
                    s.show_update_answer();
                } else if constexpr (std::is_same_v<Kind, UserEvent::Colorization>) {
                    // The desktop's light or dark changed: a window following it follows.
                    s.follow_color_scheme();
                    s.window.request_redraw();
                }
                // The other events have no sender in this build.
            },
            event.kind);
    });
}

void App::switch_renderer(platform::EventLoop& loop, settings::Backend choice) {
    // Without any back end the window cannot be drawn: the program ends.
    if (auto switched = state->switch_renderer(choice); !switched) {
        error = std::move(switched.error());
        loop.exit();
    }
}

// Takes the requests of assistive technology. An action goes to the state; any other request
// resets what counts as sent, and a request for a first tree then sends both trees again.
void App::accessibility_event(const UserEvent::Accessibility& event) {
    State& s = *state;
    if (event.window != s.window.id()) return;
    std::visit(
        [&](const auto& request) {
            using Request = std::decay_t<decltype(request)>;
            using A = UserEvent::Accessibility;
            if constexpr (std::is_same_v<Request, A::ActionRequest>) {
                if (auto done = s.access_action(request); !done) report(done.error().to_string());
            } else {
                // What was sent is forgotten; a first tree is sent whole at once.
                s.ui.deactivate_accessibility();
                // Reset together with the toolkit's record. Left set, it would keep a later
                // unforced update from sending the page tree to an adapter that no longer has it.
                s.screen.page_nodes_sent = false;
                if constexpr (std::is_same_v<Request, A::InitialTreeRequested>) {
                    if (auto updated = s.update_accessibility(true); !updated) {
                        report(updated.error().to_string());
                    }
                }
            }
        },
        event.request);
}

// Decides how long the loop sleeps once its events are handled. With the toolkit's wake-up due in
// 500 ms and the caret's blink in 300, it sleeps for 300 at most; with neither it sleeps until an
// event comes.
void App::about_to_wait(platform::EventLoop& loop) {
    watch.time("about to wait", [&] {
        if (!state) return;
        if (state->occluded) {
            loop.wait();
            return;
        }
        // The toolkit's wake-up, or the caret's next blink, whichever comes first.
        std::optional<ui::Instant> wake = state->ui.wake;
        if (const auto blink = state->caret_blink(); blink && (!wake || *blink < *wake))
            wake = blink;
        // A time already reached becomes a redraw request. The event this brings ends the wait, so
        // no deadline is set.
        if (wake && *wake <= ui::Clock::now()) {
            state->window.request_redraw();
            loop.wait();
        } else if (wake) {
            loop.wait_until(*wake);
        } else {
            loop.wait();
        }
    });
}

// Decides whether quitting needs a question first. It returns before an answer is given: the
// quitting then happens in the reply. A section on the move is asked about first, and that
// question takes the place of the one about unsaved changes.
void App::close(platform::EventLoop& loop) {
    if (!state) {
        loop.exit();
        return;
    }
    // Index 0 is "Quit Anyway" in both questions, so the order of the buttons below matters. Any
    // other answer leaves the program open.
    const auto quit_on_first = [](State& s, std::size_t chosen) -> std::expected<void, Error> {
        if (chosen == 0) s.quit();
        return {};
    };
    if (!state->moving.empty()) {
        platform::choose(
            "Quit while a section is moving?",
            "Quitting now can leave it in both notebooks, though nothing in it is lost.",
            {"Quit Anyway", "Keep Quillmere Open"}, state->proxy,
            answering(state->reply<std::size_t>(quit_on_first)));
        return;
    }
    // What was typed last is handed over first, so that it is counted below.
    if (auto stored = state->persist(); !stored) report(stored.error().to_string());
    // Read once, so the test and the number in the title agree even if a section finishes writing
    // in between.
    const std::size_t unwritten = notebook::UNWRITTEN.load();
    if (unwritten == 0) {
        state->quit();
        return;
    }
    platform::choose(unsaved_title(unwritten),
                     "Quillmere keeps trying to save while it\u2019s open. Quitting now loses what "
                     "hasn\u2019t been saved.",
                     {"Quit Anyway", "Keep Quillmere Open"}, state->proxy,
                     answering(state->reply<std::size_t>(quit_on_first)));
}

// Ends the run in a fixed order: the dialogs are detached, the last typing is handed over, what
// must be closed or saved is moved to a thread, the state is destroyed, and then the thread is
// waited for until the deadline.
void App::exiting(platform::EventLoop&) {
    platform::IN_WINDOW = nullptr;
    platform::PATH_IN_WINDOW = nullptr;
    platform::DATE_IN_WINDOW = nullptr;
    lap_span("longest step (" + watch.longest_stalled + ")", watch.longest_stall);
    if (!state) return;
    if (auto stored = state->persist(); !stored) report(stored.error().to_string());
    // Counted from here, 3 + 3 = 6 seconds: publishing may use its 3 in full and still leave 3 for
    // closing the sections and writing the settings.
    const auto deadline = std::chrono::steady_clock::now() + LAST_PUBLISH + SHUTDOWN;
    // Collected while the state still holds its libraries and sessions, which are moved out
    // further down.
    std::vector<Publishing> publishing = state->publishing();
    // The settings are written by the shutdown thread: the UI thread only waits for it, and not
    // past the deadline.
    std::optional<std::pair<settings::Settings, std::filesystem::path>> save;
    // Without a settings path save stays empty and the thread writes no settings.
    if (state->settings_path) save.emplace(state->kept_settings(), *state->settings_path);
    // A staged build the user chose to restart into goes to the launcher.
    if (state->updates && state->install_on_exit) {
        const update::Status status = state->updates->status();
        // The pointer looks into status, the local value above, so the program's path is copied
        // out here. Any status but Ready leaves staged_update as it was.
        if (const auto* ready = std::get_if<update::Ready>(&status)) staged_update = ready->program;
    }
    settings::Writer writer = state->settings_writer;
    // Held by shared pointer because this method may give up at the deadline while the thread
    // still runs. The thread's own reference then keeps the lock and the flag alive until it has
    // set them.
    struct Done {
        std::mutex lock;
        std::condition_variable signal;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    // The open sections are closed there too: those shown, and those the notebooks kept.
    std::vector<std::shared_ptr<library::Library>> libraries = std::move(state->libraries);
    std::vector<Session> shown = state->workspace.take_sessions();
    const bool started =
        start_thread([save = std::move(save), writer, done, libraries = std::move(libraries),
                      shown = std::move(shown), publishing = std::move(publishing)]() mutable {
            // Publishing comes before any section is closed, and has a limit of its own so that it
            // cannot use up the whole deadline.
            publish_now(publishing, LAST_PUBLISH);
            // Closed here, where they are waited for; released, they would be kept on jobs of
            // their own.
            std::vector<notebook::session::Section> last;
            for (Session& open : shown) last.push_back(std::move(open.section));
            library::close(std::move(last));
            for (const auto& library : libraries) library->close_kept();
            if (save) {
                writer.save_last(save->first, save->second,
                                 [](const std::string& line) { report(line); });
            }
            // The flag changes under the lock, so the waiting side cannot miss the signal between
            // testing the flag and going to sleep.
            std::lock_guard hold(done->lock);
            done->done = true;
            done->signal.notify_all();
        });
    // Destroyed only after the thread has been given its own copies or taken over what it needs,
    // and before the wait, so the state is not kept for up to 6 seconds more.
    state.reset();
    platform::WINDOW = 0;
    // Without a thread nobody would set the flag, and the wait would run to the deadline for
    // nothing.
    if (!started) return;
    std::unique_lock hold(done->lock);
    // The flag is tested before sleeping, so a thread that has already finished costs no wait, and
    // a wake-up without the flag goes back to sleep. At the deadline the method returns even if
    // the work is not done.
    done->signal.wait_until(hold, deadline, [&] { return done->done; });
}

}  // namespace quillmere
