#include "draw/render/reference/shade.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace draw::render::reference {

namespace {

using V2 = std::array<float, 2>;

float length(V2 v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1]);
}
float dot(V2 a, V2 b) {
    return a[0] * b[0] + a[1] * b[1];
}
float clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}
float fract(float x) {
    return x - std::floor(x);
}

// The shader's clamp(x, lo, hi): min(max(x, lo), hi), whatever the order of lo and hi.
float shader_clamp(float x, float lo, float hi) {
    return std::min(std::max(x, lo), hi);
}

// Distance to a rectangle of half size `half` whose four corners are circles of radius `radius`.
float round_box(V2 p, V2 half, float radius) {
    const V2 q{std::abs(p[0]) - half[0] + radius, std::abs(p[1]) - half[1] + radius};
    return length({std::max(q[0], 0.0f), std::max(q[1], 0.0f)}) +
           std::min(std::max(q[0], q[1]), 0.0f) - radius;
}

}  // namespace

float erf(float x) {
    const float s = x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f);
    const float a = std::abs(x);
    const float t = 1.0f + (0.278393f + (0.230389f + 0.078108f * (a * a)) * a) * a;
    const float t2 = t * t;
    return s - s / (t2 * t2);
}

float shadow(V2 p, V2 half, float corner, float sigma) {
    const float start = shader_clamp(-3.0f * sigma, p[1] - half[1], p[1] + half[1]);
    const float end = shader_clamp(3.0f * sigma, p[1] - half[1], p[1] + half[1]);
    const float stride = (end - start) / 4.0f;
    float y = start + stride / 2.0f;
    float sum = 0;
    for (int i = 0; i < 4; ++i) {
        const float delta = std::min(half[1] - corner - std::abs(p[1] - y), 0.0f);
        const float curved =
            half[0] - corner + std::sqrt(std::max(0.0f, corner * corner - delta * delta));
        const float plus = 0.5f + 0.5f * erf((p[0] + curved) * 0.70710678f / sigma);
        const float minus = 0.5f + 0.5f * erf((p[0] - curved) * 0.70710678f / sigma);
        const float weight = std::exp(-(y * y) / (2.0f * sigma * sigma)) / (2.50662827f * sigma);
        sum += (plus - minus) * weight * stride;
        y += stride;
    }
    return sum;
}

float capsule_distance(V2 p, float h, float r0, float r1) {
    const V2 q{std::abs(p[1]), p[0] + h};
    const float span = 2.0f * h;
    const float b = (r0 - r1) / std::max(span, 1e-6f);
    const float far = length({q[0], q[1] - span}) - r1;
    if (std::abs(b) >= 1.0f) return std::min(length(q) - r0, far);
    const float a = std::sqrt(1.0f - b * b);
    const float k = dot(q, {-b, a});
    if (k < 0) return length(q) - r0;
    if (k > a * span) return far;
    return dot(q, {a, b}) - r0;
}

float arc(float theta, V2 radii) {
    if (radii[0] == radii[1]) return theta * radii[0];
    constexpr std::array<float, 4> NODES{-0.86113631f, -0.33998104f, 0.33998104f, 0.86113631f};
    constexpr std::array<float, 4> WEIGHTS{0.34785485f, 0.65214515f, 0.65214515f, 0.34785485f};
    // Radii scaled to at most 1 keep the squares in range; the length scales back.
    const float scale = std::max(radii[0], radii[1]);
    const float rx = radii[0] / scale;
    const float ry = radii[1] / scale;
    const float half = theta / 2.0f;
    float sum = 0;
    for (int i = 0; i < 4; ++i) {
        const float t = half * (1.0f + NODES[i]);
        const float sx = rx * std::sin(t);
        const float cy = ry * std::cos(t);
        sum += WEIGHTS[i] * std::sqrt(sx * sx + cy * cy);
    }
    return sum * half * scale;
}

float rounded_rect(V2 local, std::array<float, 4> shape, float stroke) {
    const V2 q{std::abs(local[0]) - shape[0] + shape[2], std::abs(local[1]) - shape[1] + shape[3]};
    float dist;
    if (shape[2] == shape[3]) {
        dist = round_box(local, {shape[0], shape[1]}, shape[2]);
    } else if (q[0] > 0 && q[1] > 0) {
        // Outside an elliptical corner: the ellipse's distance to first order.
        const V2 rho{std::max(shape[2], 0.0001f), std::max(shape[3], 0.0001f)};
        const V2 n{q[0] / rho[0], q[1] / rho[1]};
        const float ln = length(n);
        dist = ln * (ln - 1.0f) / std::max(length({n[0] / rho[0], n[1] / rho[1]}), 1e-20f);
    } else {
        dist = std::max(std::abs(local[0]) - shape[0], std::abs(local[1]) - shape[1]);
    }
    float coverage = clamp01(0.5f - dist);
    const float w = std::abs(stroke);
    if (w > 0) coverage *= clamp01(dist + w + 0.5f);
    if (stroke < 0) {
        // Dashes of 2w with gaps of 2w along the border's centre line, counted from the right
        // middle, running on around the corners.
        V2 rho{std::max(shape[2] - w / 2.0f, 0.0f), std::max(shape[3] - w / 2.0f, 0.0f)};
        if (rho[0] == 0 || rho[1] == 0) rho = {0, 0};
        const V2 straight{shape[0] - w / 2.0f - rho[0], shape[1] - w / 2.0f - rho[1]};
        const float quarter = straight[0] + straight[1] + arc(std::numbers::pi_v<float> / 2, rho);
        const V2 p{std::abs(local[0]), std::abs(local[1])};
        float along;
        // A point takes the side whose centre line is nearer: beside a sharp or small corner the
        // inner half of a horizontal side also lies below the straight part's end.
        if (p[1] <= straight[1] && p[0] - straight[0] >= p[1] - straight[1]) {
            along = p[1];
        } else if (p[0] <= straight[0] || rho[0] == 0) {
            along = quarter - p[0];
        } else {
            along =
                straight[1] +
                arc(std::atan2((p[1] - straight[1]) / rho[1], (p[0] - straight[0]) / rho[0]), rho);
        }
        if (local[0] < 0) {
            along = local[1] < 0 ? 2.0f * quarter + along : 2.0f * quarter - along;
        } else if (local[1] < 0) {
            along = 4.0f * quarter - along;
        }
        const float period = 4.0f * w;
        const float phase = fract(along / period) * period;
        coverage *= clamp01(w + 0.5f - std::abs(phase - 2.0f * w));
    }
    return coverage;
}

Rgba shade(const Varyings& in, const Rgba& texel) {
    Rgba c{texel[0] * in.color[0], texel[1] * in.color[1], texel[2] * in.color[2],
           texel[3] * in.color[3]};
    const auto times = [&c](float coverage) {
        for (float& channel : c) channel *= coverage;
    };
    if (in.blur > 0) {
        times(shadow(in.local, {in.shape[0], in.shape[1]}, in.shape[2], in.blur));
    } else if (in.blur < 0) {
        times(clamp01(0.5f - capsule_distance(in.local, in.shape[0], in.shape[1], in.shape[2])));
    } else if (in.shape[0] > 0 && in.shape[1] > 0) {
        times(rounded_rect(in.local, in.shape, in.stroke));
    }
    if (in.clip[0] > 0) {
        times(clamp01(0.5f - round_box(in.clip_local, {in.clip[0], in.clip[1]}, in.clip[2])));
    }
    return c;
}

}  // namespace draw::render::reference
