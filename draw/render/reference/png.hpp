#pragma once

// A drawn texture as a PNG file: the frame dump and what tests leave behind to be looked at.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "draw/render/reference/texture.hpp"

namespace draw::render::reference {

// The texture's bytes as an 8-bit RGBA PNG (sRGB). A target's colours are premultiplied where it
// is translucent; they are written as they stand. Fails with libpng's own text.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> png(const Texture& texture);

}  // namespace draw::render::reference
