/*
 * Measures a parsed path in pixels and paints it through cairo into a coverage mask.
 * `pixel_bounds` finds the extent of the placed geometry, curves included, and rounds it out to
 * whole pixels; `rasterize` clips that box to the window, replays the elements onto an 8-bit alpha
 * surface of that size and copies the rows out. Both use `place` for the pen's scale and shift,
 * and both treat a lone moveto as a dot when stroked, so the box and the drawing agree.
 */
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "draw/render/path/path.hpp"

namespace draw::render::path {

namespace {

// Cairo keeps device coordinates in 24.8 fixed point; stay well inside it.
constexpr double CAIRO_REACH = 4'194'304;

Vec place(const Pen& pen, Vec p) {
    return {p.x * pen.scale + pen.shift.x, p.y * pen.scale + pen.shift.y};
}

// Starts inside out, so the first `add` sets all four sides. If nothing is added the infinities
// remain, and `pixel_bounds` rejects them as not finite.
struct Extent {
    double x0 = INFINITY;
    double y0 = INFINITY;
    double x1 = -INFINITY;
    double y1 = -INFINITY;

    void add(Vec p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
};

// The extremes of one axis of a cubic: where its derivative is 0 inside (0, 1).
void cubic_extremes(double p0, double p1, double p2, double p3, double* roots, int* count) {
    // Coefficients of a third of the derivative, a·t² + b·t + c. Writes at most two roots and
    // leaves out 0 and 1, since the caller adds the end points itself. For 0, 4, 4, 0, a is 0, b
    // is -8 and c is 4, so t is 0.5 and the curve peaks at 3, not at the controls' 4.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    *count = 0;
    auto keep = [&](double t) {
        if (t > 0 && t < 1) roots[(*count)++] = t;
    };
    // With a near 0 the quadratic formula would divide by almost nothing, so the linear equation
    // is solved instead; with b near 0 too there is no single turning point to keep.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) keep(-c / b);
        return;
    }
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0) return;
    const double root = std::sqrt(discriminant);
    keep((-b + root) / (2 * a));
    keep((-b - root) / (2 * a));
}

Vec cubic_at(Vec p0, Vec p1, Vec p2, Vec p3, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// Whether element i is a moveto with nothing drawn from it: a pen dot when stroked.
bool lone_move(const Path& path, std::size_t i) {
    // A moveto followed by a close is not lone: the close already makes it a subpath.
    return path.elements[i].verb == Verb::Move &&
           (i + 1 == path.elements.size() || path.elements[i + 1].verb == Verb::Move);
}

// Exact bounds of the placed geometry.
Extent geometry(const Path& path, const Pen& pen) {
    Extent extent;
    Vec current;
    // A filled moveto paints nothing until something follows it; a stroked one alone is a dot.
    bool pending = false;
    // Adds the subpath's first point once, when something first draws from it.
    auto paint = [&] {
        if (pending) extent.add(current);
        pending = false;
    };
    for (std::size_t i = 0; i < path.elements.size(); ++i) {
        const Element& element = path.elements[i];
        switch (element.verb) {
            case Verb::Move:
                current = place(pen, element.points[0]);
                pending = true;
                if (pen.paint == Paint::Stroke && lone_move(path, i)) paint();
                break;
            case Verb::Line:
                paint();
                current = place(pen, element.points[0]);
                extent.add(current);
                break;
            case Verb::Cubic: {
                paint();
                const Vec p1 = place(pen, element.points[0]);
                const Vec p2 = place(pen, element.points[1]);
                const Vec p3 = place(pen, element.points[2]);
                extent.add(p3);
                // Room for two roots per axis; the y roots are written after the x roots. Each
                // root's whole point is added, which cannot overstate the bounds because it lies
                // on the curve.
                double roots[4];
                int count = 0;
                cubic_extremes(current.x, p1.x, p2.x, p3.x, roots, &count);
                int more = 0;
                cubic_extremes(current.y, p1.y, p2.y, p3.y, roots + count, &more);
                for (int r = 0; r < count + more; ++r)
                    extent.add(cubic_at(current, p1, p2, p3, roots[r]));
                current = p3;
                break;
            }
            // The closing line joins points already counted. `current` stays as it is, which
            // relies on a Move coming before any further drawing, as the parser's `reopen`
            // ensures.
            case Verb::Close:
                paint();
                break;
        }
    }
    return extent;
}

// Deleters for `unique_ptr`, so the early returns in `rasterize` release the surface and the
// context.
struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

}  // namespace

std::optional<PixelBox> pixel_bounds(const Path& path, const Pen& pen) {
    if (path.elements.empty()) return std::nullopt;
    Extent extent = geometry(path, pen);
    if (pen.paint == Paint::Stroke) {
        // Round joins and caps reach half the width from the line and no further. The width is
        // already in pixels, so the pen's scale does not apply.
        const double half = pen.width / 2;
        extent = {extent.x0 - half, extent.y0 - half, extent.x1 + half, extent.y1 + half};
    }
    if (!std::isfinite(extent.x0) || !std::isfinite(extent.y0) || !std::isfinite(extent.x1) ||
        !std::isfinite(extent.y1)) {
        return std::nullopt;
    }
    // Beyond this no target is reached and integers could overflow.
    constexpr double FAR = 1e15;
    // Within this limit the casts to 64 bits and the later differences between box edges cannot
    // overflow.
    if (std::fabs(extent.x0) > FAR || std::fabs(extent.y0) > FAR || std::fabs(extent.x1) > FAR ||
        std::fabs(extent.y1) > FAR) {
        return std::nullopt;
    }
    // Rounded outwards so that partly covered pixels count: 1.2 to 3.1 becomes 1 to 4, three
    // pixels wide.
    PixelBox box{static_cast<std::int64_t>(std::floor(extent.x0)),
                 static_cast<std::int64_t>(std::floor(extent.y0)),
                 static_cast<std::int64_t>(std::ceil(extent.x1)),
                 static_cast<std::int64_t>(std::ceil(extent.y1))};
    // A filled horizontal line at y = 2 has floor equal to ceiling and ends here. At y = 2.5 it
    // gets a box one pixel high, and `rasterize` later finds it uncovered.
    if (box.empty()) return std::nullopt;
    return box;
}

std::optional<Mask> rasterize(const Path& path, const Pen& pen, PixelBox window) {
    Mask mask;
    const auto bounds = pixel_bounds(path, pen);
    // Nothing to paint is a success with a zero-sized mask; `nullopt` is kept for cases that
    // cannot be drawn.
    if (!bounds) return mask;
    // Only the part of the path inside the window gets a surface. The reach test below still
    // measures from the full bounds, because the elements outside the window are passed to cairo
    // too.
    const PixelBox box{std::max(bounds->left, window.left), std::max(bounds->top, window.top),
                       std::min(bounds->right, window.right),
                       std::min(bounds->bottom, window.bottom)};
    if (box.empty()) return mask;
    // Every point must stay within cairo's fixed-point reach of the surface's origin, and the
    // mask's placement within its 32 bits.
    if (std::max({std::abs(bounds->left - box.left), std::abs(bounds->right - box.left),
                  std::abs(bounds->top - box.top), std::abs(bounds->bottom - box.top)}) >
            CAIRO_REACH ||
        box.right - box.left > 32'767 || box.bottom - box.top > 32'767 || box.left < INT32_MIN ||
        box.top < INT32_MIN || box.right > INT32_MAX || box.bottom > INT32_MAX) {
        return std::nullopt;
    }
    // Fits an int, as both sides were limited to 32767 above.
    const int width = static_cast<int>(box.right - box.left);
    const int height = static_cast<int>(box.bottom - box.top);
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    // Cairo reports a failed creation through an object in an error state, not a null pointer, so
    // the status is what must be checked.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    std::unique_ptr<cairo_t, ContextFree> context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return std::nullopt;

    // Moves the box's corner to the surface's (0,0). The box has whole-pixel edges, so the
    // fractional positions that decide the coverage of edge pixels are kept.
    const Vec origin{static_cast<double>(box.left), static_cast<double>(box.top)};
    auto at = [&](Vec p) {
        const Vec placed = place(pen, p);
        return Vec{placed.x - origin.x, placed.y - origin.y};
    };
    for (std::size_t i = 0; i < path.elements.size(); ++i) {
        const Element& element = path.elements[i];
        switch (element.verb) {
            case Verb::Move: {
                const Vec p = at(element.points[0]);
                cairo_move_to(cr, p.x, p.y);
                // Closed, a lone point strokes as a round dot (a pen touching down once).
                if (pen.paint == Paint::Stroke && lone_move(path, i)) cairo_close_path(cr);
                break;
            }
            case Verb::Line: {
                const Vec p = at(element.points[0]);
                cairo_line_to(cr, p.x, p.y);
                break;
            }
            case Verb::Cubic: {
                const Vec a = at(element.points[0]);
                const Vec b = at(element.points[1]);
                const Vec c = at(element.points[2]);
                cairo_curve_to(cr, a.x, a.y, b.x, b.y, c.x, c.y);
                break;
            }
            case Verb::Close:
                cairo_close_path(cr);
                break;
        }
    }
    // The surface stores alpha alone, so full opacity makes each byte the pixel's coverage from 0
    // to 255.
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    if (pen.paint == Paint::Stroke) {
        // No transform is set on the context, so this is in pixels and matches the half width
        // added in `pixel_bounds`.
        cairo_set_line_width(cr, pen.width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_miter_limit(cr, 4);
        cairo_stroke(cr);
    } else {
        // Filling closes open subpaths implicitly, so they need no Close element.
        cairo_set_fill_rule(
            cr, pen.paint == Paint::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    }
    // A cairo context keeps its first error and ignores later calls, so this one test covers all
    // the drawing above.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    // Cairo may hold back drawing; it must be flushed before the bytes are read directly.
    cairo_surface_flush(surface.get());

    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Rows can be padded for alignment, so a row starts at row times `stride`, not row times
    // `width`.
    const int stride = cairo_image_surface_get_stride(surface.get());
    if (data == nullptr) return std::nullopt;
    // A box with area can still come out blank, as with a filled line that encloses nothing. The
    // scan stops at the first row with coverage.
    bool covered = false;
    for (int row = 0; row < height && !covered; ++row) {
        const unsigned char* line = data + static_cast<std::ptrdiff_t>(row) * stride;
        covered = std::any_of(line, line + width, [](unsigned char c) { return c != 0; });
    }
    if (!covered) return mask;
    // Set only now, so the earlier returns of `mask` leave its width at 0, the sign of an empty
    // result.
    mask.width = static_cast<std::uint32_t>(width);
    mask.height = static_cast<std::uint32_t>(height);
    mask.left = static_cast<std::int32_t>(box.left);
    mask.top = static_cast<std::int32_t>(box.top);
    mask.coverage.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        // Copies `width` bytes from each row and drops the padding, so the mask's rows lie end to
        // end.
        std::memcpy(&mask.coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(width)],
                    data + static_cast<std::ptrdiff_t>(row) * stride,
                    static_cast<std::size_t>(width));
    }
    return mask;
}

}  // namespace draw::render::path
