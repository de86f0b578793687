// Frames shown from the presenter's thread in an SDL window under an X server of the test's own:
// with the show held busy the drawing side goes on without waiting, and once let go the window
// holds the newest frame, byte for byte as the synchronous path shows it.

#include <gtest/gtest.h>

#include <atomic>

#include "draw/render/dual/gpu.hpp"
#include "draw/render/gl/gpu.hpp"
#include "draw/render/gl/presenter.hpp"
#include "draw/render/renderer.hpp"
#include "draw/surface/surface.hpp"
#include "draw/tests/support/held_show.hpp"
#include "draw/tests/support/xvfb.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace draw::surface {
namespace {

using render::Primitive;
using render::Scissor;
using render::gl::Handed;
using render::gl::Presenter;

constexpr std::array<std::uint32_t, 2> SIZE{160, 120};
constexpr render::Color PAPER{1, 1, 1, 1};

using testing::server;

// The window and its back end, kept to the end of the process (Mesa is never unloaded before the
// leak check); one per test process under ctest.
struct Shown {
    std::unique_ptr<Window> window;
    std::optional<render::dual::Gpu> gpu;
    render::gl::Gpu& gl() { return std::get<render::gl::Gpu>(gpu->backend()); }
};
Shown* shown() {
    static Shown* const made = []() -> Shown* {
        if (server() == nullptr) return nullptr;
        auto window = open_window("Quillmere test", SIZE, false);
        if (!window) return nullptr;
        auto gpu = render::dual::Gpu::opengl(**window);
        if (!gpu) return nullptr;
        return new Shown{std::move(*window), std::move(*gpu)};
    }();
    return made;
}

// The window's pixels as X holds them: RGB bytes, rows top-down.
std::vector<std::uint8_t> x_pixels(const Window& window) {
    Display* display = XOpenDisplay(nullptr);
    std::vector<std::uint8_t> out;
    if (display == nullptr) return out;
    XImage* image = XGetImage(display, window.native(), 0, 0, SIZE[0], SIZE[1], AllPlanes,
                              ZPixmap);
    if (image != nullptr) {
        for (std::uint32_t y = 0; y < SIZE[1]; ++y) {
            for (std::uint32_t x = 0; x < SIZE[0]; ++x) {
                const unsigned long p = XGetPixel(image, int(x), int(y));
                out.insert(out.end(), {std::uint8_t((p >> 16) & 0xFF),
                                       std::uint8_t((p >> 8) & 0xFF), std::uint8_t(p & 0xFF)});
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

// A target's RGBA bytes without alpha, as the window shows them.
std::vector<std::uint8_t> rgb(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return out;
}

// The square of frame `k`: each frame adds one, apart from the others.
Scissor square(std::size_t k) {
    return {std::uint32_t(8 + 24 * (k % 6)), std::uint32_t(8 + 40 * (k / 6)), 16, 16};
}

// Frame `k`: paper with squares 1 to k, drawn into `target` where `parts` say (all: whole).
void draw(Shown& s, render::Renderer& renderer, render::dual::Target& target, std::size_t k,
          std::span<const Scissor> parts = {}) {
    std::vector<render::Layer> layers(1);
    for (std::size_t i = 1; i <= k; ++i) {
        const Scissor at = square(i);
        layers[0].primitives.push_back(Primitive::Rect{
            {float(at.x), float(at.y), float(at.x + at.width), float(at.y + at.height)},
            {0.1f * float(i % 10), 0.2f, 1 - 0.1f * float(i % 10), 1}});
    }
    ASSERT_TRUE(renderer.frame(layers, SIZE[0], SIZE[1]));
    s.gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, target, SIZE,
                  PAPER, renderer.images(), parts);
}

std::uint32_t texture_of(const render::dual::Target& target) {
    return std::get<render::gl::Target>(target.backend).image().texture();
}

// The window, a renderer on its back end, two frame targets and a presenter held by `holding`.
struct Drawing {
    Shown* s = nullptr;
    std::optional<render::Renderer> renderer;
    std::optional<render::dual::Target> first;
    std::optional<render::dual::Target> second;
    std::unique_ptr<Presenter> presenter;
};
void start(Drawing& d, testing::HeldShow& holding) {
    d.s = shown();
    ASSERT_NE(d.s, nullptr) << "no window under Xvfb";
    auto presenter = Presenter::start(*d.s->window, d.s->gl(), holding.hold());
    ASSERT_TRUE(presenter) << presenter.error();
    d.presenter = std::move(*presenter);
    d.renderer.emplace(d.s->gpu->atlas_texture(), d.s->gpu->image_uploader());
    d.renderer->clear_glyph_cache();
    auto first = d.s->gpu->target(SIZE);
    auto second = d.s->gpu->target(SIZE);
    ASSERT_TRUE(first && second);
    d.first = std::move(*first);
    d.second = std::move(*second);
}

TEST(Presenter, FramesGoOnWhileTheShowIsHeldAndTheNewestWithEveryPartReachesTheWindow) {
    testing::HeldShow holding;
    Drawing d;
    ASSERT_NO_FATAL_FAILURE(start(d, holding));
    // The first frame, whole, is taken and held.
    draw(*d.s, *d.renderer, *d.first, 0);
    d.presenter->hand_over(Handed{texture_of(*d.first), SIZE, std::nullopt, SIZE});
    holding.wait_taken(1);
    EXPECT_TRUE(d.presenter->holds(texture_of(*d.first)));

    // Frames 1 to 8 go into the other target, each adding a square. The one waiting is taken
    // back and drawn into again, its parts carried into the next hand-over by the drawing side
    // (odd frames) or by the hand-over that replaces it (even ones).
    constexpr std::size_t FRAMES = 8;
    std::size_t built = 0;
    for (std::size_t k = 1; k <= FRAMES; ++k) {
        std::vector<Scissor> parts{square(k)};
        if (auto back = k % 2 == 1 ? d.presenter->take_back() : std::nullopt) {
            ASSERT_EQ(back->texture, texture_of(*d.second));
            ASSERT_TRUE(back->parts.has_value());
            parts.insert(parts.begin(), back->parts->begin(), back->parts->end());
        }
        // A target drawn afresh the first time: every square so far.
        if (k == 1) {
            draw(*d.s, *d.renderer, *d.second, k);
        } else {
            draw(*d.s, *d.renderer, *d.second, k, std::span(parts).last(1));
        }
        d.presenter->hand_over(Handed{texture_of(*d.second), SIZE, parts, SIZE});
        ++built;
    }
    EXPECT_EQ(built, FRAMES);
    {
        // Still the first show: nothing above waited for it.
        const std::lock_guard guard(holding.lock);
        EXPECT_EQ(holding.taken, 1u);
        EXPECT_TRUE(holding.held);
    }
    auto counts = d.presenter->counts();
    EXPECT_EQ(counts.handed, FRAMES + 1);
    EXPECT_EQ(counts.replaced, FRAMES - 1);
    EXPECT_EQ(counts.shown, 0u);
    EXPECT_TRUE(d.presenter->holds(texture_of(*d.second)));

    holding.set(false);
    d.presenter->finish();
    counts = d.presenter->counts();
    EXPECT_EQ(counts.shown, 2u);
    EXPECT_FALSE(d.presenter->holds(texture_of(*d.first)));
    EXPECT_FALSE(d.presenter->holds(texture_of(*d.second)));

    // The window shows the newest frame whole: every square of the frames taken back as well,
    // byte for byte what the synchronous path shows of the same frame drawn whole.
    const auto seen = x_pixels(*d.s->window);
    draw(*d.s, *d.renderer, *d.first, FRAMES);
    const auto want = rgb(d.first->read());
    ASSERT_EQ(seen.size(), want.size());
    std::size_t off = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) off += seen[i] != want[i];
    EXPECT_EQ(off, 0u);
    render::Renderer::present(*d.s->gpu, *d.first, false);
    d.s->window->swap();
    EXPECT_EQ(x_pixels(*d.s->window), seen);
}

TEST(Presenter, StoppingWhileAShowIsHeldAndAFrameWaitsEndsTheThread) {
    testing::HeldShow holding;
    Drawing d;
    ASSERT_NO_FATAL_FAILURE(start(d, holding));
    draw(*d.s, *d.renderer, *d.first, 1);
    d.presenter->hand_over(Handed{texture_of(*d.first), SIZE, std::nullopt, SIZE});
    holding.wait_taken(1);
    draw(*d.s, *d.renderer, *d.second, 2);
    d.presenter->hand_over(Handed{texture_of(*d.second), SIZE, std::nullopt, SIZE});
    d.presenter.reset();
    // The held show was let go by the stop; the frame waiting was dropped with its fence.
    EXPECT_TRUE(holding.stopped);
    EXPECT_EQ(holding.taken, 1u);

    // The window's own context still draws: a presenter started again shows a frame.
    auto again = Presenter::start(*d.s->window, d.s->gl());
    ASSERT_TRUE(again) << again.error();
    (*again)->hand_over(Handed{texture_of(*d.second), SIZE, std::nullopt, SIZE});
    (*again)->finish();
    EXPECT_EQ((*again)->counts().shown, 1u);
    EXPECT_EQ(x_pixels(*d.s->window), rgb(d.second->read()));
}

// Frames of another size than the window (drawn before a resize, or at a size of their own)
// show where they fall on it, from its bottom-left corner; parts past its edges are cut there.
// Copied as the frame has them, the window system refused the parts above a shorter window, and
// its X error ended the process.
TEST(Presenter, FramesOfAnotherSizeShowWhereTheyFallOnTheWindowAndThePartsPastItAreCut) {
    struct Case {
        const char* name;
        std::array<std::uint32_t, 2> frame;
    };
    const Case cases[] = {{"taller and wider", {200, 150}}, {"smaller", {120, 90}}};
    Shown* s = shown();
    ASSERT_NE(s, nullptr) << "no window under Xvfb";
    auto presenter = Presenter::start(*s->window, s->gl());
    ASSERT_TRUE(presenter) << presenter.error();
    render::Renderer renderer(s->gpu->atlas_texture(), s->gpu->image_uploader());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [width, height] = c.frame;
        auto target = s->gpu->target(c.frame);
        ASSERT_TRUE(target);
        // The corners, and a box across the top of a taller frame's part on the window.
        const std::vector<Scissor> parts{{0, 0, 16, 16},
                                         {width - 16, 0, 16, 16},
                                         {0, height - 16, 16, 16},
                                         {width - 16, height - 16, 16, 16},
                                         {width / 2, 20, 20, 20}};
        for (const bool changed : {false, true}) {
            std::vector<render::Layer> layers(1);
            for (std::size_t i = 0; changed && i < parts.size(); ++i) {
                const Scissor& at = parts[i];
                layers[0].primitives.push_back(Primitive::Rect{
                    {float(at.x), float(at.y), float(at.x + at.width), float(at.y + at.height)},
                    {0.2f * float(i), 0.3f, 1 - 0.2f * float(i), 1}});
            }
            ASSERT_TRUE(renderer.frame(layers, width, height));
            s->gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target,
                           c.frame, PAPER, renderer.images(),
                           changed ? std::span<const Scissor>(parts) : std::span<const Scissor>());
            // First whole, then only the parts.
            (*presenter)->hand_over(Handed{texture_of(*target), c.frame,
                                           changed ? std::optional(parts) : std::nullopt, SIZE});
            (*presenter)->finish();
        }
        // Where the frame lies on the window, the window shows it.
        const auto seen = x_pixels(*s->window);
        const auto drawn = target->read();
        const std::int64_t shift = std::int64_t{SIZE[1]} - height;
        std::size_t off = 0, compared = 0;
        for (std::uint32_t y = 0; y < SIZE[1]; ++y) {
            const std::int64_t row = std::int64_t{y} - shift;
            if (row < 0 || row >= height) continue;
            for (std::uint32_t x = 0; x < std::min(width, SIZE[0]); ++x, ++compared) {
                for (std::size_t k = 0; k < 3; ++k) {
                    off += seen[(std::size_t{y} * SIZE[0] + x) * 3 + k] !=
                           drawn[(std::size_t(row) * width + x) * 4 + k];
                }
            }
        }
        EXPECT_GT(compared, 0u);
        EXPECT_EQ(off, 0u);
    }
    EXPECT_EQ((*presenter)->counts().shown, 4u);
}

// The presenter's X calls share the window's connection and can read the program's events into
// Xlib's queue, where a loop asleep on the connection never sees them: after a show that left
// events there it says so.
TEST(Presenter, AShowThatLeftEventsInXlibsQueueSaysSo) {
    Shown* s = shown();
    ASSERT_NE(s, nullptr) << "no window under Xvfb";
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GL_GetCurrentWindow(), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* display = info.info.x11.display;
    std::atomic<int> told{0};
    auto presenter = Presenter::start(*s->window, s->gl(), {}, [&] { ++told; });
    ASSERT_TRUE(presenter) << presenter.error();
    render::Renderer renderer(s->gpu->atlas_texture(), s->gpu->image_uploader());
    auto target = s->gpu->target(SIZE);
    ASSERT_TRUE(target);
    const auto show = [&] {
        std::vector<render::Layer> layers(1);
        ASSERT_TRUE(renderer.frame(layers, SIZE[0], SIZE[1]));
        s->gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target,
                       SIZE, PAPER, renderer.images(), {});
        (*presenter)->hand_over(Handed{texture_of(*target), SIZE, std::nullopt, SIZE});
        (*presenter)->finish();
    };
    XSync(display, True);
    show();
    const int before = told.load();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = s->window->native();
    event.xclient.format = 32;
    XPutBackEvent(display, &event);
    show();
    EXPECT_GT(told.load(), before);
    XSync(display, True);
}

// Where fences or a second context are missing there is no presenter: frames stay synchronous.
TEST(Presenter, WithoutFencesOrASecondContextThereIsNone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // OpenGL 3.1 without the sync extension, in a process of its own.
    EXPECT_EXIT(
        {
            setenv("MESA_GL_VERSION_OVERRIDE", "3.1", 1);
            setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_sync", 1);
            Shown* s = shown();
            if (s == nullptr) std::_Exit(2);
            auto presenter = Presenter::start(*s->window, s->gl());
            std::fprintf(stderr, "%s\n", presenter ? "started" : presenter.error().c_str());
            std::_Exit(presenter ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "OpenGL has no fences");
    // Headless EGL offers no second context.
    auto context = headless(SIZE);
    if (!context) GTEST_SKIP() << "no headless OpenGL: " << context.error();
    // Kept to the end of the process, as every context here.
    static GlContext* const kept = context->release();
    static auto* const gpu = new render::dual::Gpu(*render::dual::Gpu::opengl(*kept));
    auto presenter = Presenter::start(*kept, std::get<render::gl::Gpu>(gpu->backend()));
    ASSERT_FALSE(presenter);
    EXPECT_EQ(presenter.error(), "No second OpenGL context on this surface");
}

}  // namespace
}  // namespace draw::surface
