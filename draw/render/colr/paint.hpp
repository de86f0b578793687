#pragma once

// Colour glyphs of COLR version 1, painted by the program itself into a straight-alpha RGBA8
// image that the glyph atlas (or a PDF image) takes like any rasterised glyph. Glyphs that are
// not version-1 base glyphs, and graphs that cannot be painted, give nothing: the caller renders
// them the ordinary way.

#include <cstdint>
#include <optional>
#include <span>

#include "draw/render/text/scaler.hpp"

struct FT_FaceRec_;

namespace draw::render::colr {

// The most pixels one colour glyph's image may hold (2048 × 2048).
inline constexpr std::uint64_t MAX_GLYPH_PIXELS = 4'194'304;

// Sets a face's normalised variation coordinates (2.14); all zero is the default location.
void set_variation(FT_FaceRec_* face, std::span<const std::int16_t> coordinates);

// The tables that painting reads, borrowed from the font file.
struct ColourTables {
    std::span<const std::uint8_t> colr;
    std::span<const std::uint8_t> cpal;
    std::span<const std::uint8_t> head;

    // The tables of face `face_index` of a font file or collection (empty where it has none).
    static ColourTables of(std::span<const std::uint8_t> font, std::uint32_t face_index);
};

// The glyph painted at `size` pixels per em with the sub-pixel offset (ox, oy) in pixels (y up),
// placed as the glyph scaler places its images; `face` draws the outlines that clip. Sets the
// face's variation to `coordinates` and its transform to none.
std::optional<text::GlyphBitmap> paint(FT_FaceRec_* face, const ColourTables& tables,
                                       std::uint32_t glyph,
                                       std::span<const std::int16_t> coordinates, float size,
                                       float ox, float oy);

}  // namespace draw::render::colr
