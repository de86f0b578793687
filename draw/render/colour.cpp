/*
 * Converts colours between encoded sRGB, linear light, HSL and OKLab, and uses OKLab lightness to
 * keep text readable on dark grounds. The conversions are pure functions that build on each other:
 * HSL is computed in encoded sRGB and then decoded, and the legibility rule goes to OKLab, raises
 * the lightness and comes back.
 */
#include "draw/render/colour.hpp"

#include <algorithm>
#include <cmath>

namespace draw::render {

float srgb_decode(float encoded) {
    // The straight piece near black also takes negative input, so the power below never sees a
    // negative base. An encoded 0.5 decodes to about 0.214.
    if (encoded <= 0.04045f) return encoded / 12.92f;
    return std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

float srgb_encode(float linear) {
    if (linear <= 0.0031308f) return linear * 12.92f;
    return 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

Color srgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return {srgb_decode(static_cast<float>(red) / 255.0f),
            srgb_decode(static_cast<float>(green) / 255.0f),
            srgb_decode(static_cast<float>(blue) / 255.0f), 1.0f};
}

Rgb hsl_encoded(float hue, float saturation, float lightness) {
    // Half the spread between the strongest and weakest channel. Hue 0, saturation 1 and lightness
    // 0.5 give 0.5, and the channels become 1, 0 and 0: red.
    const float a = saturation * (1.0f - std::fabs(2.0f * lightness - 1.0f)) / 2.0f;
    const auto channel = [&](float n) {
        float k = std::fmod(n + hue / 30.0f, 12.0f);
        // The remainder keeps the sign of a negative hue: -60 degrees gives -2 for red, which
        // wraps to 10.
        if (k < 0) k += 12.0f;
        return lightness - a * std::clamp(std::min(k - 3.0f, 9.0f - k), -1.0f, 1.0f);
    };
    return {channel(0), channel(8), channel(4)};
}

Color hsl(float hue, float saturation, float lightness) {
    const Rgb encoded = hsl_encoded(hue, saturation, lightness);
    const auto channel = [](float f) {
        // NaN (a non-finite hue) clamps to 0 rather than reaching the cast.
        const float byte = std::clamp(std::round(f * 255.0f), 0.0f, 255.0f);
        return srgb_decode((std::isnan(byte) ? 0.0f : byte) / 255.0f);
    };
    return {channel(encoded[0]), channel(encoded[1]), channel(encoded[2]), 1.0f};
}

// Each row of the first matrix sums to about 1, so white gives lightness 1 and both axes close to
// 0.
Oklab oklab(const Rgb& c) {
    const float l = 0.4122214708f * c[0] + 0.5363325363f * c[1] + 0.0514459929f * c[2];
    const float m = 0.2119034982f * c[0] + 0.6806995451f * c[1] + 0.1073969566f * c[2];
    const float s = 0.0883024619f * c[0] + 0.2817188376f * c[1] + 0.6299787005f * c[2];
    const float l_ = std::cbrt(l);
    const float m_ = std::cbrt(m);
    const float s_ = std::cbrt(s);
    return {0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
            1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
            0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_};
}

Oklab oklab(const Color& colour) {
    return oklab(Rgb{colour[0], colour[1], colour[2]});
}

Rgb from_oklab(const Oklab& c) {
    const float l_ = c.l + 0.3963377774f * c.a + 0.2158037573f * c.b;
    const float m_ = c.l - 0.1055613458f * c.a - 0.0638541728f * c.b;
    const float s_ = c.l - 0.0894841775f * c.a - 1.2914855480f * c.b;
    // Cubing undoes the cube roots of the forward conversion.
    const float l = l_ * l_ * l_;
    const float m = m_ * m_ * m_;
    const float s = s_ * s_ * s_;
    // OKLab can describe colours outside sRGB; clamping each channel by itself may shift their hue
    // slightly.
    const auto unit = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
    return {unit(4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s),
            unit(-1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s),
            unit(-0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s)};
}

Color legible(const Color& text, const std::optional<Rgb>& paper,
              const std::optional<Rgb>& background, const Color& ink) {
    if (!paper) return text;
    const float paper_l = oklab(*paper).l;
    if (paper_l >= 0.5f) return text;
    const float ground_l = background ? oklab(*background).l : paper_l;
    // A light background, such as a highlight on dark paper, needs no change.
    if (ground_l >= 0.5f) return text;
    const Oklab own = oklab(text);
    // Up to about #333333 with next to no hue: what a page means by black text.
    constexpr float NEAR_BLACK = 0.33f;
    constexpr float GREY_CHROMA = 0.02f;
    // The ink is used only if it is lighter than the ground; otherwise dark text goes on to be
    // lightened below.
    if (own.l <= NEAR_BLACK && std::hypot(own.a, own.b) <= GREY_CHROMA && oklab(ink).l > ground_l)
        return {ink[0], ink[1], ink[2], text[3]};
    // On a ground of 0.2, text at 0.4 is raised to 0.6 and text at 0.7 stays. The ground is below
    // 0.5 here, so the target stays below 0.9.
    const float target = ground_l + 0.4f;
    if (own.l >= target) return text;
    const Rgb lighter = from_oklab({target, own.a, own.b});
    return {lighter[0], lighter[1], lighter[2], text[3]};
}

}  // namespace draw::render
