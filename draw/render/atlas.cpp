/*
 * Hashes the keys under which bitmaps are found in the atlas, and keeps an atlas texture in
 * ordinary memory. A key's fields are folded one after another into a running state, with the
 * overload chosen by the kind of key. The texture is one zeroed block of side by side RGBA pixels:
 * writes copy rows into it, and growing replaces the block by a blank one.
 */
#include "draw/render/atlas.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string_view>

#include "base/invariant/invariant.hpp"

namespace draw::render {

namespace {

// Keys compare floats by value, so 0 and -0 must hash alike.
std::uint64_t float_bits(float value) {
    return value == 0 ? 0 : std::bit_cast<std::uint32_t>(value);
}

struct Hasher {
    std::size_t state = 0x9E3779B97F4A7C15u;

    // Mixing in the shifted old state makes the order of the fields count.
    void add(std::uint64_t value) {
        state ^= value + 0x9E3779B97F4A7C15u + (state << 6) + (state >> 2);
    }
    void add(float value) { add(float_bits(value)); }
    void add(const std::optional<Rgb>& color) {
        // Whether a colour is present goes in first, so an accent without a highlight feeds a
        // different sequence than the same colour as highlight without an accent.
        add(std::uint64_t{color.has_value()});
        if (color) {
            for (float channel : *color) add(channel);
        }
    }

    void operator()(const IconKey& key) {
        // The first value, 0, 1 or 2, tells the three kinds of key apart.
        add(std::uint64_t{0});
        add(key.accent);
        add(key.highlight);
        add(key.badge);
        add(std::hash<std::string_view>{}(key.sources));
        add(std::uint64_t{key.pixel_size});
        for (float channel : key.current) add(channel);
    }
    void operator()(const GlyphKey& key) {
        add(std::uint64_t{1});
        add(key.font);
        add(std::uint64_t{key.font_index});
        // By way of 16 unsigned bits, so -1 adds 0xFFFF and not a sign-extended 64-bit value.
        for (auto coordinate : key.coordinates) add(std::uint64_t(std::uint16_t(coordinate)));
        add(std::uint64_t{key.glyph});
        add(key.pixel_size);
        add(std::uint64_t{key.fx} << 8 | key.fy);
        add(std::uint64_t{key.synthetic_bold});
        // The added 1 keeps a slant of 0, which hashes as 1, apart from no slant, which hashes as
        // 0.
        add(key.synthetic_oblique ? float_bits(*key.synthetic_oblique) + 1 : 0);
        add(std::uint64_t{key.lightness});
    }
    void operator()(const PathKey& key) {
        add(std::uint64_t{2});
        add(std::hash<std::string_view>{}(key.data));
        add(key.scale);
        add(std::uint64_t(key.mode));
        add(key.width);
        add(std::uint64_t{key.fx} << 8 | key.fy);
        if (key.window) {
            for (auto edge : *key.window) add(static_cast<std::uint64_t>(edge));
        }
    }
};

}  // namespace

std::size_t AtlasKeyHash::operator()(const AtlasKey& key) const {
    Hasher hasher;
    // The visitor is passed by reference, so the state can be read from it afterwards.
    std::visit(hasher, key);
    return hasher.state;
}

// Null when memory runs out: the constructor treats that as fatal, while growing just reports
// failure.
std::unique_ptr<std::uint8_t, PixelAtlas::Free> PixelAtlas::zeroed(std::uint32_t side) {
    return std::unique_ptr<std::uint8_t, Free>(
        static_cast<std::uint8_t*>(std::calloc(std::size_t{side} * side, 4)));
}

PixelAtlas::PixelAtlas(std::uint32_t max_texture_dimension, std::uint32_t side)
    : max_(max_texture_dimension), side_(side), pixels_(zeroed(side)) {
    quillmere_invariant(pixels_ != nullptr, "memory for the first atlas");
}

void PixelAtlas::write_atlas(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                             std::uint32_t height, std::span<const std::uint8_t> pixels) {
    // Added in 64 bits, since a 32-bit sum could wrap round and pass the check.
    quillmere_invariant(std::uint64_t{x} + width <= side_ && std::uint64_t{y} + height <= side_,
                        "atlas writes stay inside the atlas");
    quillmere_invariant(pixels.size() == std::size_t{width} * height * 4,
                        "an atlas write holds width times height pixels");
    for (std::uint32_t row = 0; row < height; ++row) {
        // With side 2048, a write at x 10, y 3 starts at byte (3 * 2048 + 10) * 4 = 24616.
        std::memcpy(pixels_.get() + (std::size_t{y + row} * side_ + x) * 4,
                    &pixels[std::size_t{row} * width * 4], std::size_t{width} * 4);
    }
}

// Old pixels are not carried over: after true, everything placed before has to be written again.
bool PixelAtlas::grow(std::uint32_t side) {
    if (side > max_) return false;
    auto grown = zeroed(side);
    // No memory for the larger atlas: the old one stays, as a back end keeps its old texture.
    if (grown == nullptr) return false;
    // Set only once the new block exists, so the side and the block always agree.
    side_ = side;
    pixels_ = std::move(grown);
    return true;
}

std::array<std::uint8_t, 4> PixelAtlas::pixel(std::uint32_t x, std::uint32_t y) const {
    quillmere_invariant(x < side_ && y < side_, "a pixel looked up lies inside the atlas");
    const auto at = (std::size_t{y} * side_ + x) * 4;
    const std::uint8_t* p = pixels_.get() + at;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace draw::render
