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

// The target pixel of a vertex.
std::array<double, 2> pixel_of(const Vertex& v, std::array<std::uint32_t, 2> size) {
    return {(double(v.position[0]) + 1) * size[0] / 2, (1 - double(v.position[1])) * size[1] / 2};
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

}  // namespace

bool opaque_quad(std::span<const Vertex> quad, BatchKind kind, float white) {
    return program_of(quad) == Program{Shading::Plain, false} && opaque_colour(quad, kind, white);
}

std::optional<Inner> inner_of(std::span<const Vertex> quad, const Scissor& within,
                              std::array<std::uint32_t, 2> size) {
    if (quad.size() != QUAD || program_of(quad).shading != Shading::Rounded) return std::nullopt;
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
    tiles_.assign(std::size_t{columns} * rows, 0);

    const auto open = [&](const Draw& draw) -> std::uint32_t {
        if (used_ == pending_.size()) pending_.emplace_back();
        pending_[used_].draw = draw;
        return static_cast<std::uint32_t>(used_++);
    };
    // Marks the tiles as drawn by draw `index` and later than any before.
    const auto touch = [&](const TileBox& box, std::uint32_t index) {
        for (std::uint32_t y = box.y0; y < box.y1; ++y) {
            std::uint32_t* row = tiles_.data() + std::size_t{y} * columns;
            std::fill(row + box.x0, row + box.x1, index + 1);
        }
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
    for (const Batch& batch : batches) {
        const std::uint32_t end = std::min(batch.end, count);
        if (end <= batch.first) continue;  // a reversed or empty range draws nothing
        const Scissor& s = batch.scissor;
        const double sx0 = std::min<double>(s.x, width), sy0 = std::min<double>(s.y, height);
        const double sx1 = std::min<double>(double(s.x) + s.width, width);
        const double sy1 = std::min<double>(double(s.y) + s.height, height);
        if (sx1 <= sx0 || sy1 <= sy0) continue;  // the scissor lets nothing through
        const Draw base{{}, batch.kind, batch.key, s, 0, 0};

        if (batch.first % QUAD != 0 || (end - batch.first) % QUAD != 0) {
            // Not whole quads: drawn as it stands, with the whole rule, after everything before.
            Draw draw = base;
            draw.program = {Shading::Whole, true};
            const std::uint32_t index = open(draw);
            pending_[index].ranges.emplace_back(batch.first, end);
            touch(tiles_of(sx0, sy0, sx1, sy1), index);
            continue;
        }
        for (std::uint32_t first = batch.first; first < end; first += QUAD) {
            const std::span<const Vertex> quad = vertices.subspan(first, QUAD);
            // The pixels its triangles can reach, a pixel wider, within the scissor.
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (const Vertex& v : quad) {
                const double px = (double(v.position[0]) + 1) * width / 2;
                const double py = (1 - double(v.position[1])) * height / 2;
                x0 = std::min(x0, px);
                y0 = std::min(y0, py);
                x1 = std::max(x1, px);
                y1 = std::max(y1, py);
            }
            if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)) {
                x0 = std::max(std::floor(x0) - 1, sx0);
                y0 = std::max(std::floor(y0) - 1, sy0);
                x1 = std::min(std::ceil(x1) + 1, sx1);
                y1 = std::min(std::ceil(y1) + 1, sy1);
                if (x1 <= x0 || y1 <= y0) continue;  // outside its scissor: it draws nothing
            } else {
                x0 = sx0, y0 = sy0, x1 = sx1, y1 = sy1;
            }
            // The quad, or a part of its pixels (its own scissor), drawn by `program`.
            const auto place = [&](const Program& program, const Scissor& scissor, bool opaque,
                                   const TileBox& box) {
                const StateKey state{number(program), batch.kind, batch.key, scissor, opaque};
                std::uint32_t index = 0;
                const auto found = latest_.find(state);
                if (found != latest_.end() && latest_over(box) <= found->second + 1) {
                    // No draw after that one reaches these pixels: the quad may join it.
                    index = found->second;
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
                touch(box, index);
            };
            const Program program = program_of(quad);
            if (program.shading == Shading::Rounded && std::isfinite(x0)) {
                const Scissor around{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                     static_cast<std::uint32_t>(x1 - x0),
                                     static_cast<std::uint32_t>(y1 - y0)};
                if (const auto inner = inner_of(quad, around, size)) {
                    // The rim by the box rule: above, below, left and right of the inner part.
                    const Scissor& in = inner->pixels;
                    const std::uint32_t right = around.x + around.width;
                    const std::uint32_t bottom = around.y + around.height;
                    const std::array<Scissor, 4> rim{{
                        {around.x, around.y, around.width, in.y - around.y},
                        {around.x, in.y + in.height, around.width, bottom - in.y - in.height},
                        {around.x, in.y, in.x - around.x, in.height},
                        {in.x + in.width, in.y, right - in.x - in.width, in.height},
                    }};
                    for (const Scissor& part : rim) {
                        if (part.width == 0 || part.height == 0) continue;
                        place(program, part, false,
                              tiles_of(part.x, part.y, double(part.x) + part.width,
                                       double(part.y) + part.height));
                    }
                    if (inner->solid) {
                        const bool opaque = !program.clip && opaque_colour(quad, batch.kind, white);
                        const Program plain{opaque ? Shading::Solid : Shading::Plain, program.clip};
                        place(plain, in, opaque,
                              tiles_of(in.x, in.y, double(in.x) + in.width,
                                       double(in.y) + in.height));
                    }
                    continue;
                }
            }
            const bool opaque = opaque_quad(quad, batch.kind, white);
            place(opaque ? Program{Shading::Solid, false} : program, s, opaque,
                  tiles_of(x0, y0, x1, y1));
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
