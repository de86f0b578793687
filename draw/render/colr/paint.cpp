/*
 * Turns one COLR version-1 glyph into an RGBA bitmap, with FreeType supplying the outlines.
 * paint() checks the tables, derives a whole-pixel rectangle from the glyph's clip box or the
 * font's bounding box, and puts the face at the wanted variation. It then builds a Painter whose
 * base transform maps font units into that rectangle, and has ColrTable drive it through the
 * glyph's graph. Glyph clips call back into FaceOutlines, which loads from the same face, so the
 * face must be set up before the walk starts.
 */
#include "draw/render/colr/paint.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TAGS_H

#include <cmath>
#include <limits>
#include <vector>

#include "draw/render/colr/painter.hpp"
#include "draw/render/colr/reader.hpp"
#include "draw/render/text/font_file.hpp"

namespace draw::render::colr {

namespace {

// Outlines unhinted and unscaled (font units), at the face's variation.
class FaceOutlines final : public Outlines {
  public:
    explicit FaceOutlines(FT_Face face) : face_(face) {}

    void outline(std::uint32_t glyph, Pen& pen) override {
        // On a failed load or a glyph that is not an outline the pen stays empty, so the resulting
        // clip lets nothing through.
        if (glyph > 0xFFFF ||
            FT_Load_Glyph(face_, FT_UInt(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
            face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            return;
        }
        Drawing drawing{pen};
        static const FT_Outline_Funcs FUNCS = {
            [](const FT_Vector* to, void* user) {
                auto& d = *static_cast<Drawing*>(user);
                // FreeType reports no end of contour, so the start of a new contour closes the one
                // before it.
                if (d.open) d.pen.close();
                d.open = true;
                d.pen.move_to(float(to->x), float(to->y));
                return 0;
            },
            [](const FT_Vector* to, void* user) {
                static_cast<Drawing*>(user)->pen.line_to(float(to->x), float(to->y));
                return 0;
            },
            [](const FT_Vector* control, const FT_Vector* to, void* user) {
                static_cast<Drawing*>(user)->pen.quad_to(float(control->x), float(control->y),
                                                         float(to->x), float(to->y));
                return 0;
            },
            [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
                static_cast<Drawing*>(user)->pen.curve_to(float(c1->x), float(c1->y), float(c2->x),
                                                          float(c2->y), float(to->x), float(to->y));
                return 0;
            },
            0,
            0,
        };
        FT_Outline_Decompose(&face_->glyph->outline, &FUNCS, &drawing);
        // The last contour has no later move to close it.
        if (drawing.open) pen.close();
    }

  private:
    struct Drawing {
        Pen& pen;
        bool open = false;
    };
    FT_Face face_;
};

// Converting an out-of-range double to an integer is undefined, so NaN and both limits are dealt
// with before the cast.
std::int32_t saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v <= double(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (v >= double(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(v);
}

}  // namespace

void set_variation(FT_FaceRec_* face, std::span<const std::int16_t> coordinates) {
    if (face == nullptr || !FT_HAS_MULTIPLE_MASTERS(face)) return;
    // Widened before scaling: 1.0 is 16384 in 2.14, and four times that no longer fits 16 bits.
    std::vector<FT_Fixed> coords(coordinates.begin(), coordinates.end());
    for (FT_Fixed& c : coords) c *= 4;  // 2.14 to 16.16
    FT_Set_Var_Blend_Coordinates(face, FT_UInt(coords.size()), coords.data());
}

ColourTables ColourTables::of(std::span<const std::uint8_t> font, std::uint32_t face_index) {
    return {text::sfnt_table(font, face_index, TTAG_COLR),
            text::sfnt_table(font, face_index, TTAG_CPAL),
            text::sfnt_table(font, face_index, TTAG_head)};
}

std::optional<text::GlyphBitmap> paint(FT_FaceRec_* face, const ColourTables& tables,
                                       std::uint32_t glyph,
                                       std::span<const std::int16_t> coordinates, float size,
                                       float ox, float oy) {
    if (face == nullptr || tables.colr.size() < 14) return std::nullopt;
    const ColrTable paints(tables.colr);
    if (!paints.is_base_glyph(glyph)) return std::nullopt;
    const std::span<const std::uint8_t> head = tables.head;
    // The reads below reach byte 43 at most, so this one check covers them.
    if (head.size() < 54) return std::nullopt;
    auto i16 = [&](std::size_t at) {
        return float(std::int16_t(std::uint16_t(head[at] << 8 | head[at + 1])));
    };
    const float units_per_em = float(std::uint16_t(head[18] << 8 | head[19]));

    // Zero units per em makes s infinite or NaN, which the finiteness test below turns away.
    const float s = size / units_per_em;
    const ClipBox bounds =
        paints.clip_box(glyph).value_or(ClipBox{i16(36), i16(38), i16(40), i16(42)});
    // Edges round outwards so partly covered pixels are kept. With s = 0.016, ox = 0.25 and x from
    // 50 to 950, the edges 1.05 and 15.45 become 1 and 16, a width of 15.
    const double left = std::floor(double(ox + bounds.x_min * s));
    const double right = std::ceil(double(ox + bounds.x_max * s));
    const double bottom = std::floor(double(oy + bounds.y_min * s));
    const double top = std::ceil(double(oy + bounds.y_max * s));
    // With both sides at least one pixel, the area bound also keeps width and height within 32
    // bits for the casts below.
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) ||
        !std::isfinite(top) || !(right > left) || !(top > bottom) ||
        (right - left) * (top - bottom) > double(MAX_GLYPH_PIXELS)) {
        return std::nullopt;
    }
    const auto width = static_cast<std::uint32_t>(right - left);
    const auto height = static_cast<std::uint32_t>(top - bottom);

    set_variation(face, coordinates);
    FT_Set_Transform(face, nullptr, nullptr);
    FaceOutlines outlines(face);
    // Flips y, since design space runs up and rows run down, and moves the rectangle's top-left
    // corner to (0, 0). In the example above, x = 50 lands at 0.8 + 0.25 - 1 = 0.05.
    const Transform pixel{s, 0, 0, -s, float(double(ox) - left), float(top - double(oy))};
    Painter painter(palette(tables.cpal), pixel, width, height, outlines);
    if (!paints.paint(glyph, painter)) return std::nullopt;

    text::GlyphBitmap out;
    out.pixels = painter.bytes();
    out.width = width;
    out.height = height;
    out.left = saturate(left);
    out.top = saturate(top);
    out.colour = true;
    return out;
}

}  // namespace draw::render::colr
