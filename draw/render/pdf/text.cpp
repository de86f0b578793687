// Glyph runs as real PDF text in subset fonts, so printed pages stay searchable and copy as
// their source text: each glyph's text goes into the font's ToUnicode map the first time its
// code is met, and a glyph met again for another text carries that text as ActualText. Glyphs
// on one baseline share one "Tm" and one "TJ" array whose numbers move each glyph from where the
// font's advance left it to its laid-out x.
//
// Faces without outlines (colour bitmaps, CFF2) print each glyph as an image; so do the glyphs a
// COLR table colours, over the same glyphs as invisible text, so they still copy.

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "draw/render/pdf/document.hpp"

namespace draw::render::pdf {

namespace {

bool finite(float v) { return std::isfinite(v); }

bool valid(const text::GlyphRun& run) {
    if (!finite(run.font_size) || run.font_size < 0 || !finite(run.line_top) ||
        !finite(run.line_height) || (run.synthetic_oblique && !finite(*run.synthetic_oblique))) {
        return false;
    }
    if (run.color && !std::ranges::all_of(*run.color, [](float v) { return finite(v); })) {
        return false;
    }
    for (const text::Glyph& g : run.glyphs) {
        if (!finite(g.x) || !finite(g.y)) return false;
    }
    for (const text::Decoration& d : run.decorations) {
        if (!finite(d.x) || !finite(d.y) || !finite(d.width) || !finite(d.thickness) ||
            d.width < 0 || d.thickness < 0) {
            return false;
        }
        if (d.color && !std::ranges::all_of(*d.color, [](float v) { return finite(v); })) {
            return false;
        }
    }
    return true;
}

bool boundary(std::string_view text, std::size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The text each glyph stands for: a cluster's text goes to its first glyph; a cluster without
// glyphs adds its text to the glyph before it.
std::vector<std::string> glyph_texts(const text::GlyphRun& run) {
    std::vector<std::string> texts(run.glyphs.size());
    std::size_t g = 0;
    for (const text::Cluster& cluster : run.clusters) {
        std::string_view part;
        if (cluster.start <= cluster.end && cluster.end <= run.text.size() &&
            boundary(run.text, cluster.start) && boundary(run.text, cluster.end)) {
            part = run.text.substr(cluster.start, cluster.end - cluster.start);
        }
        if (cluster.glyphs > 0) {
            if (g < texts.size()) texts[g] += part;
            g += cluster.glyphs;
        } else if (g > 0 && g - 1 < texts.size()) {
            texts[g - 1] += part;
        }
    }
    return texts;
}

// For the text of one glyph of a right-to-left letter that stands for several characters: the
// face's glyphs of the second and later characters with their texts, last first, and `text`
// cut to its first character. Nothing when the text reads left to right, has one character, or
// the face lacks a glyph for one of them.
std::vector<std::pair<std::uint32_t, std::string>> right_to_left_tail(const Font& font,
                                                                      std::string& text) {
    std::vector<std::pair<std::uint32_t, std::string>> tail;
    std::size_t at = 0;
    const char32_t first = base::unicode::decode_utf8(text, at);
    const auto direction = u_charDirection(static_cast<UChar32>(first));
    if (at >= text.size() || (direction != U_RIGHT_TO_LEFT && direction != U_RIGHT_TO_LEFT_ARABIC))
        return tail;
    const std::size_t first_end = at;
    while (at < text.size()) {
        const std::size_t start = at;
        const char32_t c = base::unicode::decode_utf8(text, at);
        hb_codepoint_t glyph = 0;
        if (!hb_font_get_nominal_glyph(font.font.get(), c, &glyph)) return {};
        tail.emplace_back(glyph, text.substr(start, at - start));
    }
    std::ranges::reverse(tail);
    text.resize(first_end);
    return tail;
}

void code_bytes(std::string& out, std::uint16_t code) {
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
}

// The pending stretch of one baseline: codes with the adjustment before each.
struct Pending {
    std::vector<std::pair<std::uint16_t, double>> glyphs;

    void run(Content& content) {
        if (glyphs.empty()) return;
        content.text += '[';
        std::string codes;
        const auto flush = [&] {
            if (codes.empty()) return;
            literal(content.text, {reinterpret_cast<const std::uint8_t*>(codes.data()),
                                   codes.size()});
            codes.clear();
        };
        for (const auto& [code, adjustment] : glyphs) {
            if (adjustment != 0) {
                flush();
                number(content.text, adjustment);
            }
            code_bytes(codes, code);
        }
        flush();
        content.text += ']';
        content.op("TJ");
        glyphs.clear();
    }
};

std::array<std::uint32_t, 3> colour_bits(const Color& c) {
    return {std::bit_cast<std::uint32_t>(c[0]), std::bit_cast<std::uint32_t>(c[1]),
            std::bit_cast<std::uint32_t>(c[2])};
}

// Past this many pixels per em a glyph image only costs memory: a 512-point glyph is drawn at it.
constexpr float MAX_GLYPH_PPEM = 2048;

// One glyph as an image at four times the text's size, rasterised once per face, glyph, size and
// colour; placed by the pixels per em it was really drawn at, since a bitmap strike keeps its own.
[[nodiscard]] Result glyph_picture(Document& document, Content& content, Used& used,
                                   const text::GlyphRun& run, const Color& colour,
                                   std::uint32_t glyph, Point at) {
    const float pixel_size = std::clamp(4 * run.font_size, 0.0f, MAX_GLYPH_PPEM);
    const GlyphKey key{run.font.id, run.font_index, glyph, std::bit_cast<std::uint32_t>(pixel_size),
                       colour_bits(colour)};
    auto found = document.glyph_images.find(key);
    if (found == document.glyph_images.end()) {
        ASSIGN_OR_RETURN(
            auto bitmap,
            document.glyph_scaler().rasterise(
                {run.font, run.font_index, run.coordinates, glyph, pixel_size, 0, 0, false, {}}));
        std::optional<GlyphImage> made;
        if (bitmap && bitmap->width > 0 && bitmap->height > 0 && bitmap->ppem > 0) {
            text::GlyphBitmap& b = *bitmap;
            std::vector<std::uint8_t> rgba;
            if (b.colour) {
                rgba = std::move(b.pixels);
            } else {
                const auto rgb = device_rgb(colour);
                rgba.reserve(b.pixels.size() * 4);
                for (const std::uint8_t a : b.pixels) {
                    rgba.insert(rgba.end(), {rgb[0], rgb[1], rgb[2], a});
                }
            }
            made = GlyphImage{image(document, b.width, b.height, rgba, true), b.left, b.top,
                              b.width, b.height, b.ppem};
        }
        found = document.glyph_images.emplace(key, made).first;
    }
    if (!found->second) return {};
    const GlyphImage& g = *found->second;
    const double k = run.font_size / double(g.ppem);
    const double x0 = at.x + g.left * k;
    const double y0 = at.y - g.top * k;
    place(content, used, g.number,
          {float(x0), float(y0), float(x0 + g.width * k), float(y0 + g.height * k)});
    return {};
}

// The text of a glyph printed as a picture, so that it copies: an invisible space of the
// standard Helvetica (no outlines of its own to embed) as wide as the glyph, standing for the
// text as ActualText.
void carry(Document& document, Content& content, Used& used, const std::string& t, Point at,
           float size, double advance) {
    if (t.empty() || !(size > 0)) return;
    if (document.carrier == 0) {
        document.carrier = document.take();
        document.writer.dictionary(document.carrier,
                                   "/Type/Font/Subtype/Type1/BaseFont/Helvetica"
                                   "/Encoding/WinAnsiEncoding");
    }
    used.carrier = true;
    constexpr double SPACE = 0.278;  // Helvetica's space, in ems
    const double scaling = advance > 0 ? 100 * advance / (SPACE * size) : 100;
    content.op("BT");
    content.text += "/FC ";
    content(size).op("Tf")(3).op("Tr")(scaling).op("Tz");
    content(1)(0)(0)(-1)(at.x)(at.y).op("Tm");
    content.text += "/Span<</ActualText";
    text_string(content.text, t);
    content.text += ">>";
    content.op("BDC");
    content.text += "( )";
    content.op("Tj").op("EMC").op("ET");
}

}  // namespace

bool outside(const std::optional<Band>& band, Point origin, const text::GlyphRun& run) {
    if (!band) return false;
    const float top = run.line_top + origin.y;
    const float bottom = top + run.line_height;
    return band->top >= bottom || top >= band->bottom;
}

Result glyph_run(Document& document, Content& content, Used& used, Point origin,
                 const Color& primitive_colour, const std::optional<Band>& band,
                 const text::GlyphRun& run, bool spanned) {
    if (!valid(run)) return fail(RenderError::Kind::InvalidPrimitive);
    const float ox = origin.x, oy = origin.y;
    if (outside(band, origin, run)) return {};
    ASSIGN_OR_RETURN(const auto entered, enter_font(document, run.font, run.font_index));
    const std::size_t f = entered;
    const Color colour = run.color.value_or(primitive_colour);
    const std::vector<std::string> texts = glyph_texts(run);
    const float size = run.font_size;

    content.op("q");
    if (!document.fonts[f].outlines) {
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            const text::Glyph& glyph = run.glyphs[i];
            if (glyph.id > 0xFFFF) continue;
            if (auto drawn = glyph_picture(document, content, used, run, colour, glyph.id,
                                           {glyph.x + ox, glyph.y + oy});
                !drawn) {
                return drawn;
            }
            if (spanned) continue;
            const Font& font = document.fonts[f];
            const double advance = font.advance(glyph.id) / font.units_per_em * size;
            carry(document, content, used, texts[i], {glyph.x + ox, glyph.y + oy}, size, advance);
        }
    } else {
        if (std::ranges::find(used.fonts, f) == used.fonts.end()) used.fonts.push_back(f);
        paint(document, content, used, colour, false);
        content.op("BT");
        content.text += "/F" + std::to_string(f) + " ";
        content(size).op("Tf");
        // Render modes: fill, fill then stroke for synthetic bold, invisible over colour images.
        const int plain = run.synthetic_bold ? 2 : 0;
        int mode = 0;
        if (run.synthetic_bold) {
            paint(document, content, used, colour, true);
            content(2).op("Tr")(size / 24.0).op("w");
            mode = 2;
        }
        const double skew =
            run.synthetic_oblique ? std::tan(double(*run.synthetic_oblique) * 0.017453292) : 0.0;
        const double u = document.fonts[f].units_per_em;
        Pending pending;
        double expected = 0, previous_y = 0;
        std::vector<std::pair<std::uint32_t, Point>> pictures;
        // Horizontal scaling, in percent: 100 but for the invisible glyphs that carry the later
        // characters of a right-to-left letter, which take next to no room.
        constexpr double SQUEEZED = 1;
        double scaling = 100;
        // One glyph of the face in a render mode, standing for text `t` (empty: none).
        const auto put = [&](std::uint32_t id, double x, double y, const std::string& t, int wanted,
                             double wanted_scaling) {
            Font& font = document.fonts[f];
            const std::uint16_t code = font.code(id);
            bool actual = false;
            if (!t.empty()) {
                const auto [entry, added] = font.to_unicode.try_emplace(code, t);
                actual = !added && entry->second != t && !spanned;
            }
            if (wanted != mode) {
                pending.run(content);
                content(wanted).op("Tr");
                mode = wanted;
            }
            if (wanted_scaling != scaling) {
                pending.run(content);
                content(wanted_scaling).op("Tz");
                scaling = wanted_scaling;
            }
            if (!pending.glyphs.empty() && !actual && std::fabs(y - previous_y) < 0.001) {
                double adjustment = size > 0 ? (expected - x) * 1000 / size : 0;
                // Below a hundred-thousandth of an em it is rounding, not layout.
                if (std::fabs(adjustment) < 0.01) adjustment = 0;
                pending.glyphs.emplace_back(code, adjustment);
            } else {
                pending.run(content);
                content(1)(0)(skew)(-1)(x)(y).op("Tm");
                if (actual) {
                    content.text += "/Span<</ActualText";
                    text_string(content.text, t);
                    content.text += ">>";
                    content.op("BDC");
                    std::string bytes;
                    code_bytes(bytes, code);
                    literal(content.text,
                            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
                    content.op("Tj").op("EMC");
                    return;
                }
                pending.glyphs.emplace_back(code, 0);
            }
            expected = x + font.advance(id) / u * size * scaling / 100;
            previous_y = y;
        };
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            Font& font = document.fonts[f];
            const text::Glyph& glyph = run.glyphs[i];
            // Ids past 16 bits or past the face's glyphs have nothing to print.
            if (glyph.id > 0xFFFF || glyph.id >= font.glyph_count) continue;
            const double x = double(glyph.x) + ox;
            const double y = double(glyph.y) + oy;
            std::string t = texts[i];
            const bool coloured = font.colour_glyphs.contains(glyph.id);
            // Readers lay a glyph's characters out left to right and then turn right-to-left
            // runs around, which would reverse a ligature (lam-alef) or a letter's marks: its
            // later characters go first, as invisible glyphs of their own where it stands.
            if (!spanned) {
                for (const auto& [later, piece] : right_to_left_tail(font, t))
                    put(later, x, y, piece, 3, SQUEEZED);
            }
            if (coloured) pictures.emplace_back(glyph.id, Point{float(x), float(y)});
            put(glyph.id, x, y, t, coloured ? 3 : plain, 100);
        }
        pending.run(content);
        content.op("ET");
        for (const auto& [glyph, at] : pictures) {
            if (auto drawn = glyph_picture(document, content, used, run, colour, glyph, at);
                !drawn) {
                return drawn;
            }
        }
    }

    for (const text::Decoration& line : run.decorations) {
        paint(document, content, used, line.color.value_or(colour), false);
        content(line.x + ox)(line.y + oy)(line.width)(line.thickness).op("re").op("f");
    }
    content.op("Q");
    return {};
}

}  // namespace draw::render::pdf
