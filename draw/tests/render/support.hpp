#pragma once

// Small renderers for tests: an in-memory atlas and an image uploader that always succeeds (or
// always fails), and access to the vertex list for the frame's size limits.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

#include "draw/render/raster_image.hpp"
#include "draw/render/renderer.hpp"
#include "draw/render/text/glyphs.hpp"

namespace draw::render {

struct RendererTestAccess {
    static std::vector<Vertex>& vertices(Renderer& renderer) { return renderer.vertices_; }
    // The atlas entries, to stand a glyph no installed font has in them.
    static auto& glyphs(Renderer& renderer) { return renderer.glyphs_; }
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

// What a frame draws, vertex by vertex in drawing order, each with its batch's kind, key and
// scissor: two frames alike here draw alike, however their vertices lie in the list and
// however their batches split.
struct DrawnVertex {
    BatchKind kind = BatchKind::Atlas;
    std::uint64_t key = 0;
    Scissor scissor;
    Vertex vertex;
    friend bool operator==(const DrawnVertex&, const DrawnVertex&) = default;
};
inline std::vector<DrawnVertex> drawn_vertices(std::span<const Vertex> vertices,
                                               std::span<const Batch> batches) {
    std::vector<DrawnVertex> out;
    for (const Batch& batch : batches)
        for (std::uint32_t i = batch.first; i < batch.end && i < vertices.size(); ++i)
            out.push_back({batch.kind, batch.key, batch.scissor, vertices[i]});
    return out;
}
inline std::vector<DrawnVertex> drawn_vertices(const Renderer& renderer) {
    return drawn_vertices(renderer.vertices(), renderer.batches());
}

// The pixel a vertex stands for in a width × height target.
inline Point pixel(const Vertex& v, float width, float height) {
    return {(v.position[0] + 1) * width / 2, (1 - v.position[1]) * height / 2};
}

// The six vertices at `first` cover `rect` (pixels) of a width × height target.
inline void expect_quad(const std::vector<Vertex>& vertices, std::size_t first, Bounds rect,
                        float width, float height) {
    ASSERT_GE(vertices.size(), first + 6);
    const Point top_left = pixel(vertices[first], width, height);
    const Point bottom_right = pixel(vertices[first + 2], width, height);
    EXPECT_NEAR(top_left.x, rect.x0, 1e-4);
    EXPECT_NEAR(top_left.y, rect.y0, 1e-4);
    EXPECT_NEAR(bottom_right.x, rect.x1, 1e-4);
    EXPECT_NEAR(bottom_right.y, rect.y1, 1e-4);
}

// One run per call to `runs`, as a text layout would give it.
struct TestRun final : text::Glyphs {
    text::FontBlob font;
    std::vector<text::Glyph> glyphs;
    std::vector<text::Decoration> decorations;
    std::optional<Color> color;
    float size = 20;
    float line_top = 0;
    std::optional<float> line_height;  // else 1.2 × size

    void runs(const std::function<void(const text::GlyphRun&)>& run) const override {
        text::GlyphRun r;
        r.font = font;
        r.glyphs = glyphs;
        r.decorations = decorations;
        r.line_top = line_top;
        r.line_height = line_height.value_or(size * 1.2f);
        r.color = color;
        r.font_size = size;
        run(r);
    }
};

inline Layer layer_of(std::vector<Primitive> primitives) {
    Layer layer;
    layer.primitives = std::move(primitives);
    return layer;
}

}  // namespace draw::render
