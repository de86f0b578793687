#pragma once

// Page colours on the theme's paper. Pages store COLORREF values chosen for white paper and black
// text; on other paper a colour keeps its hue and colourfulness (OKLab a and b) and its lightness
// distance from white becomes its distance from the paper, below a light paper, above a dark one.

#include <array>
#include <cstdint>
#include <optional>

namespace canvas::gpu {

// Red, green, blue, alpha in linear light.
using Rgba = std::array<float, 4>;

// A stored colour (red in the low byte; the top byte ignored) in linear light, alpha 1.
Rgba colorref(std::uint32_t color);

// The OKLab lightness of a colour's red, green and blue.
float lightness(const Rgba& color);

struct Paper {
    Rgba page{1, 1, 1, 1};
    Rgba ink{0, 0, 0, 1};

    // The colour adapted to this paper; its alpha kept.
    Rgba tint(const Rgba& color) const;
    // This paper with the page's stored colour, adapted, as its page (alpha 1).
    Paper colored(std::optional<std::uint32_t> color) const;
    // The ink is lighter than the page; equal counts as light.
    bool dark() const;

    friend bool operator==(const Paper&, const Paper&) = default;
};

}  // namespace canvas::gpu
