#pragma once

// The event-loop handler: the one place where the loop's callbacks meet the program. It owns the
// state once the window exists, turns window events into toolkit input, carries out user events,
// decides how long the loop sleeps, asks before closing and shuts down in order.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quillmere/error.hpp"
#include "quillmere/input.hpp"
#include "quillmere/launch.hpp"
#include "quillmere/platform/loop.hpp"
#include "quillmere/settings/settings.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

// How long the UI thread's steps were blocked (on a lock, a sleep, a disk): the loop never should
// be, so the longest such step is what to look at.
struct StepWatch {
    std::chrono::nanoseconds longest_wait{0};
    std::string longest_step;
    // The longest step by the clock, blocked or busy: the longest the window could not answer.
    std::chrono::nanoseconds longest_stall{0};
    std::string longest_stalled;
    std::uint64_t steps = 0;

    template <class F>
    void time(const char* step, F&& body);
};

class App final : public platform::Handler {
  public:
    // Taken by the first resume: the settings, folders and renderer choice.
    struct Launched {
        settings::Launch launch;
        std::optional<settings::Backend> renderer;
    };

    App(platform::Proxy proxy, LaunchRecord record);

    void resumed(platform::EventLoop& loop) override;
    void window_event(platform::EventLoop& loop, std::uint32_t window,
                      platform::WindowEvent event) override;
    void user_event(platform::EventLoop& loop, UserEvent event) override;
    void about_to_wait(platform::EventLoop& loop) override;
    void exiting(platform::EventLoop& loop) override;

    // The one way the window closes: asks first while edits are unwritten or a section moves.
    void close(platform::EventLoop& loop);
    // A new surface for the state; none ends the loop with the error kept.
    void switch_renderer(platform::EventLoop& loop, settings::Backend choice);

    platform::Proxy proxy;
    std::optional<State> state;
    std::optional<Input> input;
    std::optional<Launched> launch_record;
    // Paths of the command line, and those later instances handed over before the state existed.
    std::vector<std::string> pending_paths;
    std::vector<std::string> substitute_fonts;
    std::optional<std::string> screenshot;
    std::optional<std::filesystem::path> staged_update;
    // What ended the loop, for the launcher.
    std::optional<Error> error;
    StepWatch watch;

  private:
    void state_event(platform::EventLoop& loop, platform::WindowEvent event);
    void settings_changed();
    void accessibility_event(const UserEvent::Accessibility& event);
    bool trace_ = false;
};

// Screenshot mode: the window laid out light and then dark at the screenshot size
// (QUILLMERE_SCREENSHOT_SIZE), each captured into "{prefix}-light.png" and "{prefix}-dark.png".
[[nodiscard]] std::expected<void, Error> take_screenshots(State& state, const std::string& prefix);

// The question `App::close` asks with this many unwritten edits: "Quit with 1 unsaved change?".
std::string unsaved_title(std::size_t unwritten);

}  // namespace quillmere
