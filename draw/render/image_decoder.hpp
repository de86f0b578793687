#pragma once

// Reading encoded pictures within limits. `decoder` tells the format from the content and reads
// the header; every size and budget check happens there, before any pixel buffer is allocated,
// and the libraries' own allocation caps are set from what remains of the budget.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "draw/render/error.hpp"

namespace draw::render {

// The most encoded input, and the most a decoder may allocate with its output (256 MiB).
inline constexpr std::uint64_t MAX_DECODE_BYTES = 268'435'456;
// The widest and tallest image a decoder accepts.
inline constexpr std::uint32_t MAX_DECODE_SIDE = 16'384;

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Tiff, Bmp };

// "PNG", "JPEG", "GIF", "TIFF", "BMP".
std::string_view name(ImageFormat format);

// One image read up to its header. It borrows the encoded bytes: they must outlive it. Its size
// is the size shown: a photograph's Exif orientation is already applied.
class ImageDecoder {
  public:
    virtual ~ImageDecoder() = default;
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    ImageFormat format() const { return format_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // Bytes of the decoded output: 4 per pixel.
    std::uint64_t output_bytes() const { return std::uint64_t{width_} * height_ * 4; }

    // The whole image as RGBA8 with straight alpha, rows top-down. Decodes once; a second call
    // fails.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, RenderError> decode();

  protected:
    ImageDecoder(ImageFormat format, std::uint32_t width, std::uint32_t height)
        : format_(format), width_(width), height_(height) {}
    // What the library may allocate beside the output.
    std::uint64_t allocation_limit() const { return MAX_DECODE_BYTES - output_bytes(); }
    // The one decode of the format's reader.
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, RenderError> read() = 0;

  private:
    bool decoded_ = false;
    ImageFormat format_;
    std::uint32_t width_;
    std::uint32_t height_;
};

// The decoder for these bytes, its size read and checked; `ImageBudget` for input or output above
// 256 MiB, `ImageDecode` for an unknown format, a side above 16,384 or a damaged header.
[[nodiscard]] std::expected<std::unique_ptr<ImageDecoder>, RenderError> decoder(
    std::span<const std::uint8_t> bytes);

}  // namespace draw::render
