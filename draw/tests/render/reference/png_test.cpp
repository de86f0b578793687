/*
 * Encodes small textures with png and checks the outcome: known bytes must come back unchanged
 * when RasterImage decodes the file, and a texture without area must give an error with a message
 * instead of a file.
 */
#include "draw/render/reference/png.hpp"

#include <gtest/gtest.h>

#include "draw/render/raster_image.hpp"

namespace draw::render::reference {
namespace {

TEST(Png, ATargetReadsBackAsItsBytes) {
    Texture target = Texture::blank(3, 2, Filter::Nearest);
    // Six opaque pixels of four bytes each make the 24 bytes that the 3×2 region needs.
    const std::vector<std::uint8_t> pixels{255, 0,  0,   255, 0,   255, 0,   255,
                                           0,   0,  255, 255, 188, 188, 188, 255,
                                           10,  20, 30,  255, 255, 255, 255, 255};
    target.write({0, 0}, {3, 2}, pixels);
    const auto file = png(target);
    ASSERT_TRUE(file.has_value()) << file.error();
    const auto back = RasterImage::decode(*file, 3, 2);
    ASSERT_TRUE(back.has_value()) << back.error().debug();
    EXPECT_EQ(back->width(), 3u);
    EXPECT_EQ(back->height(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(back->pixels().begin(), back->pixels().end()), pixels);
}

TEST(Png, AnEmptyTextureHasNoPicture) {
    const auto file = png(Texture::blank(0, 4, Filter::Nearest));
    ASSERT_FALSE(file.has_value());
    EXPECT_FALSE(file.error().empty());
}

}  // namespace
}  // namespace draw::render::reference
