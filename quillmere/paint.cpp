/*
 * Turns page panes into what the renderer draws. While a section loads, a pane can show pulsing
 * bars whose strength depends only on the elapsed time. For a whole frame, the toolkit's layers
 * are walked in order, and each one that embeds a page is replaced by the content of the pane with
 * the same id. Nothing is kept between calls.
 */
#include "quillmere/paint.hpp"

#include <cmath>
#include <numbers>

namespace quillmere::paint {

namespace {

// The bars: left, top, right, bottom in points.
constexpr std::array<std::array<float, 4>, 9> BARS{{
    {48, 40, 328, 64},
    {48, 74, 198, 84},
    {64, 120, 484, 131},
    {64, 144, 444, 155},
    {64, 168, 504, 179},
    {64, 192, 364, 203},
    {64, 240, 464, 251},
    {64, 264, 424, 275},
    {64, 288, 284, 299},
}};

}  // namespace

// At 0 seconds 0.06 * 255 = 15.3 rounds to 15/255, and at 0.8 seconds 30.6 rounds to 31/255.
float placeholder_opacity(double seconds) {
    const double wave = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * seconds / 1.6);
    // In steps an 8-bit target can show: between two steps the bars are the same primitives, so a
    // frame redraws them only when their colour changes (about every 50 ms, not every frame).
    return static_cast<float>(std::round((0.06 + 0.06 * wave) * 255) / 255);
}

std::vector<draw::render::Primitive> placeholder(draw::render::Color ink, double seconds) {
    ink[3] *= placeholder_opacity(seconds);
    std::vector<draw::render::Primitive> bars;
    bars.reserve(BARS.size());
    for (const auto& [left, top, right, bottom] : BARS) {
        draw::render::Primitive::RoundedRect bar;
        bar.rect = {left, top, right, bottom};
        // A third of the height: a bar 24 points high gets a radius of 8.
        bar.rx = bar.ry = (bottom - top) / 3;
        bar.color = ink;
        bars.emplace_back(bar);
    }
    return bars;
}

std::vector<draw::render::Layer> groups(std::span<const ui::Layer> layers, float scale,
                                        std::span<const PanePaint> panes) {
    std::vector<draw::render::Layer> out;
    out.reserve(layers.size());
    for (const ui::Layer& layer : layers) {
        if (!layer.embed) {
            out.push_back(ui::Primitives::layer(layer, scale));
            continue;
        }
        const auto& [id, hole] = *layer.embed;
        const PanePaint* pane = nullptr;
        for (const PanePaint& candidate : panes) {
            if (candidate.id == id) {
                pane = &candidate;
                break;
            }
        }
        // The result can hold fewer groups than there are layers.
        if (pane == nullptr) continue;
        draw::render::Layer group;
        group.primitives = pane->primitives;
        group.kept = pane->kept;
        // `laid` is in points and needs scaling; the pane's offset is already in pixels. At scale
        // 2, a left edge of 100 and an offset of -30 give 170.
        group.offset = {pane->laid.x0 * scale + pane->offset[0],
                        pane->laid.y0 * scale + pane->offset[1]};
        group.scale = pane->scale;
        group.scissor = draw::render::Bounds{hole.x0 * scale, hole.y0 * scale, hole.x1 * scale,
                                             hole.y1 * scale};
        group.paper = draw::render::Rgb{pane->paper[0], pane->paper[1], pane->paper[2]};
        out.push_back(std::move(group));
    }
    return out;
}

}  // namespace quillmere::paint
