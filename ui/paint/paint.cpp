// Painting: the laid-out boxes become display entries and hit regions, in paint order.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/invariant/invariant.hpp"
#include "ui/layout/layout.hpp"
#include "ui/lib/ui.hpp"

namespace ui {

namespace {

// Touching edges count as empty, so a rectangle from x 5 to x 5 has nothing in it.
bool empty(const Rect& r) {
    return (r.x0 >= r.x1) | (r.y0 >= r.y1);  // both told at once: no branch between
}

// Apart rectangles give an inverted result, not a zero one: 0..10 against 20..30 yields x0 = 20
// and x1 = 10. The result has to go through `empty` before it is used as an area.
Rect intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                std::min(a.y1, b.y1)};
}

// A colour moving toward its target with the hover progress, mixed premultiplied.
Colour toward(const Colour& from, const Colour& target, float h) {
    // Alpha eases in a straight line, while the channels are weighted by their alpha, so a clear
    // end lends no darkness. From clear to opaque red at h = 0.5 the alpha is 0.5 and red is (0 +
    // 1 * 0.5) / 0.5 = 1: pure red at half strength, not a dull red.
    const float alpha = from[3] + (target[3] - from[3]) * h;
    // The channels are divided by alpha below, so a fully clear mix has to leave here.
    if (alpha == 0) return Colour{0, 0, 0, 0};
    Colour out{};
    for (int c = 0; c < 3; ++c)
        out[c] = (from[c] * from[3] + (target[c] * target[3] - from[c] * from[3]) * h) / alpha;
    out[3] = alpha;
    return out;
}

constexpr Colour CLEAR{0, 0, 0, 0};

// Appends a display entry made where it stands, through a conversion the compiler may construct
// straight into the list: a window paints thousands, and an entry made aside is moved into place
// and destroyed after.
template <typename Kind, typename... Args>
void put(std::vector<Display>& list, Args&&... args) {
    // The arguments are captured by reference and forwarded, so `make` may run just once per
    // entry: a second run would find rvalue arguments already moved from.
    const auto make = [&] {
        return Display{
            decltype(Display::kind)(std::in_place_type<Kind>, std::forward<Args>(args)...)};
    };
    struct Made {
        const decltype(make)& f;
        operator Display() const { return f(); }
    };
    list.emplace_back(Made{make});
}

// `top` over `bottom`, in straight alpha: what a translucent fill leaves showing.
Colour over(const Colour& top, const Colour& bottom) {
    // Half-clear white over opaque black gives alpha 0.5 + 1 * 0.5 = 1 and channels of (1 * 0.5 +
    // 0) / 1 = 0.5.
    const float alpha = top[3] + bottom[3] * (1 - top[3]);
    if (alpha == 0) return CLEAR;
    Colour out{};
    for (int c = 0; c < 3; ++c)
        out[c] = (top[c] * top[3] + bottom[c] * bottom[3] * (1 - top[3])) / alpha;
    out[3] = alpha;
    return out;
}

// The fill a box paints at hover progress `h`, and its gradient end moved with it.
struct Fill {
    // Empty when the box has neither a fill nor a hover target.
    std::optional<Colour> fill;
    // Empty for a flat fill.
    std::optional<Colour> gradient_end;
};
// Inline: every box with a background asks, and most are unhovered hover fills.
[[gnu::always_inline]] inline Fill painted_fill(const BoxSpec& spec, float h) {
    // Not hovered, over no fill of its own: clear, as easing from clear would give it. Told
    // before anything is copied.
    if (spec.fill_target && h == 0 && !spec.fill && !spec.gradient_end) return Fill{CLEAR, {}};
    // Without a hover target both colours go out as specified, whatever `h` is.
    Fill out{spec.fill, spec.gradient_end};
    if (spec.fill_target) {
        // A box with a target but no fill of its own fades in from clear.
        const Colour from = spec.fill.value_or(CLEAR);
        const Colour eased = toward(from, *spec.fill_target, h);
        // The gradient's end is shifted by the fill's own change, not eased toward the target, so
        // the difference between the two ends stays the same: a fill channel going from 0.2 to 0.3
        // takes an end of 0.5 to 0.6.
        if (out.gradient_end)
            for (int c = 0; c < 4; ++c) (*out.gradient_end)[c] += eased[c] - from[c];
        out.fill = eased;
    }
    return out;
}

// The parts of painting few boxes need, out of line: the path every box takes stays small.
[[gnu::noinline]] void paint_shadows(Ui& ui, const Built& b, const Rect& p) {
    // The caller has checked that `spec.shadow` is set; it is dereferenced below without another
    // test.
    const BoxSpec& spec = b.spec;
    const float pw = p.x1 - p.x0, ph = p.y1 - p.y0;
    // Unanchored boxes, modals and corner popups cast one shadow in the box's own shadow colour.
    // The other anchored kinds take the theme's menu shadows instead, colour included, and there
    // `spec.shadow` merely switches them on.
    std::vector<theme::BoxShadow> shadows;
    if (!spec.anchor)
        shadows.push_back({*spec.shadow, 3, 0, 0});
    else if (spec.anchor->kind == Anchor::Modal || spec.anchor->kind == Anchor::Corner)
        shadows.push_back({*spec.shadow, 12, 4, 0});
    else
        shadows = ui.theme.menu().shadows;
    for (const theme::BoxShadow& s : shadows) {
        // The shadow's rectangle grows by the spread on all four sides and moves down by the
        // offset. The radius grows by the same spread to keep the curves concentric: a box 100
        // wide with radius 6 and spread 2 casts a shadow 104 wide with radius 8.
        if (spec.shape == 0) {
            ui.display.emplace_back(
                Display::Shadow{s.spread + spec.radius, s.blur,
                                Rect{p.x0 - s.spread, p.y0 - s.spread + s.offset, p.x1 + s.spread,
                                     p.y1 + s.spread + s.offset},
                                s.colour});
        } else {
            // For a shaped box the same growth goes into the outline: twice the spread in each
            // dimension and once in the radius. The path starts from 0, 0, so its origin carries
            // the spread and the offset.
            ui.display.emplace_back(
                Display::Path{Point{p.x0 - s.spread, p.y0 + s.offset - s.spread}, s.colour,
                              s.colour, PathMode::Blur, s.blur,
                              outline(true, spec.slant, Point{pw + 2 * s.spread, ph + 2 * s.spread},
                                      s.spread + spec.radius)});
        }
    }
}

// A shaped box's background: its fill (to `gradient_end` when there is one) and its border, as
// paths of its outline.
[[gnu::noinline]] void paint_shape(Ui& ui, const BoxSpec& spec, const Rect& p,
                                   const std::optional<Colour>& fill,
                                   const std::optional<Colour>& gradient_end,
                                   const std::optional<Colour>& border) {
    // Built once, relative to the top left of `p`, and used for both entries, so the border
    // follows exactly the edge that was filled.
    const std::string path =
        outline(true, spec.slant, Point{p.x1 - p.x0, p.y1 - p.y0}, spec.radius);
    // A flat fill is a path whose two colours are the same.
    if (fill)
        ui.display.emplace_back(Display::Path{
            Point{p.x0, p.y0}, *fill, gradient_end.value_or(*fill), PathMode::Fill, 0, path});
    // Added after the fill so that the line lies on top of it.
    if (border)
        ui.display.emplace_back(
            Display::Path{Point{p.x0, p.y0}, *border, *border, PathMode::Stroke, 1, path});
}

// A box's icon or image at `x` in its painted rectangle `p`, whose content runs from `left` to
// `right`; gives where a label beside it starts.
[[gnu::noinline]] float paint_picture(Ui& ui, const Built& b, const Rect& p, float left,
                                      float right, float x) {
    const BoxSpec& spec = b.spec;
    // An icon wins when the box has both. Without an icon the caller guarantees an image, which is
    // dereferenced further down.
    if (b.icon) {
        // Centred in height on its 16 units: a box painted from y 10 to 50 puts the icon at (10 +
        // 50 - 16) / 2 = 22, down to 38.
        ui.display.emplace_back(
            Display::Icon{Point{x, (p.y0 + p.y1 - 16) / 2}, b.icon_colour, b.icon});
        // The picture's 16 units and a gap of 6. `paint_face` adds the same 22 when it measures
        // the content to centre it, so the two have to change together.
        return x + 22;
    }
    Rect r;
    // An image with no label fills the whole content box. The `max` calls keep the rectangle from
    // turning inside out when the padding is larger than the box.
    if (!b.label) {
        const float top = p.y0 + spec.padding.y;
        r = Rect{left, top, std::max(right, left), std::max(p.y1 - spec.padding.y, top)};
    } else {
        // Beside a label the image takes the same 16-unit square and the same 22-unit advance as
        // an icon.
        r = Rect{x, (p.y0 + p.y1 - 16) / 2, x + 16, (p.y0 + p.y1 - 16) / 2 + 16};
        x += 22;
    }
    ui.display.emplace_back(Display::Image{r, *spec.image});
    return x;
}

// `fill` is the box's own fill as painted.
[[gnu::noinline]] void paint_fades(Ui& ui, std::size_t index, const Colour& fill) {
    // The fade is laid over content already in the display list, so this has to run after the
    // children are painted.
    const Built& b = ui.boxes[index];
    const BoxSpec& spec = b.spec;
    const auto strips = [](float length) {
        // Written as a negated comparison so that NaN ends here too, as well as zero and negative
        // lengths.
        if (!(length > 0)) return 0;  // most boxes: no rounding call
        // One strip per unit of length: 2.5 gives three strips, 0.4 gives none.
        const float n = std::round(length);
        return n > 0 ? static_cast<int>(n) : 0;
    };
    // The first length belongs to the leading edge and the second to the trailing one: top and
    // bottom in a vertical box, left and right otherwise. They are not a horizontal and a vertical
    // amount.
    const int fades[2] = {strips(spec.fades.x), strips(spec.fades.y)};
    for (int edge = 0; edge < 2; ++edge) {
        const int n = fades[edge];
        if (n == 0) continue;
        // The content fades into what lies beneath it: the box's own fill over its ancestors'.
        const float across =
            spec.vertical ? (edge == 0 ? b.rect.y0 : b.rect.y1) : (b.rect.y0 + b.rect.y1) / 2;
        // Asked once per edge, not per strip. In a vertical box the backdrop is read at the height
        // of that edge, in a horizontal one at mid-height, which matters when an ancestor's fill
        // is a gradient.
        const Colour f = ui.beneath(index, fill, across);
        for (int i = 0; i < n; ++i) {
            // Runs from nearly 1 at the edge to nearly 0 inside, taken at the middle of each
            // strip: four strips get 0.875, 0.625, 0.375 and 0.125.
            const float t = 1 - (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
            // A smooth step, flat at both ends, so the fade shows no crease where it begins: 0.875
            // becomes about 0.957 and 0.125 about 0.043.
            const float w = (3 - 2 * t) * t * t;
            // The share of the strip covered by backdrop colour, less than `w` when the backdrop
            // itself is translucent.
            const float a = w * f[3];
            Rect strip;
            if (spec.vertical) {
                const float y = edge == 0 ? b.rect.y0 + static_cast<float>(i)
                                          : b.rect.y1 - 1 - static_cast<float>(i);
                strip = Rect{b.rect.x0, y, b.rect.x1, y + 1};
            } else {
                const float sx = edge == 0 ? b.rect.x0 + static_cast<float>(i)
                                           : b.rect.x1 - 1 - static_cast<float>(i);
                strip = Rect{sx, b.rect.y0, sx + 1, b.rect.y1};
            }
            // Over an opaque backdrop painting it is enough; erasing nothing costs a batch.
            const float strength = a < 1 ? 1 - (1 - w) / (1 - a) : 0;
            // Erasing `strength` and then painting at alpha `a` leaves (1 - strength) * (1 - a) =
            // 1 - w of the content. With w = 0.5 over a half-clear backdrop, a = 0.25 and strength
            // = 1/3, and 2/3 * 3/4 = 0.5. The erase has to come first, or it would take away part
            // of the backdrop colour just laid down.
            if (strength > 0) {
                // One strip, one unit thick, as path text: "M0 0H<width>V1H0Z" in a vertical box
                // and "M0 0H1V<height>H0Z" in a horizontal one.
                std::string path = spec.vertical ? "M0 0H" : "M0 0H1V";
                append_number(path, spec.vertical ? b.rect.x1 - b.rect.x0 : b.rect.y1 - b.rect.y0);
                path += spec.vertical ? "V1H0Z" : "H0Z";
                const Colour erase{0, 0, 0, strength};
                ui.display.emplace_back(Display::Path{Point{strip.x0, strip.y0}, erase, erase,
                                                      PathMode::Erase, 0, std::move(path)});
            }
            ui.display.emplace_back(
                Display::Rect{strip, Colour{f[0], f[1], f[2], a}, 0, std::nullopt, std::nullopt});
        }
    }
}

}  // namespace

// With no precision given, `to_chars` writes the fewest digits that read back as the same float,
// with a point in every locale. Fixed format keeps exponents out of the path text, and even the
// longest such float, around fifty characters, fits the buffer.
void append_number(std::string& out, float value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, result.ptr);
}

// Works out the curve that replaces one sharp vertex. A vertex is x, y and radius; the curve
// leaves the incoming edge `r` before the vertex and joins the outgoing edge `r` after it. The
// radius is not limited to the edges' lengths here, so that is up to the caller.
Corner Corner::create(std::span<const std::array<float, 3>> vertices, std::size_t index) {
    const std::size_t count = vertices.size();
    quillmere_invariant(index < count, "a corner's index is below the vertex count");
    // Neighbours wrap round, as if the vertices formed a ring. At the two ends of an open line one
    // neighbour is therefore not a real one: `outline` gives those ends radius 0 and `border`
    // skips them.
    const std::size_t next = index + 1 == count ? 0 : index + 1;
    // `count` is added before the 1 is taken off because the index is unsigned: index 0 of 4 gives
    // (4 + 0 - 1) % 4 = 3.
    const std::size_t previous = (count + index - 1) % count;
    const Point p{vertices[index][0], vertices[index][1]};
    const float r = vertices[index][2];
    const auto unit = [](float dx, float dy) {
        // The floor avoids a division by zero when two neighbouring vertices coincide; the
        // direction then comes out as 0, 0 and the curve's point stays on the vertex.
        const float length = std::max(std::sqrt(dx * dx + dy * dy), 1.1920929e-7f);
        return Point{dx / length, dy / length};
    };
    // Directions of travel: `in` arrives at the vertex, `out` leaves it.
    const Point in = unit(p.x - vertices[previous][0], p.y - vertices[previous][1]);
    const Point out = unit(vertices[next][0] - p.x, vertices[next][1] - p.y);
    Corner c;
    c.vertex = p;
    c.start = Point{p.x - r * in.x, p.y - r * in.y};
    c.end = Point{p.x + r * out.x, p.y + r * out.y};
    // The usual factor for drawing a quarter circle with one cubic curve: radius 10 puts each
    // control point 5.52 along its edge. At angles other than a right one the curve is still
    // smooth, but no longer a circle's arc.
    const float k = 0.5522848f * r;
    c.control1 = Point{c.start.x + k * in.x, c.start.y + k * in.y};
    c.control2 = Point{c.end.x - k * out.x, c.end.y - k * out.y};
    // The sign of the cross product tells the turn. With y growing downward, going right (1, 0)
    // and then down (0, 1) gives 1 > 0, so a clockwise turn is convex. A straight run gives 0 and
    // counts as not convex, and listing the vertices the other way round swaps the answers.
    c.convex = in.x * out.y > in.y * out.x;
    return c;
}

namespace {

void append_point(std::string& out, Point p) {
    append_number(out, p.x);
    out += ' ';
    append_number(out, p.y);
}

// "C" with the corner's two control points and its end, each relative to `origin`.
void append_curve(std::string& out, const Corner& c, Point origin) {
    // The curve's starting point is not written: the path has to stand at the corner's `start`
    // already, through the "M" or "L" each caller writes first.
    out += 'C';
    append_point(out, {c.control1.x - origin.x, c.control1.y - origin.y});
    out += ' ';
    append_point(out, {c.control2.x - origin.x, c.control2.y - origin.y});
    out += ' ';
    append_point(out, {c.end.x - origin.x, c.end.y - origin.y});
}

}  // namespace

// Path text for a box of `size` with its top left at 0, 0. The open form goes up the left side,
// across the top and down a sloping right side; the closed form is a rounded rectangle and ignores
// `slant`.
std::string outline(bool open, float slant, Point size, float radius) {
    const float w = size.x, h = size.y;
    // The third number of each vertex is its radius. In the open form the right side moves `h`
    // across while falling `h`, a 45 degree slope: with w = 100, h = 30 and slant = 30 it runs
    // from x 70 at the top to x 100 at the bottom.
    std::array<std::array<float, 3>, 4> vertices;
    if (open)
        vertices = {
            {{0, h, 0}, {0, 0, radius}, {w - slant, 0, 0.5f * radius}, {w - slant + h, h, 0}}};
    else
        vertices = {{{0, h, radius}, {0, 0, radius}, {w, 0, radius}, {w, h, radius}}};
    std::string path;
    for (std::size_t i = 0; i < 4; ++i) {
        // With radius 0 the start, both control points and the end all fall on the vertex, so a
        // sharp corner goes through the same code and its curve has no length.
        const Corner c = Corner::create(vertices, i);
        path += i == 0 ? 'M' : 'L';
        append_point(path, c.start);
        append_curve(path, c, Point{0, 0});
    }
    // The open form gets no segment along its bottom edge.
    if (!open) path += 'Z';
    return path;
}

namespace {

// A box's hover progress.
float hover_of(const Ui& ui, const Built& b) {
    // The direct pointer spares the lookup by id. A box with neither is a broken invariant here,
    // whereas `Ui::beneath` passes over such an ancestor.
    const State* kept = b.kept;
    if (!kept) {
        const auto found = ui.states.find(b.id);
        quillmere_invariant(found != ui.states.end(), "no entry found for key");
        kept = &found->second;
    }
    return kept->hover;
}

// The part of a box inside `clip`; the box when that is empty.
struct Visible {
    // False when nothing of the box lies inside the clip.
    bool visible = true;
    // When `visible` is false this holds the whole box, so `visible` has to be checked first.
    Rect seen{};
};
Visible visible_part(const Rect& rect, const std::optional<Rect>& clip) {
    // With no clip the box counts as visible even when its own rectangle is empty.
    if (!clip) return {true, rect};
    const Rect inter = intersect(rect, *clip);
    return empty(inter) ? Visible{false, rect} : Visible{true, inter};
}

// The rectangle a box paints, inside its margins.
Rect painted_rect(const Built& b) {
    // Margins come in the order left, top, right, bottom. When they exceed the box the far edge
    // stops at the near one: a box from 0 to 10 with 6 on both sides paints from 6 to 6, not from
    // 6 to 4.
    const auto& m = b.spec.margin;
    return Rect{b.rect.x0 + m[0], b.rect.y0 + m[1], std::max(b.rect.x1 - m[2], b.rect.x0 + m[0]),
                std::max(b.rect.y1 - m[3], b.rect.y0 + m[1])};
}

// What a box paints of itself, whatever it holds: shadows, background, marks, picture, label and
// hit region.
void paint_face(Ui& ui, std::size_t index, const std::optional<Rect>& clip) {
    const Built& b = ui.boxes[index];
    const BoxSpec& spec = b.spec;
    // Being outside the clip does not stop the painting below; it drops just the hit region. What
    // shows is left to the clip entries in the display list.
    const auto [visible, seen] = visible_part(b.rect, clip);
    const Rect p = painted_rect(b);

    // Shadows.
    if (spec.shadow) paint_shadows(ui, b, p);

    // Background, in its colours at the box's hover progress.
    const bool filled = spec.fill || spec.fill_target;
    const bool bordered = spec.border || spec.border_target;
    if (filled || bordered) {
        // Asked just for boxes with a background, because `hover_of` insists on a state entry for
        // the box.
        const float h = hover_of(ui, b);
        const auto [fill, gradient_end] = painted_fill(spec, h);
        std::optional<Colour> border;
        // A border that exists just on hover fades in from clear.
        if (spec.border_target)
            border = toward(spec.border.value_or(CLEAR), *spec.border_target, h);
        else if (bordered)
            border = spec.border;
        // A plain box gets a single entry for fill and border. One with a border alone carries a
        // clear fill, which `append_drawn` leaves out.
        if (spec.shape == 0)
            put<Display::Rect>(ui.display, p, fill.value_or(CLEAR), spec.radius,
                               spec.gradient_end ? gradient_end : std::nullopt, border);
        else
            paint_shape(ui, spec, p, filled ? fill : std::nullopt, gradient_end, border);
    }

    // Marks.
    for (const Mark& mark : b.marks)
        ui.display.emplace_back(
            Display::Rect{Rect{mark.rect.x0 + b.rect.x0, mark.rect.y0 + b.rect.y0,
                               mark.rect.x1 + b.rect.x0, mark.rect.y1 + b.rect.y0},
                          mark.colour, mark.radius, std::nullopt, std::nullopt});

    // Content box.
    const float left = std::min(p.x0 + spec.padding.x, p.x1);
    // Neither edge may pass the other, so the content width is zero, not negative, when the
    // padding is wider than the box.
    const float right = std::max(p.x1 - spec.padding.x, left);
    const bool picture = b.icon || spec.image;
    const float label_width = b.label ? b.label->width() : 0;
    float content = label_width;
    // A label of some width adds the picture and its gap; otherwise the picture's own 16 units are
    // all there is to centre.
    if (picture) content = label_width > 0 ? label_width + 22 : 16;
    // Content of 60 between 10 and 110 starts at (120 - 60) / 2 = 30. Content wider than the box
    // starts left of it and overhangs both sides equally; the label's clip rectangle still ends at
    // `left` and `right`.
    float x = spec.centred ? ((left + right) - content) / 2 : left;

    // Icon or image.
    if (picture) x = paint_picture(ui, b, p, left, right, x);

    // Label.
    if (b.label)
        put<Display::Text>(ui.display, Point{x, (p.y0 + p.y1 - b.label->height()) / 2},
                           Rect{left, p.y0, right, p.y1}, b.text_colour, b.label);

    // Hit region.
    if (visible && (spec.flags & (POINTER | SCROLL | EVENTS))) {
        // The region is the part inside the clip, so a scrolled-away part of a box takes no input.
        // Regions are pushed in paint order, later ones lying above earlier ones.
        ui.hits.push_back(Hit{b.id, seen, spec.flags, spec.cursor});
        // `build_into` turns this entry into a layer of its own, splitting the drawing around it
        // into what lies below and above.
        if (spec.flags & EVENTS) ui.display.emplace_back(Display::Embed{b.id, seen});
    }
}

// A box with no children and nothing painted around them: its face is all it paints.
bool face_only(const Ui& ui, const Built& b) {
    // Has to name everything `paint_box` does besides the face: transform, clip, children, fades
    // and focus ring. A new step there needs a test here, or boxes taking the short way will miss
    // it.
    return b.children.empty() && !(b.spec.flags & (OVERLAY | CLIP)) && !b.transform &&
           !b.spec.anchor && !(b.spec.fades.x > 0 || b.spec.fades.y > 0) &&
           !(ui.focus_visible && ui.focused == b.id);
}

}  // namespace

// Lays `colour` over the fills of the boxes above `index`, nearest first. The box's own fill is
// expected in `colour` already, so the walk moves to the parent before it reads anything. `y` is
// the height at which gradients are read.
Colour Ui::beneath(std::size_t index, Colour colour, float y) const {
    // Up through the boxes painted under this one, to an opaque fill, the window's root or the
    // popup it lies in (what is under a popup is not known here).
    const Rect& own = boxes[index].rect;
    for (std::size_t up = index; colour[3] < 1 && up != 0 && !boxes[up].spec.anchor;) {
        up = boxes[up].parent;
        const Built& a = boxes[up];
        const BoxSpec& spec = a.spec;
        // Ancestors with a shaped outline or without a fill add nothing, and the walk goes on past
        // them.
        if (spec.shape != 0 || !(spec.fill || spec.fill_target)) continue;
        const auto& m = spec.margin;
        const Rect p{a.rect.x0 + m[0], a.rect.y0 + m[1], a.rect.x1 - m[2], a.rect.y1 - m[3]};
        // An ancestor counts just when its painted rectangle covers the whole box; otherwise its
        // colour would lie under a part of it.
        if (p.x0 > own.x0 || p.y0 > own.y0 || p.x1 < own.x1 || p.y1 < own.y1) continue;
        const State* kept = a.kept;
        if (!kept) {
            const auto found = states.find(a.id);
            if (found == states.end()) continue;
            kept = &found->second;
        }
        const auto [fill, end] = painted_fill(spec, kept->hover);
        Colour at = fill.value_or(CLEAR);
        // The gradient is read from top to bottom: in an ancestor from 100 to 300, y = 150 takes a
        // quarter of the way to the end colour. Clamping keeps a height outside the ancestor at
        // the nearer end.
        if (end && p.y1 > p.y0)
            at = theme::mix(at, *end, std::clamp((y - p.y0) / (p.y1 - p.y0), 0.0f, 1.0f));
        // What has been gathered so far stays on top, so the order of the climb matters. Once the
        // alpha reaches 1 nothing further up can show, and the loop ends.
        colour = over(colour, at);
    }
    return colour;
}

void Ui::paint(std::size_t index, const std::optional<Rect>& clip,
               const std::optional<Transform>& transform) {
    // Marks where this box's entries begin, so that they can be lifted out as one block
    // afterwards.
    const std::size_t start = display.size();
    paint_box(index, clip, transform);
    // An overlay box inside a transformed popup has its entries set aside in `overlay`, which
    // `paint_window` appends once the popup is done. With no transform they stay in place. An
    // overlay nested in this one is handed no transform by `paint_box`, so it travels inside this
    // block and is not lifted twice.
    if ((boxes[index].spec.flags & OVERLAY) && transform) {
        std::move(display.begin() + static_cast<std::ptrdiff_t>(start), display.end(),
                  std::back_inserter(overlay));
        display.resize(start);
    }
}

void Ui::paint_child(std::size_t index, const std::optional<Rect>& clip,
                     const std::optional<Transform>& transform) {
    const Built& child = boxes[index];
    // Anchored boxes are left to `paint_window`, which paints them after the rest. A hidden box
    // takes its whole subtree with it.
    if (child.spec.anchor || child.hidden) return;
    if (face_only(*this, child)) {
        paint_face(*this, index, clip);
        return;
    }
    // Only an overlay box's entries are moved after painting; the rest need no wrapper.
    if (child.spec.flags & OVERLAY)
        paint(index, clip, transform);
    else
        paint_box(index, clip, transform);
}

// Paints the run of boxes starting at `first`, from last frame's result if it still holds, and
// returns how many of the parent's direct children that covered, so that the caller can skip them.
std::size_t Ui::paint_run(std::size_t first, const std::optional<Rect>& clip,
                          const std::optional<Transform>& transform) {
    // Run numbers start at 1, as 0 means a box outside any run.
    KeptRun* run = runs_[boxes[first].run - 1];
    const std::size_t parent = boxes[first].parent;
    // A run not recorded for this frame, not starting at this box or reaching past the boxes
    // cannot be used. The box is then painted alone, and returning 1 moves the caller on by one
    // child.
    if (run == nullptr || run->frame != frame || run->first != first ||
        first + run->count > boxes.size()) {
        paint_child(first, clip, transform);
        return 1;
    }
    const std::size_t end = first + run->count;
    // What a box contributes to the comparison with the last frame: where it lies, its hover
    // progress and whether it is hidden.
    const auto box_of = [&](std::size_t i) {
        const Built& b = boxes[i];
        return RunBox{b.rect, b.kept != nullptr ? b.kept->hover : 0.0f, b.hidden};
    };
    // A run holds nested boxes as well as its top ones: two rows with three boxes inside each make
    // a run of 8 whose result here is 2.
    std::size_t tops = 0;
    for (std::size_t i = first; i < end; ++i) tops += boxes[i].parent == parent;

    // As the last frame painted it, when its boxes lie, show and are clipped as they were then.
    if (run->taken && run->painted && run->painted->frame + 1 == frame) {
        Painted& last = *run->painted;
        // Besides the boxes, the clip, transform, palette and scale have to match: the clip shaped
        // the hit regions, and the palette and scale are worked into the kept primitives.
        bool same = last.clip == clip && last.transform == transform &&
                    last.palette == icon_palette && last.scale == scale &&
                    last.boxes.size() == run->count;
        for (std::size_t i = first; i < end && same; ++i) same = box_of(i) == last.boxes[i - first];
        if (same) {
            // One entry stands for the whole run. Hit regions are not part of it, so they are
            // copied back separately, and the kept ones remain for later frames.
            display.emplace_back(Display::Kept{last.paint});
            hits.insert(hits.end(), last.hits.begin(), last.hits.end());
            // Stamped anew so that the test for an unbroken sequence of frames succeeds next time
            // as well.
            last.frame = frame;
            ++paint_taken;
            return tops;
        }
    }
    // Dropped before painting, so each early return below leaves the run with nothing stale to
    // reuse.
    run->painted.reset();
    ++paint_built;
    // The run's entries and hit regions are whatever gets appended from these two sizes on.
    const std::size_t from = display.size();
    const std::size_t hits_before = hits.size();
    // Nested boxes are painted by their own parents; painting them here too would draw them twice.
    for (std::size_t i = first; i < end; ++i)
        if (boxes[i].parent == parent) paint_child(i, clip, transform);

    // Kept for the next frame once its records were taken again and no hover is midway: a run
    // built anew every frame, or fading, would only be kept to be dropped. What reads beyond
    // the run's own boxes (fades over its ancestors, overlays) is not kept.
    if (!run->taken || !keep_paint) return tops;
    Painted painted;
    painted.boxes.reserve(run->count);
    for (std::size_t i = first; i < end; ++i) {
        const Built& b = boxes[i];
        if (b.spec.fades.x > 0 || b.spec.fades.y > 0 || (b.spec.flags & OVERLAY)) return tops;
        const RunBox box = box_of(i);
        if (box.hover != 0 && box.hover != 1) return tops;
        painted.boxes.push_back(box);
    }
    // On success the entries have been moved out of `display`, and the emptied tail has to be
    // replaced by the one kept entry. On null nothing was moved and the entries stand as ordinary
    // painting.
    painted.paint = Primitives::keep(
        std::span(display).subspan(from), scale, icon_palette);
    if (!painted.paint) return tops;
    display.resize(from);
    display.emplace_back(Display::Kept{painted.paint});
    // Copied, not moved: this frame still needs its regions in `hits`.
    painted.hits.assign(hits.begin() + static_cast<std::ptrdiff_t>(hits_before), hits.end());
    painted.clip = clip;
    painted.transform = transform;
    painted.palette = icon_palette;
    painted.scale = scale;
    painted.frame = frame;
    // Stored last, after every early return, so a run holds a complete painting or none.
    run->painted = std::move(painted);
    return tops;
}

// Paints a box and its subtree in a fixed order: transform, face, clip, children, fades, clip
// restored, focus ring, transform restored. Each change of state is undone before returning, so
// siblings start from the state this box was given.
void Ui::paint_box(std::size_t index, const std::optional<Rect>& clip,
                   const std::optional<Transform>& transform) {
    quillmere_invariant(index < boxes.size(), "a painted box is one of the frame's boxes");
    const Built& b = boxes[index];
    const BoxSpec& spec = b.spec;

    // Transform: an overlay box is drawn untransformed, above its popup.
    // The children's transform is referred to, not copied: most boxes pass on their own.
    static constexpr std::optional<Transform> UNTRANSFORMED;
    bool pushed = false;
    const std::optional<Transform>* own = &transform;
    // The overlay flag takes precedence over a transform of the box's own, which is then not
    // applied.
    if (spec.flags & OVERLAY) {
        display.emplace_back(Display::Transform{std::nullopt});
        own = &UNTRANSFORMED;
        pushed = true;
    } else if (b.transform) {
        // The box's transform takes the place of the inherited one for its face and children; the
        // two are not combined.
        display.emplace_back(Display::Transform{b.transform});
        own = &b.transform;
        pushed = true;
    }

    // Comes before the clip entry below: the face is cut by the parent's clip and not by the box's
    // own.
    paint_face(*this, index, clip);
    const auto [visible, seen] = visible_part(b.rect, clip);

    // Clip for the children.
    // A box that does not clip hands its own clip on unchanged, and restores nothing after.
    const bool clips = spec.anchor || (spec.flags & CLIP);
    std::optional<Rect> clipped;
    const std::optional<Rect>* inner = &clip;
    if (clips) {
        // A box wholly out of sight clips its children to an empty rectangle at its corner, so
        // they get no hit regions either.
        const Rect k = visible ? seen : Rect{b.rect.x0, b.rect.y0, b.rect.x0, b.rect.y0};
        // No entry when the clip in force is already the same, which saves starting a new layer.
        // The restore after the children makes the same test, so that the two stay paired.
        if (!(clip && *clip == k)) display.emplace_back(Display::Clip{k});
        clipped = k;
        inner = &clipped;
        // The rounded clip takes the popup's full rectangle, so its corners also cut the children.
        if (spec.anchor) display.emplace_back(Display::RoundClip{RoundedRect{b.rect, spec.radius}});
    }

    // Children; anchored ones are top-level layers of their own.
    for (std::size_t k = 0; k < b.children.size(); ++k) {
        const std::size_t c = b.children[k];
        // A run covers several children at once: a result of 3 moves `k` on by 2, and the loop's
        // own step adds the third.
        if (boxes[c].run != 0)
            k += paint_run(c, *inner, *own) - 1;
        else
            paint_child(c, *inner, *own);
    }

    // 15.
    if (spec.anchor) display.emplace_back(Display::RoundClip{std::nullopt});

    // Edge fades: the content fades out toward the edges and the background shows through.
    if (spec.fades.x > 0 || spec.fades.y > 0)
        paint_fades(*this, index, painted_fill(spec, hover_of(*this, b)).fill.value_or(CLEAR));

    // Clip restore.
    if (clips && !(clip && *clip == *clipped)) display.emplace_back(Display::Clip{clip});

    // Focus ring.
    if (focus_visible && focused == b.id && spec.role != NO_ROLE && !spec.anchor &&
        !(spec.flags & EVENTS)) {
        // Drawn after the clip is restored, since the ring lies outside the box and its own clip
        // would cut it off. It stands 2 units out on each side: a box painted from 10 to 110 gets
        // a ring starting at 8 and 104 wide, with the radius enlarged by 2 to stay concentric.
        const Rect p = painted_rect(b);
        const float pw = p.x1 - p.x0, ph = p.y1 - p.y0;
        display.emplace_back(
            Display::Path{Point{p.x0 - 2, p.y0 - 2}, theme.accent, theme.accent, PathMode::Stroke,
                          2, outline(false, 0, Point{pw + 4, ph + 4}, spec.radius + 2)});
    }

    // 19.
    if (pushed) display.emplace_back(Display::Transform{transform});
}

// Draws a one-pixel line through the vertices, rounding those with a radius. Entries go in at
// `display_cursor`, which `paint_window` sets to the end of the window's own painting, so they lie
// above the window and below the popups.
void Ui::border(std::span<const std::array<float, 3>> vertices, bool closed, Colour colour) {
    const std::size_t count = vertices.size();
    // Also needed for the arithmetic below: `count - 1` on an unsigned zero would wrap round.
    if (count == 0) return;
    // An empty slot is a sharp corner, where the edges meet at the vertex itself.
    std::vector<std::optional<Corner>> corners(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The ends of an open line have one edge each, so there is nothing to round, and
        // `Corner::create` would wrap to the opposite end for the missing neighbour.
        if (!closed && (i == 0 || i + 1 == count)) continue;
        if (vertices[i][2] > 0) corners[i] = Corner::create(vertices, i);
    }
    // The cursor moves past each entry, so successive inserts keep their order instead of piling
    // up in reverse.
    const auto insert = [this](Display entry) {
        display.insert(display.begin() + static_cast<std::ptrdiff_t>(display_cursor),
                       std::move(entry));
        ++display_cursor;
    };
    // Four vertices make four edges when closed and three when open; a single open vertex makes
    // none.
    const std::size_t edges = closed ? count : count - 1;
    for (std::size_t e = 0; e < edges; ++e) {
        // `to` is where the edge ends. A closed shape begins with the edge from the last vertex to
        // the first, an open one with the edge from 0 to 1.
        const std::size_t to = closed ? e : e + 1;
        const std::size_t from = (to + count - 1) % count;
        // Edges run from the end of one corner's curve to the start of the next, leaving the gap
        // that the curves below fill.
        const Point a =
            corners[from] ? corners[from]->end : Point{vertices[from][0], vertices[from][1]};
        const Point b = corners[to] ? corners[to]->start : Point{vertices[to][0], vertices[to][1]};
        insert({Display::Line{a, b, colour}});
    }
    for (const auto& corner : corners) {
        if (!corner) continue;
        // The path is written relative to the vertex, which is passed as its origin.
        std::string path = "M";
        append_point(path,
                     {corner->start.x - corner->vertex.x, corner->start.y - corner->vertex.y});
        append_curve(path, *corner, corner->vertex);
        insert(
            {Display::Path{corner->vertex, colour, colour, PathMode::Stroke, 1, std::move(path)}});
    }
}

// Covers the sliver between each sharp corner and its rounding, so that what was painted square
// looks rounded. The vertices are read as a closed ring, and entries go in at `display_cursor` as
// in `border`.
void Ui::round_corners(std::span<const std::array<float, 3>> vertices, Colour colour,
                       const std::function<Colour(const Corner&)>& corner_colour) {
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (!(vertices[i][2] > 0)) continue;
        const Corner corner = Corner::create(vertices, i);
        // The callback is asked for convex corners alone; concave ones take `colour`.
        const Colour c = corner.convex && corner_colour ? corner_colour(corner) : colour;
        // A clear colour cannot cover anything, so it stands for cutting the corner away: the
        // sliver is erased at full strength.
        const bool erase = c[3] == 0;
        const Colour paint = erase ? Colour{0, 0, 0, 1} : c;
        std::string path = "M";
        append_point(path, {corner.start.x - corner.vertex.x, corner.start.y - corner.vertex.y});
        append_curve(path, corner, corner.vertex);
        // From the curve's end to the vertex at 0, 0 and back to the start. That encloses the part
        // outside the curve, not the rounded inside.
        path += "L0 0Z";
        display.insert(
            display.begin() + static_cast<std::ptrdiff_t>(display_cursor),
            {Display::Path{corner.vertex, paint, paint, erase ? PathMode::Erase : PathMode::Fill, 0,
                           std::move(path)}});
        ++display_cursor;
    }
}

// Rebuilds the frame's display list, hit regions and layers: first the window, then whatever
// `over_window` adds, then the popups. The order of the list is the order of stacking.
void Ui::paint_window(const std::function<void()>& over_window) {
    display.clear();
    overlay.clear();
    hits.clear();
    if (boxes.empty()) return;
    paint(0, std::nullopt, std::nullopt);
    // Has to be set before the callback, because `border` and `round_corners` insert here.
    display_cursor = display.size();
    if (over_window) over_window();
    // Counted after the callback and before the popups, so the index is that of the first popup's
    // region.
    const std::size_t window_hits = hits.size();
    const bool motion = theme.menu().motion != theme::Motion::None;

    // Goes over a copy of the root's child list, so the loop does not depend on that list staying
    // put while the popups are painted.
    for (const std::size_t c : std::vector<std::size_t>(boxes[0].children)) {
        Built& b = boxes[c];
        if (!b.spec.anchor) continue;
        const std::uint32_t kind = b.spec.anchor->kind;
        const std::optional<float> progress = opening(b.id, kind);
        // Set before `paint` below, which reads the box's transform. Without a progress the
        // transform is left as it is.
        if (progress)
            b.transform = Placed::motion(Placed{kind, b.anchor_rect, b.rect}, *progress,
                                         kind > Anchor::Point || motion);
        // The shade over the window comes before the modal's own entries and so lies beneath them.
        // It fades with the opening: at progress 0.5 a shadow alpha of 0.4 gives 0.2.
        if (kind == Anchor::Modal)
            display.emplace_back(Display::Rect{
                boxes[0].rect, Colour{0, 0, 0, progress.value_or(1) * theme.shadow[3]}, 0,
                std::nullopt, std::nullopt});
        // Popups start with no clip and no transform, so the window's own clipping does not cut
        // them.
        paint(c, std::nullopt, std::nullopt);
        // The overlay entries go directly after their popup, before the next one. They end by
        // restoring the popup's transform, so without the three resets the next popup would be
        // drawn under it.
        if (!overlay.empty()) {
            std::move(overlay.begin(), overlay.end(), std::back_inserter(display));
            overlay.clear();
            display.emplace_back(Display::Transform{std::nullopt});
            display.emplace_back(Display::Clip{std::nullopt});
            display.emplace_back(Display::RoundClip{std::nullopt});
        }
    }
    // With popups open this skips the window's regions; otherwise it covers the whole list.
    hits_from = popups.empty() ? 0 : window_hits;
    Primitives::build_into(layers, display, scale, icon_palette);
}

std::vector<Layer> Primitives::build(std::span<const Display> list, float scale,
                                     const theme::IconPalette& palette, const Images& images) {
    std::vector<Layer> layers;
    build_into(layers, list, scale, palette, images);
    return layers;
}

namespace {

using Sources = std::vector<std::vector<std::string_view>>;

// A drawing entry's primitives, appended; the entries that change the layer add none.
void append_drawn(std::vector<draw::render::Primitive>& out, Sources& icon_sources,
                  const Display& entry, float hairline, const theme::IconPalette& palette,
                  const Primitives::Images& images) {
    using draw::render::Primitive;
    // Entries matching no branch, such as clips and transforms, add nothing here and are handled
    // by the callers.
    std::visit(
        [&](const auto& e) {
            using Kind = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<Kind, Display::Rect>) {
                // A gradient is drawn whatever its alpha, while a flat fill that is clear is left
                // out.
                if (e.gradient_end)
                    out.emplace_back(
                        Primitive::Gradient{e.fill, *e.gradient_end, e.rect, e.radius, e.radius});
                else if (e.fill[3] > 0 && e.radius > 0)
                    out.emplace_back(Primitive::RoundedRect{draw::render::Border::Fill, 0, e.rect,
                                                            e.radius, e.radius, e.fill});
                else if (e.fill[3] > 0)
                    out.emplace_back(Primitive::Rect{e.rect, e.fill});
                // A separate primitive after the fill, so it lies on top and can appear without
                // one.
                if (e.border && (*e.border)[3] > 0)
                    out.emplace_back(Primitive::RoundedRect{draw::render::Border::Solid, hairline,
                                                            e.rect, e.radius, e.radius,
                                                            *e.border});
            } else if constexpr (std::is_same_v<Kind, Display::Line>) {
                out.emplace_back(Primitive::Line{e.from, e.to, hairline, e.colour, false});
            } else if constexpr (std::is_same_v<Kind, Display::Image>) {
                // Without a lookup function, or when it has no image to give, the entry is passed
                // over.
                if (images)
                    if (const draw::render::RasterImage* image = images(e.image))
                        out.emplace_back(Primitive::Image{image, e.rect});
            } else if constexpr (std::is_same_v<Kind, Display::Path>) {
                // Indexed by the number of `e.mode`, so the order here has to follow that enum's;
                // the mask keeps the index within the four.
                static constexpr draw::render::PathMode MODES[] = {
                    draw::render::PathMode::Fill, draw::render::PathMode::Stroke,
                    draw::render::PathMode::Soft, draw::render::PathMode::Erase};
                out.emplace_back(Primitive::Path{MODES[static_cast<std::uint32_t>(e.mode) & 3],
                                                 e.width, e.path, e.origin, e.a, e.b});
            } else if constexpr (std::is_same_v<Kind, Display::Shadow>) {
                out.emplace_back(Primitive::Shadow{e.rect, e.colour, e.radius, e.blur});
            } else if constexpr (std::is_same_v<Kind, Display::Icon>) {
                if (!e.icon) return;
                // The views point into the entry's own texts, so the entry has to outlive them.
                auto& sources = icon_sources.emplace_back();
                for (const std::string& svg : *e.icon) sources.emplace_back(svg);
                Primitive::Icon icon;
                icon.accent = palette.accent;
                icon.highlight = palette.highlight;
                icon.badge = palette.badge;
                icon.sources = sources;
                icon.position = e.at;
                // The colour's alpha travels separately, as the opacity.
                icon.current = {e.colour[0], e.colour[1], e.colour[2]};
                icon.opacity = e.colour[3];
                icon.size = 16;
                out.emplace_back(icon);
            } else if constexpr (std::is_same_v<Kind, Display::Text>) {
                // A raw pointer to the label: the entry keeps it alive for as long as the
                // primitive is used.
                if (e.label) out.emplace_back(Primitive::Text{e.label.get(), e.at, e.colour, e.clip});
            }
        },
        entry.kind);
}

}  // namespace

// A copy of the list with each kept entry replaced by the entries it was made from, however deeply
// nested. A kept entry with no painting vanishes.
std::vector<Display> flattened(std::span<const Display> list) {
    std::vector<Display> out;
    out.reserve(list.size());
    for (const Display& entry : list) {
        const auto* kept = std::get_if<Display::Kept>(&entry.kind);
        if (kept == nullptr) {
            out.push_back(entry);
        } else if (kept->paint) {
            const std::vector<Display> inner = flattened(kept->paint->entries);
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

std::shared_ptr<KeptPaint> Primitives::keep(std::span<Display> entries, float scale,
                                            const theme::IconPalette& palette) {
    // Checked for the whole list before anything is moved, so a refusal leaves the caller's
    // entries intact. A piece holds primitives and a clip, with no room for other layer state or
    // another kept painting, and images would be lost because no lookup is passed below.
    for (const Display& entry : entries) {
        if (std::holds_alternative<Display::RoundClip>(entry.kind) ||
            std::holds_alternative<Display::Transform>(entry.kind) ||
            std::holds_alternative<Display::Embed>(entry.kind) ||
            std::holds_alternative<Display::Image>(entry.kind) ||
            std::holds_alternative<Display::Kept>(entry.kind))
            return nullptr;
    }
    // Moved in first, and never moved again: the primitives borrow path texts from them.
    auto paint = std::make_shared<KeptPaint>();
    paint->entries.assign(std::make_move_iterator(entries.begin()),
                          std::make_move_iterator(entries.end()));
    // One device pixel in layout units: 0.5 at scale 2. Being worked into the primitives, it ties
    // the result to this scale, which is why `paint_run` compares it.
    const float hairline = scale > 0 ? 1 / scale : 1;
    // The first piece has no clip of its own and draws under whichever is in force where it is
    // used. Each clip entry then starts another piece.
    paint->pieces.emplace_back();
    for (const Display& entry : paint->entries) {
        if (const auto* clip = std::get_if<Display::Clip>(&entry.kind))
            paint->pieces.push_back({clip->rect, {}});
        else
            append_drawn(paint->pieces.back().primitives, paint->icon_sources, entry, hairline,
                         palette, {});
    }
    return paint;
}

// Groups the list into layers, each with a single clip, rounded clip and transform. A change of
// state closes the open layer and starts another; drawing is added to the open one.
void Primitives::build_into(std::vector<Layer>& layers, std::span<const Display> list, float scale,
                            const theme::IconPalette& palette, const Images& images) {
    // The previous frame's layers are kept aside so that their vectors' storage can be reused.
    std::vector<Layer> spare = std::move(layers);
    layers.clear();
    std::size_t lent = 0;
    // An empty layer, on the storage of an earlier one when there is one left.
    const auto fresh = [&] {
        if (lent == spare.size()) return Layer{};
        Layer l = std::move(spare[lent++]);
        // Clearing keeps the capacity, which is the point of the reuse. Each field has to be reset
        // here, or the last frame's value would show through.
        l.primitives.clear();
        l.icon_sources.clear();
        l.kept.clear();
        l.round_clip.reset();
        l.transform.reset();
        l.clip.reset();
        l.embed.reset();
        return l;
    };
    Layer open = fresh();
    const float hairline = scale > 0 ? 1 / scale : 1;
    const auto close = [&] {
        // An empty layer stays open and simply has its state overwritten, so several state changes
        // in a row yield one layer, not a string of empty ones.
        if (open.primitives.empty() && open.kept.empty()) return;
        Layer next = fresh();
        // The state carries over, so the caller has to alter just the part that changed.
        next.round_clip = open.round_clip;
        next.transform = open.transform;
        next.clip = open.clip;
        layers.push_back(std::move(open));
        open = std::move(next);
    };
    for (const Display& entry : list) {
        if (const auto* clip = std::get_if<Display::Clip>(&entry.kind)) {
            close();
            open.clip = clip->rect;
        } else if (const auto* round = std::get_if<Display::RoundClip>(&entry.kind)) {
            close();
            open.round_clip = round->clip;
        } else if (const auto* moved = std::get_if<Display::Transform>(&entry.kind)) {
            close();
            open.transform = moved->transform;
        } else if (const auto* embed = std::get_if<Display::Embed>(&entry.kind)) {
            close();
            // A layer without drawing, clip or transform. The open layer is untouched, so what
            // follows continues in the same state above it.
            Layer hole;
            hole.embed = std::pair{embed->id, embed->rect};
            layers.push_back(std::move(hole));
        } else if (const auto* kept = std::get_if<Display::Kept>(&entry.kind)) {
            if (!kept->paint) continue;
            // Each piece in its clip, as its entries would be; shared with the entry: the
            // renderer knows a list it has built by its address.
            for (const KeptPaint::Piece& piece : kept->paint->pieces) {
                // The clip stays in force after the kept entry, just as it would after the
                // original entries.
                if (piece.clip) {
                    close();
                    open.clip = *piece.clip;
                }
                // The number of primitives so far records where in the layer's order the kept list
                // belongs. The pointer refers to one piece but shares ownership of the whole
                // painting, whose entries the primitives borrow from.
                if (!piece.primitives.empty())
                    open.kept.push_back(draw::render::Kept{
                        open.primitives.size(),
                        std::shared_ptr<const std::vector<draw::render::Primitive>>(
                            kept->paint, &piece.primitives)});
            }
        } else {
            // These primitives borrow from `list`, so the display list has to stay unchanged for
            // as long as the layers are in use.
            append_drawn(open.primitives, open.icon_sources, entry, hairline, palette, images);
        }
    }
    // No state change follows the last drawing, so its layer has to be closed here.
    close();
}

// Turns a layer into the renderer's form, in device pixels; `s` is the number of pixels to a
// layout unit.
draw::render::Layer Primitives::layer(const Layer& layer, float s) {
    const Transform t = layer.transform.value_or(Transform{});
    const float k = t.scale;
    // Scales about the transform's origin and then to pixels: with origin 100, transform scale 0.5
    // and s = 2, x = 60 goes to 2 * ((60 - 100) * 0.5 + 100) = 160.
    const auto map = [&](const Rect& r) {
        return Rect{
            s * ((r.x0 - t.origin_x) * k + t.origin_x), s * ((r.y0 - t.origin_y) * k + t.origin_y),
            s * ((r.x1 - t.origin_x) * k + t.origin_x), s * ((r.y1 - t.origin_y) * k + t.origin_y)};
    };
    draw::render::Layer out;
    out.primitives = layer.primitives;
    out.kept = layer.kept;
    // Where the point 0, 0 lands. The primitives stay in layout units and are placed by this
    // offset and the scale: in the same example the offset is 100 and the scale 1, so x = 60 again
    // gives 160.
    out.offset =
        Point{s * ((0 - t.origin_x) * k + t.origin_x), s * ((0 - t.origin_y) * k + t.origin_y)};
    out.scale = s * k;
    if (layer.clip) out.scissor = map(*layer.clip);
    // The radius has to shrink or grow with the rectangle, so it takes both scales.
    if (layer.round_clip)
        out.clip = draw::render::RoundedClip{map(layer.round_clip->rect),
                                             layer.round_clip->radius * s * k};
    // Just transformed layers form a group, which is what applies the transform's opacity.
    if (layer.transform)
        out.group = draw::render::GroupStyle{s * t.origin_x, s * t.origin_y, t.opacity, 0};
    return out;
}

}  // namespace ui
