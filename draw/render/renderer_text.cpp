// Glyph runs: every glyph keyed by what changes its pixels, rasterised once into the atlas with
// its coverage corrected for the text's lightness, then drawn as one quad; decorations after.

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "base/result/try.hpp"
#include "draw/render/colour.hpp"
#include "draw/render/renderer.hpp"
#include "draw/render/text/coverage.hpp"
#include "draw/render/text/font_file.hpp"
#include "draw/render/text/scaler.hpp"

namespace draw::render {

namespace {

using Result = std::expected<void, RenderError>;

}  // namespace

// Placement is scale first, then offset, both into target pixels. The origin is checked before the
// glyph list, so a non-finite origin fails even when there is nothing to draw; a null list
// succeeds and draws nothing.
Result Renderer::text(const DrawState& state, const Primitive::Text& primitive) {
    const float ox = primitive.origin.x * state.scale + state.offset.x;
    const float oy = primitive.origin.y * state.scale + state.offset.y;
    if (!std::isfinite(ox) || !std::isfinite(oy)) return fail(RenderError::Kind::InvalidPrimitive);
    if (primitive.glyphs == nullptr) return {};
    // The first failing run ends the text; the runs after it are not drawn.
    std::optional<RenderError> failed;
    primitive.glyphs->runs([&](const text::GlyphRun& run) {
        // The callback returns nothing, so after a failure the remaining runs are still visited
        // but leave at once.
        if (failed) return;
        if (auto drawn = glyph_run(state, primitive, {ox, oy}, run); !drawn) {
            failed = drawn.error();
        }
    });
    if (failed) return std::unexpected(*failed);
    return {};
}

// Works out what all the glyphs of a run share. There are three outcomes: an error, an empty
// optional for a run whose line lies above or below the target, or the keys. Both glyph_run and
// missing_glyphs get their keys here, which is what lets a bitmap prepared ahead be found when the
// run is drawn; a different calculation in either one would make those lookups miss.
std::expected<std::optional<Renderer::RunKeys>, RenderError> Renderer::run_keys(
    const DrawState& state, const Primitive::Text& primitive, Point origin,
    const text::GlyphRun& run) const {
    const float s = state.scale;
    const float line_top = run.line_top * s + origin.y;
    const float line_height = run.line_height * s;
    // A line that only touches an edge is kept. With line_top -20 and line_height 18 the line ends
    // at -2 and is skipped; with line_height 20 it ends at 0 and stays.
    if (line_top + line_height < 0 || line_top > static_cast<float>(state.height)) {
        return std::optional<RunKeys>{};
    }
    const float pixel_size = run.font_size * s;
    // A glyph size larger than the atlas side is turned away before any rasterising; a non-finite
    // size reports the same error.
    if (!std::isfinite(pixel_size) || pixel_size > static_cast<float>(atlas_side())) {
        return fail(RenderError::Kind::AtlasFull);
    }
    RunKeys keys;
    keys.line_top = line_top;
    keys.line_height = line_height;
    keys.pixel_size = pixel_size;
    keys.color = run.color ? legible(*run.color, state.paper, run.background, primitive.color)
                           : primitive.color;
    // The bucket comes from the colour that will really be painted, after legible has had its say.
    // It is part of the glyph key, so the same letter in light and in dark text can hold two atlas
    // entries.
    keys.lightness = text::lightness_bucket(keys.color);
    keys.coordinates.assign(run.coordinates.begin(), run.coordinates.end());
    return std::optional<RunKeys>{std::move(keys)};
}

std::expected<std::optional<QuarterSplit>, RenderError> Renderer::glyph_place(
    const DrawState& state, Point origin, const text::Glyph& glyph) {
    if (glyph.id > 0xFFFF) return fail(RenderError::Kind::UnsupportedGlyph);
    const double qx = std::round(static_cast<double>(origin.x + glyph.x * state.scale) * 4);
    const double qy = std::round(static_cast<double>(origin.y + glyph.y * state.scale) * 4);
    if (!std::isfinite(qx) || !std::isfinite(qy)) return fail(RenderError::Kind::InvalidPrimitive);
    return split_quarters(qx, qy);
}

namespace {

// The values are given by position, so their order must follow GlyphKey's fields. Only the phases
// of the split go in, not its whole-pixel part, so one bitmap serves the glyph wherever it stands
// with the same phases.
GlyphKey key_of(const text::GlyphRun& run, const std::vector<std::int16_t>& coordinates,
                std::uint32_t glyph, float pixel_size, const QuarterSplit& split,
                std::uint8_t lightness) {
    return GlyphKey{run.font.id,       run.font_index,         coordinates,
                    glyph,             pixel_size,             split.phase_x,
                    split.phase_y,     run.synthetic_bold,     run.synthetic_oblique,
                    lightness};
}

}  // namespace

// Returns an error, an empty optional when the glyph has no bitmap, or pixels ready for upload.
// Preparing ahead and drawing both come through here, so a glyph looks the same whichever way it
// was made.
std::expected<std::optional<text::GlyphBitmap>, RenderError> rasterised(
    text::GlyphScaler& scaler, const GlyphKey& key, const text::FontBlob& font) {
    auto bitmap = scaler.rasterise({font, key.font_index, key.coordinates, key.glyph,
                                    key.pixel_size, key.fx, key.fy, key.synthetic_bold,
                                    key.synthetic_oblique});
    if (!bitmap || !*bitmap) return bitmap;
    text::GlyphBitmap& pixels = **bitmap;
    // A bitmap strike keeps its own pixels per em: brought to the text's size, with its
    // bearings, it stands on the pen like any glyph.
    if (pixels.colour && pixels.ppem > 0 && pixels.ppem != key.pixel_size)
        pixels = text::scaled(std::move(pixels), key.pixel_size / pixels.ppem);
    if (!pixels.colour) {
        // Built once, on first use, with one table for each bucket from 0 to 16. The language
        // makes this initialisation safe between threads, which matters because glyphs may also be
        // rasterised off the drawing thread.
        static const std::array<text::CoverageTable, 17> TABLES = [] {
            std::array<text::CoverageTable, 17> made;
            for (std::uint8_t bucket = 0; bucket < made.size(); ++bucket)
                made[bucket] = text::coverage_table(bucket);
            return made;
        }();
        // A bucket above 16 takes the last table, which keeps the index inside the array.
        const text::CoverageTable& coverage = TABLES[std::min<std::size_t>(key.lightness, 16)];
        for (std::uint8_t& c : pixels.pixels) c = coverage[c];
    }
    return bitmap;
}

// Uses only the scaler and the work passed in, no renderer state, so it can run away from the
// drawing thread. Work comes from missing_glyphs and results go back through take_prepared.
// Skipped items leave the output shorter than the input, so results are matched by key, not by
// position.
std::vector<PreparedGlyph> prepare_glyphs(text::GlyphScaler& scaler,
                                          std::span<const GlyphWork> work) {
    std::vector<PreparedGlyph> out;
    out.reserve(work.size());
    for (const GlyphWork& each : work) {
        // Left out without an error: glyph_run makes the same test on a miss and reports
        // UnreadableFont there.
        if (each.font.bytes == nullptr ||
            !text::is_font_file(*each.font.bytes, each.key.font_index)) {
            continue;
        }
        auto bitmap = rasterised(scaler, each.key, each.font);
        // What the scaler refuses is met again, and told, by the frame that draws it.
        if (!bitmap) continue;
        // An empty bitmap is passed on too, so drawing learns that the glyph has no pixels without
        // rasterising it again.
        out.push_back(PreparedGlyph{each.key, std::move(*bitmap)});
    }
    return out;
}

void Renderer::take_prepared(std::vector<PreparedGlyph> glyphs) {
    for (PreparedGlyph& glyph : glyphs) {
        AtlasKey key{std::move(glyph.key)};
        // The glyph may have been drawn since it was listed; its atlas entry is then already there
        // and the bitmap is dropped.
        if (glyphs_.contains(key)) continue;
        prepared_.insert_or_assign(std::move(key), std::move(glyph.bitmap));
    }
}

// Follows the same path as drawing, but only lists the glyphs that are neither in the atlas nor
// prepared. Whatever would fail is skipped, not reported: a glyph missing from the list is simply
// rasterised, or its error returned, when it is drawn.
std::vector<GlyphWork> Renderer::missing_glyphs(std::span<const Layer> layers, std::uint32_t width,
                                                std::uint32_t height) const {
    std::vector<GlyphWork> out;
    if (width == 0 || height == 0) return out;
    std::unordered_set<AtlasKey, AtlasKeyHash> listed;
    for (const Layer& layer : layers) {
        if (!std::isfinite(layer.scale) || !(layer.scale > 0) || !std::isfinite(layer.offset.x) ||
            !std::isfinite(layer.offset.y)) {
            continue;
        }
        const auto scissor = layer_scissor(layer, width, height);
        if (!scissor) continue;
        const DrawState state{layer.paper, layer.clip, width, height, layer.scale, layer.offset};
        for (const Primitive& primitive : layer.primitives) {
            const auto* text = std::get_if<Primitive::Text>(&primitive.value);
            if (text == nullptr || text->glyphs == nullptr) continue;
            if (const auto clipped = text_scissor(state, *text, *scissor); !clipped || !*clipped) {
                continue;
            }
            const Point origin{text->origin.x * state.scale + state.offset.x,
                               text->origin.y * state.scale + state.offset.y};
            if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) continue;
            text->glyphs->runs([&](const text::GlyphRun& run) {
                const auto keys = run_keys(state, *text, origin, run);
                if (!keys || !*keys) return;
                for (const text::Glyph& glyph : run.glyphs) {
                    const auto split = glyph_place(state, origin, glyph);
                    // A glyph that fails ends this run's list, because glyph_run stops at the same
                    // glyph. An empty place skips that glyph alone.
                    if (!split) return;
                    if (!*split) continue;
                    AtlasKey key{key_of(run, (*keys)->coordinates, glyph.id, (*keys)->pixel_size,
                                        **split, (*keys)->lightness)};
                    if (glyphs_.contains(key) || prepared_.contains(key)) continue;
                    // A key repeated across runs or layers is listed once. The set keeps its own
                    // copy, so the key can be moved from on the next line.
                    if (!listed.insert(key).second) continue;
                    out.push_back(GlyphWork{std::get<GlyphKey>(std::move(key)), run.font});
                }
            });
        }
    }
    return out;
}

// Each glyph is placed, looked up by key and, on a miss, filled from a prepared bitmap or the
// scaler and uploaded; then its quad is added. The first error ends the run before its
// decorations.
Result Renderer::glyph_run(const DrawState& state, const Primitive::Text& primitive, Point origin,
                           const text::GlyphRun& run) {
    const float s = state.scale;
    ASSIGN_OR_RETURN(auto keyed, run_keys(state, primitive, origin, run));
    if (!keyed) return {};
    const RunKeys& keys = *keyed;
    const float line_top = keys.line_top;
    const float line_height = keys.line_height;
    const Color color = keys.color;
    const float side = static_cast<float>(atlas_side());

    for (const text::Glyph& glyph : run.glyphs) {
        ASSIGN_OR_RETURN(const auto split, glyph_place(state, origin, glyph));
        if (!split) continue;
        const double ix = (split)->x;
        const double iy = (split)->y;

        AtlasKey key{key_of(run, keys.coordinates, glyph.id, keys.pixel_size, *split,
                            keys.lightness)};
        auto found = glyphs_.find(key);
        if (found == glyphs_.end()) {
            // Room for the entry is checked before the costly work of rasterising and uploading.
            if (!entry_room()) return fail(RenderError::Kind::AtlasFull);
            // The font is needed only on a miss; a glyph already in the atlas is drawn without
            // looking at its bytes.
            if (run.font.bytes == nullptr || !text::is_font_file(*run.font.bytes, run.font_index)) {
                return fail(RenderError::Kind::UnreadableFont);
            }
            std::optional<text::GlyphBitmap> made;
            // Points either into prepared_ or at `made`, so prepared pixels are not copied. `made`
            // is declared outside the branch because it must outlive the pointer's use.
            const std::optional<text::GlyphBitmap>* bitmap = nullptr;
            // Rasterised ahead, off this thread: only its upload is left.
            if (const auto ready = prepared_.find(key); ready != prepared_.end()) {
                bitmap = &ready->second;
            } else {
                if (!scaler_) scaler_ = std::make_unique<text::GlyphScaler>();
                ASSIGN_OR_RETURN(auto drawn,
                                 rasterised(*scaler_, std::get<GlyphKey>(key), run.font));
                // Counts only glyphs rasterised here, not those prepared ahead.
                ++glyphs_rasterised_;
                made = std::move(drawn);
                bitmap = &made;
            }
            std::optional<AtlasGlyph> placed;
            if (*bitmap) {
                const text::GlyphBitmap& pixels = **bitmap;
                ASSIGN_OR_RETURN(
                    auto uploaded,
                    upload(Bitmap{pixels.pixels, pixels.left, pixels.top, pixels.width,
                                  pixels.height,
                                  pixels.colour ? BitmapKind::ColorImage : BitmapKind::Mask}));
                placed = uploaded;
            }
            // A glyph without pixels is stored as an empty entry, so later draws find it and skip
            // it instead of rasterising it again.
            found = glyphs_.emplace(std::move(key), placed).first;
        }
        if (!found->second) continue;

        const AtlasGlyph& entry = *found->second;
        const float w = static_cast<float>(entry.width);
        const float h = static_cast<float>(entry.height);
        // Atlas texels become fractions of the side: with a side of 2048, an entry at x = 512 and
        // 16 wide spans 0.25 to 0.2578125.
        const UvRect uv{static_cast<float>(entry.x) / side, static_cast<float>(entry.y) / side,
                        static_cast<float>(entry.x + entry.width) / side,
                        static_cast<float>(entry.y + entry.height) / side};
        // `left` is added but `top` is subtracted, since it counts upwards from the pen while y
        // grows downwards: a pen at 100 with top 12 puts the quad's upper edge at 88.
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
            // The inner max keeps the lower limit from rising above line_top, so the top of the
            // line wins if the two limits cross.
            const float top =
                std::min(std::max(y, line_top), std::max(line_top + line_height - h * k, line_top));
            added = quad(state.width, state.height, {left, top, left + w * k, top + h * k}, uv,
                         {1, 1, 1, 1});
        }
        if (!added) return added;
    }

    // Decorations follow the glyphs, so their quads are added last. A line thinner than one pixel
    // is drawn one pixel thick: 0.4 becomes 1.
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
