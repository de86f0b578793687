#pragma once

// The glyph scaler: turns one glyph of a run's font into a coverage mask or a colour image at a
// pixel size and quarter-pixel phase, unhinted, with the run's variations, synthetic bold and
// slant. One FreeType face per font blob and face index, kept for the scaler's life.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "draw/render/error.hpp"
#include "draw/render/text/glyphs.hpp"

namespace draw::render::text {

struct GlyphRequest {
    FontBlob font;
    std::uint32_t face_index = 0;
    std::span<const std::int16_t> coordinates;  // normalised, 2.14
    std::uint32_t glyph = 0;
    float pixel_size = 0;
    std::uint8_t phase_x = 0;  // quarter pixels, 0..3
    std::uint8_t phase_y = 0;
    bool synthetic_bold = false;
    std::optional<float> synthetic_oblique;  // degrees
};

struct GlyphBitmap {
    // A mask holds one coverage byte per pixel; a colour image RGBA8 with straight alpha.
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t left = 0;  // added to the pen x
    std::int32_t top = 0;   // subtracted from the baseline y
    bool colour = false;
    // Pixels per em it was drawn at: the request's size, or a bitmap strike's own.
    float ppem = 0;
};

// A colour bitmap resized by `factor` (at least one pixel a side), its bearings with it and its
// pixels filtered premultiplied, so that edges do not darken; `ppem` becomes the size it now
// stands for.
GlyphBitmap scaled(GlyphBitmap bitmap, float factor);

class GlyphScaler {
  public:
    GlyphScaler();
    ~GlyphScaler();
    GlyphScaler(const GlyphScaler&) = delete;
    GlyphScaler& operator=(const GlyphScaler&) = delete;

    // The glyph's pixels, or none when it draws nothing (a space) or the scaler refuses it;
    // `UnreadableFont` when the face cannot be opened.
    [[nodiscard]] std::expected<std::optional<GlyphBitmap>, RenderError> rasterise(
        const GlyphRequest& request);

    // The face's glyph for a character from its character map, if it has one.
    [[nodiscard]] std::expected<std::optional<std::uint32_t>, RenderError> glyph_for(
        const FontBlob& font, std::uint32_t face_index, char32_t character);

  private:
    struct Library;
    struct Face;

    [[nodiscard]] std::expected<Face*, RenderError> face(const FontBlob& font,
                                                         std::uint32_t face_index);

    std::unique_ptr<Library> library_;
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::unique_ptr<Face>> faces_;
};

}  // namespace draw::render::text
