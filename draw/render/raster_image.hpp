#pragma once

// Pictures as the renderer draws them: premultiplied RGBA8 pixels in a shared immutable blob with
// a process-wide unique id, decoded once (usually on a worker thread) within fixed limits.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "draw/render/error.hpp"

namespace draw::render {

// The most pixel bytes one image may hold (64 MiB).
inline constexpr std::uint64_t MAX_IMAGE_BYTES = 67'108'864;

// Turns straight-alpha RGBA8 into premultiplied RGBA8 in place: the product is taken in linear
// light and stored sRGB-encoded again. Opaque pixels are untouched.
void premultiply(std::span<std::uint8_t> rgba);

class RasterImage {
  public:
    using Pixels = std::vector<std::uint8_t>;

    // Decodes PNG, JPEG, GIF (first frame), TIFF (first page) or BMP, told apart by content, and
    // shrinks each axis on its own to at most the box (a 0 side counts as 1). Callers pass a box
    // with the image's proportions. Safe to call from any thread.
    [[nodiscard]] static std::expected<RasterImage, RenderError> decode(
        std::span<const std::uint8_t> bytes, std::uint32_t max_width, std::uint32_t max_height);

    // Wraps pixels that are already premultiplied RGBA8, rows top-down without padding.
    [[nodiscard]] static std::expected<RasterImage, RenderError> premultiplied(std::uint32_t width,
                                                                               std::uint32_t height,
                                                                               Pixels pixels);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // Drawn from a process-wide counter when the blob was made; clones share it.
    std::uint64_t id() const { return id_; }
    std::span<const std::uint8_t> pixels() const { return *pixels_; }
    std::size_t bytes() const { return pixels_->size(); }
    // The shared blob itself, for holders that must not keep it alive (the image cache).
    const std::shared_ptr<const Pixels>& blob() const { return pixels_; }

  private:
    RasterImage(std::shared_ptr<const Pixels> pixels, std::uint64_t id, std::uint32_t width,
                std::uint32_t height)
        : pixels_(std::move(pixels)), id_(id), width_(width), height_(height) {}

    std::shared_ptr<const Pixels> pixels_;
    std::uint64_t id_;
    std::uint32_t width_;
    std::uint32_t height_;
};

}  // namespace draw::render
