#pragma once

// The draw shader's fragment rule in C++ floats: what every back end's shader computes for one
// fragment. The reference back end shades with it, and GPU back ends are judged against it.

#include <array>

namespace draw::render::reference {

using Rgba = std::array<float, 4>;

// The vertex fields as the fragment stage sees them: `uv`, `color`, `local` and `clip_local`
// interpolated, `shape`, `stroke`, `clip` and `blur` constant across a primitive.
struct Varyings {
    std::array<float, 2> uv{};
    Rgba color{};
    std::array<float, 2> local{};
    std::array<float, 4> shape{};
    float stroke = 0;
    std::array<float, 2> clip_local{};
    std::array<float, 3> clip{};
    float blur = 0;
};

// The fragment colour: the texel (already in linear light) times `color`, times the shape's
// coverage, times the rounded clip's coverage.
Rgba shade(const Varyings& in, const Rgba& texel);

// The pieces of the rule, each a coverage in 0..1 (exposed for the tests).
// A Gaussian-blurred rounded rectangle of half size `half`, corner `corner`, deviation `sigma`.
float shadow(std::array<float, 2> p, std::array<float, 2> half, float corner, float sigma);
// The signed distance to a capsule from (-h, 0) to (h, 0) with end radii r0 and r1.
float capsule_distance(std::array<float, 2> p, float h, float r0, float r1);
// Rounded rectangle with its solid or dashed border (`stroke` as in the vertex).
float rounded_rect(std::array<float, 2> local, std::array<float, 4> shape, float stroke);
// The length of an ellipse's arc with radii `radii` from angle 0 to `theta`.
float arc(float theta, std::array<float, 2> radii);
// The shader's approximation of erf.
float erf(float x);

}  // namespace draw::render::reference
