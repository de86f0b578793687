#pragma once

// What painting makes of a frame besides the toolkit's own layers: the record of each page pane,
// the loading placeholder a pane shows while its section opens, and the renderer's groups of the
// toolkit's layers with the page holes filled by the panes.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "draw/render/frame.hpp"
#include "draw/render/primitive.hpp"
#include "ui/lib/id.hpp"
#include "ui/paint/display.hpp"

namespace quillmere::paint {

// A section switch shorter than this never shows the placeholder: quick switches do not flash.
inline constexpr std::chrono::milliseconds PLACEHOLDER_DELAY{80};

// One page pane as this frame paints it.
struct PanePaint {
    // In the view's pixel space (the placeholder: in points from the pane's corner).
    std::vector<draw::render::Primitive> primitives;
    // The page's ink drawings, each kept by the renderer while it does not change.
    std::vector<draw::render::Kept> kept;
    ui::Id id{};
    // Where the toolkit laid the pane's box this frame, in window points; zero when it was not.
    draw::render::Bounds laid{};
    std::array<std::uint32_t, 2> viewport{0, 0};
    // The view's offset (pixels) and scale; zero and the window's scale for the placeholder.
    std::array<float, 2> offset{0, 0};
    float scale = 1;
    draw::render::Color paper{};
    draw::render::Color ink{};
};

// The placeholder's opacity `seconds` into a switch: between 0.06 and 0.12, every 1.6 seconds,
// in steps of 1/255.
float placeholder_opacity(double seconds);
// Nine rounded bars in `ink` at that opacity, in points from the pane's corner.
std::vector<draw::render::Primitive> placeholder(draw::render::Color ink, double seconds);

// The renderer's groups of `layers` at window scale `scale`. A page hole becomes its pane's group
// (clipped to the hole, on the pane's paper); a hole that no pane claims draws nothing.
std::vector<draw::render::Layer> groups(std::span<const ui::Layer> layers, float scale,
                                        std::span<const PanePaint> panes);

}  // namespace quillmere::paint
