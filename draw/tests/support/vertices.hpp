#pragma once

// Hand-made vertices for drawing tests of the back ends, without a renderer in between.

#include <array>
#include <cstdint>
#include <vector>

#include "draw/render/frame.hpp"

namespace draw::testing {

// Six vertices (two triangles) covering the pixel rectangle x0, y0, x1, y1 of a target of
// width × height, with `uv` spanning `uv_rect` (left, top, right, bottom) and `local` from the
// centre, everything else 0.
inline std::vector<render::Vertex> quad(std::uint32_t width, std::uint32_t height, render::Bounds r,
                                        render::Color color,
                                        std::array<float, 4> uv_rect = {0, 0, 0, 0}) {
    const auto corner = [&](float x, float y, float u, float v) {
        render::Vertex out;
        out.position = {2 * x / static_cast<float>(width) - 1,
                        1 - 2 * y / static_cast<float>(height)};
        out.uv = {u, v};
        out.color = color;
        out.local = {x - (r.x0 + r.x1) / 2, y - (r.y0 + r.y1) / 2};
        return out;
    };
    const auto tl = corner(r.x0, r.y0, uv_rect[0], uv_rect[1]);
    const auto bl = corner(r.x0, r.y1, uv_rect[0], uv_rect[3]);
    const auto br = corner(r.x1, r.y1, uv_rect[2], uv_rect[3]);
    const auto tr = corner(r.x1, r.y0, uv_rect[2], uv_rect[1]);
    return {tl, bl, br, tl, br, tr};
}

}  // namespace draw::testing
