// Primitives as content operators: rectangles and rounded rectangles, paths, lines, tapers and
// highlights with their opacity, pictures as image objects embedded once per document (JPEG for
// large opaque ones, else deflated with a soft mask when any pixel is not opaque). Shadows and
// soft or erasing paths have no PDF form and are left out.

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "draw/render/colour.hpp"
#include "draw/render/icon/icon.hpp"
#include "draw/render/path/path.hpp"
#include "draw/render/pdf/document.hpp"
#include "draw/render/raster_image.hpp"

namespace draw::render::pdf {

namespace {

// PDF numbers have no form for NaN or infinity, so the painters test their values with these
// overloads before writing them as operands.
bool finite(float v) { return std::isfinite(v); }
bool finite(const Point& p) { return finite(p.x) && finite(p.y); }
bool finite(const Color& c) { return std::ranges::all_of(c, [](float v) { return finite(v); }); }
// Finite and not inverted.
bool valid(const Bounds& b) {
    return finite(b.x0) && finite(b.y0) && finite(b.x1) && finite(b.y1) && b.x0 <= b.x1 &&
           b.y0 <= b.y1;
}
// Zero passes: as a PDF line width it means the thinnest line the device can draw, not an
// invisible one.
bool width(float w) { return finite(w) && w >= 0; }

// Stands in for a vertical gradient with one flat colour. Alpha is averaged too, so a fade from 1
// to 0 is painted at opacity 0.5. The average is taken before device_rgb encodes the channels.
Color mean(const Color& a, const Color& b) {
    return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, (a[3] + b[3]) / 2};
}

// Leaves three operands in the stream without an operator. The caller must follow with "rg" for
// fills or "RG" for strokes before it writes anything else.
void rgb(Content& content, const Color& colour) {
    for (const std::uint8_t c : device_rgb(colour)) content(c / 255.0);
}

// Corners become origin and size. Widening to double before the subtraction keeps the size from
// being rounded to a float. The path is left unpainted, so the caller adds "f" or a clip.
Content& re(Content& content, const Bounds& r) {
    return content(r.x0)(r.y0)(double(r.x1) - r.x0)(double(r.y1) - r.y0).op("re");
}

// The square a square-ended segment from a point to itself covers, upright as on screen.
Bounds square(Point centre, float width) {
    // A width of 4 around (10, 10) gives the square from 8 to 12 on both axes.
    const float half = width / 2;
    return {centre.x - half, centre.y - half, centre.x + half, centre.y + half};
}

// Walks the glyph runs in step with the lines from text_lines, handing each run inside the band to
// glyph_run. Where reader_line asks for it, the runs of a line are wrapped in a marked-content
// span that carries the line's text.
[[nodiscard]] Result text(Document& document, Content& content, Used& used,
                          const Primitive::Text& p, const std::optional<Band>& band) {
    if (!finite(p.origin) || !finite(p.color) || (p.clip && !valid(*p.clip))) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    // Missing glyphs count as nothing to draw, not as an error. The test comes after the
    // validation, so a bad origin is refused even then.
    if (p.glyphs == nullptr) return {};
    content.op("q");
    // "W" marks the rectangle as the clip and "n" ends the path without painting it. The clip
    // lasts until the closing "Q".
    if (p.clip) re(content, *p.clip).op("W").op("n");
    // A line that readers would not give back in logical order is one ActualText around its
    // runs.
    const std::vector<TextLine> lines = text_lines(p, band);
    // line is the index of the current line and seen the number of its runs already written. They
    // stay in step only if the runs skipped below are the ones text_lines left out, which is why
    // both get the same band.
    std::size_t line = 0, seen = 0;
    bool spanned = false;
    // Readers take the line's text at its end with the text state then in force, which the runs'
    // own "Q" has put back: a text object of the line's face at its baseline restores it.
    std::string state;
    // Does nothing when no span is open, so it can run at the end of a line and again after the
    // last run.
    const auto close = [&] {
        if (!spanned) return;
        content.text += state;
        content.op("EMC");
        spanned = false;
        state.clear();
    };
    // The first failing run ends the text; the runs after it are not written.
    std::optional<RenderError> failed;
    // The callback returns nothing and so cannot stop the walk. After a failure the remaining runs
    // still arrive here and are dropped by this test.
    p.glyphs->runs([&](const text::GlyphRun& run) {
        if (failed || outside(band, p.origin, run) || line >= lines.size()) return;
        const TextLine& here = lines[line];
        // The choice is made once, at a line's first run, because the span must open before any of
        // the line's glyphs are written.
        if (seen == 0 && here.ordered) {
            const ReaderLine reader = reader_line(here.text, here.right_to_left, used.right_to_left);
            if (reader.spanned) {
                std::string placed;
                for (const char32_t c : reader.placed) base::unicode::append_utf8(placed, c);
                // The property list is written inline in front of "BDC". A reader that honours
                // ActualText takes this string in place of the text of the glyphs inside the span.
                content.text += "/Span<</ActualText";
                text_string(content.text, placed);
                content.text += ">>";
                content.op("BDC");
                spanned = true;
            }
        }
        if (auto written = glyph_run(document, content, used, p.origin, p.color, band, run, spanned);
            !written) {
            failed = written.error();
        }
        // Each run with outlines overwrites state, so the line's last such run decides what
        // close() writes. The face normally stands in the table already from glyph_run, so
        // enter_font just finds its index.
        if (spanned && !run.glyphs.empty()) {
            if (const auto f = enter_font(document, run.font, run.font_index);
                f && document.fonts[*f].outlines) {
                // Built in a separate Content so that it can be held back until the line closes.
                // It shows no glyphs and so paints nothing.
                Content set;
                set.op("BT");
                set.text += "/F" + std::to_string(*f) + " ";
                set(run.font_size).op("Tf");
                set(1)(0)(0)(-1)(run.glyphs[0].x + p.origin.x)(run.glyphs[0].y + p.origin.y).op("Tm");
                set.op("ET");
                state = std::move(set.text);
            }
        }
        if (++seen == here.runs) {
            close();
            seen = 0;
            ++line;
        }
    });
    if (failed) return std::unexpected(*failed);
    // Ends a span that is still open because fewer runs arrived than the line counted. Without it
    // "BDC" would have no matching "EMC".
    close();
    content.op("Q");
    return {};
}

// Checks the whole path first and writes afterwards, so a refusal leaves the content stream as it
// was.
[[nodiscard]] Result path(Document& document, Content& content, Used& used,
                          const Primitive::Path& p) {
    if (!finite(p.position) || !width(p.width) || !finite(p.top) || !finite(p.bottom)) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    // These modes succeed without drawing. The numbers were checked first, so a soft path with an
    // infinite position is still refused.
    if (p.mode == PathMode::Soft || p.mode == PathMode::Erase) return {};
    // Like SVG, everything before the first error is drawn.
    const path::Path parsed = path::parse(p.data);
    // The points are doubles, and 1e39 is finite as a double but overflows a float. Such a point
    // is refused before the first operator is written.
    for (const path::Element& e : parsed.elements) {
        for (const path::Vec& v : e.points) {
            // Readers hold reals as 32-bit floats.
            if (!finite(static_cast<float>(v.x)) || !finite(static_cast<float>(v.y))) {
                return fail(RenderError::Kind::InvalidPrimitive);
            }
        }
    }
    const bool stroke = p.mode == PathMode::Stroke;
    content.op("q");
    // Moves the origin to the path's position, so its points can be written as parsed. A pure
    // translation leaves the stroke width unscaled, and "Q" undoes it.
    content(1)(0)(0)(1)(p.position.x)(p.position.y).op("cm");
    paint(document, content, used, mean(p.top, p.bottom), stroke);
    // Round caps and round joins. The caps are also what makes the zero-length segment below
    // visible.
    if (stroke) content(p.width).op("w")(1).op("J")(1).op("j");
    // An index rather than a range loop, because a Move has to look at the element after it.
    for (std::size_t i = 0; i < parsed.elements.size(); ++i) {
        const path::Element& e = parsed.elements[i];
        switch (e.verb) {
        case path::Verb::Move:
            content(e.points[0].x)(e.points[0].y).op("m");
            // A lone stroked point: a segment to itself, which round caps paint as a dot.
            if (stroke && (i + 1 == parsed.elements.size() ||
                           parsed.elements[i + 1].verb == path::Verb::Move)) {
                content(e.points[0].x)(e.points[0].y).op("l");
            }
            break;
        case path::Verb::Line: content(e.points[0].x)(e.points[0].y).op("l"); break;
        case path::Verb::Cubic:
            for (const path::Vec& v : e.points) content(v.x)(v.y);
            content.op("c");
            break;
        case path::Verb::Close: content.op("h"); break;
        }
    }
    // A painting operator with no path before it is harmless but pointless.
    if (!parsed.elements.empty()) {
        // "f" fills by the nonzero winding rule and closes open subpaths by itself, while "S"
        // leaves them open.
        content.op(stroke ? "S" : "f");
    }
    content.op("Q");
    return {};
}

// A rounded rectangle whose radii are half its sides: the straight edges shrink to nothing and the
// four corner curves meet as a circle.
void circle(Content& content, Point centre, float r) {
    rounded(content, {centre.x - r, centre.y - r, centre.x + r, centre.y + r}, r, r);
    content.op("f");
}

// The corners must follow the outline round in order. Swapping two neighbours would make the edges
// cross and fill a bow tie.
void quad(Content& content, std::array<std::array<double, 2>, 4> corners) {
    content(corners[0][0])(corners[0][1]).op("m");
    for (int i = 1; i < 4; ++i) content(corners[i][0])(corners[i][1]).op("l");
    content.op("h").op("f");
}

// With round ends the shape is a circle at each end and a quad between their common tangents. With
// square ends it is a single quad that reaches past both points by half the width there.
void taper(Content& content, const Primitive::Taper& t) {
    const double ax = t.from.x, ay = t.from.y, bx = t.to.x, by = t.to.y;
    const double r0 = t.start_width / 2.0, r1 = t.end_width / 2.0;
    const double length = std::hypot(bx - ax, by - ay);
    if (t.round) {
        circle(content, t.from, float(r0));
        circle(content, t.to, float(r1));
        // Passing this test also means length is above zero, so the divisions below are defined,
        // and c lies strictly between -1 and 1, so the square root is real.
        if (!(length > std::fabs(r0 - r1))) return;  // one circle holds the other
        const double ux = (bx - ax) / length, uy = (by - ay) / length;
        // c and s are the cosine and sine of the angle between the axis and the radii that meet
        // the tangents. From (0, 0) to (5, 0) with radii 5 and 2, c is 0.6 and s is 0.8, and the
        // corners are (3, 4), (6.2, 1.6), (6.2, -1.6) and (3, -4).
        const double c = (r0 - r1) / length, s = std::sqrt(1 - c * c);
        const double e1x = c * ux - s * uy, e1y = c * uy + s * ux;
        const double e2x = c * ux + s * uy, e2y = c * uy - s * ux;
        quad(content, {{{ax + r0 * e1x, ay + r0 * e1y},
                        {bx + r1 * e1x, by + r1 * e1y},
                        {bx + r1 * e2x, by + r1 * e2y},
                        {ax + r0 * e2x, ay + r0 * e2y}}});
        return;
    }
    // When both points coincide there is no direction to normalise, so the x axis is used and the
    // quad stands upright.
    double ux = 1, uy = 0;
    if (length > 0) {
        ux = (bx - ax) / length;
        uy = (by - ay) / length;
    }
    // The normal is the direction turned by a quarter. From (0, 0) to (10, 0) with widths 4 and 2,
    // the corners are (-2, 2), (11, 1), (11, -1) and (-2, -2).
    const double nx = -uy, ny = ux;
    quad(content, {{{ax - r0 * ux + r0 * nx, ay - r0 * uy + r0 * ny},
                    {bx + r1 * ux + r1 * nx, by + r1 * uy + r1 * ny},
                    {bx + r1 * ux - r1 * nx, by + r1 * uy - r1 * ny},
                    {ax - r0 * ux - r0 * nx, ay - r0 * uy - r0 * ny}}});
}

// Straight alpha from the premultiplied pixels, divided in linear light.
std::vector<std::uint8_t> straight(std::span<const std::uint8_t> premultiplied) {
    std::vector<std::uint8_t> out(premultiplied.begin(), premultiplied.end());
    for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
        const unsigned a = out[i + 3];
        // Alpha 0 would divide by zero and has no colour to recover. At alpha 255 the
        // premultiplied and straight values are the same.
        if (a == 0 || a == 255) continue;
        for (std::size_t k = 0; k < 3; ++k) {
            // A stored 188 at alpha 128 decodes to about 0.503, and times 255 / 128 that is just
            // over 1. The cap below brings such rounding excess back to 1, giving 255.
            float v = srgb_decode(out[i + k] / 255.0f) * 255.0f / float(a);
            v = srgb_encode(std::min(v, 1.0f));
            out[i + k] = std::uint8_t(std::clamp(std::lround(255 * v), 0L, 255L));
        }
    }
    return out;
}

// Image keys compare colours by bit pattern, so a match is exact. 0.0 and -0.0 count as different
// colours.
std::array<std::uint32_t, 3> bits(const Rgb& c) {
    return {std::bit_cast<std::uint32_t>(c[0]), std::bit_cast<std::uint32_t>(c[1]),
            std::bit_cast<std::uint32_t>(c[2])};
}

// An absent colour passes, since there is no value to write or render.
bool finite(const std::optional<Rgb>& c) {
    return !c || std::ranges::all_of(*c, [](float v) { return finite(v); });
}

// An icon rendered at eight pixels per point (16 to 512 pixels), once per sources, size and
// colours in a document.
[[nodiscard]] Result icon(Document& document, Content& content, Used& used,
                          const Primitive::Icon& p) {
    if (!finite(p.position) || !width(p.size) || !finite(p.opacity) ||
        !finite(std::optional<Rgb>(p.current)) || !finite(p.accent) || !finite(p.highlight) ||
        !finite(p.badge)) {
        return fail(RenderError::Kind::InvalidPrimitive);
    }
    if (p.size == 0) return {};
    // The clamp runs in double before the cast, so a huge size cannot overflow the integer. Size
    // 1.5 asks for 12 pixels and gets 16, size 10.2 gets 82, and size 100 asks for 800 and gets
    // 512.
    const auto pixels =
        static_cast<std::uint32_t>(std::clamp(std::ceil(8.0 * p.size), 16.0, 512.0));
    const auto optional_bits = [](const std::optional<Rgb>& c) {
        return c ? std::optional(bits(*c)) : std::nullopt;
    };
    // Position and opacity are not part of the key, so the same icon drawn elsewhere or faded
    // reuses the image. Sizes 1 and 2 share one as well, as both come to 16 pixels.
    const ImageKey key{IconKey{icon::content_key(p.sources),
                               pixels,
                               bits(p.current),
                               {optional_bits(p.accent), optional_bits(p.highlight),
                                optional_bits(p.badge)}}};
    auto found = document.images.find(key);
    if (found == document.images.end()) {
        const text::GlyphBitmap drawn =
            icon::rasterize(p.sources, pixels, p.current, {p.accent, p.highlight, p.badge});
        found = document.images.emplace(key, image(document, drawn.width, drawn.height,
                                                   drawn.pixels, false))
                    .first;
    }
    content.op("q");
    // The graphics state set here would outlast the icon without the surrounding "q" and "Q".
    // place() saves and restores only around its own matrix.
    if (p.opacity < 1) opacity(document, content, used, p.opacity, false);
    place(content, used, found->second,
          {p.position.x, p.position.y, p.position.x + p.size, p.position.y + p.size});
    content.op("Q");
    return {};
}

// Returns the object number of the picture's image, embedding it on first use. Later uses are
// matched by id alone and the pixels are not compared, so one id must stand for one set of pixels.
[[nodiscard]] std::expected<std::int32_t, RenderError> picture(Document& document,
                                                               const RasterImage& picture) {
    const ImageKey key{PictureKey{picture.id()}};
    if (const auto found = document.images.find(key); found != document.images.end()) {
        return found->second;
    }
    const std::vector<std::uint8_t> pixels = straight(picture.pixels());
    const std::uint32_t w = picture.width(), h = picture.height();
    bool opaque = true;
    for (std::size_t i = 3; i < pixels.size(); i += 4) opaque = opaque && pixels[i] == 255;
    std::int32_t number = 0;
    std::optional<std::vector<std::uint8_t>> encoded;
    // JPEG has no alpha channel, so one translucent pixel rules it out. A 64 by 64 picture, 4096
    // pixels, is just large enough. The product is formed in 64 bits so that large sizes do not
    // wrap.
    if (opaque && std::uint64_t{w} * h > 4095) {
        std::vector<std::uint8_t> rgb;
        rgb.reserve(std::size_t{w} * h * 3);
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
            rgb.insert(rgb.end(), pixels.begin() + std::ptrdiff_t(i),
                       pixels.begin() + std::ptrdiff_t(i + 3));
        }
        // If the encoder yields nothing, encoded stays empty and the picture takes the deflated
        // route below.
        encoded = jpeg(w, h, rgb);
    }
    if (encoded) {
        // The object number is taken once the data exists. On the other route image() takes its
        // own numbers.
        number = document.take();
        document.writer.stream(number,
                               "/Type/XObject/Subtype/Image/Filter/DCTDecode/Width " +
                                   std::to_string(w) + "/Height " + std::to_string(h) +
                                   "/ColorSpace/DeviceRGB/BitsPerComponent 8/Interpolate true",
                               *encoded);
    } else {
        number = image(document, w, h, pixels, true);
    }
    document.images.emplace(key, number);
    return number;
}

}  // namespace

// Clamps the linear channels to 0..1, then encodes them as sRGB bytes: 0.5 becomes 188. Alpha is
// ignored here and has to go through opacity().
std::array<std::uint8_t, 3> device_rgb(const Color& colour) {
    std::array<std::uint8_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const float c = std::clamp(colour[i], 0.0f, 1.0f);
        const long v = std::lround(srgb_encode(c) * 255.0f);
        out[i] = std::uint8_t(std::clamp(v, 0L, 255L));
    }
    return out;
}

void paint(Document& document, Content& content, Used& used, const Color& colour, bool stroke) {
    rgb(content, colour);
    content.op(stroke ? "RG" : "rg");
    // An opaque colour writes no graphics state, so it does not reset an earlier opacity. Callers
    // therefore wrap each primitive in "q" and "Q".
    if (colour[3] < 1) opacity(document, content, used, colour[3], false);
}

// Selects a graphics state for this alpha and blend mode, writing its dictionary the first time
// the document needs the pair. "ca" covers fills and "CA" strokes, so one state serves both.
void opacity(Document& document, Content& content, Used& used, float alpha, bool multiply) {
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    // The key is built after clamping, so alphas 1.5 and 1 share one state.
    const auto key = std::pair{std::bit_cast<std::uint32_t>(alpha), multiply};
    auto found = document.states.find(key);
    if (found == document.states.end()) {
        const std::int32_t n = document.take();
        std::string entries = "/Type/ExtGState/ca ";
        number(entries, alpha);
        entries += "/CA ";
        number(entries, alpha);
        if (multiply) entries += "/BM/Multiply";
        document.writer.dictionary(n, entries);
        found = document.states.emplace(key, n).first;
    }
    // "gs" looks its name up in the resources, so the number is noted in used, once however often
    // it is selected.
    if (std::ranges::find(used.states, found->second) == used.states.end()) {
        used.states.push_back(found->second);
    }
    content.text += "/G" + std::to_string(found->second) + " ";
    content.op("gs");
}

// Appends a closed outline and leaves painting to the caller. Each radius is limited to half its
// side: in a 10 by 4 rectangle, radii of 3 become 3 and 2. A zero or negative radius gives the
// plain rectangle.
void rounded(Content& content, const Bounds& r, float rx, float ry) {
    const double x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
    const double hx = std::min(std::max(double(rx), 0.0), (x1 - x0) / 2);
    const double hy = std::min(std::max(double(ry), 0.0), (y1 - y0) / 2);
    if (hx <= 0 || hy <= 0) {
        re(content, r);
        return;
    }
    constexpr double k = 0.5522848;  // the circular-arc Bézier constant
    content(x0 + hx)(y0).op("m")(x1 - hx)(y0).op("l");
    // For a square from 0 to 10 with radius 2, this curve runs from (8, 0) to (10, 2) with control
    // points near (9.105, 0) and (10, 0.895). The other three corners mirror it.
    content(x1 - hx + k * hx)(y0)(x1)(y0 + hy - k * hy)(x1)(y0 + hy).op("c");
    content(x1)(y1 - hy).op("l");
    content(x1)(y1 - hy + k * hy)(x1 - hx + k * hx)(y1)(x1 - hx)(y1).op("c");
    content(x0 + hx)(y1).op("l");
    content(x0 + hx - k * hx)(y1)(x0)(y1 - hy + k * hy)(x0)(y1 - hy).op("c");
    content(x0)(y0 + hy).op("l");
    content(x0)(y0 + hy - k * hy)(x0 + hx - k * hx)(y0)(x0 + hx)(y0).op("c");
    content.op("h");
}

// Splits RGBA into a colour plane and an alpha plane, since PDF keeps transparency in a separate
// grey image. The colours are written as given, so they must not be premultiplied.
std::int32_t image(Document& document, std::uint32_t width, std::uint32_t height,
                   std::span<const std::uint8_t> rgba, bool interpolate) {
    const std::size_t count = std::size_t{width} * height;
    std::vector<std::uint8_t> rgb(count * 3), alpha(count);
    bool opaque = true;
    // The second condition keeps the reads inside rgba. Pixels it does not reach stay zero.
    for (std::size_t i = 0; i < count && i * 4 + 3 < rgba.size(); ++i) {
        rgb[i * 3] = rgba[i * 4];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
        alpha[i] = rgba[i * 4 + 3];
        opaque = opaque && alpha[i] == 255;
    }
    const std::string size = "/Width " + std::to_string(width) + "/Height " +
                             std::to_string(height) + "/BitsPerComponent 8/Interpolate " +
                             (interpolate ? "true" : "false");
    std::string entries = "/Type/XObject/Subtype/Image/Filter/FlateDecode/ColorSpace/DeviceRGB" + size;
    // The mask has the same width and height as the colours. Opaque images go without one, which
    // saves an object.
    if (!opaque) {
        const std::int32_t mask = document.take();
        document.writer.stream(
            mask, "/Type/XObject/Subtype/Image/Filter/FlateDecode/ColorSpace/DeviceGray" + size,
            deflate(alpha));
        entries += "/SMask " + std::to_string(mask) + " 0 R";
    }
    const std::int32_t n = document.take();
    document.writer.stream(n, entries, deflate(rgb));
    return n;
}

void place(Content& content, Used& used, std::int32_t image, const Bounds& r) {
    if (std::ranges::find(used.images, image) == used.images.end()) used.images.push_back(image);
    content.op("q");
    // An image fills the unit square with its top row at y = 1. For the rectangle (10, 20, 50, 40)
    // the matrix is 40 0 0 -20 10 40, which sends (0, 1) to (10, 20), so the picture stands
    // upright on a page whose y runs downwards.
    content(double(r.x1) - r.x0)(0)(0)(double(r.y0) - r.y1)(r.x0)(r.y1).op("cm");
    content.text += "/I" + std::to_string(image) + " ";
    content.op("Do").op("Q");
}

// One call per kind of primitive, each a refusal or its PDF form. Without a catch-all: a new kind
// of primitive does not compile until it is drawn or refused here.
struct Painter {
    // Borrowed references that need to outlive just one std::visit call. Text is the one kind that
    // looks at band.
    Document& document;
    Content& content;
    Used& used;
    const std::optional<Band>& band;

    [[nodiscard]] static Result invalid() { return fail(RenderError::Kind::InvalidPrimitive); }

    [[nodiscard]] Result operator()(const Primitive::Text& p) const {
        return text(document, content, used, p, band);
    }
    [[nodiscard]] Result operator()(const Primitive::Icon& p) const {
        return icon(document, content, used, p);
    }
    [[nodiscard]] Result operator()(const Primitive::Path& p) const {
        return path(document, content, used, p);
    }
    [[nodiscard]] Result operator()(const Primitive::Rect& p) const {
        if (!valid(p.rect) || !finite(p.color)) return invalid();
        content.op("q");
        paint(document, content, used, p.color, false);
        re(content, p.rect).op("f").op("Q");
        return {};
    }
    [[nodiscard]] Result operator()(const Primitive::RoundedRect& p) const {
        const bool border = p.border != Border::Fill;
        // The border width matters only when the outline is stroked, and there it must be above
        // zero. A filled rectangle ignores it.
        if (!valid(p.rect) || !finite(p.rx) || !finite(p.ry) || !finite(p.color) ||
            (border && !(width(p.border_width) && p.border_width > 0))) {
            return invalid();
        }
        content.op("q");
        paint(document, content, used, p.color, border);
        // A stroke is centred on the outline, so half of this width falls outside the rectangle.
        if (border) content(p.border_width).op("w");
        if (p.border == Border::Dashed) {
            // Dashes and gaps are both twice the border width: 1.5 gives "[3 3] 0 d". The array is
            // appended as text, and the 0 starts the pattern at its beginning.
            const auto dash = number(2.0 * p.border_width);
            content.text.append("[").append(dash).append(" ").append(dash).append("] ");
            content(0).op("d");
        }
        rounded(content, p.rect, p.rx, p.ry);
        content.op(border ? "S" : "f").op("Q");
        return {};
    }
    [[nodiscard]] Result operator()(const Primitive::Gradient& p) const {
        if (!valid(p.rect) || !finite(p.rx) || !finite(p.ry) || !finite(p.top) ||
            !finite(p.bottom)) {
            return invalid();
        }
        content.op("q");
        paint(document, content, used, mean(p.top, p.bottom), false);
        rounded(content, p.rect, p.rx, p.ry);
        content.op("f").op("Q");
        return {};
    }
    // A shadow has no PDF form: printed pages leave it out.
    [[nodiscard]] Result operator()(const Primitive::Shadow&) const { return {}; }
    [[nodiscard]] Result operator()(const Primitive::Image& p) const {
        // Unlike text without glyphs, a missing image is refused.
        if (p.image == nullptr || !valid(p.rect)) return invalid();
        ASSIGN_OR_RETURN(const auto n, picture(document, *p.image));
        place(content, used, n, p.rect);
        return {};
    }
    [[nodiscard]] Result operator()(const Primitive::Line& p) const {
        if (!finite(p.from) || !finite(p.to) || !width(p.width) || !finite(p.color)) {
            return invalid();
        }
        content.op("q");
        if (!p.round && p.from == p.to) {
            // A stroke paints nothing for a point with square caps; the window draws a square.
            paint(document, content, used, p.color, false);
            re(content, square(p.from, p.width)).op("f").op("Q");
            return {};
        }
        paint(document, content, used, p.color, true);
        // Cap style 1 is round and 2 is a projecting square, which reaches half the width past
        // each end. That agrees with the square drawn above for a single point.
        content(p.width).op("w")(p.round ? 1 : 2).op("J");
        content(p.from.x)(p.from.y).op("m")(p.to.x)(p.to.y).op("l").op("S").op("Q");
        return {};
    }
    [[nodiscard]] Result operator()(const Primitive::Taper& p) const {
        if (!finite(p.from) || !finite(p.to) || !width(p.start_width) || !width(p.end_width) ||
            !finite(p.color)) {
            return invalid();
        }
        content.op("q");
        // The taper is built from filled shapes, so it sets the fill colour although it looks like
        // a line.
        paint(document, content, used, p.color, false);
        taper(content, p);
        content.op("Q");
        return {};
    }
    [[nodiscard]] Result operator()(const Primitive::Highlight& p) const {
        if (!finite(p.from) || !finite(p.to) || !width(p.width) || !finite(p.color)) {
            return invalid();
        }
        content.op("q");
        // Called even at full alpha, unlike in paint(), because the state also brings the multiply
        // blending that lets what lies beneath show through.
        opacity(document, content, used, p.color[3], true);
        // The three operands wait for their operator: "rg" in the single-point case, "RG" in the
        // stroke below.
        rgb(content, p.color);
        if (p.from == p.to) {
            // A highlighter touching down once: its square nib, which a stroke would not paint.
            content.op("rg");
            re(content, square(p.from, p.width)).op("f").op("Q");
            return {};
        }
        content.op("RG")(p.width).op("w")(2).op("J");
        content(p.from.x)(p.from.y).op("m")(p.to.x)(p.to.y).op("l").op("S").op("Q");
        return {};
    }
};

Result primitive(Document& document, Content& content, Used& used, const Primitive& primitive,
                 const std::optional<Band>& band) {
    return std::visit(Painter{document, content, used, band}, primitive.value);
}

}  // namespace draw::render::pdf
