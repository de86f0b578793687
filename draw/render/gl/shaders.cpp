/*
 * Holds the GLSL text that draws quads and two smaller texts that put a finished frame on the
 * screen, one for opaque and one for translucent output. Each text contains both stages: compiled
 * with VERTEX defined it gives the vertex stage, without it the fragment stage. None has a
 * #version line, so a version and any definitions have to be placed ahead of the text when it is
 * compiled. Positions arrive in clip space already, so no stage applies a matrix. The draw stage
 * multiplies a colour by coverage, while the other two look up the texel under the current pixel
 * and write it.
 */
#include "draw/render/gl/shaders.hpp"

namespace draw::render::gl {

const std::string_view DRAW_SOURCE = R"glsl(// GLSL 1.20 port of draw.wgsl: the shading rule every back end draws with.
// GLSL 1.20 has no flat interpolation: the per-primitive values (shape, stroke, clip, blur)
// arrive interpolated between equal values, so they are compared with a tolerance.
// Without a SHADE_ definition the fragment stage is the whole rule. A software rasteriser runs
// every branch for every fragment, so quads that need less are drawn by a stage made of only
// their part: SHADE_PLAIN, SHADE_ROUNDED, SHADE_DASHED, SHADE_SHADOW or SHADE_CAPSULE, with CLIP
// for the layer's rounded clip; SHADE_SOLID for quads of the atlas's white texel, whose texel
// is 1 in every channel, so the colour alone is the same value.
#if !defined(SHADE_PLAIN) && !defined(SHADE_ROUNDED) && !defined(SHADE_DASHED) && \
    !defined(SHADE_SHADOW) && !defined(SHADE_CAPSULE) && !defined(SHADE_SOLID)
#define SHADE_ALL
#define CLIP
#endif
#if defined(SHADE_ALL) || defined(SHADE_DASHED)
#define DASHES
#endif
#ifdef VERTEX
attribute vec2 position;
attribute vec2 uv;
attribute vec4 color;
attribute vec2 local;
attribute vec4 shape;
attribute float stroke;
attribute vec2 clip_local;
attribute vec3 clip;
attribute float blur;
#endif
varying vec2 v_uv;
varying vec4 v_color;
varying vec2 v_local;
varying vec4 v_shape;
varying float v_stroke;
varying vec2 v_clip_local;
varying vec3 v_clip;
varying float v_blur;

#ifdef VERTEX
void main() {
    v_uv = uv;
    v_color = color;
    v_local = local;
    v_shape = shape;
    v_stroke = stroke;
    v_clip_local = clip_local;
    v_clip = clip;
    v_blur = blur;
    gl_Position = vec4(position, 0.0, 1.0);
}
#else
uniform sampler2D atlas;

bool same(float a, float b) {
    return abs(a - b) <= 0.0001 * max(1.0, max(abs(a), abs(b)));
}

// The shader's clamp: min(max(x, lo), hi), whatever the order of lo and hi.
float order_clamp(float x, float lo, float hi) {
    return min(max(x, lo), hi);
}

float erf_approx(float x) {
    float s = sign(x);
    float a = abs(x);
    float t = 1.0 + (0.278393 + (0.230389 + 0.078108 * (a * a)) * a) * a;
    float t2 = t * t;
    return s - s / (t2 * t2);
}

float round_box(vec2 p, vec2 half_size, float radius) {
    vec2 q = abs(p) - half_size + radius;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

float shadow(vec2 p, vec2 half_size, float corner, float sigma) {
    float start = order_clamp(-3.0 * sigma, p.y - half_size.y, p.y + half_size.y);
    float end = order_clamp(3.0 * sigma, p.y - half_size.y, p.y + half_size.y);
    float stride = (end - start) / 4.0;
    float y = start + stride / 2.0;
    float sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        float delta = min(half_size.y - corner - abs(p.y - y), 0.0);
        float curved = half_size.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
        float plus = 0.5 + 0.5 * erf_approx((p.x + curved) * 0.70710678 / sigma);
        float minus = 0.5 + 0.5 * erf_approx((p.x - curved) * 0.70710678 / sigma);
        float weight = exp(-(y * y) / (2.0 * sigma * sigma)) / (2.50662827 * sigma);
        sum += (plus - minus) * weight * stride;
        y += stride;
    }
    return sum;
}

float capsule_distance(vec2 p, float h, float r0, float r1) {
    vec2 q = vec2(abs(p.y), p.x + h);
    float span = 2.0 * h;
    float b = (r0 - r1) / max(span, 1e-6);
    float far_end = length(q - vec2(0.0, span)) - r1;
    if (abs(b) >= 1.0) return min(length(q) - r0, far_end);
    float a = sqrt(1.0 - b * b);
    float k = dot(q, vec2(-b, a));
    if (k < 0.0) return length(q) - r0;
    if (k > a * span) return far_end;
    return dot(q, vec2(a, b)) - r0;
}

// Arc length of a quarter ellipse's first `theta` radians: four-point Gauss-Legendre.
float arc(float theta, vec2 radii) {
    if (same(radii.x, radii.y)) return theta * radii.x;
    float scale = max(radii.x, radii.y);
    vec2 r = radii / scale;
    float half_theta = theta / 2.0;
    vec4 nodes = vec4(-0.86113631, -0.33998104, 0.33998104, 0.86113631);
    vec4 weights = vec4(0.34785485, 0.65214515, 0.65214515, 0.34785485);
    float sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        float t = half_theta * (1.0 + nodes[i]);
        float sx = r.x * sin(t);
        float cy = r.y * cos(t);
        sum += weights[i] * sqrt(sx * sx + cy * cy);
    }
    return sum * half_theta * scale;
}

float rounded_rect(vec2 p_local, vec4 s, float stroke_width) {
    vec2 q = abs(p_local) - s.xy + s.zw;
    float dist;
    if (same(s.z, s.w)) {
        dist = round_box(p_local, s.xy, s.z);
    } else if (q.x > 0.0 && q.y > 0.0) {
        vec2 rho = max(s.zw, vec2(0.0001));
        vec2 n = q / rho;
        float ln = length(n);
        dist = ln * (ln - 1.0) / max(length(n / rho), 1e-20);
    } else {
        dist = max(abs(p_local.x) - s.x, abs(p_local.y) - s.y);
    }
    float coverage = clamp(0.5 - dist, 0.0, 1.0);
    float w = abs(stroke_width);
    if (w > 0.000001) coverage *= clamp(dist + w + 0.5, 0.0, 1.0);
#ifdef DASHES
    if (stroke_width < -0.000001) {
        vec2 rho = max(s.zw - w / 2.0, vec2(0.0));
        if (rho.x <= 0.000001 || rho.y <= 0.000001) rho = vec2(0.0);
        vec2 straight = s.xy - w / 2.0 - rho;
        float quarter = straight.x + straight.y + arc(1.5707963, rho);
        vec2 p = abs(p_local);
        float along;
        // The side whose centre line is nearer: beside a sharp or small corner the inner half
        // of a horizontal side also lies below the straight part's end.
        if (p.y <= straight.y && p.x - straight.x >= p.y - straight.y) {
            along = p.y;
        } else if (p.x <= straight.x || rho.x == 0.0) {
            along = quarter - p.x;
        } else {
            along = straight.y +
                    arc(atan((p.y - straight.y) / rho.y, (p.x - straight.x) / rho.x), rho);
        }
        if (p_local.x < 0.0) {
            along = p_local.y < 0.0 ? 2.0 * quarter + along : 2.0 * quarter - along;
        } else if (p_local.y < 0.0) {
            along = 4.0 * quarter - along;
        }
        float period = 4.0 * w;
        float phase = fract(along / period) * period;
        coverage *= clamp(w + 0.5 - abs(phase - 2.0 * w), 0.0, 1.0);
    }
#endif
    return coverage;
}

void main() {
#ifdef SHADE_SOLID
    vec4 c = v_color;
#else
    vec4 c = texture2D(atlas, v_uv) * v_color;
#endif
#if defined(SHADE_ALL)
    if (v_blur > 0.000001) {
        c *= shadow(v_local, v_shape.xy, v_shape.z, v_blur);
    } else if (v_blur < -0.5) {
        c *= clamp(0.5 - capsule_distance(v_local, v_shape.x, v_shape.y, v_shape.z), 0.0, 1.0);
    } else if (v_shape.x > 0.0 && v_shape.y > 0.0) {
        c *= rounded_rect(v_local, v_shape, v_stroke);
    }
#elif defined(SHADE_SHADOW)
    c *= shadow(v_local, v_shape.xy, v_shape.z, v_blur);
#elif defined(SHADE_CAPSULE)
    c *= clamp(0.5 - capsule_distance(v_local, v_shape.x, v_shape.y, v_shape.z), 0.0, 1.0);
#elif defined(SHADE_ROUNDED) || defined(SHADE_DASHED)
    c *= rounded_rect(v_local, v_shape, v_stroke);
#endif
#ifdef CLIP
    if (v_clip.x > 0.0) {
        c *= clamp(0.5 - round_box(v_clip_local, v_clip.xy, v_clip.z), 0.0, 1.0);
    }
#endif
    gl_FragColor = c;
}
#endif
)glsl";

// gl_FragCoord lies at pixel centres, so dividing by size hits texel centres: in a frame 100 wide,
// pixel 0 reads 0.5 / 100. This holds while size is the size of the frame texture; another value
// would stretch the picture and mix neighbouring texels. The coordinate belongs to the pixel and
// not to the quad, so a draw limited to part of the window still reads the texels that belong
// there. The lookup keeps the texture's row order, with no flip. Alpha is copied along with the
// colour.
const std::string_view COPY_SOURCE = R"glsl(// An opaque frame shown byte for byte: the target is sampled without sRGB decoding, one texel
// per pixel, and written with conversion off.
#ifdef VERTEX
attribute vec2 position;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
}
#else
uniform sampler2D frame;
uniform vec2 size;

void main() {
    gl_FragColor = texture2D(frame, gl_FragCoord.xy / size);
}
#endif
)glsl";

// The sRGB curve is not linear, so alpha is divided out before encoding and multiplied back in
// afterwards. For a channel of 0.25 at alpha 0.5 the straight value is 0.5, which encodes to about
// 0.735 and leaves as about 0.368. Encoding 0.25 directly would give about 0.537, more than its
// alpha, which no premultiplied colour may have. A pixel with alpha 0 is written as zero, since
// the division has no result there. The output is encoded already, so the framebuffer must not
// convert it again on write.
const std::string_view TRANSLUCENT_SOURCE = R"glsl(// The twin of translucent.wgsl: linear premultiplied colour in, premultiplied sRGB out, for a
// window server that composites premultiplied sRGB colour.
#ifdef VERTEX
attribute vec2 position;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
}
#else
uniform sampler2D frame;
uniform vec2 size;

float encode(float x) {
    return x <= 0.0031308 ? 12.92 * x : 1.055 * pow(x, 1.0 / 2.4) - 0.055;
}

void main() {
    vec4 pixel = texture2D(frame, gl_FragCoord.xy / size);
    if (pixel.a == 0.0) {
        gl_FragColor = vec4(0.0);
    } else {
        vec3 straight = pixel.rgb / pixel.a;
        gl_FragColor = vec4(vec3(encode(straight.r), encode(straight.g), encode(straight.b)) *
                                pixel.a,
                            pixel.a);
    }
}
#endif
)glsl";

}  // namespace draw::render::gl
