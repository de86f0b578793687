#include "draw/render/reference/png.hpp"

#include <png.h>

namespace draw::render::reference {

std::expected<std::vector<std::uint8_t>, std::string> png(const Texture& texture) {
    // libpng's simplified interface keeps its error jumps to itself.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = texture.width;
    image.height = texture.height;
    image.format = PNG_FORMAT_RGBA;
    const auto stride = static_cast<png_int_32>(texture.width * 4);
    const auto failed = [&image] {
        std::string error = image.message;
        png_image_free(&image);
        return std::unexpected(std::move(error));
    };
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, texture.pixels.data(), stride,
                                   nullptr)) {
        return failed();
    }
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, texture.pixels.data(), stride,
                                   nullptr)) {
        return failed();
    }
    out.resize(size);
    return out;
}

}  // namespace draw::render::reference
