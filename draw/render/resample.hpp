#pragma once

// Resizing RGBA8 pixels with a triangle (bilinear) filter whose support widens with the
// reduction, so every source pixel counts when shrinking. Works on whatever encoding the bytes
// hold.

#include <cstdint>
#include <vector>

namespace draw::render {

// The pixels (rows top-down, 4 bytes a pixel) resized exactly to the new size; each side at
// least 1. Icons also enlarge small pictures with it.
std::vector<std::uint8_t> resize_triangle(const std::vector<std::uint8_t>& rgba,
                                          std::uint32_t width, std::uint32_t height,
                                          std::uint32_t new_width, std::uint32_t new_height);

}  // namespace draw::render
