#pragma once

// Inside the image decoder: one reader per format, and the decoder's own failures. Each reader
// reads no further than the header when it is opened; the size checks in `decoder` come next.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "draw/render/error.hpp"
#include "draw/render/image_decoder.hpp"

namespace draw::render::formats {

// The decoder's own refusals. The sentences live in image_decoder.cpp, in one table.
enum class Failure : std::uint8_t {
    UnknownFormat,
    TooLarge,
    Empty,
    Truncated,
    Damaged,
    Unsupported,
    NoColours,
    AlreadyDecoded,
    OutOfMemory,
    Unconvertible,
    TooManyScans,
};
inline constexpr Failure LAST_FAILURE = Failure::TooManyScans;

std::string_view sentence(Failure failure);

// `ImageDecode` carrying "PNG: " and the sentence (or the library's own message).
[[nodiscard]] RenderError decode_error(ImageFormat format, Failure failure);
[[nodiscard]] RenderError decode_error(ImageFormat format, std::string_view library_message);

using Opened = std::expected<std::unique_ptr<ImageDecoder>, RenderError>;

[[nodiscard]] Opened open_png(std::span<const std::uint8_t> bytes);
[[nodiscard]] Opened open_jpeg(std::span<const std::uint8_t> bytes);
[[nodiscard]] Opened open_gif(std::span<const std::uint8_t> bytes);
[[nodiscard]] Opened open_tiff(std::span<const std::uint8_t> bytes);
[[nodiscard]] Opened open_bmp(std::span<const std::uint8_t> bytes);

// A zeroed RGBA8 buffer for the decoder's output, or `OutOfMemory` when it cannot be had.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, RenderError> output_buffer(
    const ImageDecoder& decoder);

}  // namespace draw::render::formats
