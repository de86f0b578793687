#pragma once

// The window's drawing surface: which presenter draws, tried in a fixed order with one line of
// standard error per attempt. Back ends that failed once in this process are remembered so that
// the fallback order skips them later (a requested one is still tried).

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"
#include "draw/surface/surface.hpp"
#include "quillmere/platform/loop.hpp"
#include "quillmere/settings/settings.hpp"

namespace quillmere {

// One failed start of a back end and the error's text.
struct RendererFailure {
    settings::Backend backend;
    std::string message;

    friend bool operator==(const RendererFailure&, const RendererFailure&) = default;
};

using RendererFailures = std::vector<RendererFailure>;

// Nothing could draw the window: the failure list as it was when the last candidate failed.
struct NoGraphics {
    RendererFailures failures;

    // "Nothing could draw the window: " then "{label} ({message})" per failure, joined by "; ".
    std::string to_string() const;
    // The failure list as it is stored.
    std::string debug() const;
};

std::ostream& operator<<(std::ostream& out, const NoGraphics& error);

namespace surface {

// What a presenter draws into. Linux has one presenter, OpenGL, so the surface is its context and
// the back end on it; it also records whether the window is drawn translucently (the presenter may
// give that up). The back end goes before the context it draws through.
struct Surface {
    std::unique_ptr<draw::surface::GlContext> gl;
    std::unique_ptr<draw::render::dual::Gpu> gpu;
    bool translucent = false;

    Surface() = default;
    Surface(Surface&&) noexcept = default;
    Surface& operator=(Surface&& other) noexcept {
        gpu = std::move(other.gpu);
        gl = std::move(other.gl);
        translucent = other.translucent;
        return *this;
    }
    ~Surface() { gpu.reset(); }
};

// A presenter that started: its surface, a renderer built on it and the GPU's description.
struct Presented {
    Surface surface;
    std::unique_ptr<draw::render::Renderer> renderer;
    std::string description;
};

// The presenters this platform has. Tests give fakes.
class Presenters {
  public:
    virtual ~Presenters() = default;
    // The OpenGL presenter on the window; the error's text when it cannot start.
    [[nodiscard]] virtual std::expected<Presented, std::string> opengl(bool translucent) = 0;
};

// The presenters of the application's window: OpenGL on its SDL window.
class WindowPresenters final : public Presenters {
  public:
    explicit WindowPresenters(platform::Window& window) : window_(window) {}
    [[nodiscard]] std::expected<Presented, std::string> opengl(bool translucent) override;

  private:
    platform::Window& window_;
};

}  // namespace surface

// A started surface: what the state keeps of it.
struct StartedSurface {
    surface::Surface surface;
    std::unique_ptr<draw::render::Renderer> renderer;
    settings::Backend backend;
    std::string gpu_description;
};

// Where the start's lines go: standard error unless a test listens.
using SurfaceLog = std::function<void(std::string_view line)>;

// Starts the requested back end, then each of Direct3D 12, Direct3D 11 and OpenGL that is not the
// requested one and has not failed before. Each failure replaces the back end's older record at
// the end of `failures`; a success removes its records. Must run on the UI thread.
[[nodiscard]] std::expected<StartedSurface, NoGraphics> start_surface(
    surface::Presenters& presenters, settings::Backend requested, bool translucent,
    RendererFailures& failures, const SurfaceLog& log = {});

// The alert shown when another back end draws than the one asked for: title and message, or
// none when the request was `Default` or was met.
struct FallbackNotice {
    std::string title;
    std::string message;
};
std::optional<FallbackNotice> fallback_notice(settings::Backend requested,
                                              settings::Backend drawing);

}  // namespace quillmere
