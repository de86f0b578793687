#pragma once

// The application run in the test's own process, in its event loop, with a test step each time
// the loop is about to sleep.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "quillmere/app.hpp"
#include "quillmere/platform/loop.hpp"

namespace quillmere::testing {

// The application's handler with a test step run each time the loop is about to sleep; the loop
// then looks again soon, so a step may wait for something without anything waking the loop. A
// run that goes on for a minute is ended as a failure.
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

}  // namespace quillmere::testing
