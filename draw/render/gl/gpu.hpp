#pragma once

// The OpenGL 2.1 back end: the draw shader's GLSL 1.20 port, sRGB textures and framebuffer
// objects (the "EXT" extension), frames drawn in the shared frame order with sRGB framebuffer
// conversion enabled, so blending happens in linear light. Entry points come from `FUNCTIONS`;
// the context is the window-system layer's (`draw::surface`), current on the UI thread.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "draw/render/atlas.hpp"
#include "draw/render/frame.hpp"
#include "draw/render/image_cache.hpp"
#include "draw/render/geometry.hpp"

namespace draw::surface {
class GlContext;
}

namespace draw::render::gl {

// A texture: sRGB-encoded RGBA8, level 0 only, clamped at its edges. Dropping it deletes it.
class Image {
  public:
    // A texture of `size` with `filter` (GL_NEAREST or GL_LINEAR), holding `pixels` (rows
    // top-down, 4·w·h bytes) or undefined texels. It stays bound to GL_TEXTURE_2D.
    static Image create(std::array<std::uint32_t, 2> size, std::int32_t filter,
                        const std::uint8_t* pixels = nullptr);
    Image() = default;
    Image(Image&& other) noexcept { *this = std::move(other); }
    Image& operator=(Image&& other) noexcept;
    ~Image();

    std::array<std::uint32_t, 2> size() const { return size_; }
    std::uint32_t texture() const { return texture_; }

  private:
    std::array<std::uint32_t, 2> size_{};
    std::uint32_t texture_ = 0;
};

// A framebuffer object drawing into its own texture. Texture rows run bottom-up, as OpenGL
// stores them.
class Target {
  public:
    // `filter`: GL_LINEAR for group targets, GL_NEAREST for the frame target.
    [[nodiscard]] static std::expected<Target, std::string> create(
        std::array<std::uint32_t, 2> size, std::int32_t filter);
    Target() = default;
    Target(Target&& other) noexcept { *this = std::move(other); }
    Target& operator=(Target&& other) noexcept;
    ~Target();

    std::array<std::uint32_t, 2> size() const { return image_.size(); }
    std::uint32_t framebuffer() const { return framebuffer_; }
    const Image& image() const { return image_; }
    // The target's pixels, sRGB-encoded RGBA8, rows top-down.
    std::vector<std::uint8_t> read() const;

  private:
    std::uint32_t framebuffer_ = 0;
    Image image_;
};

// An image cache entry's texture on this back end.
class ImageTexture final : public render::ImageTexture {
  public:
    explicit ImageTexture(gl::Image texture) : image(std::move(texture)) {}
    gl::Image image;
};

// What shows a frame target in the current context's default framebuffer: a program of ours,
// its uniforms and the buffer of the triangle that covers the framebuffer.
struct Shower {
    std::uint32_t program_id = 0;
    std::int32_t frame_uniform = -1;
    std::int32_t size_uniform = -1;
    std::uint32_t triangle = 0;

    static Shower of(std::uint32_t made, std::uint32_t triangle_buffer);
    // The byte copy for an opaque window, made in the current context.
    [[nodiscard]] static std::expected<Shower, std::string> copy();
    // Draws `part` of the target texture `texture` of `size` (`bytes`: sampled without sRGB
    // decoding, as stored).
    void show(std::uint32_t texture, std::array<std::uint32_t, 2> size, const Scissor& part,
              bool bytes) const;
};

// How a pass reaches the driver.
enum class Drawing : std::uint8_t {
    // Each quad by the program of what it needs, merged into few draws (see plan.hpp).
    Planned,
    // Each batch as it stands, with the whole shading rule: the back end before planning.
    PerBatch,
    // Each batch as it stands, texture times colour and nothing else: not the frame's picture,
    // the floor a frame's shading is measured against.
    TextureOnly,
};

// How many textures the glyph atlas is made of: two used in turn, or one (the fallback where
// the driver cannot make a second, and what the turns are measured against).
enum class AtlasTurns : std::uint8_t { Two, One };

class Gpu {
  public:
    using FrameTarget = gl::Target;
    using GroupTarget = gl::Target;
    using Image = ImageTexture;

    // Starts on the context current on this thread: fills `FUNCTIONS` unless filled, builds the
    // programs and buffers and a 2048-pixel atlas (of `turns` textures), and writes the
    // "Canvas GPU: " line. Fails with "Quillmere needs OpenGL 2.1, …" when the driver lacks what
    // the back end calls.
    [[nodiscard]] static std::expected<Gpu, std::string> create(
        const surface::GlContext& context, AtlasTurns turns = AtlasTurns::Two);

    Gpu(Gpu&&) noexcept;
    Gpu& operator=(Gpu&&) noexcept;
    ~Gpu();

    // "OpenGL " + version + " (" + renderer + ", " + vendor + ")"
    const std::string& description() const;
    // Whether frames are presented translucently (the context's framebuffer has alpha).
    bool translucent() const;

    std::uint32_t max_texture_dimension() const;
    std::unique_ptr<AtlasTexture> atlas_texture() const;
    void write_atlas(std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
                     std::span<const std::uint8_t> pixels);
    std::uint32_t atlas_side() const;
    // The atlas's textures (texture names; the second 0 with one texture): the one the last
    // frame drawn sampled, the one the next glyph goes into, and the writes one of them lacks.
    struct AtlasState {
        std::array<std::uint32_t, 2> textures{};
        std::uint32_t sampled = 0;
        std::uint32_t written = 0;
        std::size_t pending = 0;
    };
    AtlasState atlas_state() const;
    // The frame target of the window's size, nearest filtered.
    [[nodiscard]] std::expected<Target, std::string> target(
        std::array<std::uint32_t, 2> size) const;
    std::unique_ptr<ImageUploader> image_uploader() const;

    // The steps of a frame, in the order every back end draws (see dual::Gpu::submit).
    std::vector<GroupTarget>& group_targets();
    [[nodiscard]] static std::expected<GroupTarget, std::string> group_target(
        std::array<std::uint32_t, 2> size);
    static std::array<std::uint32_t, 2> size_of(const GroupTarget& target) { return target.size(); }
    // The frame's vertices into the vertex buffer, past those of `arena` it holds already. A
    // frame's drawing starts here: it samples the atlas texture written since the last frame.
    void write_vertices(std::span<const Vertex> vertices, std::uint64_t arena = 0,
                        std::size_t kept = 0);
    // The vertices written since the back end was made.
    std::uint64_t vertices_written() const;
    using Images = std::function<const ImageTexture*(std::uint64_t)>;
    // One pass into `into`: cleared to `clear`, then every batch with its scissor, blend mode
    // and texture. With a `region` only that part is cleared (the batches' scissors lie in it).
    void pass(Target& into, const Color& clear, std::span<const Batch> batches,
              const Images& images, const std::optional<Scissor>& region = std::nullopt);
    void finish();

    // Shows a finished frame target on the context's default framebuffer (`region` alone when
    // given): its bytes as they are (drawn by a program of ours, or blitted where sampling
    // cannot skip sRGB decoding), or for a translucent window converted to premultiplied sRGB.
    void present(const Target& target, bool translucent,
                 const std::optional<Scissor>& region = std::nullopt);
    // Whether an opaque frame is shown by a byte copy of ours (not a blit).
    bool shows_by_copy() const;

    void set_drawing(Drawing drawing);
    // The draws the last pass made.
    std::size_t draws() const;

  private:
    struct State;
    explicit Gpu(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Shader building, through `FUNCTIONS`: a shader of `stage` from `source`; an object's info log;
// a program of both stages of `source` with its attributes bound in order, `defines` (lines of
// "#define") after the version line of each stage.
[[nodiscard]] std::expected<std::uint32_t, std::string> compile(std::uint32_t stage,
                                                                std::string_view source);
std::string log(std::uint32_t object, bool is_shader);
[[nodiscard]] std::expected<std::uint32_t, std::string> program(
    std::string_view source, std::span<const char* const> attributes,
    std::string_view defines = {});

}  // namespace draw::render::gl
