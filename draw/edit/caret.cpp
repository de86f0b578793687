/*
 * Mixes text and background per channel in sRGB, then solves for the one alpha that gives the same
 * luminance in linear light.
 */
#include "draw/edit/caret.hpp"

#include <algorithm>
#include <cmath>

namespace draw::edit {
namespace {

float luminance(float r, float g, float b) {
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

}  // namespace

render::Color caret_color(const render::Color& text, const render::Rgb& background,
                          float visibility) {
    std::array<float, 3> mixed{};
    for (int c = 0; c < 3; ++c) {
        const float t = render::srgb_encode(text[c]);
        const float b = render::srgb_encode(background[c]);
        mixed[c] = render::srgb_decode(b + (t - b) * visibility);
    }
    const float y_text = luminance(text[0], text[1], text[2]);
    const float y_back = luminance(background[0], background[1], background[2]);
    float k = visibility;
    // Near-equal luminances would make the division below meaningless, so `visibility` itself
    // stays the factor.
    if (std::fabs(y_text - y_back) >= 0.0001f) {
        const float y_mixed = luminance(mixed[0], mixed[1], mixed[2]);
        // Black on white at visibility 0.5 mixes to about 0.214, giving k = (0.214 - 1) / (0 - 1)
        // = 0.786.
        k = std::clamp((y_mixed - y_back) / (y_text - y_back), 0.0f, 1.0f);
    }
    return {text[0], text[1], text[2], k * text[3]};
}

}  // namespace draw::edit
