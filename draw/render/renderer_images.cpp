// Pictures in a frame: the pre-pass that holds a frame to its image budget, and the draw of one
// image from the image cache.

#include <cmath>

#include "base/result/try.hpp"
#include "draw/render/raster_image.hpp"
#include "draw/render/renderer.hpp"

namespace draw::render {

namespace {

// The image's rectangle in pixels, checked; whether it meets the target is `visible`.
[[nodiscard]] std::expected<Bounds, RenderError> image_pixels(float scale, Point offset,
                                                              const Primitive::Image& image) {
    if (image.image == nullptr) return fail(RenderError::Kind::InvalidPrimitive);
    const Bounds rect{image.rect.x0 * scale + offset.x, image.rect.y0 * scale + offset.y,
                      image.rect.x1 * scale + offset.x, image.rect.y1 * scale + offset.y};
    if (!std::isfinite(rect.x0) || !std::isfinite(rect.y0) || !std::isfinite(rect.x1) ||
        !std::isfinite(rect.y1) || rect.x0 > rect.x1 || rect.y0 > rect.y1) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    return rect;
}

bool visible(const Bounds& rect, std::uint32_t width, std::uint32_t height) {
    return rect.x0 < static_cast<float>(width) && rect.y0 < static_cast<float>(height) &&
           rect.x1 > 0 && rect.y1 > 0 && rect.x0 < rect.x1 && rect.y0 < rect.y1;
}

}  // namespace

std::expected<void, RenderError> Renderer::check_images(std::span<const Layer> layers,
                                                        std::uint32_t width, std::uint32_t height) {
    frame_images_.clear();
    for (const auto& layer : layers) {
        for (const auto& primitive : layer.primitives) {
            const auto* image = std::get_if<Primitive::Image>(&primitive.value);
            if (image == nullptr) continue;
            ASSIGN_OR_RETURN(const auto rect, image_pixels(layer.scale, layer.offset, *image));
            if (!visible(rect, width, height)) continue;
            if (auto added = frame_images_.add(*image->image); !added) return added;
        }
    }
    return {};
}

std::expected<void, RenderError> Renderer::image(const DrawState& state,
                                                 const Primitive::Image& image) {
    ASSIGN_OR_RETURN(const auto rect, image_pixels(state.scale, state.offset, image));
    // Only images that meet the target are uploaded or counted.
    if (!visible(rect, state.width, state.height)) return {};
    ASSIGN_OR_RETURN(const auto cached, images_.ensure(*image.image, frame_images_,
                                                       max_texture_dimension(), *uploader_));
    // The back end could not make its texture (and said so): the image draws nothing.
    if (cached->texture == nullptr) return {};
    return quad(state.width, state.height, rect, {0, 0, 1, 1}, {1, 1, 1, 1});
}

}  // namespace draw::render
