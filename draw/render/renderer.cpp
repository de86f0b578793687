/*
 * Turns layers of primitives into one vertex list and an ordered list of batches, each naming a
 * vertex range, a kind and a scissor. frame checks its input and repeats attempt, clearing or
 * growing the glyph atlas or compacting the kept vertices between tries, until the frame fits or
 * fails for good. The first arena_end_ vertices belong to kept runs and outlive the frame; what
 * follows them is cut off by begin_attempt and built again. So prepare_kept has to settle that
 * front part before the first batch is pushed. Marks are gathered beside the batches and given up
 * for the whole frame once one piece has none.
 */
#include "draw/render/renderer.hpp"

#include "base/result/try.hpp"
#include "draw/render/raster_image.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/invariant/invariant.hpp"

namespace draw::render {

namespace {

using Result = std::expected<void, RenderError>;

bool finite(float value) {
    return std::isfinite(value);
}
bool finite(const Bounds& b) {
    return finite(b.x0) && finite(b.y0) && finite(b.x1) && finite(b.y1);
}
bool finite(const Point& p) {
    return finite(p.x) && finite(p.y);
}
bool finite(const Color& c) {
    return std::all_of(c.begin(), c.end(), [](float v) { return finite(v); });
}

// Scales first and offsets second: with scale 2 and offset 10, x = 5 lands on pixel 20. frame
// refuses scales that are not above zero, so the order of the edges survives.
Bounds to_pixels(const DrawState& state, const Bounds& b) {
    return {b.x0 * state.scale + state.offset.x, b.y0 * state.scale + state.offset.y,
            b.x1 * state.scale + state.offset.x, b.y1 * state.scale + state.offset.y};
}

Point to_pixels(const DrawState& state, Point p) {
    return {p.x * state.scale + state.offset.x, p.y * state.scale + state.offset.y};
}

// Pixel rows run downwards and clip space upwards, hence the flipped y. On a target 800 wide, x =
// 0, 400 and 800 give -1, 0 and 1; y = 0 gives 1. It divides by the size, and frame returns before
// building anything for a target with a zero side.
std::array<float, 2> clip_space(float x, float y, std::uint32_t width, std::uint32_t height) {
    return {2.0f * x / static_cast<float>(width) - 1.0f,
            1.0f - 2.0f * y / static_cast<float>(height)};
}

// The pixel position a clip-space vertex stands for.
Point pixel_of(const Vertex& vertex, std::uint32_t width, std::uint32_t height) {
    // Inverts clip_space: on a target 200 high, y = 50 was stored as 0.5 and comes back as (1 -
    // 0.5) * 200 / 2 = 50, give or take float rounding.
    return {(vertex.position[0] + 1.0f) * static_cast<float>(width) / 2.0f,
            (1.0f - vertex.position[1]) * static_cast<float>(height) / 2.0f};
}

// The whole-pixel rectangle of `rect` inside a width × height target; nothing when it is empty.
// Works in doubles so far-away finite edges never overflow an integer.
std::optional<Scissor> pixel_box(const Bounds& rect, std::uint32_t width, std::uint32_t height) {
    // Near edges round down and far edges up, so a partly covered pixel counts as inside. An x
    // range of -3.5 to 10.2 on a target 100 wide becomes left 0, right 11.
    const double left = std::floor(std::max<double>(rect.x0, 0));
    const double top = std::floor(std::max<double>(rect.y0, 0));
    const double right = std::ceil(std::min<double>(rect.x1, width));
    const double bottom = std::ceil(std::min<double>(rect.y1, height));
    // The negated comparisons also turn away NaN edges, which fail every comparison. Past this
    // test both edges lie between 0 and the target's size, so the casts below fit.
    if (!(right > left) || !(bottom > top)) return std::nullopt;
    return Scissor{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                   static_cast<std::uint32_t>(right - left),
                   static_cast<std::uint32_t>(bottom - top)};
}

// Two triangles: top left, bottom left, bottom right, then top left, bottom right, top right.
void push_rectangle(std::vector<Vertex>& out, const Vertex& top_left, const Vertex& bottom_left,
                    const Vertex& bottom_right, const Vertex& top_right) {
    // Six vertices for each rectangle, with no shared corners. build_kept relies on this when it
    // walks the list in steps of six, and segment lists its corners in the same order.
    out.push_back(top_left);
    out.push_back(bottom_left);
    out.push_back(bottom_right);
    out.push_back(top_left);
    out.push_back(bottom_right);
    out.push_back(top_right);
}

// A number no renderer's vertex list has had, so that a back end never takes the vertices of
// one list for another's.
std::uint64_t next_arena() {
    // Counting starts at 1 because 0 means that no number has been taken yet: drop_kept stores 0
    // and prepare_kept then asks for a fresh one. Relaxed order is enough, as the numbers need
    // only differ.
    static std::atomic<std::uint64_t> NEXT_ARENA{1};
    return NEXT_ARENA.fetch_add(1, std::memory_order_relaxed);
}


// A group with opacity 1 and no tilt changes nothing about its layers, so they are drawn straight
// into the frame without a group.
bool grouped(const Layer& layer) {
    return layer.group && (layer.group->opacity < 1 || layer.group->tilt != 0);
}

// Which batch a primitive's vertices belong to.
std::pair<BatchKind, std::uint64_t> batch_of(const Primitive& primitive) {
    // The key tells batches of one kind apart and carries meaning for images alone, whose batches
    // each sample one image; the other kinds return 0. A path that does not erase shares the Atlas
    // kind with shapes, icons and text.
    if (const auto* image = std::get_if<Primitive::Image>(&primitive.value)) {
        return {BatchKind::Image, image->image->id()};
    }
    if (std::holds_alternative<Primitive::Highlight>(primitive.value)) {
        return {BatchKind::Multiply, 0};
    }
    if (const auto* path = std::get_if<Primitive::Path>(&primitive.value);
        path && path->mode == PathMode::Erase) {
        return {BatchKind::Erase, 0};
    }
    return {BatchKind::Atlas, 0};
}

// The marks of a piece drawn as built before join the frame's while every piece so far, and
// this one, had all of its marks; past the first without, the frame has none.
void join_marks(std::vector<Mark>& marks, bool& whole, bool piece_whole,
                std::span<const Mark> piece) {
    // Once whole is false it stays so until begin_attempt sets it again. Marks joined earlier
    // remain in the vector, but marks() stops handing them out.
    if (whole && piece_whole)
        marks.insert(marks.end(), piece.begin(), piece.end());
    else
        whole = false;
}

}  // namespace

// A layer without a scissor gets the full target. An empty result means no pixel of the layer can
// show, and callers skip the layer instead of failing.
std::optional<Scissor> layer_scissor(const Layer& layer, std::uint32_t width,
                                     std::uint32_t height) {
    return pixel_box(layer.scissor ? *layer.scissor
                                   : Bounds{0, 0, static_cast<float>(width),
                                            static_cast<float>(height)},
                     width, height);
}

Renderer::Renderer(std::unique_ptr<AtlasTexture> atlas, std::unique_ptr<ImageUploader> images)
    : atlas_(std::move(atlas)), uploader_(std::move(images)) {
    // Checked before clear_glyph_cache, which already writes through atlas_.
    quillmere_invariant(atlas_ != nullptr && uploader_ != nullptr,
                        "a renderer has an atlas texture and an image uploader");
    // Shapes sample the atlas's white texel: a fresh renderer draws them from its first frame.
    clear_glyph_cache();
}

// Cuts the list back to the kept runs and forgets everything one attempt adds, so that a retry
// starts from the same state as the first try. Runs kept by a failed attempt survive, because
// arena_end_ already counts them.
void Renderer::begin_attempt() {
    marks_.clear();
    marks_whole_ = true;
    vertices_.resize(arena_end_);
    vertices_.kept = arena_end_;
    batches_.clear();
    groups_.clear();
    merge_floor_ = 0;
}

// The centre of texel (0, 0), which clear_glyph_cache fills with white. All four edges are equal,
// so the whole shape samples that one point and keeps its vertex colour. The value depends on the
// atlas side (0.5 / 512 for a side of 512), which is why placings record the side.
UvRect Renderer::white() const {
    const float centre = 0.5f / static_cast<float>(atlas_side());
    return {centre, centre, centre, centre};
}

// The inner minimum is the largest side allowed; the outer maximum keeps the answer from dropping
// below the side the atlas already has.
std::uint32_t Renderer::atlas_limit() const {
    return std::max(std::min(max_texture_dimension(), ATLAS_MAX_SIDE), atlas_side());
}

// The number of entries allowed grows with the atlas's area: at twice ATLAS_START_SIDE there are 2
// * 2 tiles and so room for 32768.
bool Renderer::entry_room() const {
    const std::uint64_t tiles = atlas_side() / ATLAS_START_SIDE;
    return glyphs_.size() < tiles * tiles * 8192;
}

// Adds an axis-aligned rectangle given in target pixels. Wrong input is an error, but a rectangle
// wholly outside the target succeeds and adds nothing, so callers compare vertices_.size() before
// and after to learn whether there is anything to adjust or batch.
Result Renderer::quad(std::uint32_t width, std::uint32_t height, Bounds rect, UvRect uv,
                      Color color) {
    if (!finite(rect) || !finite(color) || rect.x0 > rect.x1 || rect.y0 > rect.y1) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    if (rect.x1 < 0 || rect.y1 < 0 || rect.x0 > static_cast<float>(width) ||
        rect.y0 > static_cast<float>(height)) {
        return {};
    }
    if (vertices_.size() > MAX_VERTICES - 6) return fail(RenderError::Kind::FrameTooLarge);
    const auto top_left = clip_space(rect.x0, rect.y0, width, height);
    const auto bottom_right = clip_space(rect.x1, rect.y1, width, height);
    // A finite pixel edge can still overflow when clip_space doubles it, as 3e38 does in a float,
    // so the results are tested again before anything is pushed.
    if (!finite(top_left[0]) || !finite(top_left[1]) || !finite(bottom_right[0]) ||
        !finite(bottom_right[1])) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    // local holds each corner's offset from the rectangle's centre in pixels. A rectangle from
    // (10, 0) to (30, 10) has corners from (-10, -5) to (10, 5).
    const float hw = (rect.x1 - rect.x0) / 2;
    const float hh = (rect.y1 - rect.y0) / 2;
    auto corner = [&](bool right, bool bottom) {
        Vertex vertex;
        vertex.position = {right ? bottom_right[0] : top_left[0],
                           bottom ? bottom_right[1] : top_left[1]};
        vertex.uv = {right ? uv.right : uv.left, bottom ? uv.bottom : uv.top};
        vertex.color = color;
        vertex.local = {right ? hw : -hw, bottom ? hh : -hh};
        return vertex;
    };
    push_rectangle(vertices_, corner(false, false), corner(false, true), corner(true, true),
                   corner(true, false));
    return {};
}

// Lets quad push a plain rectangle, then writes the shape, the stroke and the lower colour into
// the six new vertices. A failure after the push leaves them in the list; frame empties it on such
// an error.
Result Renderer::rounded_rect(const DrawState& state, Bounds rect, float rx, float ry,
                              Border border, float border_width, Color top, Color bottom) {
    if (!finite(rx) || !finite(ry) || rx < 0 || ry < 0) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    // A border so thin that scaling it underflows to zero is refused too, since a stroke of 0 is
    // what a fill carries.
    if (border != Border::Fill &&
        (!finite(border_width) || !(border_width > 0) || border_width * state.scale == 0)) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    // The quad below reaches one pixel past the rectangle on each side, while hw and hh measure
    // the rectangle itself. The corners' local positions therefore lie one pixel outside the
    // shape.
    const Bounds pixels = to_pixels(state, rect);
    const auto first = vertices_.size();
    if (auto added =
            quad(state.width, state.height,
                 {pixels.x0 - 1, pixels.y0 - 1, pixels.x1 + 1, pixels.y1 + 1}, white(), top);
        !added) {
        return added;
    }
    // quad found the rectangle off the target and pushed nothing, so there is nothing to adjust.
    if (vertices_.size() == first) return {};
    const float hw = (pixels.x1 - pixels.x0) / 2;
    const float hh = (pixels.y1 - pixels.y0) / 2;
    // quad has tested only the top colour, so the bottom one is tested here. The factor of 4
    // refuses half sizes so near the float limit that small multiples of them would overflow.
    if (!finite((hw + hh) * 4) || !finite(bottom)) return fail(RenderError::Kind::InvalidPrimitive);
    // Radii are scaled and capped at half the size: rx = 20 at scale 2 in a box with hw = 30 gives
    // 30, not 40.
    float corner_x = std::min(rx * state.scale, hw);
    float corner_y = std::min(ry * state.scale, hh);
    // A corner with one radius of zero has no curve, so both become zero and the corner is square.
    if (rx == 0 || ry == 0) corner_x = corner_y = 0;
    float stroke = 0;
    if (border != Border::Fill) {
        // The sign carries the dash pattern: a width of 3 at scale 2 is stored as 6 when solid and
        // -6 when dashed. The cap at hw and hh keeps the stroke within half of the box.
        stroke = std::min({hw, hh, border_width * state.scale});
        if (border == Border::Dashed) stroke = -stroke;
    }
    for (auto i = first; i < vertices_.size(); ++i) {
        auto& vertex = vertices_[i];
        vertex.shape = {hw, hh, corner_x, corner_y};
        vertex.stroke = stroke;
        // Positive local y marks the two lower corners. Interpolation between them and the upper
        // ones makes the gradient; for a plain colour both values are the same.
        if (vertex.local[1] > 0) vertex.color = bottom;
    }
    return {};
}

// Draws a line as a rectangle turned to lie along it, with the shape described in the line's own
// axes: local x runs from `from` to `to`, local y across. Like quad, it succeeds without vertices
// when the line lies off the target.
Result Renderer::segment(const DrawState& state, Point from, Point to, float start_width,
                         float end_width, bool round, Color color) {
    const Point a = to_pixels(state, from);
    const Point b = to_pixels(state, to);
    if (!finite(a) || !finite(b) || !finite(color)) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    // Lines are at least one pixel wide whatever the scale: a width of 0.2 at scale 1 still gets a
    // radius of 0.5.
    const float r0 = std::max(start_width * state.scale, 1.0f) / 2;
    const float r1 = std::max(end_width * state.scale, 1.0f) / 2;
    if (!finite(r0) || !finite(r1)) return fail(RenderError::Kind::InvalidPrimitive);
    const float radius = std::max(r0, r1);
    const float pad = radius + 1;
    // Tests the box around both ends, grown by the radius and the one-pixel margin. A slanted line
    // near a corner may pass without touching the target, which costs six vertices but loses
    // nothing.
    if (std::max(a.x, b.x) + pad < 0 || std::max(a.y, b.y) + pad < 0 ||
        std::min(a.x, b.x) - pad > static_cast<float>(state.width) ||
        std::min(a.y, b.y) - pad > static_cast<float>(state.height)) {
        return {};
    }
    if (vertices_.size() > MAX_VERTICES - 6) return fail(RenderError::Kind::FrameTooLarge);
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A line of no length has no direction; choosing (1, 0) avoids dividing zero by zero and still
    // draws a dot.
    const Point d = length == 0 ? Point{1, 0} : Point{dx / length, dy / length};
    const float h = length / 2;
    const Point middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
    std::array<float, 4> shape;
    float blur = 0;
    if (r0 != r1) {
        shape = {h, r0, r1, 0};
        // Sets tapers apart from the other shapes: shadows store their sigma in blur and lines of
        // even width store 0. The shape then means half length, start radius and end radius, so
        // widths 4 and 10 at scale 1 give radii 2 and 5.
        blur = -1;
    } else {
        // An even line is a box that runs past both ends by the radius, with square corners unless
        // round. From (0, 0) to (10, 0) with width 4, h is 5 and radius 2, so the shape is {7, 2,
        // 2, 2} when round and {7, 2, 0, 0} when not.
        const float corner = round ? radius : 0;
        shape = {h + radius, radius, corner, corner};
    }
    const float e = h + radius + 1;
    const std::array<std::array<float, 2>, 6> corners = {
        {{-e, -pad}, {-e, pad}, {e, pad}, {-e, -pad}, {e, pad}, {e, -pad}}};
    const UvRect uv = white();
    const auto first = vertices_.size();
    // Turns each corner from the line's axes into pixels: local x moves along d and local y along
    // (-d.y, d.x). For a line straight down, d is (0, 1) and a local x of 5 moves the point 5
    // pixels down.
    for (const auto& [lx, ly] : corners) {
        const float px = middle.x + lx * d.x - ly * d.y;
        const float py = middle.y + lx * d.y + ly * d.x;
        Vertex vertex;
        vertex.position = clip_space(px, py, state.width, state.height);
        // Finite ends can lie so far apart that the squared length overflows; it shows here as a
        // position that is not finite. Corners already pushed are taken back.
        if (!finite(vertex.position[0]) || !finite(vertex.position[1])) {
            vertices_.resize(first);
            return fail(RenderError::Kind::InvalidPrimitive);
        }
        vertex.uv = {uv.left, uv.top};
        vertex.color = color;
        vertex.local = {lx, ly};
        vertex.shape = shape;
        vertex.blur = blur;
        vertices_.push_back(vertex);
    }
    return {};
}

// Closes a group: takes the batches from start onwards out of the frame's list, stores them in
// groups_, and puts in their place one Layer batch that draws the group's picture with its opacity
// and tilt. The picture's rectangle is the box around the vertices of those batches, cut to the
// target.
Result Renderer::group(GroupStyle style, std::size_t start, std::uint32_t width,
                       std::uint32_t height) {
    quillmere_invariant(start <= batches_.size(), "a group starts within the batch list");
    if (start == batches_.size()) return {};
    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    // The group's batches may draw kept vertices, which lie before the frame's own.
    for (auto b = batches_.begin() + static_cast<std::ptrdiff_t>(start); b != batches_.end(); ++b) {
        const auto end = std::min<std::size_t>(b->end, vertices_.size());
        for (std::size_t i = b->first; i < end; ++i) {
            const Point p = pixel_of(vertices_[i], width, height);
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x);
            max_y = std::max(max_y, p.y);
        }
    }
    const float left = std::floor(std::max(min_x, 0.0f));
    const float top = std::floor(std::max(min_y, 0.0f));
    const float right = std::ceil(std::min(max_x, static_cast<float>(width)));
    const float bottom = std::ceil(std::min(max_y, static_cast<float>(height)));
    // A tilt scales each row by a different amount, which two triangles with straight
    // interpolation cannot follow. Cutting the picture into 32 strips, 192 vertices in all, comes
    // close; an untilted group needs a single rectangle.
    const std::uint32_t strips = style.tilt == 0 ? 1 : 32;
    if (vertices_.size() > MAX_VERTICES - 6 * strips) return fail(RenderError::Kind::FrameTooLarge);

    const float distance = 2.0f * static_cast<float>(height);
    const float sin_tilt = std::sin(style.tilt);
    const float cos_tilt = std::cos(style.tilt);
    auto corner = [&](float x, float y) {
        Vertex vertex;
        float px = x;
        float py = y;
        if (style.tilt != 0) {
            // Turns the picture about the horizontal line at origin_y, seen from two target
            // heights away. With a height of 600, a tilt of 30 degrees and a row 300 below the
            // origin, k is 1200 / (1200 + 150), about 0.89, and the row lands about 231 below it.
            const float dy = y - style.origin_y;
            const float k = distance / (distance + dy * sin_tilt);
            px = style.origin_x + (x - style.origin_x) * k;
            py = style.origin_y + dy * cos_tilt * k;
        }
        vertex.position = clip_space(px, py, width, height);
        // Texture coordinates come from the position before tilting, so each corner samples the
        // pixel the group drew at (x, y). Row 150 of 600 gives 0.25, or 0.75 when the back end
        // stores rows bottom-up.
        const float v = y / static_cast<float>(height);
        vertex.uv = {x / static_cast<float>(width), atlas_->rows_bottom_up() ? 1.0f - v : v};
        vertex.color = {style.opacity, style.opacity, style.opacity, style.opacity};
        return vertex;
    };
    const auto first = static_cast<std::uint32_t>(vertices_.size());
    for (std::uint32_t i = 0; i < strips; ++i) {
        const float ya = top + static_cast<float>(i) * (bottom - top) / static_cast<float>(strips);
        const float yb =
            top + static_cast<float>(i + 1) * (bottom - top) / static_cast<float>(strips);
        push_rectangle(vertices_, corner(left, ya), corner(left, yb), corner(right, yb),
                       corner(right, ya));
    }
    // The batches are copied out before the list is cut, and the group is stored before its batch
    // is pushed, because the batch's key is the group's index in groups_.
    Group closed{{batches_.begin() + static_cast<std::ptrdiff_t>(start), batches_.end()}, style};
    batches_.resize(start);
    groups_.push_back(std::move(closed));
    batches_.push_back(Batch{BatchKind::Layer, groups_.size() - 1, first,
                             static_cast<std::uint32_t>(vertices_.size()),
                             Scissor{0, 0, width, height}});
    return {};
}

// Packs bitmaps in shelves: left to right with one texel between them, then a new shelf below the
// tallest of the last. It reports where the bitmap went but does not enter it in glyphs_.
// AtlasFull is the error that makes frame clear or grow the atlas and try again.
std::expected<AtlasGlyph, RenderError> Renderer::upload(const Bitmap& bitmap) {
    const std::uint64_t side = atlas_side();
    const std::uint64_t width = bitmap.width;
    const std::uint64_t height = bitmap.height;
    const std::size_t channels = bitmap.kind == BitmapKind::Mask ? 1 : 4;
    quillmere_invariant(bitmap.pixels.size() == width * height * channels,
                        "an uploaded bitmap holds width times height pixels");
    // Turns away a bitmap too big for even an empty atlas before the shelf moves: at a side of
    // 512, the largest accepted is 510 each way.
    if (width + 2 > side || height + 2 > side)
        return std::unexpected(RenderError{RenderError::Kind::AtlasFull});
    // With a side of 512 and shelf_x_ at 500, a bitmap 20 wide would end at 521 with its gap, so
    // it opens the next shelf. The height is tested afterwards, against the shelf it will really
    // use.
    if (shelf_x_ + width + 1 > side) {
        shelf_y_ += shelf_height_ + 1;
        shelf_x_ = 0;
        shelf_height_ = 0;
    }
    if (shelf_y_ + height + 1 > side)
        return std::unexpected(RenderError{RenderError::Kind::AtlasFull});
    // A mask becomes white texels with the coverage as alpha, so that the vertex colour supplies
    // the tint: coverage 128 is written as 255, 255, 255, 128. Colour bitmaps already have four
    // channels and go in as they are.
    if (bitmap.kind == BitmapKind::Mask) {
        std::vector<std::uint8_t> rgba(bitmap.pixels.size() * 4, 255);
        for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) rgba[i * 4 + 3] = bitmap.pixels[i];
        atlas_->write_atlas(shelf_x_, shelf_y_, bitmap.width, bitmap.height, rgba);
    } else {
        atlas_->write_atlas(shelf_x_, shelf_y_, bitmap.width, bitmap.height, bitmap.pixels);
    }
    AtlasGlyph placed{shelf_x_,
                      shelf_y_,
                      bitmap.width,
                      bitmap.height,
                      bitmap.left,
                      bitmap.top,
                      bitmap.kind == BitmapKind::ColorImage};
    shelf_x_ += bitmap.width + 1;
    shelf_height_ = std::max(shelf_height_, bitmap.height);
    return placed;
}

// Forgets where every glyph lies and starts packing again. The new generation number makes kept
// runs and texts that sample the atlas count as placed differently, so they are rebuilt. Old
// texels are not wiped; only the white one is written, and the first shelf starts just right of
// it.
void Renderer::clear_glyph_cache() {
    ++atlas_generation_;
    glyphs_.clear();
    windowed_.clear();
    static constexpr std::array<std::uint8_t, 4> WHITE = {255, 255, 255, 255};
    atlas_->write_atlas(0, 0, 1, 1, WHITE);
    shelf_x_ = 1;
    shelf_y_ = 0;
    shelf_height_ = 1;
}

// Covers the vertices from first to the end of the list, so it has to be called after a
// primitive's vertices are pushed and before the next one's.
void Renderer::merge_or_push(BatchKind kind, std::uint64_t key, std::uint32_t first,
                             Scissor scissor) {
    push_range(kind, key, first, static_cast<std::uint32_t>(vertices_.size()), scissor);
}

// Extends the last batch when nothing tells the two apart and their vertices touch: 0 to 6
// followed by 6 to 12 becomes 0 to 12. A range with a reach stays a batch of its own, since the
// reach describes that range alone.
void Renderer::push_range(BatchKind kind, std::uint64_t key, std::uint32_t first,
                          std::uint32_t end, Scissor scissor, std::optional<Scissor> reach) {
    // merge_floor_ is the first batch that may still be extended. Without it, a group's first
    // vertices could join a batch from before the group and be drawn outside it.
    if (!reach && !batches_.empty() && batches_.size() - 1 >= merge_floor_) {
        auto& last = batches_.back();
        if (!last.reach && last.kind == kind && (kind != BatchKind::Image || last.key == key) &&
            last.scissor == scissor && last.end == first) {
            last.end = end;
            return;
        }
    }
    batches_.push_back(Batch{kind, key, first, end, scissor, reach});
}

// Chooses the builder for the kind at hand and only adds vertices. Clipping, batching and marks
// are left to the caller, which needs the list's size from before the call to find what was added.
Result Renderer::primitive(const DrawState& state, const Primitive& primitive) {
    return std::visit(
        [&](const auto& kind) -> Result {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, Primitive::Rect>) {
                return quad(state.width, state.height, to_pixels(state, kind.rect), white(),
                            kind.color);
            } else if constexpr (std::is_same_v<T, Primitive::RoundedRect>) {
                return rounded_rect(state, kind.rect, kind.rx, kind.ry, kind.border,
                                    kind.border_width, kind.color, kind.color);
            } else if constexpr (std::is_same_v<T, Primitive::Gradient>) {
                return rounded_rect(state, kind.rect, kind.rx, kind.ry, Border::Fill, 0, kind.top,
                                    kind.bottom);
            } else if constexpr (std::is_same_v<T, Primitive::Shadow>) {
                return shadow(state, kind);
            } else if constexpr (std::is_same_v<T, Primitive::Line>) {
                return segment(state, kind.from, kind.to, kind.width, kind.width, kind.round,
                               kind.color);
            } else if constexpr (std::is_same_v<T, Primitive::Taper>) {
                // The round ends count only when both widths come out equal in pixels; otherwise
                // segment takes its taper branch, which ignores the flag.
                return segment(state, kind.from, kind.to, kind.start_width, kind.end_width, true,
                               kind.color);
            } else if constexpr (std::is_same_v<T, Primitive::Highlight>) {
                // Built like a square-ended line; what makes it a highlight is the Multiply kind
                // that batch_of gives it.
                return segment(state, kind.from, kind.to, kind.width, kind.width, false,
                               kind.color);
            } else if constexpr (std::is_same_v<T, Primitive::Path>) {
                return path(state, kind);
            } else if constexpr (std::is_same_v<T, Primitive::Icon>) {
                return icon(state, kind);
            } else if constexpr (std::is_same_v<T, Primitive::Text>) {
                return text(state, kind);
            } else {
                // Stops the build when a new kind of primitive is added without a branch of its
                // own.
                static_assert(std::is_same_v<T, Primitive::Image>);
                return image(state, kind);
            }
        },
        primitive.value);
}

Result Renderer::shadow(const DrawState& state, const Primitive::Shadow& shadow) {
    if (!finite(shadow.blur) || !(shadow.blur > 0) || !finite(shadow.corner) || shadow.corner < 0) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    // Sigma is half the blur in pixels, and the quad grows by three sigmas, where a Gaussian has
    // all but faded. A blur of 8 at scale 2 gives sigma 8 and a margin of 24.
    const float sigma = shadow.blur * state.scale / 2;
    const Bounds pixels = to_pixels(state, shadow.rect);
    const float grow = 3 * sigma;
    const auto first = vertices_.size();
    if (auto added = quad(state.width, state.height,
                          {pixels.x0 - grow, pixels.y0 - grow, pixels.x1 + grow, pixels.y1 + grow},
                          white(), shadow.color);
        !added) {
        return added;
    }
    // Half sizes of the rectangle itself, without the margin: the blur spreads out from this shape
    // over the larger quad.
    const float hw = (pixels.x1 - pixels.x0) / 2;
    const float hh = (pixels.y1 - pixels.y0) / 2;
    const float radius = std::max(std::min({shadow.corner * state.scale, hw, hh}), 0.0f);
    for (auto i = first; i < vertices_.size(); ++i) {
        vertices_[i].shape = {hw, hh, radius, radius};
        vertices_[i].blur = sigma;
    }
    return {};
}

// Builds the batches for one frame. On an error everything is dropped, kept runs and texts
// included, so a failed frame leaves an empty list and not a half-built one.
std::expected<void, RenderError> Renderer::frame(std::span<const Layer> layers, std::uint32_t width,
                                                 std::uint32_t height) {
    // Runs and texts used from here on are stamped with this number; those still bearing an older
    // one are discarded.
    ++frames_;
    // Glyphs prepared for this frame serve it alone, whatever becomes of it.
    struct DropPrepared {
        Renderer& renderer;
        ~DropPrepared() { renderer.prepared_.clear(); }
    } const drop_prepared{*this};
    images_.drop_released();
    // All layers are checked before anything is built. A scale above zero is what lets to_pixels
    // keep the edges in order.
    for (const auto& layer : layers) {
        if (!finite(layer.scale) || !(layer.scale > 0) || !finite(layer.offset) ||
            (layer.scissor && !finite(*layer.scissor))) {
            drop_kept();
            return fail(RenderError::Kind::InvalidLayer);
        }
    }
    // A minimised window: nothing can be seen, so nothing is built.
    if (width == 0 || height == 0) {
        drop_kept();
        return {};
    }
    if (auto checked = check_images(layers, width, height); !checked) {
        drop_kept();
        return checked;
    }
    const std::uint32_t limit = std::min(max_texture_dimension(), ATLAS_MAX_SIDE);
    bool cleared = false;
    // Each turn builds the frame anew. When glyphs do not fit, the atlas is cleared first, since
    // glyphs of earlier frames may be what fills it; if that was not enough, its side doubles, as
    // from 512 to 1024, for as long as the limit allows.
    for (;;) {
        auto built = attempt(layers, width, height);
        const std::uint64_t side = atlas_side();
        bool grow = false;
        if (!built) {
            // Vertices no run holds may be what kept the frame from fitting.
            if (built.error().kind == RenderError::Kind::FrameTooLarge && arena_unused_ > 0) {
                compact_arena();
                continue;
            }
            if (built.error().kind != RenderError::Kind::AtlasFull) {
                drop_kept();
                return built;
            }
            if (!cleared) {
                clear_glyph_cache();
                cleared = true;
                continue;
            }
            if (2 * side > limit) {
                drop_kept();
                return built;
            }
            grow = true;
        } else if (cleared && shelf_y_ > side / 2 && 2 * side <= limit) {
            // The frame fitted after a clearing but used over half of the atlas's height, so later
            // frames would soon fill it again. With a side of 1024 and shelf_y_ at 600 it grows to
            // 2048 now, and the frame is built once more.
            grow = true;
        }
        if (!grow) return {};
        if (!atlas_->grow(static_cast<std::uint32_t>(2 * side))) {
            // The back end kept its old atlas: this frame's content stands, or fails as it was.
            if (!built) drop_kept();
            return built;
        }
        // A new side changes the texture coordinates of every glyph and of the white texel, so the
        // cache starts over before the next attempt.
        clear_glyph_cache();
    }
}

// Gives the vertices from first onwards their offset from the clip's centre and the clip's half
// sizes and radius. The clip is taken in target pixels, unscaled by the state. For a clip from
// (100, 0) to (200, 50), a vertex at (120, 10) stores (-30, -15).
void Renderer::clip_vertices(const DrawState& state, std::size_t first) {
    if (!state.clip) return;
    const auto& rect = state.clip->rect;
    const float hw = (rect.x1 - rect.x0) / 2;
    const float hh = (rect.y1 - rect.y0) / 2;
    const Point centre{(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
    const std::array<float, 3> clip = {hw, hh, std::min({state.clip->radius, hw, hh})};
    for (auto i = first; i < vertices_.size(); ++i) {
        const Point p = pixel_of(vertices_[i], state.width, state.height);
        vertices_[i].clip_local = {p.x - centre.x, p.y - centre.y};
        vertices_[i].clip = clip;
    }
}

// Batches what a primitive added and collects its marks. clip_vertices has to run first, because
// append_marks reads the finished vertices.
void Renderer::close_primitive(const DrawState& state, BatchKind kind, std::uint64_t key,
                               std::size_t first, Scissor scissor) {
    merge_or_push(kind, key, static_cast<std::uint32_t>(first), scissor);
    if (marks_whole_) {
        const std::span<const Vertex> added(vertices_.data() + first, vertices_.size() - first);
        marks_whole_ = append_marks(added, Batch{kind, key, 0, 0, scissor},
                                    {state.width, state.height}, marks_);
    }
}

std::optional<std::span<const Mark>> Renderer::marks() const {
    // Marks are taken from vertices before a group's opacity and tilt apply, so a frame with a
    // group offers none. The span points into marks_, which the next attempt clears.
    if (!marks_whole_ || !groups_.empty()) return std::nullopt;
    return std::span<const Mark>(marks_);
}

// arena_end_ has to be zero before begin_attempt, which cuts the list to that length and so
// empties it.
void Renderer::drop_kept() {
    kept_.clear();
    texts_.clear();
    arena_end_ = 0;
    arena_unused_ = 0;
    vertices_.arena = 0;
    begin_attempt();
}

// Closes the gaps left by replaced and dropped runs. Runs at 0 to 60 and 120 to 180 end up at 0 to
// 120. Everything past the kept runs is lost and indices change, so no batch may be in use:
// callers either start a new attempt next or have pushed no batch yet.
void Renderer::compact_arena() {
    std::vector<Built*> order;
    order.reserve(kept_.size());
    for (auto& [key, built] : kept_) order.push_back(&built);
    // In the order they lie, so that each moves down over what went.
    std::ranges::sort(order, {}, &Built::first);
    std::size_t to = 0;
    for (Built* built : order) {
        std::copy_n(vertices_.begin() + built->first, built->count,
                    vertices_.begin() + static_cast<std::ptrdiff_t>(to));
        built->first = static_cast<std::uint32_t>(to);
        to += built->count;
    }
    arena_end_ = to;
    arena_unused_ = 0;
    vertices_.resize(to);
    vertices_.kept = to;
    // The same indices now hold other vertices, so the list takes a new number.
    vertices_.arena = next_arena();
    ++arena_compactions_;
}

// Builds a run at the end of the vertex list and describes it in built, without entering it in
// kept_ or moving arena_end_; the caller decides whether it lasts. After an error its vertices are
// left for begin_attempt to cut off.
Result Renderer::build_kept(const DrawState& state, const Kept& run, Scissor scissor,
                            Built& built) {
    built.source = run.primitives;
    built.placing = placing_of(state, scissor, false);
    built.runs.clear();
    built.marks.clear();
    built.whole = true;
    const auto base = vertices_.size();
    for (const Primitive& primitive : *run.primitives) {
        // Images come and go with the frame's budget: never kept.
        if (std::holds_alternative<Primitive::Image>(primitive.value))
            return fail(RenderError::Kind::InvalidPrimitive);
        // These kinds sample just the white texel, which returns to the same place after a
        // clearing, so a run made of them alone outlives it. A change of the atlas side still
        // makes the run placed differently.
        const bool shape = std::holds_alternative<Primitive::Rect>(primitive.value) ||
                           std::holds_alternative<Primitive::RoundedRect>(primitive.value) ||
                           std::holds_alternative<Primitive::Gradient>(primitive.value) ||
                           std::holds_alternative<Primitive::Shadow>(primitive.value) ||
                           std::holds_alternative<Primitive::Line>(primitive.value) ||
                           std::holds_alternative<Primitive::Taper>(primitive.value) ||
                           std::holds_alternative<Primitive::Highlight>(primitive.value);
        // Texts, icons and paths sample the atlas where this one put them: kept while it holds.
        if (!shape) built.placing.atlas_generation = atlas_generation_;
        Scissor own = scissor;
        if (const auto* text = std::get_if<Primitive::Text>(&primitive.value)) {
            ASSIGN_OR_RETURN(const auto clipped, text_scissor(state, *text, scissor));
            if (!clipped) continue;
            own = *clipped;
        }
        const auto first = vertices_.size();
        if (auto added = this->primitive(state, primitive); !added) return added;
        if (vertices_.size() == first) continue;
        clip_vertices(state, first);
        const auto [kind, key] = batch_of(primitive);
        if (built.whole) {
            const std::span<const Vertex> added(vertices_.data() + first, vertices_.size() - first);
            built.whole = append_marks(added, Batch{kind, key, 0, 0, own},
                                       {state.width, state.height}, built.marks);
        }
        // Ends are counted from the run's own start, so they stay right when compact_arena moves
        // the run.
        const auto end = static_cast<std::uint32_t>(vertices_.size() - base);
        if (built.runs.empty() || built.runs.back().kind != kind || built.runs.back().key != key ||
            built.runs.back().scissor != own)
            built.runs.push_back(Run{kind, key, own, end, {}});
        Run& part = built.runs.back();
        part.end = end;
        // Goes through this primitive's rectangles and widens the part's reach to take in each
        // one's box within the scissor.
        for (std::size_t q = first; q + 6 <= vertices_.size(); q += 6)
            part.reach = unite(part.reach, quad_box(std::span<const Vertex>(vertices_.data() + q, 6),
                                                    own, {state.width, state.height}));
    }
    if (!built.whole) built.marks.clear();
    built.first = static_cast<std::uint32_t>(base);
    built.count = static_cast<std::uint32_t>(vertices_.size() - base);
    built.frame = frames_;
    ++kept_builds_;
    return {};
}

// Gathers what the vertices of a run depend on; a change in one of these values means building it
// again. A generation of 0 records that the run does not depend on where glyphs lie.
Renderer::Placing Renderer::placing_of(const DrawState& state, Scissor scissor,
                                       bool atlas) const {
    return Placing{state.width, state.height, state.scale,  state.offset,
                   state.clip,  state.paper,  scissor,      atlas_side(),
                   atlas ? atlas_generation_ : 0};
}

// Asks with the same atlas dependence the run was built with: a run of shapes compares 0 with 0
// and ignores clearings, while one with text built in generation 5 no longer matches in 6.
bool Renderer::placed_alike(const Built& built, const DrawState& state, Scissor scissor) const {
    return built.placing == placing_of(state, scissor, built.placing.atlas_generation != 0);
}

// Makes sure each visible kept run has its vertices in the front part of the list. It has to
// follow begin_attempt directly, while the list ends at arena_end_, so that new runs join on
// without a gap.
Result Renderer::prepare_kept(std::span<const Layer> layers, std::uint32_t width,
                              std::uint32_t height) {
    if (vertices_.arena == 0) vertices_.arena = next_arena();
    for (const auto& layer : layers) {
        if (layer.kept.empty()) continue;
        const auto scissor = layer_scissor(layer, width, height);
        if (!scissor) continue;
        const DrawState state{layer.paper, layer.clip, width, height, layer.scale, layer.offset};
        for (const Kept& run : layer.kept) {
            if (!run.primitives) continue;
            auto found = kept_.find(run.primitives.get());
            if (found != kept_.end() && placed_alike(found->second, state, *scissor)) {
                found->second.frame = frames_;
                continue;
            }
            Built built;
            if (auto made = build_kept(state, run, *scissor, built); !made) return made;
            if (found != kept_.end()) {
                // The replaced vertices stay in the list as a gap until compaction. A list placed
                // twice in a frame ends up here with its last placing, and kept builds the other
                // one separately.
                arena_unused_ += found->second.count;
                found->second = std::move(built);
            } else {
                kept_.emplace(run.primitives.get(), std::move(built));
            }
            // Moved after each run, so that if a later one fails, those already built are still
            // there for the next attempt.
            arena_end_ = vertices_.size();
        }
    }
    // Kept runs this frame does not draw go.
    std::erase_if(kept_, [&](const auto& entry) {
        if (entry.second.frame == frames_) return false;
        // Dropped runs leave gaps too. With arena_end_ at 180, 90 unused vertices are enough for a
        // compaction and 60 are not.
        arena_unused_ += entry.second.count;
        return true;
    });
    // Past half unused the kept vertices move together, before any batch names them: the list
    // never carries more than as many again as the frame draws of them.
    if (arena_unused_ > 0 && 2 * arena_unused_ >= arena_end_) compact_arena();
    vertices_.kept = arena_end_;
    return {};
}

Result Renderer::kept(const DrawState& state, const Kept& run, Scissor scissor) {
    if (!run.primitives) return {};
    const auto found = kept_.find(run.primitives.get());
    if (found != kept_.end() && placed_alike(found->second, state, scissor)) {
        draw_built(found->second);
        found->second.frame = frames_;
        return {};
    }
    // The same list placed otherwise earlier in this frame: built again among the frame's own
    // vertices, kept by neither.
    Built built;
    if (auto made = build_kept(state, run, scissor, built); !made) return made;
    // Only the record is temporary: the vertices stay in vertices_ past arena_end_, where the
    // batches find them until the next attempt begins.
    draw_built(built);
    return {};
}

// Turns a run's relative ends into ranges of the list, each part starting where the last one
// ended. With first at 600 and ends of 12 and 30, the ranges are 600 to 612 and 612 to 630.
void Renderer::draw_built(const Built& built) {
    std::uint32_t from = built.first;
    for (const Run& part : built.runs) {
        push_range(part.kind, part.key, from, built.first + part.end, part.scissor, part.reach);
        from = built.first + part.end;
    }
    join_marks(marks_, marks_whole_, built.whole, built.marks);
}

// One try at the whole frame: kept runs first, then the layers in order, with primitives, kept
// runs and groups becoming batches as they come. An error ends the try at once, and frame decides
// whether another is worthwhile.
Result Renderer::attempt(std::span<const Layer> layers, std::uint32_t width, std::uint32_t height) {
    begin_attempt();
    if (auto prepared = prepare_kept(layers, width, height); !prepared) return prepared;
    std::optional<GroupStyle> open;
    std::size_t open_start = 0;
    auto close = [&]() -> Result {
        if (!open) return {};
        auto closed = group(*open, open_start, width, height);
        open.reset();
        // Moves the floor past the group's own batch, so that what follows starts a new one.
        merge_floor_ = batches_.size();
        return closed;
    };
    for (const auto& layer : layers) {
        const bool is_grouped = grouped(layer);
        // Neighbouring layers with an equal style share one group; a different style or an
        // ungrouped layer ends it.
        if (open && (!is_grouped || *open != *layer.group)) {
            if (auto closed = close(); !closed) return closed;
        }
        if (is_grouped && !open) {
            open = *layer.group;
            open_start = batches_.size();
            merge_floor_ = open_start;
        }
        // Comes after the group handling, so even an empty layer can end or open a group.
        if (layer.primitives.empty() && layer.kept.empty()) continue;
        const auto scissor = layer_scissor(layer, width, height);
        if (!scissor) continue;
        const DrawState state{layer.paper, layer.clip, width, height, layer.scale, layer.offset};
        std::size_t next_kept = 0;
        const auto kept_before = [&](std::size_t index) -> Result {
            // A run with `at` 2 is drawn after primitives 0 and 1 and before 2. The single cursor
            // expects the runs in rising order of `at`; one out of order waits behind those listed
            // before it.
            for (; next_kept < layer.kept.size() && layer.kept[next_kept].at <= index; ++next_kept)
                if (auto drawn = kept(state, layer.kept[next_kept], *scissor); !drawn) return drawn;
            return {};
        };
        for (std::size_t index = 0; index < layer.primitives.size(); ++index) {
            if (auto drawn = kept_before(index); !drawn) return drawn;
            const Primitive& primitive = layer.primitives[index];
            const auto first = vertices_.size();
            Scissor own = *scissor;
            if (const auto* text = std::get_if<Primitive::Text>(&primitive.value)) {
                ASSIGN_OR_RETURN(const auto clipped, text_scissor(state, *text, *scissor));
                if (!clipped) continue;
                own = *clipped;
                // Text whose glyphs carry a stamp goes through the cache of finished vertices; a
                // stamp of 0 means it is built each time.
                if (text->glyphs != nullptr && text->glyphs->stamp() != 0) {
                    if (auto drawn = stamped_text(state, primitive, own); !drawn) return drawn;
                    continue;
                }
            }
            if (auto added = this->primitive(state, primitive); !added) return added;
            if (vertices_.size() == first) continue;
            clip_vertices(state, first);
            const auto [kind, key] = batch_of(primitive);
            close_primitive(state, kind, key, first, own);
        }
        // Draws the runs placed after the last primitive, and all runs of a layer that has no
        // primitives.
        if (auto drawn = kept_before(SIZE_MAX); !drawn) return drawn;
    }
    if (auto closed = close(); !closed) return closed;
    // Reached only when the whole attempt succeeds, so a failed one leaves the texts for the retry
    // to use.
    std::erase_if(texts_, [&](const auto& entry) { return entry.second.frame != frames_; });
    return {};
}

// Draws text from vertices saved under its glyphs' stamp, building them when there are none or the
// placing differs. Unlike kept runs, which stay in the shared list, these live in vectors of their
// own and are copied in for each frame.
Result Renderer::stamped_text(const DrawState& state, const Primitive& primitive, Scissor own) {
    const auto& text = std::get<Primitive::Text>(primitive.value);
    const TextPlacing placing{state, text.origin,       text.color,  text.clip,
                              own,   atlas_generation_, atlas_side()};
    const auto first = vertices_.size();
    const auto found = texts_.find(text.glyphs->stamp());
    if (found != texts_.end() && found->second.placing == placing) {
        BuiltText& built = found->second;
        if (built.vertices.size() > MAX_VERTICES - first) {
            return fail(RenderError::Kind::FrameTooLarge);
        }
        // Stamped before the test for emptiness, so that text which adds no vertices is remembered
        // as well and not built again each frame.
        built.frame = frames_;
        ++text_reuses_;
        if (built.vertices.empty()) return {};
        vertices_.insert(vertices_.end(), built.vertices.begin(), built.vertices.end());
        merge_or_push(BatchKind::Atlas, 0, static_cast<std::uint32_t>(first), own);
        join_marks(marks_, marks_whole_, built.whole, built.marks);
        return {};
    }
    if (auto added = this->primitive(state, primitive); !added) return added;
    ++text_builds_;
    BuiltText built{placing, {}, {}, true, frames_};
    if (vertices_.size() > first) {
        clip_vertices(state, first);
        // Noted before close_primitive adds to marks_, so that the text's own marks can be copied
        // from the tail.
        const bool whole_before = marks_whole_;
        const auto marks_before = marks_.size();
        close_primitive(state, BatchKind::Atlas, 0, first, own);
        const std::span<const Vertex> added(vertices_.data() + first, vertices_.size() - first);
        built.vertices.assign(added.begin(), added.end());
        if (whole_before && marks_whole_) {
            built.marks.assign(marks_.begin() + static_cast<std::ptrdiff_t>(marks_before),
                               marks_.end());
        } else {
            // The frame's marks were already lost or are lost with this text, so the text's own
            // are worked out separately: a later frame that reuses it may still have all of its
            // marks.
            built.whole = append_marks(added, Batch{BatchKind::Atlas, 0, 0, 0, own},
                                       {state.width, state.height}, built.marks);
        }
    }
    // The same glyphs placed otherwise earlier in this frame keep their first placing.
    if (found == texts_.end()) {
        texts_.emplace(text.glyphs->stamp(), std::move(built));
    } else if (found->second.frame != frames_) {
        found->second = std::move(built);
    }
    return {};
}

}  // namespace draw::render
