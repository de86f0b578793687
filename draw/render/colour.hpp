#pragma once

// The renderer's colour helpers. Every colour handed to a primitive is linear light with straight
// alpha; these make such colours from 8-bit sRGB, from HSL, and to and from OKLab, and keep text
// readable on a dark paper.

#include <cstdint>
#include <optional>

#include "draw/render/geometry.hpp"

namespace draw::render {

// OKLab lightness (about 0..1) and the two opponent axes.
struct Oklab {
    float l = 0;
    float a = 0;
    float b = 0;

    friend bool operator==(const Oklab&, const Oklab&) = default;
};

// The sRGB transfer functions (IEC 61966-2-1) on 0..1 values.
float srgb_decode(float encoded);
float srgb_encode(float linear);

// 8-bit sRGB components to linear, alpha 1.
Color srgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Hue in degrees (any value, wrapped), saturation and lightness 0..1; computed in sRGB and
// quantised to 8 bits before linearising, so it matches the same colour given as bytes.
Color hsl(float hue, float saturation, float lightness);

// The sRGB-encoded red, green and blue (0..1, not quantised) of an HSL colour as `hsl` takes it.
Rgb hsl_encoded(float hue, float saturation, float lightness);

// OKLab of a linear colour's red, green and blue (alpha ignored).
Oklab oklab(const Color& colour);
Oklab oklab(const Rgb& colour);

// Linear red, green and blue of an OKLab colour, each clamped to 0..1.
Rgb from_oklab(const Oklab& colour);

// Text colour lightened, hue and chroma kept, until it reads on a dark ground: the background
// when there is one, else the paper. Black and near-black grey, stored for white paper, become
// `ink`, the paper's own text colour (its alpha the text's). Unchanged without a paper or on a
// light paper or ground.
Color legible(const Color& text, const std::optional<Rgb>& paper,
              const std::optional<Rgb>& background, const Color& ink);

}  // namespace draw::render
