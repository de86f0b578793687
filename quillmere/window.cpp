#include "quillmere/window.hpp"

#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/os/system.hpp"

namespace quillmere {

namespace {

std::uint32_t texture_of(const draw::render::dual::Target& target) {
    const auto* gl = std::get_if<draw::render::gl::Target>(&target.backend);
    return gl ? gl->image().texture() : 0;
}

}  // namespace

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
    presenting_here.clear();
    const auto* gl = surface.gpu ? std::get_if<draw::render::gl::Gpu>(&surface.gpu->backend())
                                 : nullptr;
    if (base::os::environment("QUILLMERE_SYNC_PRESENT").value_or("") == "1") {
        presenting_here = "Frames are shown as they are drawn (QUILLMERE_SYNC_PRESENT=1)";
    } else if (!surface.gl || !gl || surface.translucent) {
        presenting_here = "Frames are shown by a blit or encoded here";
    } else if (auto made = draw::render::gl::Presenter::start(
                   *surface.gl, *gl, present_hold,
                   [proxy = window.proxy()] { proxy.wake(); })) {
        presenter_ = std::move(*made);
    } else {
        presenting_here = std::move(made.error());
    }
    return {};
}

void Window::stop() {
    // The presenter's thread ends before the targets it shows and the context it shares go.
    presenter_.reset();
    redraw_whole();
    kept_ = {};
    retired_.clear();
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
    ++whole_asked;
    // The kept targets stay for the next frame to draw into (a target of the window's size is
    // megabytes the driver would clear and map again); without the marks it draws whole.
    for (Kept& kept : kept_) kept.marks.reset();
    handed_marks_.reset();
    parts_.reset();
    shown_parts_.reset();
}

bool Window::held(const Kept& kept) const {
    return presenter_ && kept.target && presenter_->holds(texture_of(*kept.target));
}

std::expected<draw::render::dual::Target, Error> Window::target(std::array<std::uint32_t, 2> size) {
    quillmere_invariant(drawing(), "a target is made on a surface");
    if (presenter_) {
        // The frame waiting is drawn over: its parts are shown with the next one.
        if (auto back = presenter_->take_back()) {
            if (!carried_ || !*carried_ || !back->parts) {
                carried_ = carried_ ? std::optional<std::vector<draw::render::Scissor>>() : back->parts;
            } else {
                (*carried_)->insert((*carried_)->end(), back->parts->begin(), back->parts->end());
            }
        }
        std::erase_if(retired_, [&](const draw::render::dual::Target& old) {
            return !presenter_->holds(texture_of(old));
        });
    }
    // The newest target the presenter does not show, of this size; without a presenter the one.
    const std::size_t slots = presenter_ ? kept_.size() : 1;
    for (std::size_t n = 0; n < slots; ++n) {
        const std::size_t slot = (newest_ + n) % slots;
        Kept& kept = kept_[slot];
        if (kept.target && kept.target->size() == size && !held(kept)) {
            draw::render::dual::Target again = std::move(*kept.target);
            kept.target.reset();
            drawing_ = slot;
            reused_ = true;
            return again;
        }
    }
    // Targets of another size go; one the presenter shows goes once it is done.
    std::optional<std::size_t> free;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        Kept& kept = kept_[slot];
        if (kept.target && kept.target->size() != size) {
            if (held(kept)) retired_.push_back(std::move(*kept.target));
            kept.target.reset();
        }
        if (!kept.target && !free) free = slot;
    }
    quillmere_invariant(free.has_value(), "the presenter shows one target at a time");
    drawing_ = *free;
    kept_[drawing_].marks.reset();
    reused_ = false;
    auto made = draw::render::Renderer::target(*surface.gpu, size);
    if (!made) return std::unexpected(Error::graphics(std::move(made.error())));
    ++targets_made;
    return std::move(*made);
}

std::optional<std::vector<draw::render::Scissor>> Window::changed(
    const Marks& before, const draw::render::Color& clear, std::uint64_t atlas, const Marks& now,
    std::array<std::uint32_t, 2> size) const {
    if (!before || !now || clear != frame_clear_ || atlas != frame_atlas_) return std::nullopt;
    auto parts = draw::render::damage(*before, *now);
    std::uint64_t covered = 0;
    for (const auto& part : parts) covered += std::uint64_t{part.width} * part.height;
    // A frame that changes most of the window draws whole.
    if (covered * 4 >= std::uint64_t{size[0]} * size[1] * 3) return std::nullopt;
    return parts;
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
    frame_marks_.reset();
    if (const auto built = renderer->marks()) {
        frame_marks_ = std::make_shared<const std::vector<draw::render::Mark>>(built->begin(),
                                                                               built->end());
    }
    frame_clear_ = clear;
    frame_atlas_ = renderer->atlas_generation();
    // The target of an earlier frame, drawn with the same clear and atlas, is drawn again where
    // this frame differs from it.
    const Kept& kept = kept_[drawing_];
    const bool reused = std::exchange(reused_, false);
    parts_ = reused ? changed(kept.marks, kept.clear, kept.atlas, frame_marks_, size)
                    : std::nullopt;
    // The window is shown what differs from the frame handed over before, which the target
    // holds unless it is the other one. A target drawn whole holds all of this frame, so that
    // holds for it too: the second target is drawn whole once, not copied from the frame the
    // presenter shows (software OpenGL made the copy wait until that frame was drawn).
    if (!presenter_ || (reused && drawing_ == newest_)) {
        shown_parts_ = parts_;
    } else if (handed_size_ == size) {
        shown_parts_ = changed(handed_marks_, handed_clear_, handed_atlas_, frame_marks_, size);
    } else {
        shown_parts_.reset();
    }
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
    auto parts = std::exchange(parts_, std::nullopt);
    auto shown = std::exchange(shown_parts_, std::nullopt);
    Kept& kept = kept_[drawing_];
    kept.marks = frame_marks_;
    kept.clear = frame_clear_;
    kept.atlas = frame_atlas_;
    if (presenter_) {
        if (carried_) {
            if (!*carried_ || !shown) {
                shown.reset();
            } else {
                shown->insert(shown->begin(), (*carried_)->begin(), (*carried_)->end());
            }
            carried_.reset();
        }
        handed_marks_ = frame_marks_;
        handed_clear_ = frame_clear_;
        handed_atlas_ = frame_atlas_;
        handed_size_ = target.size();
        // Nothing differs from what the window shows once the presenter is done.
        if (!shown || !shown->empty()) {
            presenter_->hand_over(
                {texture_of(target), target.size(), std::move(shown), surface.gl->size()});
            newest_ = drawing_;
        }
        kept.target = std::move(target);
        return;
    }
    if (parts && parts->empty()) {
        // Nothing changed: the window still shows this frame.
    } else if (parts && surface.gl && surface.gl->shows_parts() && !surface.translucent) {
        const std::vector<draw::render::Scissor> copied =
            draw::render::copies(*parts, draw::render::gl::PIXELS_PER_COPY);
        // Every part into the back buffer first: the window system's copy makes the driver
        // finish what was drawn, and a copy after each part had it start its threads once a part.
        for (const draw::render::Scissor& part : copied) {
            draw::render::Renderer::present(*surface.gpu, target, false, part);
        }
        const std::array<std::uint32_t, 2> window = surface.gl->size();
        for (const draw::render::Scissor& part : copied) {
            const draw::render::Scissor at = draw::render::on_window(part, target.size(), window);
            if (!draw::render::empty(at)) surface.gl->show_part({at.x, at.y, at.width, at.height});
        }
    } else {
        draw::render::Renderer::present(*surface.gpu, target, surface.translucent);
        if (surface.gl) surface.gl->swap();
    }
    kept.target = std::move(target);
}

void Window::settle() {
    if (presenter_) presenter_->finish();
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
    // The presenter's thread makes its own first copy to the window.
    if (presenter_ && stage == 3) return "copy";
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
    if (!presenter_) draw::render::Renderer::present(*surface.gpu, *made, surface.translucent);
    if (stage == 4) {
        // The first frame draws whole into this one instead of having the driver make and clear
        // another of the window's size; with a presenter, the frame drawn while it shows the
        // first draws whole into the second (made in a frame, one took 29 ms).
        redraw_whole();
        kept_[0].target = std::move(*made);
        newest_ = 0;
        if (presenter_) {
            if (auto second = draw::render::Renderer::target(*surface.gpu, at)) {
                kept_[1].target = std::move(*second);
            }
        }
    }
    return "copy";
}

}  // namespace quillmere
