/*
 * Draws single glyphs with FreeType and hands them back as bitmaps that own their pixels. A
 * request first gets its face from a cache keyed by font id and face index, then sets size and
 * variation on that shared face, and tries the COLR painter before FreeType's own loader and
 * renderer. Since faces keep state between calls, each request sets what it needs and clears the
 * transform it used. `scaled` works apart from the faces, on a finished colour bitmap.
 */
#include "draw/render/text/scaler.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_COLOR_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/result/try.hpp"
#include "draw/render/colr/paint.hpp"
#include "draw/render/resample.hpp"
#include "draw/render/text/font_file.hpp"

namespace draw::render::text {

// A failed start leaves the handle null; `face` then reports each font as unreadable instead of
// calling FreeType.
struct GlyphScaler::Library {
    FT_Library handle = nullptr;
    Library() {
        if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
    }
    ~Library() {
        if (handle != nullptr) FT_Done_FreeType(handle);
    }
};

struct GlyphScaler::Face {
    // FreeType reads the font from these bytes for the face's whole life.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    FT_Face handle = nullptr;
    ~Face() {
        if (handle != nullptr) FT_Done_Face(handle);
    }
};

namespace {

[[nodiscard]] std::unexpected<RenderError> unreadable() {
    return std::unexpected(RenderError{RenderError::Kind::UnreadableFont});
}

// The strike of a bitmap-only face that fits the size best: the smallest at least as large,
// else the largest. Strikes are drawn at their own size, never scaled.
int best_strike(FT_Face face, float pixel_size) {
    // Assumes at least one strike, which `rasterise` checks. With strikes of 16, 32 and 64, a
    // wanted size of 20 moves from 16 to 32 and stays there, as 64 fits but is not smaller; a size
    // of 100 ends at 64.
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        const float have = float(face->available_sizes[best].y_ppem) / 64;
        const float size = float(face->available_sizes[i].y_ppem) / 64;
        const bool have_fits = have >= pixel_size;
        const bool fits = size >= pixel_size;
        if ((fits && (!have_fits || size < have)) || (!fits && !have_fits && size > have)) {
            best = i;
        }
    }
    return best;
}

// Copies the pixels out because the slot's bitmap is reused by the next glyph loaded from the
// face. The result is tightly packed, without the row padding FreeType may have.
GlyphBitmap copy_bitmap(const FT_Bitmap& bitmap, FT_Int left, FT_Int top) {
    GlyphBitmap out;
    out.width = bitmap.width;
    out.height = bitmap.rows;
    out.left = left;
    out.top = top;
    out.colour = bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
    const std::size_t channels = out.colour ? 4 : 1;
    out.pixels.resize(std::size_t{out.width} * out.height * channels);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const unsigned char* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
        std::uint8_t* dst = out.pixels.data() + std::size_t{y} * out.width * channels;
        for (std::uint32_t x = 0; x < out.width; ++x) {
            if (!out.colour) {
                // One-bit rows keep the leftmost pixel in the highest bit: pixel 10 is bit 5 of
                // byte 1. It becomes 0 or 255, so masks have one format.
                dst[x] = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                             ? ((row[x / 8] >> (7 - x % 8)) & 1) * 255
                             : row[x];
                continue;
            }
            // Premultiplied BGRA to straight RGBA.
            const unsigned char* p = row + std::size_t{x} * 4;
            const unsigned a = p[3];
            const auto straight = [a](unsigned c) {
                // Rounded division by alpha: c = 64 at a = 128 gives 128. Alpha 0 would divide by
                // zero, and the cap holds a colour larger than its alpha within a byte.
                return std::uint8_t(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
            };
            dst[x * 4 + 0] = straight(p[2]);
            dst[x * 4 + 1] = straight(p[1]);
            dst[x * 4 + 2] = straight(p[0]);
            dst[x * 4 + 3] = std::uint8_t(a);
        }
    }
    return out;
}

}  // namespace

GlyphBitmap scaled(GlyphBitmap bitmap, float factor) {
    // Masks come back as they are, as do bitmaps with a factor of 1 or one that is zero, negative,
    // infinite or not a number; `!(factor > 0)` is written so that it catches the last.
    if (!bitmap.colour || !(factor > 0) || !std::isfinite(factor) || factor == 1) return bitmap;
    const auto side = [factor](std::uint32_t length) {
        // A side of 5 at factor 0.05 rounds to 0 and is raised to 1.
        return static_cast<std::uint32_t>(
            std::clamp(std::lround(double(length) * factor), 1L,
                       long{std::numeric_limits<std::int32_t>::max()}));
    };
    const std::uint32_t width = side(bitmap.width);
    const std::uint32_t height = side(bitmap.height);
    std::vector<std::uint8_t>& pixels = bitmap.pixels;
    // Weighting colours by alpha first keeps the hidden colour of transparent pixels out of their
    // neighbours when the filter averages them.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        for (std::size_t k = 0; k < 3; ++k)
            pixels[i + k] = std::uint8_t((pixels[i + k] * a + 127) / 255);
    }
    std::vector<std::uint8_t> resized =
        resize_triangle(pixels, bitmap.width, bitmap.height, width, height);
    // Back to straight alpha, as `GlyphBitmap` promises.
    for (std::size_t i = 0; i + 3 < resized.size(); i += 4) {
        const unsigned a = resized[i + 3];
        for (std::size_t k = 0; k < 3; ++k) {
            resized[i + k] =
                std::uint8_t(a == 0 ? 0 : std::min(255u, (resized[i + k] * 255u + a / 2) / a));
        }
    }
    bitmap.pixels = std::move(resized);
    bitmap.width = width;
    bitmap.height = height;
    bitmap.left = static_cast<std::int32_t>(std::lround(double(bitmap.left) * factor));
    bitmap.top = static_cast<std::int32_t>(std::lround(double(bitmap.top) * factor));
    // A 128-pixel strike scaled by 0.25 now stands for 32 pixels per em.
    bitmap.ppem *= factor;
    return bitmap;
}

GlyphScaler::GlyphScaler() : library_(std::make_unique<Library>()) {}
GlyphScaler::~GlyphScaler() {
    faces_.clear();  // faces go before their library
}

// The returned pointer stays good until the scaler is destroyed, because entries are never removed
// before that. The key holds the blob's id and not its bytes, so one id must always mean the same
// font.
std::expected<GlyphScaler::Face*, RenderError> GlyphScaler::face(const FontBlob& font,
                                                                 std::uint32_t face_index) {
    const auto key = std::pair{font.id, face_index};
    if (const auto found = faces_.find(key); found != faces_.end()) {
        // A null entry records an earlier refusal, so the file is not parsed again.
        if (found->second == nullptr) return unreadable();
        return found->second.get();
    }
    auto made = std::make_unique<Face>();
    made->bytes = font.bytes;
    // The order matters: the null tests come before the bytes are dereferenced, and the header
    // check before FreeType sees them. The index is held to 16 bits because FreeType reads the
    // higher bits of a face index as a named variation instance.
    const bool readable =
        library_->handle != nullptr && font.bytes != nullptr &&
        is_font_file(*font.bytes, face_index) &&
        font.bytes->size() <= std::size_t(std::numeric_limits<FT_Long>::max()) &&
        face_index <= 0xFFFF &&
        FT_New_Memory_Face(library_->handle, font.bytes->data(), FT_Long(font.bytes->size()),
                           FT_Long(face_index), &made->handle) == 0;
    if (!readable) {
        // Keeps `~Face` from releasing a face that was not opened.
        made->handle = nullptr;
        faces_.emplace(key, nullptr);  // asked once, refused for good
        return unreadable();
    }
    // Colour layers from the first palette.
    if (FT_HAS_COLOR(made->handle)) FT_Palette_Select(made->handle, 0, nullptr);
    return faces_.emplace(key, std::move(made)).first->second.get();
}

// Glyph 0 is FreeType's answer for a character the map lacks, so it becomes an empty optional; an
// error is kept for a face that cannot be opened.
std::expected<std::optional<std::uint32_t>, RenderError> GlyphScaler::glyph_for(
    const FontBlob& font, std::uint32_t face_index, char32_t character) {
    ASSIGN_OR_RETURN(const auto found, face(font, face_index));
    const FT_UInt glyph = FT_Get_Char_Index((found)->handle, FT_ULong(character));
    if (glyph == 0) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>{glyph};
}

// Only an unopenable face is an error here; the other early exits return no bitmap.
std::expected<std::optional<GlyphBitmap>, RenderError> GlyphScaler::rasterise(
    const GlyphRequest& request) {
    ASSIGN_OR_RETURN(const auto found, face(request.font, request.face_index));
    const FT_Face ft = (found)->handle;
    const std::optional<GlyphBitmap> nothing;
    if (!(request.pixel_size > 0) || !std::isfinite(request.pixel_size)) return nothing;

    float ppem = request.pixel_size;
    if (FT_IS_SCALABLE(ft)) {
        FT_Size_RequestRec size{};
        size.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
        // FreeType takes sizes in 64ths of a pixel: 12.5 becomes 800. The width stays zero, which
        // makes it follow the height.
        size.height = FT_Long(std::lround(double(request.pixel_size) * 64));
        if (FT_Request_Size(ft, &size) != 0) return nothing;
    } else if (ft->num_fixed_sizes > 0) {
        const int strike = best_strike(ft, request.pixel_size);
        if (FT_Select_Size(ft, strike) != 0) return nothing;
        // The strike may be larger or smaller than asked, so the bitmap reports the strike's size,
        // not the request's.
        ppem = float(ft->available_sizes[strike].y_ppem) / 64;
    } else {
        return nothing;
    }

    // Faces are shared between runs: every request sets its own variation, defaults included.
    colr::set_variation(ft, request.coordinates);

    // COLR version-1 glyphs are painted by our painter; what it cannot paint goes on below.
    if (auto painted = colr::paint(ft, colr::ColourTables::of(*(found)->bytes, request.face_index),
                                   request.glyph, request.coordinates, request.pixel_size,
                                   float(request.phase_x) / 4, -float(request.phase_y) / 4)) {
        painted->ppem = request.pixel_size;
        return painted;
    }

    // The phase and slant go through the face's transform so that colour layers get them too.
    const double slant = request.synthetic_oblique
                             ? std::tan(double(*request.synthetic_oblique) * std::numbers::pi / 180)
                             : 0.0;
    // In 16.16 fixed point, x gains slant times y, so the baseline stays put while higher points
    // lean right. An angle of 20 degrees gives 23853.
    FT_Matrix matrix{0x10000, FT_Fixed(std::lround(slant * 0x10000)), 0, 0x10000};
    // A quarter pixel is 16 of FreeType's 64 units, so phase 3 shifts by 48. The y phase is
    // negated because FreeType's y axis points up.
    FT_Vector delta{FT_Pos(request.phase_x) * 16, -FT_Pos(request.phase_y) * 16};
    FT_Set_Transform(ft, &matrix, &delta);
    const FT_Error loaded =
        request.glyph > 0xFFFF
            ? FT_Err_Invalid_Glyph_Index
            : FT_Load_Glyph(ft, FT_UInt(request.glyph), FT_LOAD_NO_HINTING | FT_LOAD_COLOR);
    // Reset before the error check, so that a failed load cannot leave its slant and phase on the
    // shared face.
    FT_Set_Transform(ft, nullptr, nullptr);
    // A glyph the scaler refuses draws nothing rather than failing the text.
    if (loaded != 0) return nothing;

    FT_GlyphSlot slot = ft->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (request.synthetic_bold) {
            // The strength is a 24th of the size in 64ths of a pixel: 64 units, one pixel, at size
            // 24. Only outlines are thickened; a glyph loaded as a bitmap keeps its weight.
            FT_Outline_Embolden(&slot->outline, FT_Pos(std::lround(request.pixel_size / 24 * 64)));
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return nothing;
    }
    // A space ends here, its bitmap having no area.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP || slot->bitmap.width == 0 ||
        slot->bitmap.rows == 0) {
        return nothing;
    }
    const unsigned char mode = slot->bitmap.pixel_mode;
    // These are the layouts `copy_bitmap` can read; it would take other modes for one byte per
    // pixel.
    if (mode != FT_PIXEL_MODE_GRAY && mode != FT_PIXEL_MODE_BGRA && mode != FT_PIXEL_MODE_MONO) {
        return nothing;
    }
    GlyphBitmap bitmap = copy_bitmap(slot->bitmap, slot->bitmap_left, slot->bitmap_top);
    bitmap.ppem = ppem;
    return bitmap;
}

}  // namespace draw::render::text
