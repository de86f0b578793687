/*
 * Turns small SVG sources, in a narrow dialect with a 16 by 16 view box, into square RGBA bitmaps.
 * Each source is parsed and painted over the ones before it on one shared canvas of premultiplied
 * linear light: first its images, then the fill and stroke of each shape. Shapes of a themable
 * class have their colours moved towards the caller's colour, by a shift worked out from the whole
 * source before any shape is painted. At the end the canvas is converted to straight sRGB bytes.
 * Malformed markup fails an invariant, while an image that cannot be decoded is left out. Separate
 * helpers wrap a picture as such a source and build a key from a list of sources.
 */
#include "draw/render/icon/icon.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "base/base64/base64.hpp"
#include "base/invariant/invariant.hpp"
#include "draw/render/colour.hpp"
#include "draw/render/image_decoder.hpp"
#include "draw/render/path/path.hpp"
#include "draw/render/resample.hpp"

namespace draw::render::icon {

namespace {

// Shared by picture_icon, which writes this prefix, and picture, which skips an image whose href
// begins otherwise; the two must agree to the letter.
constexpr std::string_view PNG_URL = "data:image/png;base64,";
// The order matches the array of wanted colours in draw_source, where one index serves both.
constexpr std::string_view CLASSES[] = {"accent", "highlight", "badge"};

// Premultiplied linear-light RGBA, size × size, rows top-down.
using Canvas = std::vector<std::array<float, 4>>;

std::string_view local_name(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The attribute by its local name, so "xlink:href" answers for "href".
std::optional<std::string_view> attribute(pugi::xml_node node, std::string_view name) {
    for (const pugi::xml_attribute a : node.attributes()) {
        // The view points into the parsed document and must not outlive it. An attribute that is
        // present but empty gives an empty view, which is different from nullopt.
        if (local_name(a.name()) == name) return std::string_view(a.value());
    }
    return std::nullopt;
}

// Every element under `root`, the root included, in document order.
template <class F>
void each_element(pugi::xml_node root, F&& visit) {
    // Walks with a loop instead of recursion, so deeply nested markup does not use up the stack.
    // Text and comment nodes are stepped over without a visit.
    for (pugi::xml_node node = root; node;) {
        if (node.type() == pugi::node_element) visit(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != root && !node.next_sibling()) node = node.parent();
        // The climb stops at the root, so siblings of the starting node are not walked even when
        // it lies inside a larger tree.
        if (!node || node == root) break;
        node = node.next_sibling();
    }
}

std::string_view trim(std::string_view text) {
    // These four characters are what XML counts as white space.
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

float number(std::string_view text) {
    text = trim(text);
    float value = 0;
    // from_chars ignores the locale, so the decimal separator is a point everywhere. It takes no
    // leading plus, and the check on its end pointer refuses trailing text such as the unit in
    // "12px". It does parse "inf" and "nan", hence the isfinite test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    quillmere_invariant(error == std::errc() && end == text.data() + text.size() && !text.empty() &&
                            std::isfinite(value),
                        "an icon number is a finite number");
    return value;
}

float number_or(pugi::xml_node node, std::string_view name, float otherwise) {
    const auto text = attribute(node, name);
    // The fallback is for a missing attribute; one that is present but malformed still fails the
    // invariant in number.
    return text ? number(*text) : otherwise;
}

// The outline of a drawn element as path data: paths as written, circles and rectangles (with
// their corner radii) spelled as paths; nothing for other elements, "" for an empty shape.
std::optional<std::string> outline_of(pugi::xml_node node) {
    const std::string_view name = local_name(node.name());
    if (name == "path") {
        const auto data = attribute(node, "d");
        quillmere_invariant(data.has_value(), "Icon paths have d");
        return std::string(*data);
    }
    if (name != "circle" && name != "rect") return std::nullopt;
    std::string out;
    // Writes a command and its numbers in the shortest form that reads back as the same float,
    // each followed by a space: put('M', {3, 8}) adds "M3 8 ". 32 characters are enough for such a
    // float.
    const auto put = [&out](char command, std::initializer_list<float> values) {
        out += command;
        for (const float v : values) {
            char text[32];
            const auto written = std::to_chars(text, text + sizeof text, v);
            out.append(text, written.ptr);
            out += ' ';
        }
    };
    const auto arc = [&](float rx, float ry, float x, float y) {
        // After the radii come the axis rotation 0, the large-arc flag 0 and the sweep flag 1,
        // which turns clockwise on a canvas whose y axis points down.
        put('A', {rx, ry, 0, 0, 1, x, y});
    };
    if (name == "circle") {
        const float cx = number_or(node, "cx", 0);
        const float cy = number_or(node, "cy", 0);
        const auto r = attribute(node, "r");
        quillmere_invariant(r.has_value(), "Icon circles have r");
        const float radius = number(*r);
        // Written as a negation so that zero and negative radii both end here, with the empty
        // outline that draw_source does not paint.
        if (!(radius > 0)) return out;
        // Two half circles are needed, because an SVG arc that ends where it starts draws nothing.
        // With cx = 8, cy = 8 and r = 5 the path runs from 3,8 to 13,8 and back.
        put('M', {cx - radius, cy});
        arc(radius, radius, cx + radius, cy);
        arc(radius, radius, cx - radius, cy);
        out += 'Z';
        return out;
    }
    const float x = number_or(node, "x", 0);
    const float y = number_or(node, "y", 0);
    const auto w = attribute(node, "width");
    const auto h = attribute(node, "height");
    quillmere_invariant(w && h, "Icon rectangles have width and height");
    const float width = number(*w);
    const float height = number(*h);
    if (!(width > 0) || !(height > 0)) return out;
    // One radius given serves both; each is at most half its side.
    const auto rx_text = attribute(node, "rx");
    const auto ry_text = attribute(node, "ry");
    // The missing radius is copied before either is clamped, so the two can still end up
    // different: a 10 by 4 rectangle with rx = 3 gets ry = 3 and then ry = 2.
    float rx = rx_text ? number(*rx_text) : ry_text ? number(*ry_text) : 0;
    float ry = ry_text ? number(*ry_text) : rx;
    rx = std::clamp(rx, 0.0f, width / 2);
    ry = std::clamp(ry, 0.0f, height / 2);
    // One zero radius is enough to make all corners sharp, so the arcs are left out altogether.
    if (rx == 0 || ry == 0) {
        put('M', {x, y});
        put('H', {x + width});
        put('V', {y + height});
        put('H', {x});
        out += 'Z';
        return out;
    }
    // Goes clockwise from the end of the top left corner. Each arc ends where the next side
    // begins, and the last one returns to the starting point.
    put('M', {x + rx, y});
    put('H', {x + width - rx});
    arc(rx, ry, x + width, y + ry);
    put('V', {y + height - ry});
    arc(rx, ry, x + width - rx, y + height);
    put('H', {x + rx});
    arc(rx, ry, x, y + height - ry);
    put('V', {y + ry});
    arc(rx, ry, x + rx, y);
    out += 'Z';
    return out;
}

// A number, or a percentage of `unit`.
float length(std::string_view text, float unit) {
    text = trim(text);
    // "50%" with a unit of 16 gives 8, and with a unit of 1 gives 0.5.
    if (!text.empty() && text.back() == '%')
        return number(text.substr(0, text.size() - 1)) / 100 * unit;
    return number(text);
}

Rgb rgb(const Color& c) {
    return {c[0], c[1], c[2]};
}

// H (degrees), S, L of sRGB-encoded red, green, blue.
std::array<float, 3> hsl_of(const Rgb& c) {
    const float high = std::max({c[0], c[1], c[2]});
    const float low = std::min({c[0], c[1], c[2]});
    const float l = (high + low) / 2;
    const float chroma = high - low;
    // Grey has no hue, and leaving here also avoids dividing by zero below: for channels within 0
    // to 1 the divisor of s vanishes just for black and white, whose chroma is 0.
    if (chroma == 0) return {0, 0, l};
    const float s = chroma / (1 - std::fabs(2 * l - 1));
    float h = high == c[0]   ? (c[1] - c[2]) / chroma
              : high == c[1] ? (c[2] - c[0]) / chroma + 2
                             : (c[0] - c[1]) / chroma + 4;
    // Hue is counted in sixths of a turn before this. For 1, 0, 0.5 the red branch gives -0.5, so
    // -30 degrees, which the next line turns into 330.
    h = std::fmod(60 * h, 360.0f);
    if (h < 0) h += 360;
    return {h, s, l};
}

Rgb encode(const Rgb& c) {
    return {srgb_encode(c[0]), srgb_encode(c[1]), srgb_encode(c[2])};
}

// How a themable class moves its design colours onto the caller's colour.
struct Entry {
    float hue_shift = 0;
    float saturation_factor = 0;
    float lightness_shift = 0;

    Rgb apply(const Rgb& linear) const {
        // The shifts were measured in HSL of encoded colour by entry_for, so they are applied
        // there too, and the result is decoded again for the linear canvas.
        const auto [h, s, l] = hsl_of(encode(linear));
        float hue = std::fmod(h + hue_shift, 360.0f);
        // fmod keeps the sign of its first argument, so a negative shift can leave a negative hue.
        if (hue < 0) hue += 360;
        const Rgb out = hsl_encoded(hue, std::clamp(s * saturation_factor, 0.0f, 1.0f),
                                    std::clamp(l + lightness_shift, 0.0f, 1.0f));
        return {srgb_decode(out[0]), srgb_decode(out[1]), srgb_decode(out[2])};
    }
};

// The colour is linear and not multiplied by the opacity. The offset is a fraction of the
// gradient's axis.
struct Stop {
    Rgb colour{};
    float opacity = 1;
    float offset = 0;
};

// The axis runs from x1, y1 to x2, y2. It is in icon units from 0 to 16, or in fractions of the
// shape's bounds when bounding_box is set.
struct Paint {
    enum class Kind : std::uint8_t { None, Solid, Linear };
    Kind kind = Kind::None;
    // A solid paint holds its colour in both stops.
    std::array<Stop, 2> stops{};
    float x1 = 0;
    float y1 = 0;
    float x2 = 0;
    float y2 = 0;
    bool bounding_box = false;

    static Paint solid(const Rgb& colour) {
        Paint p;
        p.kind = Kind::Solid;
        // With equal stops the mixing in pass gives this colour whatever the position, so solid
        // paints need no branch of their own there.
        p.stops = {Stop{colour, 1, 0}, Stop{colour, 1, 0}};
        return p;
    }

    // A gradient element of the dialect: two stops, no transform.
    static Paint linear(pugi::xml_node gradient) {
        quillmere_invariant(!attribute(gradient, "gradientTransform"),
                            "Icon gradients have no gradientTransform");
        std::vector<pugi::xml_node> stops;
        for (pugi::xml_node child : gradient.children()) {
            if (child.type() == pugi::node_element && local_name(child.name()) == "stop") {
                stops.push_back(child);
            }
        }
        quillmere_invariant(stops.size() == 2, "Icon gradients have two stops");
        Paint p;
        p.kind = Kind::Linear;
        // A missing attribute compares unequal to the text, so the bounding box is the default, as
        // in SVG.
        p.bounding_box = attribute(gradient, "gradientUnits") != "userSpaceOnUse";
        const float unit = p.bounding_box ? 1 : 16;
        const auto at = [&](std::string_view name, float otherwise) {
            const auto text = attribute(gradient, name);
            return text ? length(*text, unit) : otherwise;
        };
        p.x1 = at("x1", 0);
        p.y1 = at("y1", 0);
        // Without coordinates the axis runs from left to right across the full unit: 0 to 1 in a
        // bounding box, 0 to 16 in user space.
        p.x2 = at("x2", unit);
        p.y2 = at("y2", 0);
        for (std::size_t i = 0; i < 2; ++i) {
            const auto colour = attribute(stops[i], "stop-color");
            quillmere_invariant(colour.has_value(), "Icon gradient stops have a stop-color");
            const auto offset = attribute(stops[i], "offset");
            p.stops[i] = {rgb(hex(*colour)), number_or(stops[i], "stop-opacity", 1),
                          offset ? length(*offset, 1) : 0};
        }
        return p;
    }

    void recolour(const Entry& entry) {
        // Opacity and offset stay as designed; the colours alone change.
        for (Stop& stop : stops) stop.colour = entry.apply(stop.colour);
    }
};

// The paint a "fill" or "stroke" value names.
Paint resolve(std::string_view value, pugi::xml_node root, const Rgb& current,
              const std::optional<Entry>& entry) {
    value = trim(value);
    // Returns before the entry is applied: the caller's current colour is used exactly as given,
    // even on a shape with a themable class.
    if (value == "currentColor") return Paint::solid(current);
    if (value == "none") return {};
    Paint paint;
    if (value.starts_with("url(#")) {
        quillmere_invariant(value.ends_with(")"), "an icon paint url ends with )");
        // Drops the five characters of "url(#" and the closing bracket: "url(#a)" has 7
        // characters, so 1 is kept from position 5.
        const std::string id(value.substr(5, value.size() - 6));
        pugi::xml_node gradient;
        each_element(root, [&](pugi::xml_node node) {
            // The first element with the id wins. The whole document is searched, so a gradient
            // may be defined after the shape that uses it.
            if (!gradient && attribute(node, "id") == id) gradient = node;
        });
        quillmere_invariant(static_cast<bool>(gradient), "an icon paint url names an element");
        paint = Paint::linear(gradient);
    } else {
        paint = Paint::solid(rgb(hex(value)));
    }
    if (entry) paint.recolour(*entry);
    return paint;
}

std::string_view fill_of(pugi::xml_node path) {
    // Read from the element itself, without looking at enclosing groups. Black for fill and none
    // for stroke are the initial values of SVG.
    return attribute(path, "fill").value_or("#000000");
}
std::string_view stroke_of(pugi::xml_node path) {
    return attribute(path, "stroke").value_or("none");
}

// The entry of one class: the average design colour of its paths moved onto `wanted`.
std::optional<Entry> entry_for(pugi::xml_node root, std::string_view name, const Rgb& wanted) {
    Rgb sum{};
    int count = 0;
    const auto collect = [&](std::string_view value) {
        // Not a design colour: it comes from the caller and is never shifted, so it must not pull
        // the average.
        if (trim(value) == "currentColor") return;
        const Paint paint = resolve(value, root, {}, std::nullopt);
        if (paint.kind == Paint::Kind::None) return;
        // A solid paint holds the same colour twice and counts once; a gradient counts both its
        // ends.
        const int stops = paint.kind == Paint::Kind::Solid ? 1 : 2;
        for (int i = 0; i < stops; ++i) {
            const Rgb encoded = encode(paint.stops[std::size_t(i)].colour);
            for (int c = 0; c < 3; ++c) sum[std::size_t(c)] += encoded[std::size_t(c)];
            ++count;
        }
    };
    each_element(root, [&](pugi::xml_node node) {
        // An empty shape has an outline of "" and not nullopt, so its colours still take part in
        // the average.
        if (!outline_of(node) || attribute(node, "class") != name) return;
        collect(fill_of(node));
        collect(stroke_of(node));
    });
    // With nothing to average there is no entry, and resolve then leaves colours as they are.
    if (count == 0) return std::nullopt;
    const Rgb average{sum[0] / float(count), sum[1] / float(count), sum[2] / float(count)};
    const auto [hd, sd, ld] = hsl_of(average);
    const auto [ht, st, lt] = hsl_of(encode(wanted));
    // Hue and lightness move by a difference, so shades within the class keep their distance: an
    // average of 0.4 and a wanted 0.6 take a shade of 0.3 to 0.5. Saturation scales by a ratio,
    // which is 0 for a grey average, where a division has no result.
    return Entry{ht - hd, sd == 0 ? 0.0f : st / sd, lt - ld};
}

// Source over destination: the colour comes in straight and is multiplied by a here, while the
// pixel is premultiplied already. White at 0.5 over opaque black gives 0.5 in each colour channel
// and alpha 1.
void blend(std::array<float, 4>& pixel, const Rgb& colour, float a) {
    for (int c = 0; c < 3; ++c)
        pixel[std::size_t(c)] = colour[std::size_t(c)] * a + pixel[std::size_t(c)] * (1 - a);
    pixel[3] = a + pixel[3] * (1 - a);
}

// One image element: its PNG scaled into its rounded rectangle, composited over the canvas.
void picture(Canvas& canvas, std::uint32_t size, float s, pugi::xml_node image) {
    const auto x = attribute(image, "x");
    const auto y = attribute(image, "y");
    const auto w = attribute(image, "width");
    const auto h = attribute(image, "height");
    quillmere_invariant(x && y && w && h, "Icon images have x, y, width and height");
    // Rounds edges, not sizes, so pictures that share an edge in the icon also meet in pixels. At
    // size 24 (s = 1.5), x = 1 and width 5 give edges 1.5 and 9, so columns 2 to 8. The clamp
    // keeps the writes below inside the canvas.
    const auto place = [&](float v) {
        return static_cast<std::uint32_t>(std::clamp(std::round(v * s), 0.0f, float(size)));
    };
    const float x0 = number(*x), y0 = number(*y);
    const std::uint32_t left = place(x0), top = place(y0);
    const std::uint32_t right = place(x0 + number(*w)), bottom = place(y0 + number(*h));
    const auto href = attribute(image, "href");
    // A rectangle that covers no whole pixel, or an image of another kind, leaves the canvas
    // untouched; so do the failures further down.
    if (!(left < right && top < bottom) || !href || !href->starts_with(PNG_URL)) return;
    const auto bytes = base::base64::decode_spaced(href->substr(PNG_URL.size()));
    if (!bytes) return;
    auto decoder = draw::render::decoder(*bytes);
    if (!decoder) return;
    const std::uint32_t pw = (*decoder)->width(), ph = (*decoder)->height();
    auto pixels = (*decoder)->decode();
    if (!pixels || pw == 0 || ph == 0) return;
    const std::uint32_t width = right - left, height = bottom - top;
    if (pw != width || ph != height) *pixels = resize_triangle(*pixels, pw, ph, width, height);
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t col = 0; col < width; ++col) {
            const std::uint8_t* p = pixels->data() + (std::size_t{row} * width + col) * 4;
            // The bytes are sRGB with straight alpha, so each colour is decoded to linear light
            // and alpha is used as it is.
            const Rgb colour{srgb_decode(float(p[0]) / 255), srgb_decode(float(p[1]) / 255),
                             srgb_decode(float(p[2]) / 255)};
            blend(canvas[std::size_t{top + row} * size + left + col], colour, float(p[3]) / 255);
        }
    }
}

// The path's bounds in icon units: moves, lines and curves sampled at 32 steps.
std::array<float, 4> bounds(const path::Path& path) {
    // The box starts inside out, so the first point added sets all four sides.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const auto add = [&](path::Vec p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    };
    path::Vec current;
    path::Vec start;
    for (const path::Element& e : path.elements) {
        switch (e.verb) {
            case path::Verb::Move:
                add(current = start = e.points[0]);
                break;
            case path::Verb::Line:
                add(current = e.points[0]);
                break;
            case path::Verb::Cubic:
                for (int k = 0; k < 32; ++k) {
                    const double t = k / 32.0, u = 1 - t;
                    // The cubic Bézier weights, which sum to 1: at t = 0.5 they are 1/8, 3/8, 3/8
                    // and 1/8.
                    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    add({a * current.x + b * e.points[0].x + c * e.points[1].x + d * e.points[2].x,
                         a * current.y + b * e.points[0].y + c * e.points[1].y +
                             d * e.points[2].y});
                }
                current = e.points[2];
                break;
            case path::Verb::Close:
                // Closing moves the pen back to the start of the subpath, from where a following
                // segment continues if no move comes between.
                current = start;
                break;
        }
    }
    return {float(x0), float(y0), float(x1), float(y1)};
}

// Paints one pass (a fill or a stroke) of a path onto the canvas.
void pass(Canvas& canvas, std::uint32_t size, const path::Path& path, const Paint& paint,
          const path::Pen& pen, float opacity) {
    // The clip is the whole canvas, and the indexing below relies on the mask lying within it.
    const auto mask = path::rasterize(path, pen, {0, 0, size, size});
    if (!mask || mask->width == 0) return;
    std::array<float, 4> box{};
    // Bounds are taken from the outline without the stroke's width, so fill and stroke of one
    // shape share the same gradient box.
    if (paint.kind == Paint::Kind::Linear && paint.bounding_box) box = bounds(path);
    const float box_width = box[2] - box[0], box_height = box[3] - box[1];
    const float dx = paint.x2 - paint.x1, dy = paint.y2 - paint.y1;
    // This is the squared length of the axis, which the projection onto it has to be divided by.
    const float length = dx * dx + dy * dy;
    const Stop& s0 = paint.stops[0];
    const Stop& s1 = paint.stops[1];
    for (std::uint32_t row = 0; row < mask->height; ++row) {
        for (std::uint32_t col = 0; col < mask->width; ++col) {
            const float q = mask->coverage[std::size_t{row} * mask->width + col];
            if (!(q > 0)) continue;
            const std::uint32_t x = std::uint32_t(mask->left) + col;
            const std::uint32_t y = std::uint32_t(mask->top) + row;
            // Takes the centre of the pixel back to icon units: at size 32, column 7 lies at 7.5 *
            // 16 / 32 = 3.75.
            float px = (float(x) + 0.5f) * 16 / float(size);
            float py = (float(y) + 0.5f) * 16 / float(size);
            if (paint.kind == Paint::Kind::Linear && paint.bounding_box) {
                // A straight horizontal or vertical line has a box without height or width; 0
                // stands in for the division there.
                px = box_width > 0 ? (px - box[0]) / box_width : 0;
                py = box_height > 0 ? (py - box[1]) / box_height : 0;
            }
            // Projects the point onto the axis: 3.75 on an axis from 0 to 16 gives 3.75 * 16 /
            // 256, about 0.23. An axis without length takes the last stop's colour, as SVG asks;
            // solid paints come this way too.
            const float t =
                length == 0 ? 1 : ((px - paint.x1) * dx + (py - paint.y1) * dy) / length;
            float f = 0;
            if (s1.offset > s0.offset) {
                f = std::clamp((t - s0.offset) / (s1.offset - s0.offset), 0.0f, 1.0f);
            } else {
                // Stops at the same offset make a hard edge, and the test above also keeps the
                // division from a zero divisor.
                f = t >= s0.offset ? 1.0f : 0.0f;
            }
            Rgb colour;
            for (int c = 0; c < 3; ++c) {
                const auto i = std::size_t(c);
                colour[i] = s0.colour[i] + f * (s1.colour[i] - s0.colour[i]);
            }
            const float alpha = s0.opacity + f * (s1.opacity - s0.opacity);
            // Coverage runs to 255 and is scaled to 1, then multiplied by the opacity of the pass
            // and that of the gradient at this point.
            blend(canvas[std::size_t{y} * size + x], colour, q / 255 * opacity * alpha);
        }
    }
}

std::uint8_t byte_of(float unit) {
    const float v = std::round(unit * 255.0f);
    // The negated test also catches NaN. Both limits are handled before the cast, because
    // converting a float outside the byte's range is undefined.
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : static_cast<std::uint8_t>(v);
}

void draw_source(Canvas& canvas, std::uint32_t size, std::string_view source, const Rgb& current,
                 const ClassColours& classes) {
    pugi::xml_document document;
    // pugixml parses a copy of the buffer, so the source needs no terminator and is not changed.
    // The document owns the text that all the views below refer to.
    const pugi::xml_parse_result parsed = document.load_buffer(source.data(), source.size());
    quillmere_invariant(static_cast<bool>(parsed), "Bundled icon SVG must be valid");
    const pugi::xml_node root = document.document_element();
    quillmere_invariant(attribute(root, "viewBox") == "0 0 16 16",
                        "Icon sources have the view box 0 0 16 16");
    // Pixels per icon unit, a sixteenth of the size: 1.5 at size 24.
    const float s = float(size) * 0.0625f;

    // Images get a walk of their own before the shapes, so they lie beneath them wherever they
    // stand in the source.
    each_element(root, [&](pugi::xml_node node) {
        if (local_name(node.name()) == "image") picture(canvas, size, s, node);
    });

    const std::optional<Rgb> wanted[] = {classes.accent, classes.highlight, classes.badge};
    std::optional<Entry> entries[3];
    for (std::size_t i = 0; i < 3; ++i) {
        // Worked out before any shape is painted, since the average needs all shapes of the class.
        // A class without a wanted colour keeps its design colours.
        if (wanted[i]) entries[i] = entry_for(root, CLASSES[i], *wanted[i]);
    }

    each_element(root, [&](pugi::xml_node node) {
        const auto data = outline_of(node);
        if (!data || data->empty()) return;
        const path::Path path = path::parse(*data);
        const auto name = attribute(node, "class");
        std::optional<Entry> entry;
        for (std::size_t i = 0; i < 3; ++i) {
            // Compares the whole attribute, so a list of several classes matches none of the
            // three.
            if (name == CLASSES[i]) entry = entries[i];
        }
        // Fill goes before stroke, so the stroke's inner half covers the edge of the fill.
        const Paint fill = resolve(fill_of(node), root, current, entry);
        if (fill.kind != Paint::Kind::None) {
            const bool even_odd = attribute(node, "fill-rule") == "evenodd";
            pass(canvas, size, path, fill,
                 {even_odd ? path::Paint::EvenOdd : path::Paint::NonZero, s, {0, 0}, 0},
                 number_or(node, "fill-opacity", 1));
        }
        const Paint stroke = resolve(stroke_of(node), root, current, entry);
        if (stroke.kind != Paint::Kind::None) {
            // The width is handed over in pixels: a stroke-width of 2 at size 24 becomes 3.
            pass(canvas, size, path, stroke,
                 {path::Paint::Stroke, s, {0, 0}, double(number_or(node, "stroke-width", 1) * s)},
                 number_or(node, "stroke-opacity", 1));
        }
    });
}

}  // namespace

Color hex(std::string_view text) {
    text = trim(text);
    quillmere_invariant(text.size() > 1 && text.front() == '#', "an icon colour begins with #");
    // The digits are read as one number, so a colour has to be written with all six: "#ff8000"
    // gives 255, 128 and 0. Bits above the lowest 24 are not used, and alpha is always 1.
    std::uint32_t v = 0;
    const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), v, 16);
    quillmere_invariant(error == std::errc() && end == text.data() + text.size(),
                        "an icon colour is a hexadecimal number of 32 bits");
    const auto channel = [&](int shift) { return srgb_decode(float((v >> shift) & 255) / 255); };
    return {channel(16), channel(8), channel(0), 1};
}

text::GlyphBitmap rasterize(std::span<const std::string_view> sources, std::uint32_t size,
                            const Rgb& current, const ClassColours& classes) {
    text::GlyphBitmap out;
    out.width = out.height = size;
    out.colour = true;
    if (size == 0) return out;
    if (sources.empty()) {
        out.pixels.assign(std::size_t{size} * size * 4, 0);  // transparent, without a canvas
        return out;
    }
    Canvas canvas(std::size_t{size} * size, std::array<float, 4>{0, 0, 0, 0});
    // Sources are layers: a later one is painted over those before it.
    for (const std::string_view source : sources)
        draw_source(canvas, size, source, current, classes);
    out.pixels.resize(canvas.size() * 4);
    for (std::size_t i = 0; i < canvas.size(); ++i) {
        const auto& [r, g, b, a] = canvas[i];
        out.pixels[i * 4 + 3] = byte_of(a);
        // Alpha is divided out before encoding, as the bitmap holds straight colour: 0.25 at alpha
        // 0.5 becomes 0.5 and then byte 188. Pixels with alpha 0 keep the zeros that resize put
        // there.
        if (a > 0) {
            out.pixels[i * 4 + 0] = byte_of(srgb_encode(r / a));
            out.pixels[i * 4 + 1] = byte_of(srgb_encode(g / a));
            out.pixels[i * 4 + 2] = byte_of(srgb_encode(b / a));
        }
    }
    return out;
}

std::optional<std::string> picture_icon(std::span<const std::uint8_t> bytes) {
    // Opened for its dimensions, without decoding the pixels; the bytes go into the icon as they
    // came.
    const auto opened = decoder(bytes);
    if (!opened) return std::nullopt;
    const float w = float((*opened)->width());
    const float h = float((*opened)->height());
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    // Fits the longer side to 16 and keeps the proportions: 64 by 32 gives k = 0.25, so 16 by 8,
    // centred with y = 4.
    const float k = 16.0f / std::max(w, h);
    const float width = w * k;
    const float height = h * k;
    const auto shortest = [](float v) {
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, v);
        return std::string(text, written.ptr);
    };
    // The view box must read exactly as draw_source demands, and the image needs all four of the
    // placement attributes that picture insists on.
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\"><image x=\"";
    out += shortest((16 - width) / 2);
    out += "\" y=\"";
    out += shortest((16 - height) / 2);
    out += "\" width=\"";
    out += shortest(width);
    out += "\" height=\"";
    out += shortest(height);
    out += "\" href=\"";
    out += PNG_URL;
    out += base::base64::encode(bytes);
    out += "\"/></svg>";
    return out;
}

std::string content_key(std::span<const std::string_view> sources) {
    std::size_t size = 0;
    for (const std::string_view source : sources) size += source.size() + 1;
    std::string key;
    // An estimate that leaves 8 characters for each length; a longer one just makes the string
    // grow.
    key.reserve(size + sources.size() * 8);
    for (const std::string_view source : sources) {
        // The length in front keeps different lists apart: "ab", "c" gives "2:ab1:c", while "a",
        // "bc" gives "1:a2:bc". Order counts, as it does when the sources are painted.
        key += std::to_string(source.size());
        key += ':';
        key += source;
    }
    return key;
}

}  // namespace draw::render::icon
