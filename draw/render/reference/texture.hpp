#pragma once

// Textures and drawing targets of the reference back end: RGBA8 bytes in the sRGB encoding, rows
// top-down, decoded to linear light when sampled and encoded again when a pass writes them, as a
// GPU does with sRGB textures and sRGB framebuffer conversion.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "draw/render/reference/shade.hpp"

namespace draw::render::reference {

// How a texture is sampled: the atlas and frame targets nearest, images and group targets
// linearly (with texel centres at half-integers and edges clamped, as GPUs do).
enum class Filter : std::uint8_t { Nearest, Linear };

// Texels borrowed for sampling: the atlas lives in the renderer's atlas texture, images and
// layers in `Texture`s.
struct TextureView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Filter filter = Filter::Nearest;
    std::span<const std::uint8_t> pixels;  // 4·width·height bytes

    // The texel at (x, y) in linear light (alpha as stored).
    Rgba linear(std::uint32_t x, std::uint32_t y) const;
    // The texture sampled at `uv` (0..1 across the texture) with its filter, in linear light.
    Rgba sample(std::array<float, 2> uv) const;
};

struct Texture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Filter filter = Filter::Nearest;
    std::vector<std::uint8_t> pixels;  // 4·width·height bytes

    // A texture of transparent black.
    static Texture blank(std::uint32_t width, std::uint32_t height, Filter filter);
    // A texture holding `pixels` (4·width·height bytes of sRGB-encoded RGBA8).
    static Texture of(std::uint32_t width, std::uint32_t height, Filter filter,
                      std::span<const std::uint8_t> pixels);

    std::array<std::uint32_t, 2> size() const { return {width, height}; }
    TextureView view() const { return {width, height, filter, pixels}; }

    // The four bytes at (x, y).
    std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const;

    // Replaces the region at `origin` of `size` with `pixels` (rows top-down, no padding); the
    // region must lie inside.
    void write(std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
               std::span<const std::uint8_t> pixels);
    // Every texel set to `colour` (linear light, encoded as a pass stores it).
    void clear(const Rgba& colour);
};

// The sRGB transfer functions: an 8-bit encoded value to linear light, and linear light (clamped
// to 0..1) to the nearest 8-bit encoded value.
float decode(std::uint8_t encoded);
std::uint8_t encode(float linear);
// A value in 0..1 (clamped) as the nearest 8-bit unsigned normalised value: how alpha is stored.
std::uint8_t unorm(float value);

}  // namespace draw::render::reference
