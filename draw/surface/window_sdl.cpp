// Windows through SDL2 (X11 here). SDL chooses the OpenGL format; for a translucent window it is
// given the display's 32-bit TrueColor visual, the one whose alpha the compositor reads (SDL
// otherwise picks a 24-bit visual even when asked for alpha bits).

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "draw/surface/surface.hpp"

namespace draw::surface {

namespace {

// The 32-bit TrueColor visual of the default screen, if it has one.
std::optional<VisualID> alpha_visual() {
    // A connection of its own, closed again below. Visual ids belong to the X server, so the id
    // found here also holds on the connection SDL opens.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    XVisualInfo info{};
    std::optional<VisualID> found;
    if (XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info) != 0) {
        found = info.visualid;
    }
    XCloseDisplay(display);
    return found;
}

// Owns the SDL window, its context and one count of SDL's video subsystem, all handed over by
// `open`. The context must be current when this is built, because `PartCopy::of` looks up GLX
// functions through it.
class SdlWindow final : public Window {
  public:
    SdlWindow(SDL_Window* window, SDL_GLContext context, bool translucent)
        : window_(window), context_(context), translucent_(translucent),
          part_copy_(PartCopy::of(window)) {}
    // Runs in the reverse order of `open`: the context is unbound, then deleted while its window
    // still exists, and the video subsystem is given up last.
    ~SdlWindow() override {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    void* address(const char* name) const override { return SDL_GL_GetProcAddress(name); }
    bool translucent() const override { return translucent_; }
    // Asked of SDL at each call, so a resized window reports its new size; these are pixels, which
    // can differ from SDL's window units.
    std::array<std::uint32_t, 2> size() const override {
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(window_, &width, &height);
        return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    }
    void swap() override { SDL_GL_SwapWindow(window_); }
    bool shows_parts() const override { return part_copy_.works(); }
    void show_part(std::array<std::uint32_t, 4> part) override {
        part_copy_.show(part, size());
    }
    [[nodiscard]] std::expected<std::unique_ptr<SharedContext>, std::string> share() override {
        return share_context(window_, context_);
    }
    // SDL reads the version in `info` to learn which layout the caller was built with, so it is
    // filled in before the query. The result is 0 when the window is not an X11 one.
    std::uint64_t native() const override {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
        return info.info.x11.window;
    }
    // Xvfb's GLX refuses a swap interval; that only means frames are not paced.
    void set_swap_interval(int interval) override { SDL_GL_SetSwapInterval(interval); }

  private:
    SDL_Window* window_;
    SDL_GLContext context_;
    bool translucent_;
    PartCopy part_copy_;
};

}  // namespace

// Each early return hands back `made` with a null `copy_`, which is what `works` tests, so callers
// need no separate error path.
PartCopy PartCopy::of(void* sdl_window) {
    PartCopy made;
    auto* window = static_cast<SDL_Window*>(sdl_window);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return made;
    using QueryExtensions = const char* (*)(Display*, int);
    const auto query =
        reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    if (query == nullptr) return made;
    Display* display = info.info.x11.display;
    const char* extensions = query(display, DefaultScreen(display));
    if (extensions == nullptr) return made;
    const std::string_view names(extensions);
    constexpr std::string_view WANTED = "GLX_MESA_copy_sub_buffer";
    bool offered = false;
    // Looks for the name as a whole word, since it could also be the beginning of a longer
    // extension name. In "GLX_A GLX_MESA_copy_sub_buffer" it is found at 6, after a space, and
    // ends at 6 + 24 = 30, the end of the list, so it counts; followed by "_x" it would not.
    for (std::size_t at = names.find(WANTED); at != std::string_view::npos;
         at = names.find(WANTED, at + 1)) {
        const std::size_t end = at + WANTED.size();
        if ((at == 0 || names[at - 1] == ' ') && (end == names.size() || names[end] == ' '))
            offered = true;
    }
    // The list decides, not the lookup below: GLX may return an address even for a function the
    // driver does not support.
    if (!offered) return made;
    made.copy_ = reinterpret_cast<Copy>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    made.display_ = display;
    made.drawable_ = info.info.x11.window;
    return made;
}

void PartCopy::show(std::array<std::uint32_t, 4> part, std::array<std::uint32_t, 2> size) const {
    if (copy_ == nullptr) return;
    // Only what lies on the window: the X server refuses a part past its edges.
    const std::uint64_t right = std::min<std::uint64_t>(std::uint64_t{part[0]} + part[2], size[0]);
    // The sums are made in 64 bits, as a large offset plus a size could wrap round in 32 and pass
    // for a small edge.
    const std::uint64_t bottom = std::min<std::uint64_t>(std::uint64_t{part[1]} + part[3], size[1]);
    // Nothing is left of a part that is empty or begins at or past the right or bottom edge.
    if (right <= part[0] || bottom <= part[1]) return;
    const auto width = static_cast<int>(right - part[0]);
    // With 100 rows, a part at y 90 of height 20 has its bottom cut to 100 and its height to 10;
    // the row given to GLX is then 100 - 90 - 10 = 0, the lowest.
    const auto height = static_cast<int>(bottom - part[1]);
    // GLX counts rows from the bottom.
    copy_(display_, drawable_, static_cast<int>(part[0]),
          static_cast<int>(size[1]) - static_cast<int>(part[1]) - height, width, height);
    // Xlib buffers its requests, so without the flush the copy could wait there until some later
    // call sends it.
    XFlush(static_cast<Display*>(display_));
}

namespace {

// A second context on an SDL window, for the thread that shows its frames.
class SdlShared final : public SharedContext {
  public:
    // `display_` stays null when the window is not on X11, and `events_queued` then answers false.
    SdlShared(SDL_Window* window, SDL_GLContext context)
        : window_(window), context_(context), part_copy_(PartCopy::of(window)) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
            display_ = info.info.x11.display;
    }
    // Deletes the context alone. The window is borrowed from the `SdlWindow`, which therefore has
    // to outlive this object.
    ~SdlShared() override { SDL_GL_DeleteContext(context_); }
    SdlShared(const SdlShared&) = delete;
    SdlShared& operator=(const SdlShared&) = delete;

    bool make_current() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
    // Acts on the calling thread, so it belongs on the thread that called `make_current`.
    void release() override {
        SDL_GL_MakeCurrent(window_, nullptr);
        // SDL keeps a thread's current context in storage it frees only for threads of its own.
        SDL_TLSCleanup();
    }
    void swap() override { SDL_GL_SwapWindow(window_); }
    bool shows_parts() const override { return part_copy_.works(); }
    // The size comes from the caller, whereas `SdlWindow::show_part` asks SDL for it.
    void show_part(std::array<std::uint32_t, 4> part, std::array<std::uint32_t, 2> size) override {
        part_copy_.show(part, size);
    }
    // QueuedAlready counts the events Xlib has already read into its queue; it neither reads from
    // the connection nor waits.
    bool events_queued() const override {
        return display_ != nullptr && XEventsQueued(display_, QueuedAlready) > 0;
    }

  private:
    SDL_Window* window_;
    SDL_GLContext context_;
    PartCopy part_copy_;
    Display* display_ = nullptr;
};

}  // namespace

// Has to run on the thread where `sdl_context` is current, because SDL shares objects with
// whatever context is current when the new one is created.
std::expected<std::unique_ptr<SharedContext>, std::string> share_context(void* sdl_window,
                                                                         void* sdl_context) {
    auto* window = static_cast<SDL_Window*>(sdl_window);
    // SDL makes the context it creates current; the window's own is made current again.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext made = SDL_GL_CreateContext(window);
    // The attribute is global to SDL and would otherwise make later contexts share as well.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // Kept now, since the SDL calls that follow may overwrite the message.
    const std::string failure = made == nullptr ? SDL_GetError() : "";
    // Done even when no second context was made, so that the caller's context is current again on
    // either outcome.
    if (SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(sdl_context)) != 0) {
        if (made != nullptr) SDL_GL_DeleteContext(made);
        return std::unexpected(std::string("The window's OpenGL context was lost: ") +
                               SDL_GetError());
    }
    if (made == nullptr) return std::unexpected("No second OpenGL context: " + failure);
    return std::make_unique<SdlShared>(window, made);
}

namespace {

// Makes one attempt, with or without alpha. A failing step undoes the ones before it, so a failed
// attempt leaves no window behind and `open_window` can try again.
[[nodiscard]] std::expected<std::unique_ptr<Window>, std::string> open(
    std::string_view title, std::array<std::uint32_t, 2> size, bool alpha) {
    // SDL counts these calls, so each success is matched by one SDL_QuitSubSystem, either on a
    // failure path below or in `~SdlWindow`.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return std::unexpected(std::string("No window system: ") + SDL_GetError());
    }
    // Attributes persist between windows, so those of an earlier attempt are cleared first.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The hint takes the visual's id as decimal text: id 0x6b becomes "107".
    const std::string visual = alpha ? std::to_string(alpha_visual().value_or(0)) : "";
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, alpha ? visual.c_str() : nullptr);
    // A string_view need not end in a NUL, which SDL expects of a title.
    const std::string name(title);
    SDL_Window* window = SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, static_cast<int>(size[0]),
                                          static_cast<int>(size[1]), SDL_WINDOW_OPENGL);
    // The hint holds for the whole process; clearing it lets later windows get a visual of SDL's
    // choice.
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, nullptr);
    if (window == nullptr) {
        // The message is copied before the cleanup, which may change what SDL_GetError returns.
        std::string error = std::string("No OpenGL pixel format: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::unexpected(std::move(error));
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr || SDL_GL_MakeCurrent(window, context) != 0) {
        std::string error = std::string("No OpenGL context: ") + SDL_GetError();
        if (context != nullptr) SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::unexpected(std::move(error));
    }
    // Asks what the context really got, which may differ from the request. The window counts as
    // translucent just when alpha was asked for and at least 8 bits came, so an opaque window
    // stays opaque even on a format with alpha.
    int alpha_bits = 0;
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alpha_bits);
    auto made = std::make_unique<SdlWindow>(window, context, alpha && alpha_bits >= 8);
    // With an interval of 1 a swap waits for the next vertical refresh, where the driver honours
    // it.
    made->set_swap_interval(1);
    return made;
}

}  // namespace

std::expected<std::unique_ptr<Window>, std::string> open_window(std::string_view title,
                                                                std::array<std::uint32_t, 2> size,
                                                                bool translucent) {
    if (translucent) {
        // Without such a visual a translucent attempt is pointless, so none is made.
        if (!alpha_visual()) {
            std::fputs("No accelerated OpenGL format with alpha; drawing opaque\n", stderr);
        } else if (auto window = open(title, size, true); window && (*window)->translucent()) {
            return window;
        } else {
            // Reached when the attempt failed or its window came without enough alpha. Such a
            // window is destroyed at the end of this `if` statement, before the opaque one below
            // is opened.
            std::fputs("No accelerated OpenGL format with alpha; drawing opaque\n", stderr);
        }
    }
    // Serves opaque requests as well as the fallback; an error from here goes to the caller, while
    // that of a failed translucent attempt is dropped.
    return open(title, size, false);
}

}  // namespace draw::surface
