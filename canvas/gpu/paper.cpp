#include "canvas/gpu/paper.hpp"

#include <algorithm>
#include <cmath>

namespace canvas::gpu {
namespace {

struct Lab {
    float l;
    float a;
    float b;
};

// The published OKLab transform, every constant and step in f32.
Lab oklab(const Rgba& c) {
    const float l = 0.4122214708F * c[0] + 0.5363325363F * c[1] + 0.0514459929F * c[2];
    const float m = 0.2119034982F * c[0] + 0.6806995451F * c[1] + 0.1073969566F * c[2];
    const float s = 0.0883024619F * c[0] + 0.2817188376F * c[1] + 0.6299787005F * c[2];
    const float l_ = std::cbrt(l);
    const float m_ = std::cbrt(m);
    const float s_ = std::cbrt(s);
    return {0.2104542553F * l_ + 0.7936177850F * m_ - 0.0040720468F * s_,
            1.9779984951F * l_ - 2.4285922050F * m_ + 0.4505937099F * s_,
            0.0259040371F * l_ + 0.7827717662F * m_ - 0.8086757660F * s_};
}

float unit(float v) {
    if (!(v > 0)) return 0;  // NaN and negatives
    return std::min(v, 1.0F);
}

Rgba linear(const Lab& lab, float alpha) {
    const float l_ = lab.l + 0.3963377774F * lab.a + 0.2158037573F * lab.b;
    const float m_ = lab.l - 0.1055613458F * lab.a - 0.0638541728F * lab.b;
    const float s_ = lab.l - 0.0894841775F * lab.a - 1.2914855480F * lab.b;
    const float l = l_ * l_ * l_;
    const float m = m_ * m_ * m_;
    const float s = s_ * s_ * s_;
    return {unit(4.0767416621F * l - 3.3077115913F * m + 0.2309699292F * s),
            unit(-1.2684380046F * l + 2.6097574011F * m - 0.3413193965F * s),
            unit(-0.0041960863F * l - 0.7034186147F * m + 1.7076147010F * s), alpha};
}

float decode(std::uint32_t byte) {
    const float c = static_cast<float>(byte & 0xFF) / 255.0F;
    return c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
}

}  // namespace

Rgba colorref(std::uint32_t color) {
    return {decode(color), decode(color >> 8), decode(color >> 16), 1.0F};
}

float lightness(const Rgba& color) {
    return oklab(color).l;
}

Rgba Paper::tint(const Rgba& color) const {
    const auto c = oklab(color);
    const float lp = lightness(page);
    // NaN paper lightness counts as light.
    const float l = lp < 0.5F ? lp + (1.0F - c.l) : lp - (1.0F - c.l);
    return linear({l, c.a, c.b}, color[3]);
}

Paper Paper::colored(std::optional<std::uint32_t> color) const {
    if (!color) return *this;
    auto adapted = tint(colorref(*color));
    adapted[3] = 1.0F;
    return {adapted, ink};
}

bool Paper::dark() const {
    return lightness(ink) > lightness(page);
}

}  // namespace canvas::gpu
