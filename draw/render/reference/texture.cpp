#include "draw/render/reference/texture.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/invariant/invariant.hpp"
#include "draw/render/colour.hpp"

namespace draw::render::reference {

namespace {

// Filled once: every texel read decodes through it.
const std::array<float, 256>& decoded() {
    static const std::array<float, 256> TABLE = [] {
        std::array<float, 256> table{};
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = srgb_decode(static_cast<float>(i) / 255.0f);
        }
        return table;
    }();
    return TABLE;
}

std::size_t offset(std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    return (static_cast<std::size_t>(y) * width + x) * 4;
}

}  // namespace

float decode(std::uint8_t encoded) {
    return decoded()[encoded];
}

std::uint8_t unorm(float x) {
    if (!(x > 0)) return 0;  // NaN too
    return static_cast<std::uint8_t>(std::lround(std::min(x, 1.0f) * 255.0f));
}

std::uint8_t encode(float linear) {
    if (!(linear > 0)) return 0;  // NaN too
    if (linear >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(srgb_encode(linear) * 255.0f));
}

Texture Texture::blank(std::uint32_t width, std::uint32_t height, Filter filter) {
    return Texture{width, height, filter,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
}

Texture Texture::of(std::uint32_t width, std::uint32_t height, Filter filter,
                    std::span<const std::uint8_t> pixels) {
    quillmere_invariant(pixels.size() == static_cast<std::size_t>(width) * height * 4,
                        "a texture's pixels are 4 bytes for each of its texels");
    return Texture{width, height, filter, {pixels.begin(), pixels.end()}};
}

std::array<std::uint8_t, 4> Texture::at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t at = offset(width, x, y);
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

Rgba TextureView::linear(std::uint32_t x, std::uint32_t y) const {
    const std::size_t at = offset(width, x, y);
    return {decode(pixels[at]), decode(pixels[at + 1]), decode(pixels[at + 2]),
            static_cast<float>(pixels[at + 3]) / 255.0f};
}

Rgba TextureView::sample(std::array<float, 2> uv) const {
    if (width == 0 || height == 0) return {0, 0, 0, 0};
    const auto last_x = static_cast<std::int64_t>(width) - 1;
    const auto last_y = static_cast<std::int64_t>(height) - 1;
    const auto index = [](float t, std::int64_t last) {
        // Non-finite coordinates sample the first texel rather than running off the texture.
        if (!std::isfinite(t)) return std::int64_t{0};
        return std::clamp(static_cast<std::int64_t>(std::floor(std::clamp(t, -1e9f, 1e9f))),
                          std::int64_t{0}, last);
    };
    if (filter == Filter::Nearest) {
        return linear(
            static_cast<std::uint32_t>(index(uv[0] * static_cast<float>(width), last_x)),
            static_cast<std::uint32_t>(index(uv[1] * static_cast<float>(height), last_y)));
    }
    const float u = uv[0] * static_cast<float>(width) - 0.5f;
    const float v = uv[1] * static_cast<float>(height) - 0.5f;
    const float fu = std::isfinite(u) ? u - std::floor(u) : 0;
    const float fv = std::isfinite(v) ? v - std::floor(v) : 0;
    const auto x0 = static_cast<std::uint32_t>(index(u, last_x));
    const auto y0 = static_cast<std::uint32_t>(index(v, last_y));
    const auto x1 = static_cast<std::uint32_t>(index(u + 1, last_x));
    const auto y1 = static_cast<std::uint32_t>(index(v + 1, last_y));
    const Rgba a = linear(x0, y0), b = linear(x1, y0), c = linear(x0, y1), d = linear(x1, y1);
    Rgba out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const float top = a[i] + (b[i] - a[i]) * fu;
        const float bottom = c[i] + (d[i] - c[i]) * fu;
        out[i] = top + (bottom - top) * fv;
    }
    return out;
}

void Texture::write(std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
                    std::span<const std::uint8_t> source) {
    quillmere_invariant(static_cast<std::uint64_t>(origin[0]) + size[0] <= width &&
                            static_cast<std::uint64_t>(origin[1]) + size[1] <= height,
                        "a texture write lies inside the texture");
    const std::size_t row = static_cast<std::size_t>(size[0]) * 4;
    quillmere_invariant(source.size() == row * size[1],
                        "a texture write holds 4 bytes for each texel of its region");
    for (std::uint32_t y = 0; y < size[1]; ++y) {
        std::copy_n(source.data() + y * row, row,
                    pixels.data() + offset(width, origin[0], origin[1] + y));
    }
}

void Texture::clear(const Rgba& colour) {
    const std::array<std::uint8_t, 4> bytes{encode(colour[0]), encode(colour[1]), encode(colour[2]),
                                            unorm(colour[3])};
    for (std::size_t at = 0; at < pixels.size(); at += 4) {
        std::copy(bytes.begin(), bytes.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

}  // namespace draw::render::reference
