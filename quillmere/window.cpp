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
    warmed = surface.gl ? 0 : WARM_STAGES;
    return {};
}

void Window::stop() {
    redraw_whole();
    kept_.reset();
    reused_ = false;
    renderer.reset();
    surface = surface::Surface{};
    render_scale = 0;
}

void Window::rescale(float next) {
    if (next == render_scale) return;
    render_scale = next;
    if (renderer) renderer->clear_glyph_cache();
}

void Window::redraw_whole() {
    // The kept target stays for the next frame to draw into (a target of the window's size is
    // megabytes the driver would clear and map again); without the marks it draws whole.
    shown_marks_.reset();
    parts_.reset();
}

std::expected<draw::render::dual::Target, Error> Window::target(std::array<std::uint32_t, 2> size) {
    quillmere_invariant(drawing(), "a target is made on a surface");
    if (kept_ && kept_->size() == size) {
        draw::render::dual::Target again = std::move(*kept_);
        kept_.reset();
        reused_ = true;
        return again;
    }
    kept_.reset();
    reused_ = false;
    redraw_whole();
    auto made = draw::render::Renderer::target(*surface.gpu, size);
    if (!made) return std::unexpected(Error::graphics(std::move(made.error())));
    ++targets_made;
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
        redraw_whole();
        return std::unexpected(
            Error::graphics(std::string(draw::render::FRAME_FAILED) + built.error().debug()));
    }
    // The renderer marks the quads as it builds them: a kept run brings its marks along.
    std::optional<std::vector<draw::render::Mark>> marks;
    if (const auto built = renderer->marks()) marks.emplace(built->begin(), built->end());
    // The last frame's target, drawn with the same clear and atlas, is drawn again where this
    // frame differs; a frame that changes most of the window draws whole.
    parts_.reset();
    if (std::exchange(reused_, false) && marks && shown_marks_ && clear == shown_clear_ &&
        renderer->atlas_generation() == shown_atlas_) {
        auto changed = draw::render::damage(*shown_marks_, *marks);
        std::uint64_t covered = 0;
        for (const auto& part : changed) covered += std::uint64_t{part.width} * part.height;
        if (covered * 4 < std::uint64_t{size[0]} * size[1] * 3) parts_ = std::move(changed);
    }
    shown_marks_ = std::move(marks);
    shown_clear_ = clear;
    shown_atlas_ = renderer->atlas_generation();
    if (parts_ && parts_->empty()) {
        ++unchanged_frames;
        return {};
    }
    ++(parts_ ? partial_frames : whole_frames);
    surface.gpu->submit({renderer->vertices(), renderer->groups(), renderer->batches()}, target,
                        size, clear, renderer->images(),
                        parts_ ? std::span<const draw::render::Scissor>(*parts_)
                               : std::span<const draw::render::Scissor>());
    return {};
}

void Window::present(draw::render::dual::Target& target) {
    const auto parts = std::exchange(parts_, std::nullopt);
    if (parts && parts->empty()) {
        // Nothing changed: the window still shows this frame.
    } else if (parts && surface.gl && surface.gl->shows_parts() && !surface.translucent) {
        // Each copy waits on the driver about as long as copying 96 K pixels more would take
        // (llvmpipe under X): near parts go as one. The target holds, outside the parts, what the
        // window shows.
        constexpr std::uint64_t PER_COPY = 96 * 1024;
        const std::vector<draw::render::Scissor> shown = draw::render::copies(*parts, PER_COPY);
        // Every part into the back buffer first: the window system's copy makes the driver
        // finish what was drawn, and a copy after each part had it start its threads once a part.
        for (const draw::render::Scissor& part : shown) {
            draw::render::Renderer::present(*surface.gpu, target, false, part);
        }
        for (const draw::render::Scissor& part : shown) {
            surface.gl->show_part({part.x, part.y, part.width, part.height});
        }
    } else {
        draw::render::Renderer::present(*surface.gpu, target, surface.translucent);
        if (surface.gl) surface.gl->swap();
    }
    kept_ = std::move(target);
}

namespace {

// One quad over a small target, shaded as `shape` asks: none for texture times colour, a size for
// the rounded box; of the white texel at `white`, the colour alone, unblended.
draw::render::dual::Frame warm_quad(std::array<draw::render::Vertex, 6>& quad,
                                    draw::render::Batch& batch, std::array<float, 4> shape,
                                    std::uint32_t side, std::optional<float> white) {
    constexpr std::array<std::array<float, 2>, 6> CORNERS{
        {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}}};
    for (std::size_t i = 0; i < quad.size(); ++i) {
        quad[i] = draw::render::Vertex{};
        quad[i].position = CORNERS[i];
        quad[i].color = {0.5f, 0.5f, 0.5f, 1.0f};
        quad[i].shape = shape;
        if (white) quad[i].uv = {*white, *white};
    }
    batch = draw::render::Batch{draw::render::BatchKind::Atlas, 0, 0, 6, {0, 0, side, side}};
    return {quad, {}, std::span(&batch, 1)};
}

}  // namespace

const char* Window::warm(std::array<std::uint32_t, 2> size) {
    if (!warming() || !drawing()) return "";
    constexpr std::uint32_t SIDE = 8;
    const std::uint8_t stage = warmed++;
    const std::array<std::uint32_t, 2> at = stage == 3   ? std::array<std::uint32_t, 2>{1, 1}
                                            : stage == 4 ? size
                                                         : std::array<std::uint32_t, 2>{SIDE, SIDE};
    auto made = draw::render::Renderer::target(*surface.gpu, at);
    if (!made) {
        warmed = WARM_STAGES;
        return "";
    }
    if (stage < 3) {
        std::array<draw::render::Vertex, 6> quad;
        draw::render::Batch batch;
        const std::array<float, 4> shape =
            stage == 1 ? std::array<float, 4>{4, 4, 2, 0} : std::array<float, 4>{};
        const std::optional<float> white =
            stage == 2 ? std::optional<float>(0.5F / static_cast<float>(renderer->atlas_side()))
                       : std::nullopt;
        surface.gpu->submit(warm_quad(quad, batch, shape, SIDE, white), *made, at, {0, 0, 0, 0},
                            renderer->images());
        // Read back, so the driver makes the draw now and not in the next stage.
        (void)made->read();
        return "shading";
    }
    // Into the window's back buffer, which the first frame covers whole before it is shown.
    draw::render::Renderer::present(*surface.gpu, *made, surface.translucent);
    if (stage == 4) {
        // The first frame draws whole into this one instead of having the driver make and clear
        // another of the window's size.
        redraw_whole();
        kept_ = std::move(*made);
    }
    return "copy";
}

}  // namespace quillmere
