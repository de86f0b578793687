/*
 * Makes images ready for drawing: RGBA pixels with premultiplied alpha, held in a shared constant
 * blob under a process-wide id. Encoded bytes go through decode, which checks the size, decodes,
 * premultiplies, shrinks if needed and hands the result to premultiplied. That last step is also
 * the entry for pixels that already are premultiplied, and it makes the final checks on length and
 * budget.
 */
#include "draw/render/raster_image.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "draw/render/colour.hpp"
#include "draw/render/image_decoder.hpp"
#include "draw/render/resample.hpp"

namespace draw::render {

namespace {

// Process-wide: ids of pixel blobs, never reused.
std::atomic<std::uint64_t> NEXT_IMAGE_ID{1};

// premultiplied channel = TABLE[alpha][channel] for every alpha but 255 (row 255 is unused).
using PremultiplyTable = std::array<std::array<std::uint8_t, 256>, 256>;

// Built once, on the first call. The product is taken in linear light and encoded again, so with
// the standard sRGB curve channel 255 at alpha 128 becomes 188, not 128.
const PremultiplyTable& premultiply_table() {
    static const PremultiplyTable table = [] {
        PremultiplyTable t{};
        std::array<float, 256> linear{};
        for (int c = 0; c < 256; ++c) linear[c] = srgb_decode(static_cast<float>(c) / 255.0f);
        for (int a = 0; a < 256; ++a) {
            for (int c = 0; c < 256; ++c) {
                const float product = linear[c] * static_cast<float>(a) / 255.0f;
                const float byte = std::round(srgb_encode(product) * 255.0f);
                t[a][c] = static_cast<std::uint8_t>(std::clamp(byte, 0.0f, 255.0f));
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

// Works in place on straight alpha; running it twice on the same pixels would darken them again.
void premultiply(std::span<std::uint8_t> rgba) {
    const auto& table = premultiply_table();
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const std::uint8_t alpha = rgba[i + 3];
        if (alpha == 255) continue;
        const auto& row = table[alpha];
        rgba[i] = row[rgba[i]];
        rgba[i + 1] = row[rgba[i + 1]];
        rgba[i + 2] = row[rgba[i + 2]];
    }
}

std::expected<RasterImage, RenderError> RasterImage::premultiplied(std::uint32_t width,
                                                                   std::uint32_t height,
                                                                   Pixels pixels) {
    // 32-bit sides cannot overflow 64 bits; the byte length check is what matters.
    const std::uint64_t expected_bytes = std::uint64_t{width} * height * 4;
    // Checks the length only; whether the colours really are premultiplied is up to the caller.
    if (width == 0 || height == 0 || pixels.size() != expected_bytes) {
        return std::unexpected(RenderError{RenderError::Kind::InvalidImage});
    }
    if (expected_bytes > MAX_IMAGE_BYTES) {
        return std::unexpected(RenderError{RenderError::Kind::ImageBudget});
    }
    pixels.shrink_to_fit();
    auto blob = std::make_shared<const Pixels>(std::move(pixels));
    // Relaxed order is enough, since the counter only has to give distinct values and publishes no
    // other data.
    const std::uint64_t id = NEXT_IMAGE_ID.fetch_add(1, std::memory_order_relaxed);
    return RasterImage(std::move(blob), id, width, height);
}

std::expected<RasterImage, RenderError> RasterImage::decode(std::span<const std::uint8_t> bytes,
                                                            std::uint32_t max_width,
                                                            std::uint32_t max_height) {
    auto reader = decoder(bytes);
    if (!reader) return std::unexpected(std::move(reader.error()));
    const std::uint32_t width = (*reader)->width();
    const std::uint32_t height = (*reader)->height();
    // Each side is capped on its own and never enlarged: 4000 by 3000 under limits of 1000 by 1000
    // becomes 1000 by 1000, so keeping proportions is up to the caller's limits. A limit of 0
    // still leaves one pixel.
    const std::uint32_t new_width = std::max(std::min(width, max_width), 1u);
    const std::uint32_t new_height = std::max(std::min(height, max_height), 1u);
    // The wrapped result would be refused anyway; known from the header, so nothing is decoded.
    if (std::uint64_t{new_width} * new_height * 4 > MAX_IMAGE_BYTES) {
        return std::unexpected(RenderError{RenderError::Kind::ImageBudget});
    }
    auto pixels = (*reader)->decode();
    if (!pixels) return std::unexpected(std::move(pixels.error()));
    // Must come before resizing: averaging straight colours would let the hidden colour of
    // transparent pixels bleed into their neighbours.
    premultiply(*pixels);
    if (new_width != width || new_height != height) {
        *pixels = resize_triangle(*pixels, width, height, new_width, new_height);
    }
    return premultiplied(new_width, new_height, std::move(*pixels));
}

}  // namespace draw::render
