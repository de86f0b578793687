#include "quillmere/window.hpp"

#include <utility>

#include "base/invariant/invariant.hpp"

namespace quillmere {

std::expected<void, Error> Window::start(platform::Window& window, settings::Backend choice) {
    // The old back end lets go of the window before the new one takes it.
    stop();
    surface::WindowPresenters presenters(window);
    auto started = start_surface(presenters, choice, false, renderer_failures);
    if (!started) return std::unexpected(Error::graphics(started.error().to_string()));
    surface = std::move(started->surface);
    renderer = std::move(started->renderer);
    backend = started->backend;
    gpu_description = std::move(started->gpu_description);
    return {};
}

void Window::stop() {
    renderer.reset();
    surface = surface::Surface{};
    render_scale = 0;
}

void Window::rescale(float next) {
    if (next == render_scale) return;
    render_scale = next;
    if (renderer) renderer->clear_glyph_cache();
}

std::expected<draw::render::dual::Target, Error> Window::target(std::array<std::uint32_t, 2> size) {
    quillmere_invariant(drawing(), "a target is made on a surface");
    auto made = draw::render::Renderer::target(*surface.gpu, size);
    if (!made) return std::unexpected(Error::graphics(std::move(made.error())));
    return std::move(*made);
}

std::expected<void, Error> Window::render(std::span<const draw::render::Layer> groups,
                                          draw::render::dual::Target& target,
                                          const draw::render::Color& background) {
    quillmere_invariant(drawing(), "rendering has a surface");
    const std::array<std::uint32_t, 2> size = target.size();
    const draw::render::Color clear =
        surface.translucent ? draw::render::Color{0, 0, 0, 0} : background;
    if (auto built = renderer->frame(groups, size[0], size[1]); !built) {
        return std::unexpected(
            Error::graphics(std::string(draw::render::FRAME_FAILED) + built.error().debug()));
    }
    surface.gpu->submit({renderer->vertices(), renderer->groups(), renderer->batches()}, target,
                        size, clear, renderer->images());
    return {};
}

void Window::present(draw::render::dual::Target& target) {
    draw::render::Renderer::present(*surface.gpu, target, surface.translucent);
    if (surface.gl) surface.gl->swap();
}

}  // namespace quillmere
