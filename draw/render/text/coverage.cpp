/*
 * Works out how a glyph mask is placed and weighted: positions become whole pixels plus a
 * quarter-pixel phase, and the text colour picks a 17-step bucket that selects the table its
 * coverage goes through.
 */
#include "draw/render/text/coverage.hpp"

#include <algorithm>
#include <cmath>

#include "draw/render/colour.hpp"

namespace draw::render::text {
namespace {

void snap(float pixels, std::int64_t& whole, std::uint8_t& phase) {
    const auto quarters = static_cast<std::int64_t>(std::round(pixels * 4));
    // Integer division truncates towards zero, so negatives are rounded away from it to keep the
    // phase within 0..3: -0.25 gives quarters -1, whole -1 and phase 3.
    whole = quarters >= 0 ? quarters / 4 : -((-quarters + 3) / 4);  // floor
    phase = static_cast<std::uint8_t>(quarters - 4 * whole);
}

}  // namespace

std::uint8_t lightness_bucket(const Color& color) {
    const float y = 0.2126f * color[0] + 0.7152f * color[1] + 0.0722f * color[2];
    const float encoded = std::clamp(std::round(srgb_encode(y) * 255), 0.0f, 255.0f);
    return static_cast<std::uint8_t>(std::round(encoded / 255 * 16));
}

CoverageTable coverage_table(std::uint8_t bucket) {
    CoverageTable table{};
    const float t = std::min<float>(bucket, 16) / 16;
    const float lightness = srgb_decode(t);
    for (int i = 0; i < 256; ++i) {
        // White would make the divisor below zero, so its table is the identity.
        if (lightness >= 0.999f) {
            table[i] = static_cast<std::uint8_t>(i);
            continue;
        }
        // For black, i = 128 mixes to about 0.212 and becomes 201.
        const float mixed = srgb_decode(1 - (static_cast<float>(i) / 255) * (1 - t));
        const float corrected = std::round(255 * (1 - mixed) / (1 - lightness));
        table[i] = static_cast<std::uint8_t>(std::clamp(corrected, 0.0f, 255.0f));
    }
    return table;
}

QuarterPixel quarter_pixel(float x, float y) {
    QuarterPixel out;
    snap(x, out.x, out.phase_x);
    snap(y, out.y, out.phase_y);
    return out;
}

}  // namespace draw::render::text
