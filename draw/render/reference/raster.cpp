#include "draw/render/reference/raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace draw::render::reference {

namespace {

struct Point {
    double x;
    double y;
};

// Twice the signed area of (a, b, p), y growing downwards.
double edge(Point a, Point b, Point p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// With the triangle wound so that its area is positive, an edge a→b is a top edge when it runs
// horizontally to the right and a left edge when it runs upwards.
bool top_left(Point a, Point b) {
    return (a.y == b.y && b.x > a.x) || b.y < a.y;
}

float factor(dual::Factor f, std::size_t channel, const Rgba& source, const Rgba& destination) {
    switch (f) {
        case dual::Factor::Zero:
            return 0;
        case dual::Factor::One:
            return 1;
        case dual::Factor::SourceAlpha:
            return source[3];
        case dual::Factor::OneMinusSourceAlpha:
            return 1 - source[3];
        case dual::Factor::DestinationColour:
            return destination[channel];
    }
    return 0;
}

template <std::size_t N>
std::array<float, N> mix(const std::array<float, N>& a, const std::array<float, N>& b,
                         const std::array<float, N>& c, const std::array<float, 3>& l) {
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = l[0] * a[i] + l[1] * b[i] + l[2] * c[i];
    return out;
}

void draw_triangle(Texture& target, const std::array<const Vertex*, 3>& corner,
                   const Scissor& scissor, const TextureView& source, const dual::BlendMode& mode) {
    // Positions snap to 1/256 pixel, as GPUs' fixed-point rasterisers do; an edge meant to lie on
    // a pixel centre then lies on it despite the round trip through clip space.
    const auto to_pixels = [&target](const Vertex& c) {
        const auto snap = [](double v) { return std::round(v * 256) / 256; };
        return Point{snap((static_cast<double>(c.position[0]) + 1) * target.width / 2),
                     snap((1 - static_cast<double>(c.position[1])) * target.height / 2)};
    };
    std::array<Point, 3> p{to_pixels(*corner[0]), to_pixels(*corner[1]), to_pixels(*corner[2])};
    std::array<std::size_t, 3> order{0, 1, 2};
    double area = edge(p[0], p[1], p[2]);
    if (!(std::abs(area) > 0) || !std::isfinite(area)) return;  // degenerate or not finite
    if (area < 0) {
        std::swap(p[1], p[2]);
        std::swap(order[1], order[2]);
        area = -area;
    }
    const std::array<bool, 3> inclusive{top_left(p[1], p[2]), top_left(p[2], p[0]),
                                        top_left(p[0], p[1])};

    const double x_limit =
        std::min<double>(static_cast<double>(scissor.x) + scissor.width, target.width);
    const double y_limit =
        std::min<double>(static_cast<double>(scissor.y) + scissor.height, target.height);
    const auto span_of = [](double low, double high, double first, double limit) {
        const double from = std::max(std::floor(low), first);
        const double to = std::min(std::ceil(high) + 1, limit);
        return std::array<double, 2>{from, to};
    };
    const auto xs = span_of(std::min({p[0].x, p[1].x, p[2].x}), std::max({p[0].x, p[1].x, p[2].x}),
                            scissor.x, x_limit);
    const auto ys = span_of(std::min({p[0].y, p[1].y, p[2].y}), std::max({p[0].y, p[1].y, p[2].y}),
                            scissor.y, y_limit);
    if (!(xs[0] < xs[1]) || !(ys[0] < ys[1])) return;

    // Flat fields come from the first vertex, as on Direct3D and WebGPU.
    const Vertex& flat = *corner[0];
    const Vertex& a = *corner[order[0]];
    const Vertex& b = *corner[order[1]];
    const Vertex& c = *corner[order[2]];
    for (auto y = static_cast<std::uint32_t>(ys[0]); y < static_cast<std::uint32_t>(ys[1]); ++y) {
        for (auto x = static_cast<std::uint32_t>(xs[0]); x < static_cast<std::uint32_t>(xs[1]);
             ++x) {
            const Point centre{x + 0.5, y + 0.5};
            const std::array<double, 3> e{edge(p[1], p[2], centre), edge(p[2], p[0], centre),
                                          edge(p[0], p[1], centre)};
            bool inside = true;
            for (std::size_t i = 0; i < 3; ++i) {
                if (e[i] < 0 || (e[i] == 0 && !inclusive[i])) inside = false;
            }
            if (!inside) continue;
            const std::array<float, 3> l{static_cast<float>(e[0] / area),
                                         static_cast<float>(e[1] / area),
                                         static_cast<float>(e[2] / area)};
            Varyings in;
            in.shape = flat.shape;
            in.stroke = flat.stroke;
            in.clip = flat.clip;
            in.blur = flat.blur;
            in.uv = mix(a.uv, b.uv, c.uv, l);
            in.color = mix(a.color, b.color, c.color, l);
            in.local = mix(a.local, b.local, c.local, l);
            in.clip_local = mix(a.clip_local, b.clip_local, c.clip_local, l);
            const Rgba colour = shade(in, source.sample(in.uv));
            const Rgba out = blend(colour, target.view().linear(x, y), mode);
            const std::size_t at = (static_cast<std::size_t>(y) * target.width + x) * 4;
            target.pixels[at] = encode(out[0]);
            target.pixels[at + 1] = encode(out[1]);
            target.pixels[at + 2] = encode(out[2]);
            target.pixels[at + 3] = unorm(out[3]);
        }
    }
}

}  // namespace

Rgba blend(const Rgba& shaded, const Rgba& destination, const dual::BlendMode& mode) {
    Rgba source{};
    for (std::size_t i = 0; i < 4; ++i) {
        // NaN becomes 0, as a fixed-point target stores it.
        source[i] = shaded[i] > 0 ? std::min(shaded[i], 1.0f) : 0.0f;
    }
    Rgba out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = source[i] * factor(mode.colour_source, i, source, destination) +
                 destination[i] * factor(mode.colour_destination, i, source, destination);
    }
    out[3] = source[3] * factor(mode.alpha_source, 3, source, destination) +
             destination[3] * factor(mode.alpha_destination, 3, source, destination);
    for (float& channel : out) channel = std::clamp(channel, 0.0f, 1.0f);
    return out;
}

void draw_triangles(Texture& target, std::span<const Vertex> vertices, const Scissor& scissor,
                    const TextureView& source, const dual::BlendMode& mode) {
    for (std::size_t i = 0; i + 3 <= vertices.size(); i += 3) {
        draw_triangle(target, {&vertices[i], &vertices[i + 1], &vertices[i + 2]}, scissor, source,
                      mode);
    }
}

}  // namespace draw::render::reference
