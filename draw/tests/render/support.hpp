#pragma once

// Small renderers for tests: an in-memory atlas and an image uploader that always succeeds (or
// always fails), and access to the vertex list for the frame's size limits.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "draw/render/raster_image.hpp"
#include "draw/render/renderer.hpp"

namespace draw::render {

struct RendererTestAccess {
    static std::vector<Vertex>& vertices(Renderer& renderer) { return renderer.vertices_; }
    static const PixelAtlas& atlas(const Renderer& renderer) {
        return static_cast<const PixelAtlas&>(*renderer.atlas_);
    }
};

struct TestTexture final : ImageTexture {};

class TestUploader final : public ImageUploader {
  public:
    explicit TestUploader(bool fails = false) : fails_(fails) {}
    std::unique_ptr<ImageTexture> create_image_texture(const RasterImage&) override {
        if (fails_) return nullptr;
        return std::make_unique<TestTexture>();
    }

  private:
    bool fails_;
};

// A renderer as the surface start-up leaves it: lists empty, atlas cleared.
inline Renderer test_renderer(std::uint32_t max_texture_dimension = 16'384,
                              bool uploads_fail = false) {
    Renderer renderer(std::make_unique<PixelAtlas>(max_texture_dimension),
                      std::make_unique<TestUploader>(uploads_fail));
    renderer.clear_glyph_cache();
    return renderer;
}

// A w × h opaque image.
inline RasterImage test_image(std::uint32_t width = 2, std::uint32_t height = 2) {
    auto image = RasterImage::premultiplied(
        width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255));
    EXPECT_TRUE(image.has_value());
    return std::move(*image);
}

inline Layer layer_of(std::vector<Primitive> primitives) {
    Layer layer;
    layer.primitives = std::move(primitives);
    return layer;
}

}  // namespace draw::render
