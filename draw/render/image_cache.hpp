#pragma once

// The renderer's image cache: one back-end texture per image a frame has shown, kept under the
// image's id until its last holder drops the pixels or the room is needed. It holds only weak
// references, so it never keeps pixels alive, and it never evicts an image the current frame uses.

#include <cstdint>
#include <expected>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "draw/render/error.hpp"
#include "draw/render/raster_image.hpp"

namespace draw::render {

// At most this many cached images, and this many distinct images in one frame.
inline constexpr std::size_t MAX_CACHED_IMAGES = 256;
// At most this many cached pixel bytes, and this many bytes of images in one frame (64 MiB).
inline constexpr std::uint64_t MAX_CACHED_IMAGE_BYTES = 67'108'864;

// A back end's texture of one image (RGBA8, sRGB-encoded, one mip level); dropping it releases
// the texture. A texture must not hold the image's pixels alive.
class ImageTexture {
  public:
    virtual ~ImageTexture() = default;
};

// What the image cache asks of the active back end.
class ImageUploader {
  public:
    virtual ~ImageUploader() = default;
    // The texture of the image, or nullptr when the back end could not make one (it reports the
    // failure itself; the image then draws nothing and the frame goes on).
    virtual std::unique_ptr<ImageTexture> create_image_texture(const RasterImage& image) = 0;
};

struct CachedImage {
    std::unique_ptr<ImageTexture> texture;  // absent when creation failed
    std::weak_ptr<const RasterImage::Pixels> pixels;
    std::uint64_t id = 0;
    std::uint64_t bytes = 0;
};

// The images one frame shows (the image pre-pass): distinct ids and their byte total.
class FrameImages {
  public:
    // Counts an image that meets the target; `ImageBudget` past 256 images or 64 MiB.
    [[nodiscard]] std::expected<void, RenderError> add(const RasterImage& image);
    bool contains(std::uint64_t id) const { return ids_.contains(id); }
    std::size_t count() const { return ids_.size(); }
    std::uint64_t bytes() const { return bytes_; }
    void clear();

  private:
    std::unordered_set<std::uint64_t> ids_;
    std::uint64_t bytes_ = 0;
};

class ImageCache {
  public:
    // Frame start: removes every entry whose pixels are gone, releasing its texture.
    void drop_released();

    // The entry of an image, uploading it first when it is not cached: `ImageTooLarge` for a side
    // above the back end's maximum; `ImageBudget` when room could only be made by evicting an
    // image the frame uses.
    [[nodiscard]] std::expected<const CachedImage*, RenderError> ensure(
        const RasterImage& image, const FrameImages& frame, std::uint32_t max_texture_dimension,
        ImageUploader& uploader);

    const CachedImage* find(std::uint64_t id) const;
    std::size_t size() const { return entries_.size(); }
    std::uint64_t bytes() const { return bytes_; }
    // A new back end starts with an empty cache.
    void clear();

  private:
    void erase(std::unordered_map<std::uint64_t, CachedImage>::iterator entry);

    std::unordered_map<std::uint64_t, CachedImage> entries_;
    std::uint64_t bytes_ = 0;
};

}  // namespace draw::render
