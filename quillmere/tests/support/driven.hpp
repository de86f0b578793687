#pragma once

// The application run in the test's own process, in its event loop, with a test step each time
// the loop is about to sleep.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/processes.hpp"
#include "draw/tests/support/xvfb.hpp"
#include "quillmere/app.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/platform/loop.hpp"
#include "quillmere/tests/support/program.hpp"

namespace quillmere::testing {

// The application's handler with a test step run each time the loop is about to sleep; the loop
// then looks again soon, so a step may wait for something without anything waking the loop. A
// run that goes on for a minute is ended as a failure, and one whose step failed fatally at once.
struct Driven final : platform::Handler {
    explicit Driven(App& app_) : app(app_) {}
    App& app;
    std::function<void(platform::EventLoop&, App&)> step;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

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
        // A failed assertion of an earlier step ends the run.
        if (::testing::Test::HasFatalFailure()) {
            loop.exit();
            return;
        }
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
            ADD_FAILURE() << "the run did not end";
            loop.exit();
            return;
        }
        if (step) step(loop, app);
        loop.wait_until(platform::Clock::now() + std::chrono::milliseconds(10));
    }
    void exiting(platform::EventLoop& loop) override { app.exiting(loop); }
};

// Runs the application until its loop ends, `step` before each sleep.
inline void run(App& app, platform::EventLoop& loop,
                std::function<void(platform::EventLoop&, App&)> step) {
    Driven driven(app);
    driven.step = std::move(step);
    auto ran = loop.run(driven);
    EXPECT_TRUE(ran.has_value()) << ran.error();
    EXPECT_FALSE(app.error.has_value()) << *app.error;
}

// Tests of the application in their own process, on an X server of their own started once for
// the suite, with the launch record of the test's own folders.
class WindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", NO_SESSION_BUS, 1);
        // The windows' update checkers look at a closed port here, never at the real site.
        ::setenv("QUILLMERE_UPDATE_SITE", "http://127.0.0.1:9/shr/quillmere/", 1);
        server_ = new auto(draw::testing::Xvfb::start());
        // Nobody closes a box at the test's exit.
        platform::BOXES.store(false);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->has_value()) GTEST_SKIP() << "Xvfb did not start";
        // Texts kept for the user and the log go to the test's own folders.
        ::setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
    }

    // A launch of no arguments but the test's own folders: the library, with no notebooks.
    LaunchRecord record(std::vector<std::string> arguments = {}) {
        std::vector<std::string> all = {"--cache", (home_ / "cache").string(), "--settings",
                                        (home_ / "settings.json").string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        auto read =
            read_launch(all, [](const std::string&) { return std::optional<std::string>(); });
        EXPECT_TRUE(read.has_value()) << read.error();
        return std::move(*read);
    }

    static inline std::optional<draw::testing::Xvfb>* server_ = nullptr;
    base::testing::ScratchFolder home_;
};

}  // namespace quillmere::testing
