/*
 * Paints a glyph by keeping stacks of transforms, coverage planes and colour layers, all planes
 * being the size of the image. A clip is rasterised through the current transform and multiplied
 * into the clip below it; a fill maps pixel centres back to design space, asks the brush for a
 * colour there and blends it into the top layer by coverage. Popping a layer composites it onto
 * the one beneath. Pushes and pops must pair up, and the bottom entry of each stack stays. Memory
 * and pixel work are metered, and once a limit is passed the failure sticks and later planes come
 * out empty.
 */
#include "draw/render/colr/painter.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>

#include "base/invariant/invariant.hpp"
#include "draw/render/path/path.hpp"

namespace draw::render::colr {

namespace {

constexpr float DEGREES = 57.29578f;

// Alpha is scaled along with the colour channels, which keeps a premultiplied colour
// premultiplied.
Colour scaled(const Colour& c, float k) {
    return {c[0] * k, c[1] * k, c[2] * k, c[3] * k};
}

Colour add(const Colour& a, const Colour& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

float dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}

Vec minus(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}

// Rounds to nearest and clamps: 0.5 gives 127.5, stored as 128.
std::uint8_t byte_of(float unit) {
    const float v = std::round(unit * 255.0f);
    if (!(v > 0)) return 0;  // NaN too
    return v >= 255 ? 255 : static_cast<std::uint8_t>(v);
}

// The brush colour at design point p; none where a gradient has no colour.
struct Source {
    // Held by reference, so the brush must outlive the Source.
    const Brush& brush;
    std::optional<Shade> shade;

    Source(std::span<const Colour> palette, const Brush& painted) : brush(painted) {
        std::visit(
            [&](const auto& b) {
                // A solid brush has no stops, so shade stays empty for it; at() dereferences shade
                // in the gradient branches alone.
                if constexpr (!std::is_same_v<std::decay_t<decltype(b)>, Solid>) {
                    shade = Shade::create(palette, b.stops, b.extend);
                }
            },
            brush);
    }

    std::optional<Colour> at(Vec p, const Colour& solid) const {
        if (const auto* linear = std::get_if<Linear>(&brush)) {
            const Vec d = minus(linear->p1, linear->p0);
            const float length = dot(d, d);
            // Projects p onto the line from p0 to p1. With p0 = (0, 0), p1 = (10, 0) and p = (5,
            // 3), t is 50 / 100 = 0.5. Coinciding points would divide by zero, so they give t = 0.
            const float t = length <= 0 ? 0.0f : dot(minus(p, linear->p0), d) / length;
            return shade->at(t);
        }
        if (const auto* radial = std::get_if<Radial>(&brush)) {
            const Vec cd = minus(radial->c1, radial->c0);
            const float dr = radial->r1 - radial->r0;
            const Vec pc = minus(p, radial->c0);
            // Looks for the circle through p in the family with centre c0 + t·cd and radius r0 +
            // t·dr. Squaring the distance equation gives a·t² - 2b·t + c = 0, with b being half
            // the usual coefficient.
            const float a = dot(cd, cd) - dr * dr;
            const float b = dot(pc, cd) + radial->r0 * dr;
            const float c = dot(pc, pc) - radial->r0 * radial->r0;
            auto valid = [&](float t) { return radial->r0 + dr * t >= 0; };
            // Without the squared term the equation is linear, and t = c / 2b. A zero b makes t
            // infinite or NaN, which means no colour here.
            if (std::fabs(a) < 0.000001f) {
                const float t = c / (2 * b);
                if (!std::isfinite(t) || !valid(t)) return std::nullopt;
                return shade->at(t);
            }
            const float discriminant = b * b - a * c;
            // No real root means that no circle of the family passes through p, so the pixel is
            // left unpainted.
            if (!(discriminant >= 0)) return std::nullopt;
            const float root = std::sqrt(discriminant);
            const float t1 = (b + root) / a;
            const float t2 = (b - root) / a;
            // The larger t wins, provided its radius is not negative. A negative a swaps the order
            // of t1 and t2, hence max and min: for concentric circles with r0 = 0, r1 = 10 and p
            // at distance 5, a = -100, b = 0 and c = 25 give t1 = -0.5 and t2 = 0.5, and 0.5 is
            // used.
            const float larger = std::max(t1, t2);
            const float smaller = std::min(t1, t2);
            if (valid(larger)) return shade->at(larger);
            if (valid(smaller)) return shade->at(smaller);
            return std::nullopt;
        }
        if (const auto* sweep = std::get_if<Sweep>(&brush)) {
            // atan2 answers between -180 and 180 degrees; negative angles are moved up a turn, so
            // -90 becomes 270.
            float angle = std::fmod(
                std::atan2(p.y - sweep->centre.y, p.x - sweep->centre.x) * DEGREES, 360.0f);
            if (angle < 0) angle += 360.0f;
            if (sweep->end_angle == sweep->start_angle) return std::nullopt;
            // Angles outside the sweep give t below 0 or above 1, which the shade's extend mode
            // resolves. From 0 to 180 degrees, an angle of 90 gives 0.5.
            return shade->at((angle - sweep->start_angle) /
                             (sweep->end_angle - sweep->start_angle));
        }
        return solid;
    }
};

// Tracks the current point because a quadratic stores just its control and end, while raising it
// to a cubic needs its start as well.
path::Path to_path(const std::vector<PathCommand>& commands) {
    path::Path out;
    out.elements.reserve(commands.size());
    Vec current;
    Vec start;
    auto vec = [](Vec p) { return path::Vec{p.x, p.y}; };
    for (const PathCommand& c : commands) {
        switch (c.verb) {
            case Verb::Move:
                out.elements.push_back({path::Verb::Move, {vec(c.points[0])}});
                current = start = c.points[0];
                break;
            case Verb::Line:
                out.elements.push_back({path::Verb::Line, {vec(c.points[0])}});
                current = c.points[0];
                break;
            case Verb::Quad: {
                // Raised to a cubic with the same curve.
                const Vec q = c.points[0];
                const Vec end = c.points[1];
                // Each cubic control lies two thirds of the way from an end point to the
                // quadratic's control. On one axis, start 0, control 3 and end 6 give controls 2
                // and 4.
                const path::Vec c1{current.x + 2.0 / 3 * (q.x - current.x),
                                   current.y + 2.0 / 3 * (q.y - current.y)};
                const path::Vec c2{end.x + 2.0 / 3 * (q.x - end.x),
                                   end.y + 2.0 / 3 * (q.y - end.y)};
                out.elements.push_back({path::Verb::Cubic, {c1, c2, vec(end)}});
                current = end;
                break;
            }
            case Verb::Cubic:
                out.elements.push_back(
                    {path::Verb::Cubic, {vec(c.points[0]), vec(c.points[1]), vec(c.points[2])}});
                current = c.points[2];
                break;
            case Verb::Close:
                out.elements.push_back({path::Verb::Close, {}});
                // Closing returns to the contour's start, which is where a segment following
                // without a move would begin.
                current = start;
                break;
        }
    }
    return out;
}

}  // namespace

// The matrix product of this and t; the offset of t goes through this transform's linear part
// before dx and dy are added.
Transform Transform::then_after(const Transform& t) const {
    return {xx * t.xx + xy * t.yx, yx * t.xx + yy * t.yx,      xx * t.xy + xy * t.yy,
            yx * t.xy + yy * t.yy, xx * t.dx + xy * t.dy + dx, yx * t.dx + yy * t.dy + dy};
}

Transform Transform::inverse() const {
    const float det = xx * yy - yx * xy;
    // Written as a negated comparison so that a NaN determinant is caught too. The zero transform
    // sends all pixels to the design origin, so a gradient is then evaluated at that single point.
    if (!(std::fabs(det) >= 1.1920929e-7f)) return {0, 0, 0, 0, 0, 0};
    const float ixx = yy / det;
    const float iyx = -yx / det;
    const float ixy = -xy / det;
    const float iyy = xx / det;
    // The offset is undone after the linear part is inverted, so it is passed through the inverted
    // matrix and negated.
    return {ixx, iyx, ixy, iyy, -(ixx * dx + ixy * dy), -(iyx * dx + iyy * dy)};
}

void Pen::move_to(float x, float y) {
    commands_.push_back({Verb::Move, {transform_.apply({x, y})}});
}
void Pen::line_to(float x, float y) {
    commands_.push_back({Verb::Line, {transform_.apply({x, y})}});
}
void Pen::quad_to(float cx, float cy, float x, float y) {
    commands_.push_back({Verb::Quad, {transform_.apply({cx, cy}), transform_.apply({x, y})}});
}
void Pen::curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    commands_.push_back(
        {Verb::Cubic,
         {transform_.apply({c1x, c1y}), transform_.apply({c2x, c2y}), transform_.apply({x, y})}});
}
void Pen::close() {
    commands_.push_back({Verb::Close, {}});
}

Colour palette_colour(std::span<const Colour> palette, std::uint16_t index, float alpha) {
    // Tested before the range check, which would otherwise make the foreground index transparent.
    if (index == FOREGROUND) return {0, 0, 0, alpha};
    if (index >= palette.size()) return {0, 0, 0, 0};
    const Colour& c = palette[index];
    // The entry's own alpha and the requested one multiply: (1, 0.5, 0, 0.5) at alpha 0.5 gives a
    // = 0.25 and the result (0.25, 0.125, 0, 0.25).
    const float a = c[3] * alpha;
    return {c[0] * a, c[1] * a, c[2] * a, a};
}

Shade Shade::create(std::span<const Colour> palette, std::span<const ColourStop> stops,
                    std::uint8_t extend) {
    Shade shade;
    shade.extend_ = extend;
    shade.stops_.reserve(stops.size());
    for (const ColourStop& stop : stops) {
        shade.stops_.push_back(
            {stop.offset, palette_colour(palette, stop.palette_index, stop.alpha)});
    }
    // Stability keeps stops with equal offsets in font order, which decides the colours on either
    // side of a hard edge. strong_order ranks NaN offsets as well, where a plain less-than would
    // break the ordering the sort relies on.
    std::stable_sort(shade.stops_.begin(), shade.stops_.end(), [](const Stop& a, const Stop& b) {
        return std::strong_order(a.offset, b.offset) < 0;
    });
    return shade;
}

Colour Shade::at(float t) const {
    if (stops_.empty()) return {0, 0, 0, 0};
    if (extend_ == 1) {
        // fmod keeps the sign of t, so negative positions are shifted up one period: -0.25 becomes
        // 0.75.
        t = std::fmod(t, 1.0f);
        if (t < 0) t += 1;
    } else if (extend_ == 2) {
        // Reflection has period 2 and folds its second half back: 1.25 becomes 0.75, and -0.25
        // becomes u = 1.75 and then 0.25.
        float u = std::fmod(t, 2.0f);
        if (u < 0) u += 2;
        t = 1 - std::fabs(u - 1);
    }
    if (t <= stops_.front().offset) return stops_.front().colour;
    for (std::size_t k = 1; k < stops_.size(); ++k) {
        // Finds the first stop at or past t. A NaN t matches none and ends at the last stop's
        // colour.
        if (!(stops_[k].offset >= t)) continue;
        const Stop& low = stops_[k - 1];
        const Stop& high = stops_[k];
        const float f =
            high.offset > low.offset ? (t - low.offset) / (high.offset - low.offset) : 1;
        Colour out;
        // Interpolates premultiplied values, so a transparent stop does not bleed its hidden
        // colour into the blend.
        for (int c = 0; c < 4; ++c) out[c] = low.colour[c] + f * (high.colour[c] - low.colour[c]);
        return out;
    }
    return stops_.back().colour;
}

// cs is the source channel and cb the backdrop channel, both expected in 0 to 1.
float blend(Mode mode, float cs, float cb) {
    switch (mode) {
        case Mode::Screen:
            return cs + cb - cs * cb;
        case Mode::Overlay:
            // Hard light with the roles swapped: the backdrop picks between multiplying and
            // screening.
            return cb <= 0.5f ? 2 * cs * cb : cs + (2 * cb - 1) - cs * (2 * cb - 1);
        case Mode::Darken:
            return std::min(cs, cb);
        case Mode::Lighten:
            return std::max(cs, cb);
        case Mode::ColorDodge:
            // A source of 1 would divide by zero, so it is handled apart; a black backdrop stays
            // black either way.
            if (cs < 1) return std::min(1.0f, cb / (1 - cs));
            return cb > 0 ? 1.0f : 0.0f;
        case Mode::ColorBurn:
            // The mirror case of dodge: a source of 0 is handled apart, and a white backdrop stays
            // white.
            if (cs > 0) return 1 - std::min(1.0f, (1 - cb) / cs);
            return cb >= 1 ? 1.0f : 0.0f;
        case Mode::HardLight:
            return cs <= 0.5f ? 2 * cs * cb : cb + (2 * cs - 1) - (2 * cs - 1) * cb;
        case Mode::SoftLight: {
            if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
            // The two pieces meet at cb = 0.25, where both give 0.5.
            const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
            return cb + (2 * cs - 1) * (d - cb);
        }
        case Mode::Difference:
            return std::fabs(cs - cb);
        case Mode::Exclusion:
            return cs + cb - 2 * cs * cb;
        case Mode::Multiply:
            return cs * cb;
        default:
            return cs;
    }
}

// The modes up to Xor weight s and d by 0, 1, an alpha or its complement. Because colours are
// premultiplied, the same weights serve colour and alpha.
Colour composite(Mode mode, const Colour& s, const Colour& d) {
    const float as = s[3];
    const float ad = d[3];
    switch (mode) {
        case Mode::Clear:
            return {0, 0, 0, 0};
        case Mode::Src:
            return s;
        case Mode::Dest:
            return d;
        case Mode::DestOver:
            return add(d, scaled(s, 1 - ad));
        case Mode::SrcIn:
            return scaled(s, ad);
        case Mode::DestIn:
            return scaled(d, as);
        case Mode::SrcOut:
            return scaled(s, 1 - ad);
        case Mode::DestOut:
            return scaled(d, 1 - as);
        case Mode::SrcAtop:
            return add(scaled(s, ad), scaled(d, 1 - as));
        case Mode::DestAtop:
            return add(scaled(d, as), scaled(s, 1 - ad));
        case Mode::Xor:
            return add(scaled(s, 1 - ad), scaled(d, 1 - as));
        case Mode::Plus:
            // The sum can pass 1, so each channel is capped.
            return {std::min(s[0] + d[0], 1.0f), std::min(s[1] + d[1], 1.0f),
                    std::min(s[2] + d[2], 1.0f), std::min(s[3] + d[3], 1.0f)};
        default:
            break;
    }
    const auto value = static_cast<std::uint8_t>(mode);
    // The range runs from Screen to Multiply, so renumbering the enum would break this test.
    if (value >= 13 && value <= 23) {
        Colour out;
        for (int c = 0; c < 3; ++c) {
            // blend() needs plain colours, so alpha is divided out, with zero alphas skipped.
            // Multiply with s = 0.25 at alpha 0.5 over an opaque 0.5 gives 0.5 · 1 · 0.25 = 0.125,
            // plus 0 from s and 0.25 from d, so 0.375.
            const float mixed = as > 0 && ad > 0 ? as * ad * blend(mode, s[c] / as, d[c] / ad) : 0;
            out[c] = mixed + s[c] * (1 - ad) + d[c] * (1 - as);
        }
        out[3] = as + ad - as * ad;
        return out;
    }
    // Src Over, and the HSL modes, which are composited as Src Over.
    return add(s, scaled(d, 1 - as));
}

Painter::Painter(std::vector<Colour> palette, const Transform& pixel, std::uint32_t width,
                 std::uint32_t height, Outlines& font)
    : palette_(std::move(palette)), font_(font), width_(width), height_(height) {
    // The stacks start with the pixel transform, a clip that lets everything through and a
    // transparent layer. For a 2048 × 2048 image the clip takes 16 MiB and the layer 64 MiB of the
    // memory bound.
    transforms_.push_back(pixel);
    const std::size_t clip = plane_entries(sizeof(float));
    clips_.emplace_back(clip, 1.0f);
    const std::size_t layer = plane_entries(sizeof(Colour));
    layers_.push_back({std::vector<Colour>(layer, Colour{0, 0, 0, 0}), Mode::SrcOver});
}

std::size_t Painter::plane_entries(std::size_t bytes_per_entry) {
    const std::size_t entries = std::size_t{width_} * height_;
    const std::size_t bytes = entries * bytes_per_entry;
    // Compares against the room left instead of adding to the total, so the sum cannot overflow.
    // After one failure all further requests get 0 entries.
    if (failed_ || bytes > MAX_PLANE_BYTES - std::min(plane_bytes_, MAX_PLANE_BYTES)) {
        failed_ = true;
        return 0;
    }
    plane_bytes_ += bytes;
    return entries;
}

void Painter::release(std::size_t bytes) {
    // Clamped so that the unsigned total cannot wrap below zero.
    plane_bytes_ -= std::min(bytes, plane_bytes_);
}

// Callers charge the work before doing it and skip the loop when refused. The total is not given
// back on a pop.
bool Painter::spend(std::size_t pixels) {
    work_ += pixels;
    if (work_ > MAX_PIXEL_WORK) failed_ = true;
    return !failed_;
}

void Painter::push_transform(const Transform& t) {
    // The new transform is applied to points before those already on the stack, so nested
    // transforms act from the innermost outwards.
    transforms_.push_back(transforms_.back().then_after(t));
}

void Painter::pop_transform() {
    if (transforms_.size() > 1) transforms_.pop_back();
    quillmere_invariant(!transforms_.empty(), "the pixel transform stays");
}

void Painter::push_clip_glyph(std::uint32_t glyph) {
    // The transform in force now is baked into the outline; transforms pushed later do not move
    // this clip.
    Pen pen(transforms_.back());
    font_.outline(glyph, pen);
    clip(pen.commands());
}

void Painter::push_clip_box(float x_min, float y_min, float x_max, float y_max) {
    Pen pen(transforms_.back());
    // The corners are transformed one by one and filled as a polygon, so a rotated or skewed box
    // clips correctly and not by its bounding rectangle.
    pen.move_to(x_min, y_min);
    pen.line_to(x_max, y_min);
    pen.line_to(x_max, y_max);
    pen.line_to(x_min, y_max);
    pen.close();
    clip(pen.commands());
}

void Painter::clip(const std::vector<PathCommand>& commands) {
    const std::size_t entries = plane_entries(sizeof(float));
    // Starts at zero coverage, so pixels outside the mask, or a path the rasteriser refuses, clip
    // everything. If the clip below is empty, this one is too.
    std::vector<float> plane(std::min(entries, clips_.back().size()), 0.0f);
    if (!plane.empty() && spend(plane.size())) {
        const path::Path path = to_path(commands);
        const path::Pen pen{path::Paint::NonZero, 1, {0, 0}, 0};
        const auto mask = path::rasterize(path, pen, {0, 0, width_, height_});
        if (!mask) {
            failed_ = true;
        } else {
            const std::vector<float>& top = clips_.back();
            for (std::uint32_t row = 0; row < mask->height; ++row) {
                for (std::uint32_t col = 0; col < mask->width; ++col) {
                    const std::size_t i =
                        (std::size_t(mask->top) + row) * width_ + std::size_t(mask->left) + col;
                    if (i >= plane.size()) continue;
                    // Mask coverage runs from 0 to 255 and the clip below from 0 to 1: 128 under
                    // 0.5 gives about 0.25.
                    plane[i] = float(mask->coverage[std::size_t{row} * mask->width + col]) *
                               top[i] / 255.0f;
                }
            }
        }
    }
    // A refused plane is pushed empty: it clips everything and keeps pushes and pops paired.
    if (entries == 0) plane.clear();
    clips_.push_back(std::move(plane));
}

void Painter::pop_clip() {
    if (clips_.size() > 1) {
        // Returns the bytes charged when the clip was pushed; a refused plane is empty and was
        // never charged, so it returns nothing.
        release(clips_.back().size() * sizeof(float));
        clips_.pop_back();
    }
    quillmere_invariant(!clips_.empty(), "the whole image stays a clip");
}

void Painter::fill(const Brush& brush) {
    std::vector<Colour>& layer = layers_.back().plane;
    const std::vector<float>& coverage = clips_.back();
    // A refused layer or clip is empty, which makes n zero and the fill a no-op.
    const std::size_t n = std::min(layer.size(), coverage.size());
    if (!spend(n)) return;
    const Source source(palette_, brush);
    Colour solid{};
    if (const auto* s = std::get_if<Solid>(&brush)) {
        solid = palette_colour(palette_, s->palette_index, s->alpha);
    }
    const Transform inverse = transforms_.back().inverse();
    for (std::size_t i = 0; i < n; ++i) {
        const float k = coverage[i];
        if (!(k > 0)) continue;
        // Planes are stored row by row and sampled at pixel centres: with a width of 10, entry 23
        // is column 3 of row 2, centred at (3.5, 2.5).
        const Vec centre{float(i % width_) + 0.5f, float(i / width_) + 0.5f};
        const auto c = source.at(inverse.apply(centre), solid);
        if (!c) continue;
        Colour& l = layer[i];
        // Source over with the colour weakened by coverage: an opaque colour at k = 0.25 keeps
        // 0.75 of what was there.
        const float keep = 1 - k * (*c)[3];
        for (int ch = 0; ch < 4; ++ch) l[ch] = k * (*c)[ch] + l[ch] * keep;
    }
}

void Painter::fill_glyph(std::uint32_t glyph, const std::optional<Transform>& brush_transform,
                         const Brush& brush) {
    // The glyph is clipped before the brush transform is pushed, so that transform moves the
    // gradient and not the shape.
    push_clip_glyph(glyph);
    if (brush_transform) {
        push_transform(*brush_transform);
        fill(brush);
        pop_transform();
    } else {
        fill(brush);
    }
    pop_clip();
}

void Painter::push_layer(Mode mode) {
    const std::size_t entries = plane_entries(sizeof(Colour));
    // The layer is pushed even when memory is refused, with an empty plane, so that the matching
    // pop does not remove an outer layer.
    layers_.push_back({std::vector<Colour>(entries, Colour{0, 0, 0, 0}), mode});
}

void Painter::pop_layer() {
    if (layers_.size() < 2) return;
    Layer top = std::move(layers_.back());
    layers_.pop_back();
    quillmere_invariant(!layers_.empty(), "the image stays a layer");
    std::vector<Colour>& below = layers_.back().plane;
    const std::size_t n = std::min(top.plane.size(), below.size());
    if (spend(n)) {
        // Runs over transparent source pixels too, because they can change the backdrop: under
        // SrcIn they erase it.
        for (std::size_t i = 0; i < n; ++i) below[i] = composite(top.mode, top.plane[i], below[i]);
    }
    release(top.plane.size() * sizeof(Colour));
}

void Painter::pop_layer_with_mode(Mode) {
    pop_layer();
}

std::vector<std::uint8_t> Painter::bytes() const {
    const std::vector<Colour>& plane = layers_.back().plane;
    // Starts as transparent black, which is what remains when the layer's plane was refused.
    std::vector<std::uint8_t> out(std::size_t{width_} * height_ * 4, 0);
    for (std::size_t i = 0; i < plane.size() && i * 4 < out.size(); ++i) {
        const Colour& p = plane[i];
        const float a = p[3];
        out[i * 4 + 3] = byte_of(a);
        if (a > 0) {
            // Divides the premultiplication out again, clamping any rounding excess. The pixel
            // (0.25, 0.125, 0, 0.25) becomes 255, 128, 0 with alpha 64; at zero alpha the channels
            // stay 0, avoiding the division.
            for (int c = 0; c < 3; ++c) out[i * 4 + c] = byte_of(std::clamp(p[c] / a, 0.0f, 1.0f));
        }
    }
    return out;
}

}  // namespace draw::render::colr
