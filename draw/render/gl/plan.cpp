#include "draw/render/gl/plan.hpp"

#include <algorithm>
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

}  // namespace

std::size_t Planner::StateHash::operator()(const StateKey& s) const {
    std::uint64_t h = s.key * 0x9E3779B97F4A7C15ULL;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ULL; };
    mix(s.program);
    mix(static_cast<std::uint64_t>(s.kind));
    mix(s.scissor.x | std::uint64_t{s.scissor.y} << 32);
    mix(s.scissor.width | std::uint64_t{s.scissor.height} << 32);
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
                   std::array<std::uint32_t, 2> size, Plan& out) {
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
            const TileBox box = tiles_of(x0, y0, x1, y1);

            const Program program = program_of(quad);
            const StateKey state{number(program), batch.kind, batch.key, s};
            std::uint32_t index = 0;
            const auto found = latest_.find(state);
            if (found != latest_.end() && latest_over(box) <= found->second + 1) {
                // No draw after that one reaches these pixels: the quad may join it.
                index = found->second;
            } else {
                Draw draw = base;
                draw.program = program;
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
