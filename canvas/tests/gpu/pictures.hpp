#pragma once

// Pictures for the scene tests: uncompressed BMP files made by hand, whole (they decode) or only
// a header claiming any size (it reads; the decode fails for want of pixels).

#include <cstdint>
#include <vector>

#include "onestore/page/page.hpp"

namespace canvas::testing {

inline void put_le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::vector<std::uint8_t> bmp(std::uint32_t width, std::uint32_t height,
                                     bool with_pixels = true) {
    const std::uint32_t stride = (width * 3 + 3) & ~3U;
    const std::uint32_t data = with_pixels ? stride * height : 0;
    std::vector<std::uint8_t> out{'B', 'M'};
    put_le(out, 54 + data, 4);
    put_le(out, 0, 4);
    put_le(out, 54, 4);
    put_le(out, 40, 4);
    put_le(out, width, 4);
    put_le(out, height, 4);
    put_le(out, 1, 2);
    put_le(out, 24, 2);
    for (int i = 0; i < 6; ++i) put_le(out, 0, 4);
    for (std::uint32_t i = 0; i < data; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
    return out;
}

inline onestore::page::Payload bmp_payload(std::uint32_t width, std::uint32_t height,
                                           bool with_pixels = true) {
    return onestore::page::own_payload(bmp(width, height, with_pixels));
}

}  // namespace canvas::testing
