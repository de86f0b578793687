/*
 * Chooses the graphics back end that draws the window and reports how the choice went.
 * start_surface walks a list of candidates, asks present to start each one, and moves the first
 * that works into a StartedSurface. The caller's failure list carries what went wrong from one
 * call to the next and so shapes the next call's candidates. When no candidate starts, that list
 * is copied into a NoGraphics, which can be printed as a sentence or as a debug dump.
 * WindowPresenters performs the OpenGL start on the application's window, and fallback_notice
 * words the message for a request that wasn't met.
 */
#include "quillmere/surface.hpp"

#include <algorithm>
#include <cstdio>

#include "crash-report/report/report.hpp"

namespace quillmere {

namespace {

using settings::Backend;

void forget(RendererFailures& failures, Backend backend) {
    std::erase_if(failures, [&](const RendererFailure& f) { return f.backend == backend; });
}

void write(const SurfaceLog& log, const std::string& line) {
    // An empty std::function tests false, so the default SurfaceLog sends lines to stderr. Only
    // that path adds a newline; a listener gets the bare line.
    if (log) {
        log(line);
        return;
    }
    std::fputs((line + "\n").c_str(), stderr);
}

// Direct3D is Windows-only; the other variants have no presenter anywhere here.
[[nodiscard]] std::expected<surface::Presented, std::string> present(
    surface::Presenters& presenters, Backend backend, bool translucent) {
    if (backend == Backend::Gl) return presenters.opengl(translucent);
    return std::unexpected("Linux has no " + std::string(backend.label()));
}

// A message in double quotes, its quotes and backslashes escaped, so the dump reads unambiguously.
std::string in_quotes(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string NoGraphics::to_string() const {
    std::string out = "Nothing could draw the window: ";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        if (i > 0) out += "; ";
        out += std::string(failures[i].backend.label()) + " (" + failures[i].message + ")";
    }
    return out;
}

std::string NoGraphics::debug() const {
    std::string out = "NoGraphics([";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        if (i > 0) out += ", ";
        // Appended piece by piece: GCC 12 at -O3 misreads "(" + std::string as overlapping.
        out += '(';
        out += failures[i].backend.name();
        out += ", ";
        out += in_quotes(failures[i].message);
        out += ')';
    }
    return out + "])";
}

std::ostream& operator<<(std::ostream& out, const NoGraphics& error) {
    return out << error.to_string();
}

std::expected<StartedSurface, NoGraphics> start_surface(surface::Presenters& presenters,
                                                        Backend requested, bool translucent,
                                                        RendererFailures& failures,
                                                        const SurfaceLog& log) {
    // A first call with Default tries D3d12, D3d11, then Gl. The first two fail here and are
    // recorded, so a second such call tries Gl alone. Once Gl is recorded too, a Default request
    // has nothing left to try and returns the remembered failures.
    std::vector<Backend> candidates{requested};
    for (const Backend fallback : {Backend::D3d12, Backend::D3d11, Backend::Gl}) {
        const bool failed = std::ranges::any_of(
            failures, [&](const RendererFailure& f) { return f.backend == fallback; });
        if (fallback != requested && !failed) candidates.push_back(fallback);
    }
    for (const Backend candidate : candidates) {
        if (candidate == Backend::Default) continue;
        const std::string label(candidate.label());
        auto presented = present(presenters, candidate, translucent);
        if (presented) {
            // Built before the description is moved into the result below, because both the log
            // line and the crash report need it.
            const std::string name = label + " (" + presented->description + ")";
            write(log, "Drawing with " + name);
            crash_report::set_renderer(name);
            forget(failures, candidate);
            return StartedSurface{std::move(presented->surface), std::move(presented->renderer),
                                  candidate, std::move(presented->description)};
        }
        write(log, label + " didn't start: " + presented.error());
        // Dropping the old record first leaves one entry for this back end, with the newest
        // failure last. The error text is moved away next, so it has to be logged before this.
        forget(failures, candidate);
        failures.push_back(RendererFailure{candidate, std::move(presented.error())});
    }
    return std::unexpected(NoGraphics{failures});
}

namespace surface {

std::expected<Presented, std::string> WindowPresenters::opengl(bool) {
    // The window system composes no translucent window here: the surface is opaque.
    auto context = window_.gl_context();
    if (!context) return std::unexpected(std::move(context.error()));
    auto made = draw::render::dual::Gpu::opengl(**context);
    if (!made) return std::unexpected(std::move(made.error()));
    Presented presented;
    presented.description = std::get<draw::render::gl::Gpu>(made->backend()).description();
    // The Gpu moves to the heap before the renderer is built, so the atlas texture and uploader
    // come from the object that lives on in the surface, not from the local `made`. The
    // description is read before this move empties `made`.
    presented.surface.gpu = std::make_unique<draw::render::dual::Gpu>(std::move(*made));
    presented.surface.gl = std::move(*context);
    presented.renderer = std::make_unique<draw::render::Renderer>(
        presented.surface.gpu->atlas_texture(), presented.surface.gpu->image_uploader());
    presented.renderer->clear_glyph_cache();
    return presented;
}

}  // namespace surface

std::optional<FallbackNotice> fallback_notice(Backend requested, Backend drawing) {
    // A request for D3d12 that ends up on Gl gives a notice; Default names no particular back end,
    // so there is nothing to report as missed.
    if (requested == Backend::Default || requested == drawing) return std::nullopt;
    return FallbackNotice{
        "Couldn't start " + std::string(requested.label()),
        "Quillmere is drawing with " + std::string(drawing.label()) + " instead."};
}

}  // namespace quillmere
