#include "draw/render/reference/gpu.hpp"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "base/invariant/invariant.hpp"
#include "draw/render/dual/batch.hpp"
#include "draw/render/dual/blend.hpp"
#include "draw/render/reference/raster.hpp"

namespace draw::render::reference {

namespace {

// The renderer owns its atlas texture; the back end keeps drawing from the same pixels.
class SharedAtlas final : public AtlasTexture {
  public:
    explicit SharedAtlas(std::shared_ptr<PixelAtlas> atlas) : atlas_(std::move(atlas)) {}
    std::uint32_t side() const override { return atlas_->side(); }
    std::uint32_t max_texture_dimension() const override { return atlas_->max_texture_dimension(); }
    void write_atlas(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> pixels) override {
        atlas_->write_atlas(x, y, width, height, pixels);
    }
    bool grow(std::uint32_t side) override { return atlas_->grow(side); }

  private:
    std::shared_ptr<PixelAtlas> atlas_;
};

class Uploader final : public ImageUploader {
  public:
    std::unique_ptr<render::ImageTexture> create_image_texture(const RasterImage& image) override {
        return std::make_unique<ImageTexture>(
            Texture::of(image.width(), image.height(), Filter::Linear, image.pixels()));
    }
};

}  // namespace

Gpu::Gpu(std::uint32_t max_texture_side)
    : atlas_(std::make_shared<PixelAtlas>(max_texture_side, ATLAS_START_SIDE)) {
    vertex_buffer_.reserve(MAX_NARROW_VERTICES);
    std::fprintf(stderr, "Canvas GPU: Reference (CPU, textures up to %u pixels a side)\n",
                 static_cast<unsigned>(max_texture_side));
}

std::unique_ptr<AtlasTexture> Gpu::atlas_texture() const {
    return std::make_unique<SharedAtlas>(atlas_);
}

void Gpu::write_atlas(std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
                      std::span<const std::uint8_t> pixels) {
    atlas_->write_atlas(origin[0], origin[1], size[0], size[1], pixels);
}

Target Gpu::target(std::array<std::uint32_t, 2> size) {
    return Target{Texture::blank(size[0], size[1], Filter::Nearest)};
}

std::unique_ptr<ImageUploader> Gpu::image_uploader() {
    return std::make_unique<Uploader>();
}

Gpu::GroupTarget Gpu::group_target(std::array<std::uint32_t, 2> size) {
    return Texture::blank(size[0], size[1], Filter::Linear);
}

void Gpu::write_vertices(std::span<const Vertex> vertices, std::uint64_t arena,
                         std::size_t kept) {
    const std::size_t count = std::min<std::size_t>(vertices.size(), MAX_VERTICES);
    const std::size_t from = held_.take(arena, kept, count);
    vertex_buffer_.resize(count);
    std::copy(vertices.begin() + static_cast<std::ptrdiff_t>(from),
              vertices.begin() + static_cast<std::ptrdiff_t>(count),
              vertex_buffer_.begin() + static_cast<std::ptrdiff_t>(from));
    written_ += count - from;
}

void Gpu::pass(Texture& into, const Rgba& clear, std::span<const Batch> batches,
               const Images& images) {
    into.clear(clear);
    const TextureView atlas{atlas_->side(), atlas_->side(), Filter::Nearest, atlas_->pixels()};
    for (const Batch& batch : batches) {
        const auto texture_of = [](const auto& held) -> TextureView {
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, Image>) {
                return held.texture.view();
            } else {
                return held.view();
            }
        };
        const auto source =
            dual::batch_texture(batch, atlas, images, group_targets_, texture_of);
        if (!source) continue;
        const auto& mode =
            dual::BLEND_MODES[dual::blend_mode(static_cast<std::uint64_t>(batch.kind))];
        // Vertices past the buffer do not exist; a reversed range draws nothing.
        const std::size_t end = std::min<std::size_t>(batch.end, vertex_buffer_.size());
        if (batch.first >= end) continue;
        draw_triangles(into, std::span(vertex_buffer_).subspan(batch.first, end - batch.first),
                       batch.scissor, *source, mode);
    }
}

}  // namespace draw::render::reference
