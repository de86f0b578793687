#pragma once

// Triangle rasterisation of the reference back end, by the rules GPUs follow: vertex positions
// snapped to 1/256 pixel; a pixel drawn when its centre (x + 0.5, y + 0.5) lies inside the
// triangle, a centre exactly on an edge only for a top or left edge (so triangles sharing an edge
// never draw a pixel twice); varyings interpolated linearly at the centre; the shaded colour
// blended in linear light into the sRGB-encoded target.

#include <array>
#include <cstdint>
#include <span>

#include "draw/render/dual/blend.hpp"
#include "draw/render/frame.hpp"
#include "draw/render/reference/shade.hpp"
#include "draw/render/reference/texture.hpp"

namespace draw::render::reference {

// Draws `vertices` as a triangle list (a trailing partial triangle draws nothing) into `target`,
// within `scissor`, sampling `source`, blending with `mode`.
void draw_triangles(Texture& target, std::span<const Vertex> vertices, const Scissor& scissor,
                    const TextureView& source, const dual::BlendMode& mode);

// One fragment's blend: `source` (the shader's output, clamped to 0..1 as a fixed-point target
// does) over `destination`, both linear light.
Rgba blend(const Rgba& source, const Rgba& destination, const dual::BlendMode& mode);

}  // namespace draw::render::reference
