// The primitives drawn from the glyph atlas: paths and icons (rasterised here), and text.

#include <algorithm>
#include <cmath>

#include "base/result/try.hpp"
#include "draw/render/icon/icon.hpp"
#include "draw/render/path/path.hpp"
#include "draw/render/renderer.hpp"
#include "draw/render/soften.hpp"

namespace draw::render {

namespace {

using Result = std::expected<void, RenderError>;

bool finite(const Color& c) {
    return std::all_of(c.begin(), c.end(), [](float v) { return std::isfinite(v); });
}

// Oversized paths are cut on this grid, so a scrolled view reuses the windows it already drew.
constexpr std::int64_t WINDOW_GRID = 256;

// Rounds down to a multiple of step, also below zero, where plain integer division would round
// towards zero: with step 256, 300 gives 256 and -300 gives -512. The step must be positive.
std::int64_t floor_to(std::int64_t value, std::int64_t step) {
    return value >= 0 ? value / step * step : -((-value + step - 1) / step) * step;
}
// Rounding up is rounding down mirrored about zero: 300 becomes -(-512) = 512.
std::int64_t ceil_to(std::int64_t value, std::int64_t step) {
    return -floor_to(-value, step);
}

}  // namespace

// Finds or makes the path's coverage mask in the atlas, then draws it as one quad. The key holds
// shape, scale and quarter phase but no colour, so one mask serves each colour the path is drawn
// in.
Result Renderer::path(const DrawState& state, const Primitive::Path& primitive) {
    // The position is counted in quarter pixels: 10.3 pixels gives 41, which is whole pixel 10 and
    // phase 1.
    const double qx =
        std::round(static_cast<double>(primitive.position.x * state.scale + state.offset.x) * 4);
    const double qy =
        std::round(static_cast<double>(primitive.position.y * state.scale + state.offset.y) * 4);
    if (!std::isfinite(qx) || !std::isfinite(qy) || !finite(primitive.top) ||
        !finite(primitive.bottom)) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    const bool widened = primitive.mode == PathMode::Stroke || primitive.mode == PathMode::Soft;
    // Written as !(width > 0) so that zero and negative widths fail alike; fill and erase never
    // look at the width.
    if (widened && (!std::isfinite(primitive.width) || !(primitive.width > 0))) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    const auto split = split_quarters(qx, qy);
    // Too far from any target to show, so there is nothing to draw and no error.
    if (!split) return {};
    const double ix = split->x;
    const double iy = split->y;
    const std::uint8_t fx = split->phase_x;
    const std::uint8_t fy = split->phase_y;

    // Erase covers the same pixels as a fill, so both share one atlas entry.
    const PathMode keyed = primitive.mode == PathMode::Erase ? PathMode::Fill : primitive.mode;
    // The key of the uncut path. The width counts only where it changes the mask; otherwise it is
    // 0, so a leftover width does not split entries.
    PathKey whole{std::string(primitive.data),
                  state.scale,
                  keyed,
                  widened ? primitive.width : 0.0f,
                  fx,
                  fy,
                  std::nullopt};
    const double widened_px = static_cast<double>(primitive.width) * state.scale;
    // A soft path is rasterised as a plain fill; its width only sets the blur applied to the mask
    // afterwards.
    const path::Pen pen{keyed == PathMode::Stroke ? path::Paint::Stroke : path::Paint::NonZero,
                        state.scale,
                        {fx / 4.0, fy / 4.0},
                        keyed == PathMode::Stroke ? widened_px : 0};
    // A soft mask spreads three blur steps past the fill on every side.
    const std::int64_t spread =
        keyed == PathMode::Soft
            ? 3 * static_cast<std::int64_t>(soften_reach(static_cast<float>(widened_px)))
            : 0;

    // The target in the path's own pixels, grown by the soft spread.
    const auto x = static_cast<std::int64_t>(ix);
    const auto y = static_cast<std::int64_t>(iy);
    // Path pixel p lands on target pixel x + p, so a target 800 wide with x = 100 spans -100 to
    // 700 here. The spread keeps ink just outside the target whose blur still reaches in.
    const path::PixelBox target{-x - spread, -y - spread,
                                static_cast<std::int64_t>(state.width) - x + spread,
                                static_cast<std::int64_t>(state.height) - y + spread};
    // The part of `box` within the target widened to the grid.
    auto cut = [&](const path::PixelBox& box, std::int64_t grid) {
        // With the target at -100 to 700 and a grid of 256, a box from -5000 to 5000 is cut to
        // -256 to 768. Scrolling by a few pixels mostly gives the same cut, and so the same key.
        return path::PixelBox{std::max(box.left, floor_to(target.left, grid)),
                              std::max(box.top, floor_to(target.top, grid)),
                              std::min(box.right, ceil_to(target.right, grid)),
                              std::min(box.bottom, ceil_to(target.bottom, grid))};
    };
    const std::int64_t limit = atlas_limit();
    auto fits = [&](const path::PixelBox& box) {
        // The mask grows by the spread on both sides, and two more pixels must fit besides.
        return box.right - box.left + 2 * spread + 2 <= limit &&
               box.bottom - box.top + 2 * spread + 2 <= limit;
    };

    // Filled only when the atlas lacks the path, so a cached path is not parsed again.
    std::optional<path::Path> parsed;
    AtlasKey key{std::move(whole)};
    std::optional<path::PixelBox> window;
    // A path known to need cutting goes straight to its box. One whose whole mask is already in
    // the atlas keeps using it, even where it now hangs over the target's edge.
    if (const auto known = windowed_.find(key); known != windowed_.end()) {
        const auto& [left, top, right, bottom] = known->second;
        window = path::PixelBox{left, top, right, bottom};
    } else if (!glyphs_.contains(key)) {
        if (!entry_room()) return fail(RenderError::Kind::AtlasFull);
        parsed = path::parse(primitive.data);
        const auto bounds = path::pixel_bounds(*parsed, pen);
        if (!bounds) {
            // The empty entry is remembered, so later frames skip parsing a path that draws
            // nothing.
            glyphs_.emplace(key, std::nullopt);
            return {};
        }
        // A path that reaches past the target (long ink at a high zoom) or that no atlas could
        // hold is drawn from now on only where it meets the target, so it neither fails the
        // frame nor fills the atlas with pixels nobody sees.
        if (cut(*bounds, WINDOW_GRID) != *bounds || !fits(*bounds)) {
            window = *bounds;
            windowed_.emplace(key, std::array<std::int64_t, 4>{bounds->left, bounds->top,
                                                               bounds->right, bounds->bottom});
        }
    }

    if (window) {
        path::PixelBox part = cut(*window, WINDOW_GRID);
        // The grid can add almost 256 pixels on each side, so a part too large for the atlas is
        // cut again to the exact target.
        if (!fits(part)) part = cut(*window, 1);
        if (part.empty()) return {};
        // A target larger than any atlas: the path is left out rather than failing every frame.
        if (!fits(part)) return {};
        // The window becomes part of the key, so each cut part has its own entry, apart from the
        // whole path's.
        std::get<PathKey>(key).window =
            std::array<std::int64_t, 4>{part.left, part.top, part.right, part.bottom};
        window = part;
    }

    auto found = glyphs_.find(key);
    if (found == glyphs_.end()) {
        if (!entry_room()) return fail(RenderError::Kind::AtlasFull);
        if (!parsed) parsed = path::parse(primitive.data);
        // Stands for no cutting; a quarter of the range keeps right - left from overflowing.
        const path::PixelBox all{INT64_MIN / 4, INT64_MIN / 4, INT64_MAX / 4, INT64_MAX / 4};
        auto mask = path::rasterize(*parsed, pen, window.value_or(all));
        // The rasteriser could not work (memory): draw nothing and try again next frame.
        if (!mask) return {};
        if (keyed == PathMode::Soft && mask->width > 0) {
            *mask = soften(*mask, static_cast<float>(widened_px));
        }
        // Stays empty for a mask without pixels, and that is cached too. A failed upload returns
        // before anything is cached.
        std::optional<AtlasGlyph> placed;
        if (mask->width > 0) {
            ASSIGN_OR_RETURN(auto uploaded,
                             upload(Bitmap{mask->coverage, mask->left, mask->top, mask->width,
                                           mask->height, BitmapKind::Mask}));
            placed = uploaded;
        }
        found = glyphs_.emplace(std::move(key), placed).first;
    }
    if (!found->second) return {};
    const AtlasGlyph& glyph = *found->second;
    // Texel positions are divided by the atlas side to give uv: texel 64 in an atlas of 1024 is
    // 0.0625.
    const float side = static_cast<float>(atlas_side());
    // The quarter phase is already in the mask, so the quad sits on whole pixels.
    const float x0 = static_cast<float>(ix + glyph.left);
    const float y0 = static_cast<float>(iy + glyph.top);
    const auto first = vertices_.size();
    if (auto added = quad(
            state.width, state.height,
            {x0, y0, x0 + static_cast<float>(glyph.width), y0 + static_cast<float>(glyph.height)},
            {static_cast<float>(glyph.x) / side, static_cast<float>(glyph.y) / side,
             static_cast<float>(glyph.x + glyph.width) / side,
             static_cast<float>(glyph.y + glyph.height) / side},
            primitive.top);
        !added) {
        return added;
    }
    // The quad was built wholly in the top colour; its vertices with positive local y take the
    // bottom one, which makes the vertical gradient. Starting at first leaves earlier primitives
    // alone.
    for (auto i = first; i < vertices_.size(); ++i) {
        if (vertices_[i].local[1] > 0) vertices_[i].color = primitive.bottom;
    }
    return {};
}

Result Renderer::icon(const DrawState& state, const Primitive::Icon& icon) {
    // At least one pixel: 16 points at scale 1.25 give 20, and 0.3 gives 1. The rounded size must
    // come first in std::max, which then passes a NaN on to the check below instead of turning it
    // into 1.
    const float size = std::max(std::round(icon.size * state.scale), 1.0f);
    const float x = std::round(icon.position.x * state.scale + state.offset.x);
    const float y = std::round(icon.position.y * state.scale + state.offset.y);
    if (!std::isfinite(size) || !std::isfinite(x) || !std::isfinite(y)) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    // Icons out of view leave before any atlas work; one that only touches an edge counts as out.
    if (!(x < static_cast<float>(state.width) && y < static_cast<float>(state.height) &&
          x + size > 0 && y + size > 0)) {
        return {};
    }
    // An icon no atlas can hold is left out instead of failing every frame.
    if (size + 2 > static_cast<float>(atlas_limit())) return {};
    // The icon could fit a larger atlas but not the present one, so this reports a full atlas
    // before rasterising.
    if (size + 2 > static_cast<float>(atlas_side())) return fail(RenderError::Kind::AtlasFull);
    const auto pixels = static_cast<std::uint32_t>(size);
    // Opacity is not in the key: it goes into the quad's colour, so a fading icon keeps its one
    // entry.
    AtlasKey key{IconKey{icon.accent, icon.highlight, icon.badge, icon::content_key(icon.sources),
                         pixels, icon.current}};
    auto found = glyphs_.find(key);
    if (found == glyphs_.end()) {
        if (!entry_room()) return fail(RenderError::Kind::AtlasFull);
        const text::GlyphBitmap art = icon::rasterize(icon.sources, pixels, icon.current,
                                                      {icon.accent, icon.highlight, icon.badge});
        ASSIGN_OR_RETURN(auto uploaded, upload(Bitmap{art.pixels, 0, 0, art.width, art.height,
                                                      BitmapKind::ColorImage}));
        found = glyphs_.emplace(std::move(key), uploaded).first;
    }
    if (!found->second) return {};
    const AtlasGlyph& glyph = *found->second;
    const float side = static_cast<float>(atlas_side());
    return quad(state.width, state.height,
                {x, y, x + static_cast<float>(glyph.width), y + static_cast<float>(glyph.height)},
                {static_cast<float>(glyph.x) / side, static_cast<float>(glyph.y) / side,
                 static_cast<float>(glyph.x + glyph.width) / side,
                 static_cast<float>(glyph.y + glyph.height) / side},
                {1, 1, 1, icon.opacity});
}

std::expected<std::optional<Scissor>, RenderError> Renderer::text_scissor(
    const DrawState& state, const Primitive::Text& text, Scissor layer) const {
    if (!text.clip) return layer;
    const Bounds clip{
        text.clip->x0 * state.scale + state.offset.x, text.clip->y0 * state.scale + state.offset.y,
        text.clip->x1 * state.scale + state.offset.x, text.clip->y1 * state.scale + state.offset.y};
    // A reversed clip is an error, while an empty one is allowed and may simply show nothing.
    if (!std::isfinite(clip.x0) || !std::isfinite(clip.y0) || !std::isfinite(clip.x1) ||
        !std::isfinite(clip.y1) || clip.x0 > clip.x1 || clip.y0 > clip.y1) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    // Edges round outwards, so partly covered pixels stay in, then are held to the layer: 10.4 to
    // 20.2 in a layer of 0 to 15 gives 10 to 15. Doubles keep layer.x + width from wrapping.
    const double left = std::max<double>(std::floor(clip.x0), layer.x);
    const double top = std::max<double>(std::floor(clip.y0), layer.y);
    const double right =
        std::min<double>(std::ceil(clip.x1), static_cast<double>(layer.x) + layer.width);
    const double bottom =
        std::min<double>(std::ceil(clip.y1), static_cast<double>(layer.y) + layer.height);
    if (!(right > left) || !(bottom > top)) return std::optional<Scissor>{};
    // The edges now lie within the layer and in order, so the casts to unsigned cannot go
    // negative.
    return Scissor{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                   static_cast<std::uint32_t>(right - left),
                   static_cast<std::uint32_t>(bottom - top)};
}

}  // namespace draw::render
