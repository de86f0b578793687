/*
 * Adapts stored page colours to a paper by shifting their OKLab lightness and leaving a and b
 * alone. Colours enter through colorref, tint measures them against the current page, and colored
 * makes the result the page of a new Paper.
 */
#include "canvas/gpu/paper.hpp"

#include <cmath>

#include "draw/render/colour.hpp"

namespace canvas::gpu {
namespace {

// A NaN (from a NaN paper) comes out as 0, so results stay inside 0..1.
float settled(float v) {
    return std::isnan(v) ? 0.0F : v;
}

}  // namespace

Rgba colorref(std::uint32_t color) {
    return draw::render::srgb(static_cast<std::uint8_t>(color),
                              static_cast<std::uint8_t>(color >> 8),
                              static_cast<std::uint8_t>(color >> 16));
}

float lightness(const Rgba& color) {
    return draw::render::oklab(color).l;
}

Rgba Paper::tint(const Rgba& color) const {
    const auto c = draw::render::oklab(color);
    // On white paper (lp 1) black, with c.l 0, stays at 0; on black paper (lp 0) it becomes 1.
    const float lp = lightness(page);
    // NaN paper lightness counts as light.
    const float l = lp < 0.5F ? lp + (1.0F - c.l) : lp - (1.0F - c.l);
    const auto rgb = draw::render::from_oklab({l, c.a, c.b});
    return {settled(rgb[0]), settled(rgb[1]), settled(rgb[2]), color[3]};
}

Paper Paper::colored(std::optional<std::uint32_t> color) const {
    if (!color) return *this;
    auto adapted = tint(colorref(*color));
    adapted[3] = 1.0F;
    return {adapted, ink};
}

bool Paper::dark() const {
    return lightness(ink) > lightness(page);
}

}  // namespace canvas::gpu
