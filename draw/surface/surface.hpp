#pragma once

// The window-system layer under the OpenGL back end: what it asks of WGL on Windows (a pixel
// format with or without alpha, a context current on the UI thread, the swap interval, entry
// points) given here by SDL2 windows on X11 and by EGL for drawing without a window. A WGL form
// can sit beside these.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace draw::surface {

class SharedContext;

// An OpenGL context made current on the calling thread, and what its default framebuffer shows.
class GlContext {
  public:
    virtual ~GlContext() = default;

    // The entry point of `name` (NUL-terminated), or nullptr when the driver has none.
    virtual void* address(const char* name) const = 0;
    // Whether the default framebuffer's alpha reaches the window compositor.
    virtual bool translucent() const = 0;
    // Width and height of the default framebuffer in pixels.
    virtual std::array<std::uint32_t, 2> size() const = 0;
    // Shows what was drawn into the default framebuffer.
    virtual void swap() = 0;
    // Whether `show_part` works: the window system copies part of the back buffer to the window
    // and keeps the back buffer as drawn.
    virtual bool shows_parts() const { return false; }
    // Shows the part of the default framebuffer at x, y, width, height (pixels from its top
    // left) without a swap; nothing where `shows_parts` is false.
    virtual void show_part(std::array<std::uint32_t, 4> /*part*/) {}
    // A second context on the same window sharing this one's objects, for another thread to
    // make current; this one stays current here. Why there is none where the window system
    // gives none.
    [[nodiscard]] virtual std::expected<std::unique_ptr<SharedContext>, std::string> share() {
        return std::unexpected(std::string("No second OpenGL context on this surface"));
    }
};

// A context of `GlContext::share`: made current on the thread that shows frames, released there
// before it is dropped (on any thread, before the context it shares with).
class SharedContext {
  public:
    virtual ~SharedContext() = default;
    // Makes the context current on the calling thread; false when the window system refused.
    [[nodiscard]] virtual bool make_current() = 0;
    // Leaves the calling thread without a current context.
    virtual void release() = 0;
    virtual void swap() = 0;
    virtual bool shows_parts() const = 0;
    // Shows x, y, width, height of a back buffer of `size` without a swap.
    virtual void show_part(std::array<std::uint32_t, 4> part, std::array<std::uint32_t, 2> size) = 0;
    // Whether the window system's own queue holds events for the program: this thread's calls on
    // the shared connection read them off it, and a loop asleep on the connection does not see
    // them there.
    virtual bool events_queued() const { return false; }
};

// A context without a window (EGL, surfaceless Mesa), drawing into a pixel buffer of `size`
// that stands for a window (with alpha when `translucent`). For tests and off-screen frames.
[[nodiscard]] std::expected<std::unique_ptr<GlContext>, std::string> headless(
    std::array<std::uint32_t, 2> size, bool translucent = false);

}  // namespace draw::surface

namespace draw::surface {

// A window with an OpenGL context current on the calling thread (SDL2; on X11 a translucent one
// takes a 32-bit visual so that its alpha reaches the compositor).
class Window : public GlContext {
  public:
    // The window system's handle of the window (an X11 window id here).
    virtual std::uint64_t native() const = 0;
    // Presents on vertical sync where the window system allows it.
    virtual void set_swap_interval(int interval) = 0;
};

// GLX_MESA_copy_sub_buffer on an SDL window (X11), where the driver lists it (Mesa's software
// drivers do): a part of the back buffer shown in the window without a swap, so the back buffer
// keeps the whole frame.
class PartCopy {
  public:
    // The copy of `sdl_window` (an SDL_Window whose context is current), or one that does not work.
    static PartCopy of(void* sdl_window);
    bool works() const { return copy_ != nullptr; }
    // Shows x, y, width, height (pixels from the top left) of a back buffer of `size`.
    void show(std::array<std::uint32_t, 4> part, std::array<std::uint32_t, 2> size) const;

  private:
    using Copy = void (*)(void*, unsigned long, int, int, int, int);
    Copy copy_ = nullptr;
    void* display_ = nullptr;
    unsigned long drawable_ = 0;
};

// A context sharing the objects of `sdl_context`, the context of `sdl_window` current on this
// thread, which stays current here (`GlContext::share` of an SDL window).
[[nodiscard]] std::expected<std::unique_ptr<SharedContext>, std::string> share_context(
    void* sdl_window, void* sdl_context);

// Opens a shown window of `size` pixels titled `title`. A translucent window that gets no
// format with alpha is drawn opaque after a line on standard error ("No accelerated OpenGL
// format with alpha; drawing opaque"); `translucent()` then says false.
[[nodiscard]] std::expected<std::unique_ptr<Window>, std::string> open_window(
    std::string_view title, std::array<std::uint32_t, 2> size, bool translucent);

}  // namespace draw::surface
