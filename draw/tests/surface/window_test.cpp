// SDL2 windows under an X server of the test's own: a frame drawn by the OpenGL back end reaches
// the window's pixels as X holds them (read back through XGetImage), opaque and translucent.

#include <gtest/gtest.h>

#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"
#include "draw/surface/surface.hpp"
#include "draw/tests/support/xvfb.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// SDL reaches the session bus through libdbus, which keeps its connection until exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus\n";
}

namespace draw::surface {
namespace {

using render::Color;
using render::Primitive;
using Pixel = std::array<int, 4>;

constexpr std::array<std::uint32_t, 2> SIZE{160, 120};

using testing::server;

// A window and its back end, made at the first use and kept to the end: Mesa's driver is never
// unloaded before the leak check. (Under ctest each test is a process with one context.)
struct Shown {
    std::unique_ptr<Window> window;
    std::optional<render::dual::Gpu> gpu;
};
Shown* make(bool translucent) {
    {
        if (server() == nullptr) {
            ADD_FAILURE() << "Xvfb did not start";
            return nullptr;
        }
        auto window = open_window("Quillmere test", SIZE, translucent);
        if (!window) {
            ADD_FAILURE() << window.error();
            return nullptr;
        }
        auto gpu = render::dual::Gpu::opengl(**window);
        if (!gpu) {
            ADD_FAILURE() << gpu.error();
            return nullptr;
        }
        return new Shown{std::move(*window), std::move(*gpu)};
    }
}
Shown* shown(bool translucent) {
    if (translucent) {
        static Shown* const alpha = make(true);
        return alpha;
    }
    static Shown* const opaque = make(false);
    return opaque;
}

// Draws `layers` into a frame target, presents and swaps it; the target's bytes.
std::vector<std::uint8_t> show(Shown& s, const std::vector<render::Layer>& layers, Color clear,
                               bool translucent) {
    auto& gpu = *s.gpu;
    render::Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
    renderer.clear_glyph_cache();
    EXPECT_TRUE(renderer.frame(layers, SIZE[0], SIZE[1]));
    auto target = render::Renderer::target(gpu, SIZE);
    EXPECT_TRUE(target) << target.error();
    gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target, SIZE, clear,
               renderer.images());
    render::Renderer::present(gpu, *target, translucent);
    s.window->swap();
    return target->read();
}

// The window's pixels as the X server holds them: RGBA, rows top-down (alpha 255 for a window
// of depth 24).
std::vector<Pixel> x_pixels(const Window& window) {
    Display* display = XOpenDisplay(nullptr);
    EXPECT_NE(display, nullptr);
    std::vector<Pixel> out;
    if (display == nullptr) return out;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window.native(), &attributes);
    XImage* image = XGetImage(display, window.native(), 0, 0, SIZE[0], SIZE[1], AllPlanes,
                              ZPixmap);
    EXPECT_NE(image, nullptr);
    if (image != nullptr) {
        for (std::uint32_t y = 0; y < SIZE[1]; ++y) {
            for (std::uint32_t x = 0; x < SIZE[0]; ++x) {
                const unsigned long p = XGetPixel(image, int(x), int(y));
                const int alpha = attributes.depth == 32 ? int((p >> 24) & 0xFF) : 255;
                out.push_back({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF), alpha});
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

Pixel pixel_at(const std::vector<Pixel>& pixels, std::uint32_t x, std::uint32_t y) {
    return pixels.at(std::size_t{y} * SIZE[0] + x);
}

TEST(Window, AnOpaqueWindowShowsTheFrameTargetsPixels) {
    Shown* s = shown(false);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->window->translucent());
    std::vector<render::Layer> layers(1);
    layers[0].primitives = {
        // Linear 0.2158605 is stored as 128: mid-grey.
        Primitive::Rect{{0, 0, 40, 40}, {0.2158605f, 0.2158605f, 0.2158605f, 1}},
        Primitive::RoundedRect{render::Border::Solid, 3, {50, 10, 150, 60}, 12, 12, {1, 0, 0, 1}},
        Primitive::Line{{10, 100}, {150, 70}, 5, {0, 0.4f, 1, 1}, true}};
    const auto drawn = show(*s, layers, {1, 1, 1, 1}, false);
    const auto seen = x_pixels(*s->window);
    ASSERT_EQ(seen.size(), std::size_t{SIZE[0]} * SIZE[1]);
    for (std::uint32_t y = 0; y < SIZE[1]; ++y) {
        for (std::uint32_t x = 0; x < SIZE[0]; ++x) {
            const std::uint8_t* d = &drawn[(std::size_t{y} * SIZE[0] + x) * 4];
            ASSERT_EQ(pixel_at(seen, x, y), (Pixel{d[0], d[1], d[2], 255})) << x << ", " << y;
        }
    }
    EXPECT_EQ(pixel_at(seen, 20, 20), (Pixel{128, 128, 128, 255}));
}

TEST(Window, ATranslucentWindowHoldsPremultipliedSrgb) {
    Shown* s = shown(true);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->window->translucent()) << "Xvfb offers a 32-bit visual";
    std::vector<render::Layer> layers(1);
    layers[0].primitives = {Primitive::Rect{{0, 0, 80, 60}, {0.5f, 0.5f, 0.5f, 0.5f}},
                            Primitive::Rect{{80, 0, 160, 60}, {1, 1, 1, 1}}};
    show(*s, layers, {0, 0, 0, 0}, true);
    const auto seen = x_pixels(*s->window);
    ASSERT_EQ(seen.size(), std::size_t{SIZE[0]} * SIZE[1]);
    // (0.25, 0.25, 0.25, 0.5) premultiplied in linear light: 0.3676785 · 255 in each colour.
    const Pixel grey = pixel_at(seen, 30, 30);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(grey[i], 94, 1) << i;
    EXPECT_NEAR(grey[3], 128, 1);
    EXPECT_EQ(pixel_at(seen, 100, 30), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixel_at(seen, 30, 100), (Pixel{0, 0, 0, 0}));
}

TEST(Window, ATranslucentWindowWithoutAnAlphaVisualIsDrawnOpaque) {
    // Without the Composite extension Xvfb offers no 32-bit visual.
    // Kept, with its window, to the end of the process, as every server and window here.
    static std::optional<testing::Xvfb> plain = testing::Xvfb::start("Composite");
    ASSERT_TRUE(plain.has_value()) << "Xvfb did not start";
    ::testing::internal::CaptureStderr();
    auto window = open_window("Quillmere test", SIZE, true);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(window) << window.error();
    EXPECT_FALSE((*window)->translucent());
    EXPECT_EQ(said, "No accelerated OpenGL format with alpha; drawing opaque\n");
    static Window* const kept = window->release();
    EXPECT_NE(kept, nullptr);
}

}  // namespace
}  // namespace draw::surface
