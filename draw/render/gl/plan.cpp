#include "draw/render/gl/plan.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <type_traits>

namespace draw::render::gl {

namespace {

constexpr std::uint32_t QUAD = 6;
// The grid the overlap test works on: at most this many tiles a side, none under 8 pixels.
constexpr std::uint32_t GRID = 128;
constexpr std::uint32_t SMALLEST_TILE = 8;

bool flat_alike(const Vertex& a, const Vertex& b) {
    return a.shape == b.shape && a.stroke == b.stroke && a.clip == b.clip && a.blur == b.blur;
}

// Tiles [x0, x1) × [y0, y1) of the grid.
struct TileBox {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A box's inner part is drawn apart only from this many pixels: each costs up to four draws more.
constexpr std::uint64_t SMALLEST_INNER = 64 * 64;
// How far within the box's coverage edge the inner part stays, in pixels: the interpolated local
// position is off by far less.
constexpr double INNER_MARGIN = 2;
// Where a later draw shares a quad's tiles, at most this many quads placed since are checked
// for overlap one by one; past them the quad opens a draw of its own.
constexpr std::size_t MOST_CHECKED = 64;
// A part hidden by a later opaque quad is left out in at most this many pieces.
constexpr std::size_t MOST_PIECES = 12;
// Each piece a cut adds is a draw, which costs the driver about as much as shading this many
// pixels: a cut must hide at least that much a piece it adds.
constexpr std::uint64_t PIECE_WORTH = 128 * 128;

// How far past a quad's corners the driver's rounding of them may reach a pixel centre.
constexpr double PAST = 0.05;

// The target pixel of a vertex.
std::array<double, 2> pixel_of(const Vertex& v, std::array<std::uint32_t, 2> size) {
    return {(double(v.position[0]) + 1) * size[0] / 2, (1 - double(v.position[1])) * size[1] / 2};
}

// The box {x0, y0, x1, y1} of a quad's vertices in target pixels; not finite where a corner is
// not.
std::array<double, 4> pixel_bounds(std::span<const Vertex> quad,
                                   std::array<std::uint32_t, 2> size) {
    std::array<double, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Vertex& v : quad) {
        const auto [px, py] = pixel_of(v, size);
        box = {std::min(box[0], px), std::min(box[1], py), std::max(box[2], px),
               std::max(box[3], py)};
    }
    return box;
}

// The first pixel column and row whose centres a quad's triangles can reach, and one past the
// last (a little past its corners, for the driver's rounding of them); none where a corner is not
// finite.
std::optional<std::array<double, 4>> centres_of(const std::array<double, 4>& bounds) {
    const auto [x0, y0, x1, y1] = bounds;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return std::nullopt;
    return std::array<double, 4>{std::ceil(x0 - 0.5 - PAST), std::ceil(y0 - 0.5 - PAST),
                                 std::floor(x1 - 0.5 + PAST) + 1, std::floor(y1 - 0.5 + PAST) + 1};
}

// Solid colour of the white texel, opaque at every corner, blended as straight alpha.
bool opaque_colour(std::span<const Vertex> quad, BatchKind kind, float white) {
    if (kind != BatchKind::Atlas || !(white > 0)) return false;
    return std::ranges::all_of(quad, [white](const Vertex& v) {
        return v.uv[0] == white && v.uv[1] == white && v.color[3] == 1.0F;
    });
}

// The pixel columns (or rows) [first, end) whose centres lie where the quad's local coordinate
// along `axis` is within `reach` of 0, the local coordinate being affine in the pixel one; none
// where it is not.
std::optional<std::array<std::int64_t, 2>> span_within(std::span<const Vertex> quad,
                                                       std::array<std::uint32_t, 2> size,
                                                       std::size_t axis, double reach) {
    double p0 = INFINITY, p1 = -INFINITY;
    for (const Vertex& v : quad) {
        const double p = pixel_of(v, size)[axis];
        p0 = std::min(p0, p);
        p1 = std::max(p1, p);
    }
    if (!std::isfinite(p0) || !std::isfinite(p1) || !(p1 - p0 > 1)) return std::nullopt;
    // The local coordinate at each side: every corner lies on one side and agrees with it.
    std::optional<double> at0, at1;
    for (const Vertex& v : quad) {
        const double p = pixel_of(v, size)[axis];
        const double local = v.local[axis];
        const bool near0 = std::abs(p - p0) < 1e-3, near1 = std::abs(p - p1) < 1e-3;
        if (near0 == near1) return std::nullopt;
        std::optional<double>& at = near0 ? at0 : at1;
        if (at && *at != local) return std::nullopt;
        at = local;
    }
    if (!at0 || !at1) return std::nullopt;
    const double slope = (*at1 - *at0) / (p1 - p0);
    if (!(std::abs(slope) > 1e-3) || !std::isfinite(slope)) return std::nullopt;
    const double a = p0 + (-reach - *at0) / slope, b = p0 + (reach - *at0) / slope;
    const double lo = std::min(a, b), hi = std::max(a, b);
    const auto first = static_cast<std::int64_t>(std::ceil(lo - 0.5));
    const auto last = static_cast<std::int64_t>(std::floor(hi - 0.5));
    if (last < first) return std::nullopt;
    return std::array<std::int64_t, 2>{first, last + 1};
}

// The pixels whose centres an axis-aligned rectangle quad (two triangles that halve it) covers,
// well inside its edges; none for another shape.
std::optional<Scissor> covered_pixels(std::span<const Vertex> quad,
                                      std::array<std::uint32_t, 2> size) {
    if (quad.size() != QUAD) return std::nullopt;
    std::array<std::array<double, 2>, QUAD> at;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (std::size_t i = 0; i < QUAD; ++i) {
        at[i] = pixel_of(quad[i], size);
        x0 = std::min(x0, at[i][0]);
        y0 = std::min(y0, at[i][1]);
        x1 = std::max(x1, at[i][0]);
        y1 = std::max(y1, at[i][1]);
    }
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return std::nullopt;
    // Each vertex on a corner (0 top left, 1 top right, 2 bottom left, 3 bottom right); each
    // triangle on three corners, the two leaving out opposite ones.
    std::array<unsigned, 2> corners{0, 0};
    for (std::size_t i = 0; i < QUAD; ++i) {
        const bool left = at[i][0] == x0, right = at[i][0] == x1;
        const bool top = at[i][1] == y0, bottom = at[i][1] == y1;
        if (left == right || top == bottom) return std::nullopt;
        corners[i / 3] |= 1U << ((right ? 1U : 0U) | (bottom ? 2U : 0U));
    }
    const auto missing = [](unsigned set) {
        for (unsigned c = 0; c < 4; ++c)
            if (set == (0xFU & ~(1U << c))) return static_cast<int>(c);
        return -1;
    };
    const int a = missing(corners[0]), b = missing(corners[1]);
    if (a < 0 || b < 0 || (a ^ b) != 3) return std::nullopt;
    // Centres at least this far inside, past the driver's rounding of the corners.
    constexpr double INSIDE = 0.01;
    const double first_x = std::max(0.0, std::ceil(x0 - 0.5 + INSIDE));
    const double first_y = std::max(0.0, std::ceil(y0 - 0.5 + INSIDE));
    const double end_x = std::min<double>(size[0], std::floor(x1 - 0.5 - INSIDE) + 1);
    const double end_y = std::min<double>(size[1], std::floor(y1 - 0.5 - INSIDE) + 1);
    if (end_x <= first_x || end_y <= first_y) return std::nullopt;
    return Scissor{static_cast<std::uint32_t>(first_x), static_cast<std::uint32_t>(first_y),
                   static_cast<std::uint32_t>(end_x - first_x),
                   static_cast<std::uint32_t>(end_y - first_y)};
}

std::optional<Scissor> intersection(const Scissor& a, const Scissor& b) {
    const std::uint64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const std::uint64_t x1 = std::min(std::uint64_t{a.x} + a.width, std::uint64_t{b.x} + b.width);
    const std::uint64_t y1 =
        std::min(std::uint64_t{a.y} + a.height, std::uint64_t{b.y} + b.height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Scissor{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                   static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

std::uint64_t area(const Scissor& s) {
    return std::uint64_t{s.width} * s.height;
}

// The least box holding both.
Scissor unite(const Scissor& a, const Scissor& b) {
    const std::uint64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const std::uint64_t x1 = std::max(std::uint64_t{a.x} + a.width, std::uint64_t{b.x} + b.width);
    const std::uint64_t y1 =
        std::max(std::uint64_t{a.y} + a.height, std::uint64_t{b.y} + b.height);
    return Scissor{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                   static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

// How many parts `subtract` leaves of `from` without `hole`.
std::size_t parts_left(const Scissor& from, const Scissor& hole) {
    return std::size_t{hole.y > from.y} +
           std::size_t{hole.y + hole.height < from.y + from.height} +
           std::size_t{hole.x > from.x} + std::size_t{hole.x + hole.width < from.x + from.width};
}

// `from` without `hole` (which lies within it): the rows above and below, the columns beside.
void subtract(const Scissor& from, const Scissor& hole, std::vector<Scissor>& out) {
    const std::uint32_t right = from.x + from.width, bottom = from.y + from.height;
    const std::uint32_t hole_right = hole.x + hole.width, hole_bottom = hole.y + hole.height;
    const std::array<Scissor, 4> parts{{
        {from.x, from.y, from.width, hole.y - from.y},
        {from.x, hole_bottom, from.width, bottom - hole_bottom},
        {from.x, hole.y, hole.x - from.x, hole.height},
        {hole_right, hole.y, right - hole_right, hole.height},
    }};
    for (const Scissor& part : parts)
        if (part.width > 0 && part.height > 0) out.push_back(part);
}

bool opaque_quad(std::span<const Vertex> quad, const Program& program, BatchKind kind,
                 float white) {
    return program == Program{Shading::Plain, false} && opaque_colour(quad, kind, white);
}

std::optional<Inner> inner_of(std::span<const Vertex> quad, const Program& program,
                              const Scissor& within, std::array<std::uint32_t, 2> size) {
    if (quad.size() != QUAD || program.shading != Shading::Rounded) return std::nullopt;
    const Vertex& v = quad.front();
    const std::array<float, 4> shape = v.shape;
    if (!std::ranges::all_of(shape, [](float f) { return std::isfinite(f) && f >= 0; }))
        return std::nullopt;
    // The rule's coverage is whole where the box's distance is at most -0.5, which it is
    // wherever both local coordinates lie past the corners' radii inside the half sizes; a
    // border's second factor is 0 where the distance is also past the border's width.
    const float width = std::abs(v.stroke);
    const bool solid = !(width > 0.000001F);
    double margin = std::max(shape[2], shape[3]);
    if (!solid) margin = std::max(margin, double(width) + 0.5);
    margin += INNER_MARGIN;
    const auto columns = span_within(quad, size, 0, double(shape[0]) - margin);
    const auto rows = span_within(quad, size, 1, double(shape[1]) - margin);
    if (!columns || !rows || double(shape[0]) <= margin || double(shape[1]) <= margin)
        return std::nullopt;
    const std::int64_t x0 = std::max<std::int64_t>((*columns)[0], within.x);
    const std::int64_t x1 = std::min<std::int64_t>((*columns)[1], std::int64_t{within.x} + within.width);
    const std::int64_t y0 = std::max<std::int64_t>((*rows)[0], within.y);
    const std::int64_t y1 = std::min<std::int64_t>((*rows)[1], std::int64_t{within.y} + within.height);
    if (x1 <= x0 || y1 <= y0 || std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0) < SMALLEST_INNER)
        return std::nullopt;
    return Inner{{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                  static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)},
                 solid};
}

}  // namespace

bool opaque_quad(std::span<const Vertex> quad, BatchKind kind, float white) {
    return opaque_quad(quad, program_of(quad), kind, white);
}

std::optional<Inner> inner_of(std::span<const Vertex> quad, const Scissor& within,
                              std::array<std::uint32_t, 2> size) {
    if (quad.size() != QUAD) return std::nullopt;
    return inner_of(quad, program_of(quad), within, size);
}

std::size_t Planner::StateHash::operator()(const StateKey& s) const {
    std::uint64_t h = s.key * 0x9E3779B97F4A7C15ULL;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ULL; };
    mix(s.program);
    mix(static_cast<std::uint64_t>(s.kind));
    mix(s.scissor.x | std::uint64_t{s.scissor.y} << 32);
    mix(s.scissor.width | std::uint64_t{s.scissor.height} << 32);
    mix(s.opaque ? 1 : 0);
    return static_cast<std::size_t>(h);
}

Program program_of(std::span<const Vertex> quad) {
    const Vertex& v = quad.front();
    for (const Vertex& other : quad.subspan(1)) {
        if (!flat_alike(v, other)) return {Shading::Whole, true};
    }
    Program out;
    out.clip = v.clip[0] > 0;
    // The whole rule's branches, in its order and with its tolerances.
    if (v.blur > 0.000001F) {
        out.shading = Shading::Shadow;
    } else if (v.blur < -0.5F) {
        out.shading = Shading::Capsule;
    } else if (v.shape[0] > 0 && v.shape[1] > 0) {
        out.shading = v.stroke < -0.000001F ? Shading::Dashed : Shading::Rounded;
    }
    return out;
}

void Planner::plan(std::span<const Vertex> vertices, std::span<const Batch> batches,
                   std::array<std::uint32_t, 2> size, Plan& out, float white) {
    out.draws.clear();
    out.indices.clear();
    out.wide_indices.clear();
    for (std::size_t i = 0; i < used_; ++i) pending_[i].ranges.clear();
    used_ = 0;
    latest_.clear();

    const std::uint32_t width = std::max<std::uint32_t>(size[0], 1);
    const std::uint32_t height = std::max<std::uint32_t>(size[1], 1);
    const std::uint32_t tile =
        std::max({SMALLEST_TILE, (width + GRID - 1) / GRID, (height + GRID - 1) / GRID});
    const std::uint32_t columns = (width + tile - 1) / tile;
    const std::uint32_t rows = (height + tile - 1) / tile;
    if (columns == tile_columns_ && rows == tile_rows_ && tiles_.size() == std::size_t{columns} * rows) {
        for (std::uint32_t y = marked_[1]; y < marked_[3]; ++y) {
            std::uint32_t* row = tiles_.data() + std::size_t{y} * columns;
            std::fill(row + marked_[0], row + marked_[2], 0U);
        }
    } else {
        tiles_.assign(std::size_t{columns} * rows, 0);
        tile_columns_ = columns;
        tile_rows_ = rows;
    }
    marked_ = {columns, rows, 0, 0};

    placed_.clear();
    const auto open = [&](const Draw& draw) -> std::uint32_t {
        if (used_ == pending_.size()) pending_.emplace_back();
        pending_[used_].draw = draw;
        pending_[used_].placed_from = placed_.size();
        pending_[used_].reach.reset();
        return static_cast<std::uint32_t>(used_++);
    };
    // Marks the tiles as drawn by draw `index` (a draw before the latest keeps the latest's
    // mark) and records the pixels it reaches.
    const auto touch = [&](const TileBox& box, std::uint32_t index, const Scissor& pixels) {
        if (box.x0 < box.x1 && box.y0 < box.y1) {
            marked_ = {std::min(marked_[0], box.x0), std::min(marked_[1], box.y0),
                       std::max(marked_[2], box.x1), std::max(marked_[3], box.y1)};
        }
        for (std::uint32_t y = box.y0; y < box.y1; ++y) {
            std::uint32_t* row = tiles_.data() + std::size_t{y} * columns;
            for (std::uint32_t* cell = row + box.x0; cell < row + box.x1; ++cell)
                *cell = std::max(*cell, index + 1);
        }
        placed_.push_back({index, pixels});
        auto& reach = pending_[index].reach;
        reach = reach ? unite(*reach, pixels) : pixels;
    };
    // Whether a quad reaching `pixels` may be drawn in draw `index`: no later draw reaches its
    // tiles or, where the tiles are shared (a divider a few pixels from an icon), a few later
    // quads checked one by one miss its pixels.
    const auto may_join = [&](std::uint32_t index, const Scissor& pixels, std::uint32_t latest) {
        if (latest <= index + 1) return true;
        // Only draws up to `latest` reach these tiles; those whose every pixel lies in a box
        // apart from these pixels cannot be under or over them, however many quads they hold
        // (a row of controls a few pixels above the row below it).
        if (latest - index - 1 <= MOST_CHECKED) {
            bool apart = true;
            for (std::uint32_t later = index + 1; apart && later < latest; ++later) {
                const auto& reach = pending_[later].reach;
                apart = !reach || !intersection(*reach, pixels);
            }
            if (apart) return true;
        }
        const std::size_t from = pending_[index + 1].placed_from;
        if (placed_.size() - from > MOST_CHECKED) return false;
        for (std::size_t i = from; i < placed_.size(); ++i) {
            if (placed_[i].draw > index && intersection(placed_[i].pixels, pixels)) return false;
        }
        return true;
    };
    const auto latest_over = [&](const TileBox& box) {
        std::uint32_t latest = 0;
        for (std::uint32_t y = box.y0; y < box.y1; ++y) {
            const std::uint32_t* row = tiles_.data() + std::size_t{y} * columns;
            latest = std::max(latest, *std::max_element(row + box.x0, row + box.x1));
        }
        return latest;
    };
    const auto tiles_of = [&](double x0, double y0, double x1, double y1) {
        return TileBox{static_cast<std::uint32_t>(x0) / tile, static_cast<std::uint32_t>(y0) / tile,
                       (static_cast<std::uint32_t>(x1) + tile - 1) / tile,
                       (static_cast<std::uint32_t>(y1) + tile - 1) / tile};
    };

    const auto count =
        static_cast<std::uint32_t>(std::min<std::size_t>(vertices.size(), MAX_VERTICES));
    // What of a batch draws: whole quads within a scissor that lets something through.
    const auto drawn = [&](const Batch& batch) {
        const std::uint32_t end = std::min(batch.end, count);
        const Scissor& s = batch.scissor;
        return end > batch.first && std::min<double>(double(s.x) + s.width, width) > s.x &&
               std::min<double>(double(s.y) + s.height, height) > s.y;
    };
    const auto whole_quads = [&](const Batch& batch) {
        const std::uint32_t end = std::min(batch.end, count);
        return batch.first % QUAD == 0 && (end - batch.first) % QUAD == 0;
    };
    // The pixels a quad's triangles can reach, a pixel wider, within its scissor; none outside
    // it, the whole scissor when its corners are not finite.
    const auto around_of = [&](const std::array<double, 4>& bounds,
                               const Scissor& s) -> std::optional<Scissor> {
        const double sx0 = std::min<double>(s.x, width), sy0 = std::min<double>(s.y, height);
        const double sx1 = std::min<double>(double(s.x) + s.width, width);
        const double sy1 = std::min<double>(double(s.y) + s.height, height);
        auto [x0, y0, x1, y1] = bounds;
        if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)) {
            x0 = std::max(std::floor(x0) - 1, sx0);
            y0 = std::max(std::floor(y0) - 1, sy0);
            x1 = std::min(std::ceil(x1) + 1, sx1);
            y1 = std::min(std::ceil(y1) + 1, sy1);
            if (x1 <= x0 || y1 <= y0) return std::nullopt;
        } else {
            x0 = sx0, y0 = sy0, x1 = sx1, y1 = sy1;
        }
        return Scissor{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                       static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
    };

    // Whether every pixel whose centre a quad's triangles can reach lies within `s` (a little
    // past its corners, for the driver's rounding of them).
    const Scissor whole{0, 0, width, height};
    const auto within_scissor = [&](const std::optional<std::array<double, 4>>& centres,
                                    const Scissor& s) {
        if (s == whole) return false;
        if (!centres) return false;
        const auto [x0, y0, x1, y1] = *centres;
        return x0 >= double(s.x) && y0 >= double(s.y) && x1 - 1 < double(s.x) + s.width &&
               y1 - 1 < double(s.y) + s.height;
    };

    // Large opaque quads, and the opaque inner parts of large boxes, with their place in the
    // drawing order: what they cover of the quads before them is never seen.
    // Each quad's program and pixel box, worked out once for both walks below.
    occluders_.clear();
    programs_.clear();
    bounds_.clear();
    std::uint64_t order = 0;
    for (const Batch& batch : batches) {
        if (!drawn(batch) || !whole_quads(batch)) continue;
        const std::uint32_t end = std::min(batch.end, count);
        for (std::uint32_t first = batch.first; first < end; first += QUAD, ++order) {
            const std::span<const Vertex> quad = vertices.subspan(first, QUAD);
            const Program program = program_of(quad);
            programs_.push_back(program);
            bounds_.push_back(pixel_bounds(quad, {width, height}));
            std::optional<Scissor> covered;
            if (opaque_quad(quad, program, batch.kind, white)) {
                if (const auto pixels = covered_pixels(quad, {width, height}))
                    covered = intersection(*pixels, batch.scissor);
            } else if (program == Program{Shading::Rounded, false} &&
                       opaque_colour(quad, batch.kind, white)) {
                if (const auto around = around_of(bounds_.back(), batch.scissor))
                    if (const auto inner = inner_of(quad, program, *around, {width, height});
                        inner && inner->solid)
                        covered = inner->pixels;
            }
            if (covered && area(*covered) >= SMALLEST_INNER) occluders_.push_back({order, *covered});
        }
    }

    // A box's inner part less the bands along its sides that a later opaque quad leaves
    // uncovered, where a band costs less to shade by the box rule than the draw it would be:
    // the window's frame around the page is its rim and one part, not its rim and four.
    const auto narrowed = [&](const Scissor& in, std::uint64_t at) {
        std::uint32_t x0 = in.x, y0 = in.y, x1 = in.x + in.width, y1 = in.y + in.height;
        for (const Occluder& later : occluders_) {
            if (later.order <= at) continue;
            const auto hidden = intersection(later.pixels, {x0, y0, x1 - x0, y1 - y0});
            if (!hidden || area(*hidden) < SMALLEST_INNER) continue;
            const std::uint64_t across = x1 - x0, down = y1 - y0;
            if (hidden->y > y0 && (hidden->y - y0) * across < PIECE_WORTH) y0 = hidden->y;
            if (const std::uint32_t end = hidden->y + hidden->height;
                end < y1 && (y1 - end) * across < PIECE_WORTH)
                y1 = end;
            if (hidden->x > x0 && (hidden->x - x0) * down < PIECE_WORTH) x0 = hidden->x;
            if (const std::uint32_t end = hidden->x + hidden->width;
                end < x1 && (x1 - end) * down < PIECE_WORTH)
                x1 = end;
        }
        return Scissor{x0, y0, x1 - x0, y1 - y0};
    };

    order = 0;
    for (const Batch& batch : batches) {
        if (!drawn(batch)) continue;
        const Scissor& s = batch.scissor;
        const Draw base{{}, batch.kind, batch.key, s, 0, 0};
        const std::uint32_t end = std::min(batch.end, count);

        if (!whole_quads(batch)) {
            // Not whole quads: drawn as it stands, with the whole rule, after everything before.
            Draw draw = base;
            draw.program = {Shading::Whole, true};
            const std::uint32_t index = open(draw);
            pending_[index].ranges.emplace_back(batch.first, end);
            const double x0 = std::min<double>(s.x, width), y0 = std::min<double>(s.y, height);
            const double x1 = std::min<double>(double(s.x) + s.width, width);
            const double y1 = std::min<double>(double(s.y) + s.height, height);
            touch(tiles_of(x0, y0, x1, y1), index,
                  {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                   static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
            continue;
        }
        for (std::uint32_t first = batch.first; first < end; first += QUAD, ++order) {
            const std::span<const Vertex> quad = vertices.subspan(first, QUAD);
            const auto reach = around_of(bounds_[order], s);
            if (!reach) continue;  // outside its scissor: it draws nothing
            const Scissor& around = *reach;
            const auto centres = centres_of(bounds_[order]);
            // The pixels whose centres the quad's triangles can cover (a little past its
            // corners, for the driver's rounding of them): what the overlap tests compare, so
            // that a divider a pixel beside an icon does not part their draws.
            const Scissor centred = [&] {
                if (!centres) return around;
                const double cx0 = std::max((*centres)[0], 0.0);
                const double cy0 = std::max((*centres)[1], 0.0);
                const double cx1 = (*centres)[2];
                const double cy1 = (*centres)[3];
                if (!(cx1 > cx0) || !(cy1 > cy0) || cx0 >= width || cy0 >= height) return around;
                const Scissor box{static_cast<std::uint32_t>(cx0), static_cast<std::uint32_t>(cy0),
                                  static_cast<std::uint32_t>(std::min<double>(cx1, width) - cx0),
                                  static_cast<std::uint32_t>(std::min<double>(cy1, height) - cy0)};
                return intersection(box, around).value_or(around);
            }();
            const auto box_of = [&](const Scissor& part) {
                return tiles_of(part.x, part.y, double(part.x) + part.width,
                                double(part.y) + part.height);
            };
            // The quad, or a part of its pixels (its own scissor), drawn by `program`; where
            // `also` draws the same pixels as `scissor`, a draw under it may take the quad too.
            const auto place = [&](const Program& program, const Scissor& scissor, bool opaque,
                                   const Scissor& region,
                                   const std::optional<Scissor>& also = std::nullopt) {
                const Scissor seen = intersection(region, centred).value_or(region);
                const TileBox box = box_of(seen);
                const StateKey state{number(program), batch.kind, batch.key, scissor, opaque};
                std::uint32_t index = 0;
                const std::uint32_t latest = latest_over(box);
                const auto found = latest_.find(state);
                const auto other =
                    also ? latest_.find({number(program), batch.kind, batch.key, *also, opaque})
                         : latest_.end();
                if (found != latest_.end() && may_join(found->second, seen, latest)) {
                    // No draw after that one reaches these pixels: the quad may join it.
                    index = found->second;
                } else if (other != latest_.end() && may_join(other->second, seen, latest)) {
                    index = other->second;
                } else {
                    Draw draw = base;
                    draw.program = program;
                    draw.scissor = scissor;
                    draw.opaque = opaque;
                    index = open(draw);
                    latest_.insert_or_assign(state, index);
                }
                auto& ranges = pending_[index].ranges;
                if (!ranges.empty() && ranges.back().second == first) {
                    ranges.back().second = first + QUAD;  // consecutive quads stay one range
                } else {
                    ranges.emplace_back(first, first + QUAD);
                }
                touch(box, index, seen);
            };
            // `region` of the quad's pixels drawn with `scissor`, less what later opaque quads
            // cover of it: the rest in parts of their own scissors.
            const auto place_seen = [&](const Program& program, const Scissor& scissor,
                                        const Scissor& region, bool opaque,
                                        const std::optional<Scissor>& also = std::nullopt) {
                pieces_.assign(1, region);
                bool cut = false;
                for (const Occluder& later : occluders_) {
                    if (later.order <= order) continue;
                    std::size_t kept = pieces_.size();
                    for (std::size_t i = 0; i < kept;) {
                        const auto hidden = intersection(pieces_[i], later.pixels);
                        // A hole in the middle of a piece adds three: the pixels it spares
                        // must be worth their draws, or the piece is drawn whole and the later
                        // quad covers it.
                        const std::size_t added =
                            hidden ? parts_left(pieces_[i], *hidden) : 0;
                        if (!hidden || area(*hidden) < SMALLEST_INNER ||
                            (added > 1 && area(*hidden) < (added - 1) * PIECE_WORTH)) {
                            ++i;
                            continue;
                        }
                        subtract(pieces_[i], *hidden, pieces_);
                        pieces_.erase(pieces_.begin() + std::ptrdiff_t(i));
                        --kept;
                        cut = true;
                    }
                    // Past a handful of parts the draws cost more than the pixels spared.
                    if (pieces_.size() > MOST_PIECES) {
                        pieces_.assign(1, region);
                        cut = false;
                        break;
                    }
                }
                if (!cut) return place(program, scissor, opaque, region, also);
                for (const Scissor& piece : pieces_) place(program, piece, opaque, piece);
            };
            const Program& program = programs_[order];
            if (program.shading == Shading::Rounded) {
                const auto inner = inner_of(quad, program, around, size);
                if (inner) {
                    rim_.clear();
                    subtract(around, inner->pixels, rim_);
                }
                // The rim's parts and a fill's inner part are draws the whole quad would not
                // be: a mid-size box is cheaper shaded whole by the box rule.
                const std::size_t parts = inner ? rim_.size() + (inner->solid ? 1 : 0) : 0;
                const std::size_t added = parts > 0 ? parts - 1 : 0;
                if (inner && area(inner->pixels) >= added * PIECE_WORTH) {
                    // The rim by the box rule: above, below, left and right of the inner part.
                    const Scissor in = narrowed(inner->pixels, order);
                    if (in != inner->pixels) {
                        rim_.clear();
                        subtract(around, in, rim_);
                    }
                    for (const Scissor& part : rim_)
                        place_seen(program, part, part, false);
                    if (inner->solid) {
                        const bool opaque = !program.clip && opaque_colour(quad, batch.kind, white);
                        const Program plain{opaque ? Shading::Solid : Shading::Plain, program.clip};
                        place_seen(plain, in, in, opaque);
                    }
                    continue;
                }
            }
            const bool opaque = opaque_quad(quad, program, batch.kind, white);
            // A quad its scissor does not cut draws the same pixels under the whole target's,
            // so that it may join the draws of quads clipped elsewhere or not at all: a row of
            // controls each clipping its own label would otherwise be a draw a label. Where no
            // such draw can take it, the latest under its own scissor may: the chosen tab's
            // shadow and border are cut by the tab row's clip, its fill between them is not.
            const bool uncut = within_scissor(centres, s);
            place_seen(opaque ? Program{Shading::Solid, false} : program, uncut ? whole : s,
                       around, opaque, uncut ? std::optional<Scissor>(s) : std::nullopt);
        }
    }

    out.wide = count > MAX_NARROW_VERTICES;
    const auto emit = [&](auto& indices) {
        using Index = typename std::decay_t<decltype(indices)>::value_type;
        for (std::size_t i = 0; i < used_; ++i) {
            Draw draw = pending_[i].draw;
            draw.first_index = static_cast<std::uint32_t>(indices.size());
            for (const auto& [from, to] : pending_[i].ranges) {
                for (std::uint32_t v = from; v < to; ++v) indices.push_back(static_cast<Index>(v));
            }
            draw.index_count = static_cast<std::uint32_t>(indices.size()) - draw.first_index;
            if (draw.index_count > 0) out.draws.push_back(draw);
        }
    };
    if (out.wide) {
        emit(out.wide_indices);
    } else {
        emit(out.indices);
    }
}

}  // namespace draw::render::gl
