#pragma once

// The glyph atlas: one RGBA texture holding rasterised glyphs, icons, paths and one white texel,
// filled by a shelf packer. The texture itself belongs to the back end; the renderer reaches it
// through `AtlasTexture`.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "draw/render/geometry.hpp"
#include "draw/render/primitive.hpp"

namespace draw::render {

// A position in whole quarter pixels split into its pixel and its phase (0..3) on each axis.
struct QuarterSplit {
    double x = 0;
    double y = 0;
    std::uint8_t phase_x = 0;
    std::uint8_t phase_y = 0;
};

// None past 2^52 quarter pixels: beyond any target and beyond exact doubles.
inline std::optional<QuarterSplit> split_quarters(double qx, double qy) {
    constexpr double FAR_QUARTERS = 4'503'599'627'370'496.0;  // 2^52
    if (std::fabs(qx) > FAR_QUARTERS || std::fabs(qy) > FAR_QUARTERS) return std::nullopt;
    QuarterSplit out;
    out.x = std::floor(qx / 4);
    out.y = std::floor(qy / 4);
    out.phase_x = static_cast<std::uint8_t>(qx - 4 * out.x);
    out.phase_y = static_cast<std::uint8_t>(qy - 4 * out.y);
    return out;
}

// A new renderer's atlas side, and the largest the atlas ever grows to.
inline constexpr std::uint32_t ATLAS_START_SIDE = 2048;
inline constexpr std::uint32_t ATLAS_MAX_SIDE = 8192;

// Where a bitmap landed in the atlas.
struct AtlasGlyph {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Added to the pen x; a glyph subtracts `top` from the baseline, a path adds it.
    std::int32_t left = 0;
    std::int32_t top = 0;
    bool color = false;
    friend bool operator==(const AtlasGlyph&, const AtlasGlyph&) = default;
};

enum class BitmapKind : std::uint8_t {
    Mask = 0,          // one coverage byte per pixel
    RgbaCoverage = 1,  // written as colour, not flagged as colour
    ColorImage = 2,    // RGBA8, straight alpha
};

// The input of `Renderer::upload`.
struct Bitmap {
    std::span<const std::uint8_t> pixels;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    BitmapKind kind = BitmapKind::Mask;
};

// Everything that changes a path's pixels. `window` is set for a path that reaches past the
// target (or that no atlas could hold): only that part of it is rasterised. Left, top, right,
// bottom in pixels from the path's whole-pixel position.
struct PathKey {
    std::string data;
    float scale = 0;
    PathMode mode = PathMode::Fill;  // `Erase` is keyed as `Fill`
    float width = 0;                 // 0 for `Fill`
    std::uint8_t fx = 0;             // quarter-pixel phases
    std::uint8_t fy = 0;
    std::optional<std::array<std::int64_t, 4>> window;
    friend bool operator==(const PathKey&, const PathKey&) = default;
};

struct IconKey {
    std::optional<Rgb> accent;
    std::optional<Rgb> highlight;
    std::optional<Rgb> badge;
    // The SVG texts themselves, each after its length: callers rebuild their lists every frame,
    // so an address would name another icon next time.
    std::string sources;
    std::uint32_t pixel_size = 0;
    Rgb current{};
    friend bool operator==(const IconKey&, const IconKey&) = default;
};

struct GlyphKey {
    std::uint64_t font = 0;
    std::uint32_t font_index = 0;
    std::vector<std::int16_t> coordinates;
    std::uint32_t glyph = 0;
    float pixel_size = 0;
    std::uint8_t fx = 0;
    std::uint8_t fy = 0;
    bool synthetic_bold = false;
    std::optional<float> synthetic_oblique;
    std::uint8_t lightness = 0;  // 0..16
    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

using AtlasKey = std::variant<IconKey, GlyphKey, PathKey>;

struct AtlasKeyHash {
    std::size_t operator()(const AtlasKey& key) const;
};

// The back end's atlas texture: sRGB-encoded RGBA8, square.
class AtlasTexture {
  public:
    virtual ~AtlasTexture() = default;
    virtual std::uint32_t side() const = 0;
    // The largest texture side the back end can make.
    virtual std::uint32_t max_texture_dimension() const = 0;
    // Writes width·height RGBA8 pixels, rows top-down without padding, inside the atlas.
    virtual void write_atlas(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                             std::uint32_t height, std::span<const std::uint8_t> pixels) = 0;
    // Replaces the texture by a new one of `side` pixels square; false keeps the old one.
    virtual bool grow(std::uint32_t side) = 0;
    // Whether the back end's drawn targets hold their rows bottom-up (OpenGL), so that a layer
    // samples its group's texture with v running upwards.
    virtual bool rows_bottom_up() const { return false; }
};

// An atlas texture in memory: the reference back end's, and what tests look into.
class PixelAtlas final : public AtlasTexture {
  public:
    explicit PixelAtlas(std::uint32_t max_texture_dimension = 16'384,
                        std::uint32_t side = ATLAS_START_SIDE);

    std::uint32_t side() const override { return side_; }
    std::uint32_t max_texture_dimension() const override { return max_; }
    void write_atlas(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> pixels) override;
    bool grow(std::uint32_t side) override;

    // side·side RGBA8 pixels, rows top-down.
    std::span<const std::uint8_t> pixels() const {
        return {pixels_.get(), std::size_t{side_} * side_ * 4};
    }
    // RGBA of one pixel.
    std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;

  private:
    struct Free {
        void operator()(std::uint8_t* pixels) const { std::free(pixels); }
    };
    // Zeroed by calloc, so an atlas costs only the pages that are written.
    static std::unique_ptr<std::uint8_t, Free> zeroed(std::uint32_t side);

    std::uint32_t max_;
    std::uint32_t side_;
    std::unique_ptr<std::uint8_t, Free> pixels_;
};

}  // namespace draw::render
