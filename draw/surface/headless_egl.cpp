// Contexts without a window: EGL on Mesa's surfaceless platform, a pixel buffer as the default
// framebuffer.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

#include "draw/surface/surface.hpp"

namespace draw::surface {

namespace {

// Owns the display connection, the context and the pixel buffer that `headless` built; the
// destructor gives all three back. The size and the translucency are the values asked for at
// creation and are not read back from EGL.
class Headless final : public GlContext {
  public:
    Headless(EGLDisplay display, EGLContext context, EGLSurface surface,
             std::array<std::uint32_t, 2> size, bool translucent)
        : display_(display), context_(context), surface_(surface), size_(size),
          translucent_(translucent) {}
    // The context is unbound first because EGL puts off destroying a surface or context that is
    // still current. Unbinding acts on the calling thread alone, so the object has to be destroyed
    // on the thread that holds the context. The display goes last, as the calls before it need it.
    ~Headless() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(display_, surface_);
        eglDestroyContext(display_, context_);
        eglTerminate(display_);
        eglReleaseThread();
    }
    // A copy would destroy the same EGL handles a second time.
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    void* address(const char* name) const override {
        return reinterpret_cast<void*>(eglGetProcAddress(name));
    }
    bool translucent() const override { return translucent_; }
    std::array<std::uint32_t, 2> size() const override { return size_; }
    // EGL defines a swap of a pixel buffer as having no effect, so the frame drawn stays there to
    // be read.
    void swap() override { eglSwapBuffers(display_, surface_); }

  private:
    EGLDisplay display_;
    EGLContext context_;
    EGLSurface surface_;
    std::array<std::uint32_t, 2> size_;
    bool translucent_;
};

// eglGetError reports on this thread's latest EGL call and resets the code as it does so. With
// code 0x3009 and "Binding OpenGL" the text is "Binding OpenGL failed (EGL error 0x3009)". The 16
// bytes suffice: "0x", at most eight digits and the NUL take 11.
std::string egl_failure(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

}  // namespace

std::expected<std::unique_ptr<GlContext>, std::string> headless(std::array<std::uint32_t, 2> size,
                                                                bool translucent) {
    // The call belongs to an extension, so its address is looked up at run time; the lookup needs
    // no open display.
    const auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_display == nullptr) return std::unexpected("EGL has no platform displays");
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        return std::unexpected(egl_failure("Opening the surfaceless EGL display"));
    }
    // For failures once the display is initialized. The text is made first, since eglTerminate
    // would replace the error code it reports.
    const auto fail = [display](const char* what) {
        std::string text = egl_failure(what);
        eglTerminate(display);
        eglReleaseThread();
        return std::unexpected(std::move(text));
    };
    // This has to come before the context is created: EGL starts a thread on OpenGL ES, and
    // eglCreateContext makes a context of the API bound at that moment.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("Binding OpenGL");
    // The sizes are minimums, so 0 for alpha still admits a configuration that has some.
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,   EGL_RED_SIZE,    8,
                                 EGL_GREEN_SIZE,   8,               EGL_BLUE_SIZE,
                                 8,                EGL_ALPHA_SIZE,  translucent ? 8 : 0,
                                 EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    // Finding no match counts as success in EGL, with a count of 0, hence both tests. Just the
    // first match in EGL's own order is taken.
    if (!eglChooseConfig(display, attributes, &config, 1, &found) || found == 0) {
        return fail("Choosing an EGL configuration");
    }
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) return fail("Creating the OpenGL context");
    const EGLint pbuffer[] = {EGL_WIDTH, static_cast<EGLint>(size[0]), EGL_HEIGHT,
                              static_cast<EGLint>(size[1]), EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, pbuffer);
    if (surface == EGL_NO_SURFACE) {
        eglDestroyContext(display, context);
        return fail("Creating the pixel buffer");
    }
    // The same surface serves for drawing and reading, so glReadPixels sees what was drawn.
    if (!eglMakeCurrent(display, surface, surface, context)) {
        eglDestroySurface(display, surface);
        eglDestroyContext(display, context);
        return fail("Making the OpenGL context current");
    }
    // From here the object owns the handles, and the context stays current on this thread.
    return std::make_unique<Headless>(display, context, surface, size, translucent);
}

}  // namespace draw::surface
