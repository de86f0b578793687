/*
 * Turns stored rule lines into filled rectangles that cover just the visible part of a page. Each
 * spacing becomes a pitch in points, the first line index is worked out from the visible edge, and
 * lines are added until they pass the far edge. Horizontal lines come first, so the margin line or
 * grid columns paint over them.
 */
#include "canvas/interaction/rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace canvas::interaction {
namespace {

using draw::render::Bounds;
using draw::render::Color;
using draw::render::Primitive;

// The stored units are half inches.
constexpr float HALF_INCH = 36.0F;

Color colour(std::uint32_t colorref, const gpu::Paper& paper) {
    auto c = paper.tint(gpu::colorref(colorref));
    return {c[0], c[1], c[2], 1.0F};
}

// At least one pixel between lines; a NaN pitch stays NaN and draws nothing.
float pitch(float spacing, float u) {
    // With a pixel of 0.75 points, a spacing of 0.25 gives 9 points, while 0.01 gives 0.36 and is
    // raised to 0.75.
    const float stored = spacing * HALF_INCH;
    return std::isnan(stored) ? stored : std::max(stored, u);
}

// The first index at or after `from` ÷ `g`, saturated into 32 bits.
std::int64_t first_index(double from, float g, bool at_least_zero) {
    // From 100 with a pitch of 36 gives 2.78, so index 3. NaN and huge values are dealt with
    // before the cast, which is undefined for values the integer cannot hold.
    const double k = std::ceil(from / g);
    constexpr double LO = std::numeric_limits<std::int32_t>::min();
    constexpr double HI = std::numeric_limits<std::int32_t>::max();
    double kept = std::isnan(k) ? 0.0 : std::clamp(k, LO, HI);
    if (at_least_zero) kept = std::max(kept, 0.0);
    return static_cast<std::int64_t>(kept);
}

}  // namespace

gpu::page::Primitives rule_primitives(const std::optional<onestore::page::RuleLines>& rules,
                                      std::array<float, 2> origin,
                                      const gpu::page::Rect& visible, float u,
                                      const gpu::Paper& paper) {
    gpu::page::Primitives out;
    if (!rules || !(u > 0)) return out;
    const float w = std::max(u, 0.75F);
    const auto [left, top, right, bottom] = visible;
    // An infinite or NaN far edge would never be passed, and the loops below would not end.
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
        !std::isfinite(bottom))
        return out;

    // No line above the margin origin.
    if (const float g = pitch(rules->spacing, u); g > 0 && std::isfinite(g)) {
        const Color c = colour(rules->color, paper);
        for (auto k = first_index(double(top) - origin[1], g, true);; ++k) {
            // Multiplying the index, not adding the pitch repeatedly, keeps rounding errors from
            // building up down a long page.
            const double y = double(k) * g + origin[1];
            if (y > double(bottom) + w) break;
            out.push_back(
                Primitive::Rect{Bounds{left, float(y - w / 2), right, float(y + w / 2)}, c});
        }
    }
    if (const auto* grid = std::get_if<onestore::page::Grid>(&rules->vertical)) {
        // Columns continue left of the origin; the first one is always drawn.
        if (const float m = pitch(grid->spacing, u); m > 0 && std::isfinite(m)) {
            const Color c = colour(grid->color, paper);
            // Rounding down starts at the column on or before the left edge: left 100, origin 36
            // and pitch 36 give index 1, at x 72. The divisor is 1 because the division is already
            // done; the call only saturates.
            const auto first = first_index(std::floor((double(left) - origin[0]) / m), 1, false);
            for (auto k = first;; ++k) {
                const double x = double(k) * m + origin[0];
                if (k != first && x > double(right) + w) break;
                out.push_back(
                    Primitive::Rect{Bounds{float(x - w / 2), top, float(x + w / 2), bottom}, c});
            }
        }
    } else if (const auto* margin = std::get_if<onestore::page::MarginLine>(&rules->vertical)) {
        const float x = origin[0] - 0.75F;
        out.push_back(
            Primitive::Rect{Bounds{x - w / 2, top, x + w / 2, bottom}, colour(margin->color, paper)});
    }
    return out;
}

}  // namespace canvas::interaction
