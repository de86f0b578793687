// Glyph runs: every glyph keyed by what changes its pixels, rasterised once into the atlas with
// its coverage corrected for the text's lightness, then drawn as one quad; decorations after.

#include <algorithm>
#include <cmath>

#include "draw/render/colour.hpp"
#include "draw/render/renderer.hpp"
#include "draw/render/text/coverage.hpp"
#include "draw/render/text/font_file.hpp"
#include "draw/render/text/scaler.hpp"

namespace draw::render {

namespace {

using Result = std::expected<void, RenderError>;

}  // namespace

Result Renderer::text(const DrawState& state, const Primitive::Text& primitive) {
    const float ox = primitive.origin.x * state.scale + state.offset.x;
    const float oy = primitive.origin.y * state.scale + state.offset.y;
    if (!std::isfinite(ox) || !std::isfinite(oy)) return fail(RenderError::Kind::InvalidPrimitive);
    if (primitive.glyphs == nullptr) return {};
    // The first failing run ends the text; the runs after it are not drawn.
    std::optional<RenderError> failed;
    primitive.glyphs->runs([&](const text::GlyphRun& run) {
        if (failed) return;
        if (auto drawn = glyph_run(state, primitive, {ox, oy}, run); !drawn) {
            failed = drawn.error();
        }
    });
    if (failed) return std::unexpected(*failed);
    return {};
}

Result Renderer::glyph_run(const DrawState& state, const Primitive::Text& primitive, Point origin,
                           const text::GlyphRun& run) {
    const float s = state.scale;
    const float line_top = run.line_top * s + origin.y;
    const float line_height = run.line_height * s;
    if (line_top + line_height < 0 || line_top > static_cast<float>(state.height)) return {};
    const float pixel_size = run.font_size * s;
    if (!std::isfinite(pixel_size) || pixel_size > static_cast<float>(atlas_side())) {
        return fail(RenderError::Kind::AtlasFull);
    }
    const Color color = run.color
                            ? legible(*run.color, state.paper, run.background, primitive.color)
                            : primitive.color;
    const std::uint8_t bucket = text::lightness_bucket(color);
    std::optional<text::CoverageTable> coverage;  // made when a mask is first rasterised
    const std::vector<std::int16_t> coordinates(run.coordinates.begin(), run.coordinates.end());
    const float side = static_cast<float>(atlas_side());

    for (const text::Glyph& glyph : run.glyphs) {
        if (glyph.id > 0xFFFF) return fail(RenderError::Kind::UnsupportedGlyph);
        const double qx = std::round(static_cast<double>(origin.x + glyph.x * s) * 4);
        const double qy = std::round(static_cast<double>(origin.y + glyph.y * s) * 4);
        if (!std::isfinite(qx) || !std::isfinite(qy)) {
            return fail(RenderError::Kind::InvalidPrimitive);
        }
        const auto split = split_quarters(qx, qy);
        if (!split) continue;
        const double ix = split->x;
        const double iy = split->y;
        const std::uint8_t fx = split->phase_x;
        const std::uint8_t fy = split->phase_y;

        AtlasKey key{GlyphKey{run.font.id, run.font_index, coordinates, glyph.id, pixel_size, fx,
                              fy, run.synthetic_bold, run.synthetic_oblique, bucket}};
        auto found = glyphs_.find(key);
        if (found == glyphs_.end()) {
            if (!entry_room()) return fail(RenderError::Kind::AtlasFull);
            if (run.font.bytes == nullptr || !text::is_font_file(*run.font.bytes, run.font_index)) {
                return fail(RenderError::Kind::UnreadableFont);
            }
            if (!scaler_) scaler_ = std::make_unique<text::GlyphScaler>();
            auto bitmap =
                scaler_->rasterise({run.font, run.font_index, run.coordinates, glyph.id, pixel_size,
                                    fx, fy, run.synthetic_bold, run.synthetic_oblique});
            if (!bitmap) return std::unexpected(bitmap.error());
            std::optional<AtlasGlyph> placed;
            if (*bitmap) {
                text::GlyphBitmap& pixels = **bitmap;
                // A bitmap strike keeps its own pixels per em: brought to the text's size, with
                // its bearings, it stands on the pen like any glyph.
                if (pixels.colour && pixels.ppem > 0 && pixels.ppem != pixel_size)
                    pixels = text::scaled(std::move(pixels), pixel_size / pixels.ppem);
                if (!pixels.colour) {
                    if (!coverage) coverage = text::coverage_table(bucket);
                    for (std::uint8_t& c : pixels.pixels) c = (*coverage)[c];
                }
                auto uploaded = upload(
                    Bitmap{pixels.pixels, pixels.left, pixels.top, pixels.width, pixels.height,
                           pixels.colour ? BitmapKind::ColorImage : BitmapKind::Mask});
                if (!uploaded) return std::unexpected(uploaded.error());
                placed = *uploaded;
            }
            found = glyphs_.emplace(std::move(key), placed).first;
        }
        if (!found->second) continue;

        const AtlasGlyph& entry = *found->second;
        const float w = static_cast<float>(entry.width);
        const float h = static_cast<float>(entry.height);
        const UvRect uv{static_cast<float>(entry.x) / side, static_cast<float>(entry.y) / side,
                        static_cast<float>(entry.x + entry.width) / side,
                        static_cast<float>(entry.y + entry.height) / side};
        const float x = static_cast<float>(ix) + static_cast<float>(entry.left);
        const float y = static_cast<float>(iy) - static_cast<float>(entry.top);
        Result added;
        if (!entry.color) {
            added = quad(state.width, state.height, {x, y, x + w, y + h}, uv, color);
        } else {
            // A colour glyph taller than its line is shrunk to the line, centred in its own box,
            // and kept inside the line box.
            const float k = std::min(line_height / h, 1.0f);
            const float left = x + (1 - k) * w / 2;
            const float top =
                std::min(std::max(y, line_top), std::max(line_top + line_height - h * k, line_top));
            added = quad(state.width, state.height, {left, top, left + w * k, top + h * k}, uv,
                         {1, 1, 1, 1});
        }
        if (!added) return added;
    }

    for (const text::Decoration& line : run.decorations) {
        const float x0 = line.x * s + origin.x;
        const float y0 = line.y * s + origin.y;
        const Color paint = line.color
                                ? legible(*line.color, state.paper, run.background, primitive.color)
                                : primitive.color;
        if (auto added =
                quad(state.width, state.height,
                     {x0, y0, x0 + line.width * s, y0 + std::max(line.thickness * s, 1.0f)},
                     white(), paint);
            !added) {
            return added;
        }
    }
    return {};
}

}  // namespace draw::render
