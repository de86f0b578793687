// libFuzzer target: any bytes through the picture decoder, once at full size and, when that
// succeeds, again into a smaller box so the resampler runs too.
#include <cstddef>
#include <cstdint>
#include <span>

#include "draw/render/raster_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto image = draw::render::RasterImage::decode(bytes, 16384, 16384);
    if (!image) return 0;
    // Only a crash counts; a refused size is an answer like any other.
    (void)draw::render::RasterImage::decode(bytes, image->width() / 3 + 1, image->height() / 2 + 1);
    return 0;
}
