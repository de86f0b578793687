#include "quillmere/pages_ahead.hpp"

#include <utility>

#include "quillmere/pane/view.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

bool State::glyphs_ahead(Pane& pane, canvas::interaction::PageView& view, ui::Instant now) {
    Laid& page = *pane.pending;
    if (page.glyphs) {
        GlyphsAhead& ahead = *page.glyphs;
        // Taken by `switch_pending` once the pictures are ready too, for the frame it shows in.
        return ahead.ready.has_value() || ahead.done || now - ahead.asked >= GLYPH_WAIT;
    }
    page.glyphs = std::make_shared<GlyphsAhead>();
    page.glyphs->asked = now;
    page.glyphs->done = true;
    // Only the focused pane is drawn with its page in view; nothing draws while the window is
    // hidden.
    const auto laid = ui.laid_out(pane.id);
    const std::array<std::uint32_t, 2> size = window.inner_size();
    if (!screen.drawing() || occluded || !workspace.is_focused(pane) || !laid || size[0] == 0 ||
        size[1] == 0 || view.pixels_per_point <= 0) {
        return true;
    }
    // Placed as `show_page` will place it: at the pane's zoom, where it was left before; put
    // back after.
    const float kept_scale = view.pixels_per_point;
    const auto kept_offset = view.offset;
    if (pane.view.pixels_per_point > 0 && view.pixels_per_point != pane.view.pixels_per_point) {
        view.pixels_per_point = pane.view.pixels_per_point;
        const std::array<float, 4> range = view.scroll();
        view.offset = {page.right_to_left ? -range[2] : -range[0], -range[1]};
    }
    if (pane.session) {
        if (const auto place = places.find({pane.session->key(), page.page});
            place != places.end()) {
            view.offset = place->second.offset;
            view.clamp();
        }
    }
    auto drawn = view.primitives(page_colours(ui.theme, pane.view.focused));
    const float window_scale = view.scale_factor;
    const float factor = window_scale > 0 ? screen.render_scale / window_scale : 1.0f;
    draw::render::Layer layer;
    layer.scale = view.pixels_per_point * factor;
    layer.offset = {laid->x0 * screen.render_scale + view.offset[0] * factor,
                    laid->y0 * screen.render_scale + view.offset[1] * factor};
    view.pixels_per_point = kept_scale;
    view.offset = kept_offset;
    if (!drawn) return true;
    layer.primitives = std::move(*drawn);
    layer.scissor = draw::render::Bounds{laid->x0 * screen.render_scale,
                                         laid->y0 * screen.render_scale,
                                         laid->x1 * screen.render_scale,
                                         laid->y1 * screen.render_scale};
    layer.paper = draw::render::Rgb{page_paper[0], page_paper[1], page_paper[2]};
    std::vector<draw::render::GlyphWork> work =
        screen.renderer->missing_glyphs(std::span(&layer, 1), size[0], size[1]);
    if (work.empty()) return true;
    Reply<std::vector<draw::render::PreparedGlyph>> reply(
        proxy, [slot = std::weak_ptr<GlyphsAhead>(page.glyphs)](
                   State& s, std::vector<draw::render::PreparedGlyph> glyphs)
                   -> std::expected<void, Error> {
            // The page went meanwhile (another was asked for): nothing waits for these.
            if (const auto held = slot.lock()) {
                held->ready = std::move(glyphs);
                s.window.request_redraw();
            }
            return {};
        });
    const bool started = spawned([reply = std::move(reply), work = std::move(work),
                                  jobs = glyph_jobs]() mutable {
        std::vector<draw::render::PreparedGlyph> prepared;
        {
            const std::lock_guard lock(jobs->mutex);
            if (!jobs->scaler) jobs->scaler.emplace();
            prepared = draw::render::prepare_glyphs(*jobs->scaler, work);
        }
        std::move(reply).answer(std::move(prepared));
    });
    // No thread: the frame rasterises them itself.
    if (!started) return true;
    page.glyphs->done = false;
    return false;
}

}  // namespace quillmere
