#pragma once

// The reference back end: draws frames on the CPU by the rules a GPU follows (the draw shader's
// fragment rule in floats, pixel centres and the top-left rule, the shared blend table in linear
// light, sRGB-encoded textures and targets). Tests draw through it and GPU back ends are judged
// by it; no setting chooses it. Its largest texture side is a parameter, so limits can be tried.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "draw/render/atlas.hpp"
#include "draw/render/frame.hpp"
#include "draw/render/image_cache.hpp"
#include "draw/render/reference/texture.hpp"

namespace draw::render::reference {

// One frame's drawing target: sRGB-encoded RGBA8, rows top-down, sampled nearest.
struct Target {
    Texture image;
    std::array<std::uint32_t, 2> size() const { return image.size(); }
};

// An image cache entry's texture on this back end: a copy of the premultiplied pixels, sampled
// linearly.
class ImageTexture final : public render::ImageTexture {
  public:
    explicit ImageTexture(Texture pixels) : texture(std::move(pixels)) {}
    Texture texture;
};

class Gpu {
  public:
    using FrameTarget = reference::Target;
    using GroupTarget = Texture;
    using Image = ImageTexture;

    explicit Gpu(std::uint32_t max_texture_side);

    std::uint32_t max_texture_dimension() const { return atlas_->max_texture_dimension(); }
    // The atlas as the renderer reaches it; writes and growth land in this back end's atlas.
    std::unique_ptr<AtlasTexture> atlas_texture() const;
    const PixelAtlas& atlas() const { return *atlas_; }
    void write_atlas(std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
                     std::span<const std::uint8_t> pixels);

    // A frame target of `size`, transparent black.
    static Target target(std::array<std::uint32_t, 2> size);
    // Makes the image cache's textures: copies of the premultiplied pixels.
    static std::unique_ptr<ImageUploader> image_uploader();

    // The steps of a frame, in the order every back end draws (see dual::Gpu::submit).
    std::vector<GroupTarget>& group_targets() { return group_targets_; }
    const std::vector<GroupTarget>& group_targets() const { return group_targets_; }
    static GroupTarget group_target(std::array<std::uint32_t, 2> size);
    static std::array<std::uint32_t, 2> size_of(const GroupTarget& target) { return target.size(); }
    // Copies the frame's vertices into the vertex buffer (at most MAX_VERTICES), past those of
    // `arena` it holds already (see `VertexList`).
    void write_vertices(std::span<const Vertex> vertices, std::uint64_t arena = 0,
                        std::size_t kept = 0);
    // The vertices written since the back end was made.
    std::uint64_t vertices_written() const { return written_; }
    // One pass: `into` cleared to `clear`, then every batch drawn over the vertex buffer. `images`
    // gives an image batch's texture (null: the texture could not be made, the batch draws
    // nothing).
    using Images = std::function<const Image*(std::uint64_t)>;
    void pass(Texture& into, const Rgba& clear, std::span<const Batch> batches,
              const Images& images);
    void pass(FrameTarget& into, const Rgba& clear, std::span<const Batch> batches,
              const Images& images) {
        pass(into.image, clear, batches, images);
    }
    void finish() {}

  private:
    std::shared_ptr<PixelAtlas> atlas_;
    std::vector<GroupTarget> group_targets_;
    std::vector<Vertex> vertex_buffer_;
    HeldVertices held_;
    std::uint64_t written_ = 0;
};

}  // namespace draw::render::reference
