#pragma once

// Blurring of coverage masks for soft path shadows: three box passes with running sums, so the
// cost is linear in the pixels whatever the radius.

#include <cstdint>
#include <vector>

namespace draw::render {

// A coverage mask, one byte per pixel, rows top-down, placed at (left, top) in pixels.
struct Mask {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> coverage;

    friend bool operator==(const Mask&, const Mask&) = default;
};

// The box half-width r = max(ceil(radius / 2), 1); a radius that is not a positive finite number
// counts as 0. The softened mask grows by 3r on every side: callers bound their masks with it.
std::uint64_t soften_reach(float radius);

// The mask blurred with about a Gaussian of the radius (pixels): grown by 3r on every side and
// placed 3r up and left. A mask whose coverage does not hold width * height bytes, or a result
// above 2^31 pixels a side or 1 GiB, is a broken invariant.
Mask soften(const Mask& mask, float radius);

}  // namespace draw::render
