/*
 * Totals the images of a frame and keeps their textures within a fixed count and byte budget. A
 * frame's images go through FrameImages::add() first, because ensure() uses that set to tell which
 * cached textures it may evict. ensure() then returns a cached entry or makes room and uploads.
 * `bytes_` has to match the entries held, so single removals go through erase().
 */
#include "draw/render/image_cache.hpp"

namespace draw::render {

std::expected<void, RenderError> FrameImages::add(const RasterImage& image) {
    // An image shown twice adds its bytes once.
    if (ids_.insert(image.id()).second) bytes_ += image.bytes();
    if (ids_.size() > MAX_CACHED_IMAGES || bytes_ > MAX_CACHED_IMAGE_BYTES) {
        return fail(RenderError::Kind::ImageBudget);
    }
    return {};
}

void FrameImages::clear() {
    ids_.clear();
    bytes_ = 0;
}

void ImageCache::drop_released() {
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        // Taken before erase(), which invalidates the iterator it is given.
        auto next = std::next(entry);
        if (entry->second.pixels.expired()) erase(entry);
        entry = next;
    }
}

std::expected<const CachedImage*, RenderError> ImageCache::ensure(
    const RasterImage& image, const FrameImages& frame, std::uint32_t max_texture_dimension,
    ImageUploader& uploader) {
    // An entry whose texture could not be made is found here too, so the upload is not tried again
    // while it stays cached.
    if (const auto found = entries_.find(image.id()); found != entries_.end()) {
        return &found->second;
    }
    if (image.width() > max_texture_dimension || image.height() > max_texture_dimension) {
        return fail(RenderError::Kind::ImageTooLarge);
    }
    const std::uint64_t bytes = image.bytes();
    // Evict images this frame does not show until the new one fits.
    auto candidate = entries_.begin();
    // Leaves one place free for the new image. The candidate only moves forward: images passed
    // over belong to this frame and stay unevictable.
    while (entries_.size() > MAX_CACHED_IMAGES - 1 || bytes_ + bytes > MAX_CACHED_IMAGE_BYTES) {
        if (entries_.empty()) return fail(RenderError::Kind::ImageBudget);
        while (candidate != entries_.end() && frame.contains(candidate->first)) ++candidate;
        if (candidate == entries_.end()) return fail(RenderError::Kind::ImageBudget);
        auto next = std::next(candidate);
        erase(candidate);
        candidate = next;
    }
    CachedImage entry{.texture = uploader.create_image_texture(image),
                      .pixels = image.blob(),
                      .id = image.id(),
                      .bytes = bytes};
    bytes_ += bytes;
    // The pointer survives later insertions, but not the removal of its entry.
    return &entries_.emplace(image.id(), std::move(entry)).first->second;
}

const CachedImage* ImageCache::find(std::uint64_t id) const {
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
}

void ImageCache::clear() {
    entries_.clear();
    bytes_ = 0;
}

void ImageCache::erase(std::unordered_map<std::uint64_t, CachedImage>::iterator entry) {
    bytes_ -= entry->second.bytes;
    entries_.erase(entry);
}

}  // namespace draw::render
