#pragma once

// The one back end a renderer draws through, chosen once when the window's surface starts. Each
// operation matches on the variant and runs that back end's code; frames are drawn in one order
// that every back end shares (`Gpu::submit`).
//
// The alternatives: the reference back end of this program (drawing on the CPU; tests draw
// through it and GPU back ends are judged by it) and OpenGL 2.1. The Direct3D 11 and WebGPU back
// ends join on the Windows build.

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "draw/render/atlas.hpp"
#include "draw/render/frame.hpp"
#include "draw/render/gl/gpu.hpp"
#include "draw/render/image_cache.hpp"
#include "draw/render/reference/gpu.hpp"

namespace draw::render::dual {

// A frame's vertices: a renderer's list brings what of it stands from the last frame.
struct FrameVertices {
    std::span<const Vertex> list;
    // As in `VertexList`: list[0, kept) stands as long as `arena` does; 0, nothing stands.
    std::uint64_t arena = 0;
    std::size_t kept = 0;

    FrameVertices() = default;
    FrameVertices(const VertexList& vertices)  // NOLINT: a renderer's list stands for its frame
        : list(vertices), arena(vertices.arena), kept(vertices.kept) {}
    template <class List>
        requires std::convertible_to<const List&, std::span<const Vertex>>
    FrameVertices(const List& vertices) : list(vertices) {}  // NOLINT: as a plain span
};

// What `submit` draws: the renderer's lists after a frame is built.
struct Frame {
    FrameVertices vertices;
    std::span<const Group> groups;
    std::span<const Batch> batches;
};

// One frame's drawing target, of the same variant as the back end.
struct Target {
    std::variant<reference::Target, gl::Target> backend;

    // Width and height in pixels.
    std::array<std::uint32_t, 2> size() const;
    // The drawn pixels: sRGB-encoded RGBA8, rows top-down.
    std::vector<std::uint8_t> read() const;
};

class Gpu {
  public:
    static Gpu reference(std::uint32_t max_texture_side);
    // The OpenGL 2.1 back end on the context current on this thread, or why it cannot start.
    [[nodiscard]] static std::expected<Gpu, std::string> opengl(
        const surface::GlContext& context, gl::AtlasTurns turns = gl::AtlasTurns::Two);

    // Draws `frame` into `target` of `size`, cleared first to `clear` (linear light): each group
    // into its offscreen target, then the frame's batches into `target`. A failure is reported on
    // standard error and leaves the frame undrawn.
    // `images` is the renderer's image cache: every image batch's key must be in it.
    // With `parts` (a target that holds the last frame, which differs from this one only
    // there) the OpenGL back end clears and draws only those; the others draw whole.
    void submit(const Frame& frame, Target& target, std::array<std::uint32_t, 2> size,
                const Color& clear, const ImageCache& images,
                std::span<const Scissor> parts = {});
    // Writes width·height RGBA8 pixels (rows top-down, no padding) into the atlas at `origin`.
    void write_atlas(std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
                     std::span<const std::uint8_t> pixels);
    // The atlas texture the renderer is built around (with `image_uploader`).
    std::unique_ptr<AtlasTexture> atlas_texture() const;
    std::uint32_t max_texture_dimension() const;
    // A frame target of the window's size, or the error's text.
    [[nodiscard]] std::expected<Target, std::string> target(
        std::array<std::uint32_t, 2> size) const;
    // How the renderer's image cache makes this back end's textures of images.
    std::unique_ptr<ImageUploader> image_uploader() const;
    // Shows a finished frame target in the window (Renderer::present); `region` alone when given.
    void present(const Target& target, bool translucent,
                 const std::optional<Scissor>& region = std::nullopt);

    using Backend = std::variant<reference::Gpu, gl::Gpu>;
    Backend& backend() { return backend_; }
    const Backend& backend() const { return backend_; }

  private:
    explicit Gpu(Backend backend) : backend_(std::move(backend)) {}

    Backend backend_;
};

}  // namespace draw::render::dual
