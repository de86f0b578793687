#pragma once

// Coverage correction for glyph masks. The back ends blend in linear light, where thin dark text
// over a light ground looks thinner than it does blended in sRGB; each mask's coverage goes
// through a table, chosen by the text's lightness, that gives it the sRGB weight.

#include <array>
#include <cstdint>

#include "draw/render/geometry.hpp"

namespace draw::render::text {

// The text colour's lightness in 17 steps, 0 (black) to 16 (white): its linear luminance,
// encoded to sRGB and rounded to a byte, then to sixteenths.
std::uint8_t lightness_bucket(const Color& color);

using CoverageTable = std::array<std::uint8_t, 256>;

// Coverage c becomes c' such that colour of lightness bucket/16 blended over white in linear
// light with c' matches blending with c in sRGB. White text keeps its coverage.
CoverageTable coverage_table(std::uint8_t bucket);

// A glyph's pen position snapped to quarter pixels: whole pixels and the phase (0..3) in each
// axis, so a glyph has at most 16 rasterised variants per size.
struct QuarterPixel {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint8_t phase_x = 0;
    std::uint8_t phase_y = 0;

    friend bool operator==(const QuarterPixel&, const QuarterPixel&) = default;
};

// `x` and `y` in pixels, finite.
QuarterPixel quarter_pixel(float x, float y);

}  // namespace draw::render::text
