// The application's frames shown from the presenter's thread, in its event loop under an X server
// of the test's own: with the show held busy the loop goes on drawing, the window ends with the
// newest frame, and the program ends while a show is held.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "draw/tests/support/held_show.hpp"
#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillmere {
namespace {

using platform::EventLoop;

// The part of the window on the screen (Xvfb's screen is smaller than the window): left, top,
// width, height in window pixels, and its pixels as X holds them, RGB, rows top-down.
struct Seen {
    std::array<std::uint32_t, 4> part{};
    std::vector<std::uint8_t> pixels;
};
Seen x_pixels(std::uint64_t window, std::array<std::uint32_t, 2> size) {
    ::Display* display = XOpenDisplay(nullptr);
    Seen seen;
    if (display == nullptr) return seen;
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    const int left = std::max(0, -x), top = std::max(0, -y);
    const int right = std::min(int(size[0]), screen_width - x);
    const int bottom = std::min(int(size[1]), screen_height - y);
    if (right > left && bottom > top) {
        seen.part = {std::uint32_t(left), std::uint32_t(top), std::uint32_t(right - left),
                     std::uint32_t(bottom - top)};
        XImage* image = XGetImage(display, window, left, top, unsigned(right - left),
                                  unsigned(bottom - top), AllPlanes, ZPixmap);
        if (image != nullptr) {
            for (int row = 0; row < bottom - top; ++row) {
                for (int column = 0; column < right - left; ++column) {
                    const unsigned long p = XGetPixel(image, column, row);
                    seen.pixels.insert(seen.pixels.end(),
                                       {std::uint8_t((p >> 16) & 0xFF),
                                        std::uint8_t((p >> 8) & 0xFF), std::uint8_t(p & 0xFF)});
                }
            }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return seen;
}

using PresentingTest = testing::WindowTest;

TEST_F(PresentingTest, FramesGoOnWhileTheShowIsHeldAndTheWindowEndsWithTheNewest) {
    ::unsetenv("QUILLMERE_SYNC_PRESENT");
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    draw::testing::HeldShow holding;
    enum class Stage { Starting, Switched, Held, Quitting };
    Stage stage = Stage::Starting;
    constexpr std::uint64_t FRAMES = 12;
    std::uint64_t held_at = 0;
    std::uint64_t handed_at = 0;
    std::size_t differing = 0;
    std::size_t compared = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        switch (stage) {
            case Stage::Starting:
                if (s.screen.warming() || s.frames_run == 0) return;
                // A surface started again takes the hold.
                s.screen.present_hold = holding.hold();
                (void)s.proxy.send(UserEvent{UserEvent::SwitchRenderer{settings::Backend::Gl}});
                stage = Stage::Switched;
                return;
            case Stage::Switched:
                if (s.screen.warming() || !s.screen.presenter() || holding.shows_taken() == 0) {
                    s.window.request_redraw();
                    return;
                }
                held_at = s.frames_run;
                handed_at = s.screen.presenter()->counts().handed;
                stage = Stage::Held;
                return;
            case Stage::Held: {
                // Frames drawn whole, each handed over, while the first show stays held.
                if (s.frames_run < held_at + FRAMES) {
                    s.screen.redraw_whole();
                    s.window.request_redraw();
                    return;
                }
                const auto counts = s.screen.presenter()->counts();
                EXPECT_EQ(holding.shows_taken(), 1u);
                EXPECT_EQ(counts.shown, 0u);
                EXPECT_EQ(counts.handed - handed_at, FRAMES);
                // The target drawn into while the first is shown came from the warm-up.
                EXPECT_EQ(s.screen.targets_made, 0u);
                holding.set(false);
                s.screen.settle();
                EXPECT_EQ(s.screen.presenter()->counts().shown, 2u)
                    << "the held show, then the newest frame";
                const auto size = s.window.inner_size();
                const Seen seen = x_pixels(s.window.native(), size);
                // The same state drawn apart, as a screenshot takes it.
                auto drawn = s.capture(size);
                EXPECT_TRUE(drawn.has_value());
                if (drawn) {
                    const auto [left, top, width, height] = seen.part;
                    compared = seen.pixels.size();
                    ASSERT_EQ(compared, std::size_t{width} * height * 3);
                    for (std::size_t i = 0; i < compared; ++i) {
                        const std::size_t x = left + i / 3 % width, y = top + i / 3 / width;
                        differing += seen.pixels[i] != (*drawn)[(y * size[0] + x) * 4 + i % 3];
                    }
                }
                // Held again: the program ends while the presenter shows a frame.
                holding.set(true);
                s.screen.redraw_whole();
                s.window.request_redraw();
                stage = Stage::Quitting;
                return;
            }
            case Stage::Quitting:
                if (holding.shows_taken() < 3) {
                    s.screen.redraw_whole();
                    s.window.request_redraw();
                    return;
                }
                s.quit();
                return;
        }
    });
    EXPECT_EQ(stage, Stage::Quitting);
    EXPECT_GT(compared, 0u);
    EXPECT_EQ(differing, 0u);
    // The end let go of the show held, not the test.
    EXPECT_TRUE(holding.stopped);
}

// With QUILLMERE_SYNC_PRESENT=1 frames stay on the UI thread, drawn and shown as they are drawn.
TEST_F(PresentingTest, FramesAreShownOnTheUiThreadWhenItsVariableAsks) {
    ::setenv("QUILLMERE_SYNC_PRESENT", "1", 1);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    bool presenter = true;
    std::string why;
    std::uint64_t shown = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (s.screen.warming() || s.frames_run < 2) {
            s.window.request_redraw();
            return;
        }
        presenter = s.screen.presenter() != nullptr;
        why = s.screen.presenting_here;
        shown = s.screen.whole_frames + s.screen.partial_frames;
        s.quit();
    });
    ::unsetenv("QUILLMERE_SYNC_PRESENT");
    EXPECT_FALSE(presenter);
    EXPECT_NE(why.find("QUILLMERE_SYNC_PRESENT"), std::string::npos) << why;
    EXPECT_GT(shown, 0u);
}

}  // namespace
}  // namespace quillmere
