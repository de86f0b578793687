/*
 * Loads real font files and turns text into runs of placed glyphs. A test reads a face with
 * font_file, shapes a string into an OwnedRun or fills one by hand, adjusts it if needed, and
 * gives the runs to a Runs object, which hands out a view of each in order. The lookups on a face
 * take expected glyph ids and advances from HarfBuzz, so tests need not state them as constants.
 * What a view refers to belongs to the Runs object, which must outlive its use.
 */
#pragma once

// Glyph sources for the PDF text tests: runs shaped by HarfBuzz from real fonts, the way the text
// layout hands them over, or runs written glyph by glyph.

#include <hb.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "draw/render/text/glyphs.hpp"

namespace draw::render::pdf::testing {

// The three faces cover different embedding paths: TrueType outlines here, CFF outlines next, then
// colour bitmaps without outlines.
inline const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::filesystem::path NIMBUS =
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
inline const std::filesystem::path EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

inline text::FontBlob font_file(const std::filesystem::path& path, std::uint64_t id) {
    // A file that cannot be opened gives an empty vector, not a null pointer, so callers check
    // that the path exists first.
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
    return {bytes, id};
}

// A run that owns what `GlyphRun` borrows.
struct OwnedRun {
    text::FontBlob font;
    std::uint32_t font_index = 0;
    float font_size = 12;
    std::string text;
    std::vector<text::Glyph> glyphs;
    std::vector<text::Cluster> clusters;
    std::vector<text::Decoration> decorations;
    std::optional<Color> color;
    bool bold = false;
    std::optional<float> oblique;
    // The line's vertical extent, in the same downward y as the glyphs. shape() leaves both values
    // alone whatever its y is, so a test that clips must set them: a baseline at 50 takes 40 and
    // 14.
    float line_top = -10;
    float line_height = 14;

    // The result points into this object, so the run must stay alive and unchanged while the view
    // is in use.
    text::GlyphRun view() const {
        text::GlyphRun run;
        run.font = font;
        run.font_index = font_index;
        run.font_size = font_size;
        run.text = text;
        run.glyphs = glyphs;
        run.clusters = clusters;
        run.decorations = decorations;
        run.color = color;
        run.synthetic_bold = bold;
        run.synthetic_oblique = oblique;
        run.line_top = line_top;
        run.line_height = line_height;
        return run;
    }
};

// Shapes UTF-8 text with the font's default features, left to right from (x, y).
inline OwnedRun shape(const text::FontBlob& font, std::string text, float size, float x, float y,
                      const char* feature = nullptr) {
    OwnedRun run;
    run.font = font;
    run.font_size = size;
    run.text = std::move(text);
    // HarfBuzz reads the font bytes in place and gets no destroy callback, so they must live until
    // the blob is destroyed below.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.bytes->data()),
                                     unsigned(font.bytes->size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* hb = hb_font_create(face);
    // A new HarfBuzz font reports positions in font units. With 2048 units per em and size 12, an
    // advance of 1024 becomes 6.
    const double scale = size / double(hb_face_get_upem(face));
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, run.text.data(), int(run.text.size()), 0, int(run.text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_feature_t features[1];
    const bool featured = feature != nullptr && hb_feature_from_string(feature, -1, &features[0]);
    hb_shape(hb, buffer, features, featured ? 1 : 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    double pen = x;
    for (unsigned i = 0; i < count; ++i) {
        // HarfBuzz offsets grow upwards and page y grows downwards, hence the minus for y.
        run.glyphs.push_back({info[i].codepoint, float(pen + pos[i].x_offset * scale),
                              float(y - pos[i].y_offset * scale)});
        pen += pos[i].x_advance * scale;
        // Cluster values are byte offsets into the UTF-8 text. A new value closes the previous
        // cluster, so "fin" with an fi ligature gives bytes 0 to 2 and 2 to 3, one glyph each.
        // This relies on left-to-right order.
        if (run.clusters.empty() || run.clusters.back().start != info[i].cluster) {
            if (!run.clusters.empty()) run.clusters.back().end = info[i].cluster;
            run.clusters.push_back({info[i].cluster, 0, 0});
        }
        ++run.clusters.back().glyphs;
    }
    if (!run.clusters.empty()) run.clusters.back().end = std::uint32_t(run.text.size());
    hb_buffer_destroy(buffer);
    hb_font_destroy(hb);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return run;
}

// A glyph's advance in font units.
inline int advance_of(const text::FontBlob& font, std::uint32_t glyph) {
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.bytes->data()),
                                     unsigned(font.bytes->size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* hb = hb_font_create(face);
    // No scale was set on the font, so the result stays in font units.
    const int advance = hb_font_get_glyph_h_advance(hb, glyph);
    hb_font_destroy(hb);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return advance;
}

// The face's glyph for a character.
inline std::uint32_t glyph_of(const text::FontBlob& font, char32_t c) {
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.bytes->data()),
                                     unsigned(font.bytes->size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* hb = hb_font_create(face);
    // Stays 0, the .notdef glyph, when the face does not map the character.
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(hb, c, &glyph);
    hb_font_destroy(hb);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return glyph;
}

class Runs final : public text::Glyphs {
  public:
    explicit Runs(std::vector<OwnedRun> runs) : runs_(std::move(runs)) {}
    void runs(const std::function<void(const text::GlyphRun&)>& run) const override {
        for (const OwnedRun& r : runs_) run(r.view());
    }

  private:
    std::vector<OwnedRun> runs_;
};

}  // namespace draw::render::pdf::testing
