#pragma once

// The blend modes every back end draws with: one table of four modes, each four indices into one
// factor set that each back end maps to its API's factors. The operation is always add.

#include <array>
#include <cstdint>

namespace draw::render::dual {

enum class Factor : std::uint8_t { Zero, One, SourceAlpha, OneMinusSourceAlpha, DestinationColour };

struct BlendMode {
    Factor colour_source;
    Factor colour_destination;
    Factor alpha_source;
    Factor alpha_destination;

    friend bool operator==(const BlendMode&, const BlendMode&) = default;
};

inline constexpr std::array<BlendMode, 4> BLEND_MODES{{
    // 0: straight-alpha atlas content
    {Factor::SourceAlpha, Factor::OneMinusSourceAlpha, Factor::One, Factor::OneMinusSourceAlpha},
    // 1: premultiplied images and layers
    {Factor::One, Factor::OneMinusSourceAlpha, Factor::One, Factor::OneMinusSourceAlpha},
    // 2: erase
    {Factor::Zero, Factor::OneMinusSourceAlpha, Factor::Zero, Factor::OneMinusSourceAlpha},
    // 3: multiply (highlighter)
    {Factor::DestinationColour, Factor::OneMinusSourceAlpha, Factor::Zero, Factor::One},
}};

// The mode a batch of kind `kind` (Atlas 0, Image 1, Layer 2, Erase 3, Multiply 4) is drawn
// with; a kind past the table is a broken frame.
std::uint8_t blend_mode(std::uint64_t kind);

}  // namespace draw::render::dual
