// The event loop with a window on X: an event that another thread's X calls moved into Xlib's
// queue while the loop slept on the connection (as the presenter's do) is taken once that thread
// wakes the loop, not when something else happens to arrive.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#undef None
#undef Status
#undef Bool
#undef Success

#include <atomic>
#include <chrono>
#include <thread>

#include "quillmere/platform/loop.hpp"
#include "quillmere/tests/support/server.hpp"

// SDL reaches the session bus through libdbus, which keeps its connection until exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus\n";
}

namespace quillmere::platform {
namespace {

using namespace std::chrono_literals;

struct Closing final : Handler {
    std::function<void(EventLoop&)> on_first_wait;
    std::atomic<bool>* gave_up = nullptr;
    bool closed = false;
    bool closed_after_giving_up = false;
    int waits = 0;

    void resumed(EventLoop&) override {}
    void window_event(EventLoop& loop, std::uint32_t, WindowEvent event) override {
        if (!std::holds_alternative<WindowEvent::CloseRequested>(event.kind)) return;
        closed = true;
        closed_after_giving_up = gave_up->load();
        loop.exit();
    }
    void user_event(EventLoop& loop, UserEvent event) override {
        if (std::holds_alternative<UserEvent::Close>(event.kind)) loop.exit();
    }
    void about_to_wait(EventLoop& loop) override {
        loop.wait();
        if (waits++ == 0 && on_first_wait) on_first_wait(loop);
    }
    void exiting(EventLoop&) override {}
};

TEST(EventLoopOnX, AnEventPutInXlibsQueueBehindTheLoopsBackIsTakenWhenTheLoopIsWoken) {
    ASSERT_NE(testing::server(), nullptr);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    auto window = (*loop)->create_window(WindowAttributes{.title = "Queued"});
    ASSERT_TRUE(window.has_value()) << window.error();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GetWindowFromID(window->id()), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* display = info.info.x11.display;

    // The window manager's close message, as if the user closed the window.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.display = display;
    close.xclient.window = info.info.x11.window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));

    std::atomic<bool> gave_up{false};
    Closing handler;
    handler.gave_up = &gave_up;
    std::jthread other;
    handler.on_first_wait = [&](EventLoop& l) {
        other = std::jthread([&, proxy = l.proxy()](std::stop_token stop) {
            // Long enough for the loop to be asleep on the connection.
            std::this_thread::sleep_for(100ms);
            // Into Xlib's queue with nothing on the socket: the state a thread's X call that read
            // the connection leaves behind.
            XPutBackEvent(display, &close);
            proxy.wake();
            for (int i = 0; i < 200 && !stop.stop_requested(); ++i)
                std::this_thread::sleep_for(50ms);
            if (stop.stop_requested()) return;
            // Still asleep after 10 s: a post ends the test (and would carry the event with it).
            gave_up = true;
            (void)proxy.send(UserEvent{UserEvent::Close{}});
        });
    };
    ASSERT_TRUE((*loop)->run(handler).has_value());
    other.request_stop();
    other.join();
    EXPECT_TRUE(handler.closed);
    EXPECT_FALSE(handler.closed_after_giving_up) << "the loop slept past the queued event";
}

}  // namespace
}  // namespace quillmere::platform
