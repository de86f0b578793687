// The document skeleton: pages with their content streams and resources, the page tree, the
// catalog, the information dictionary and, last, the embedded fonts. Object 1 is the catalog and
// 2 the page tree; every other object takes the next number when it is first needed, so images
// and graphics states precede the content of the page that first uses them.

#include "draw/render/pdf/pdf.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "base/result/try.hpp"
#include "draw/render/pdf/document.hpp"

namespace draw::render::pdf {

namespace {

bool finite(float v) { return std::isfinite(v); }

// A zero width or height passes; a negative, infinite or NaN one does not. pdf() asks this before
// the sheet takes its first object number.
bool valid(const Sheet& sheet) {
    return finite(sheet.width) && finite(sheet.height) && sheet.width >= 0 && sheet.height >= 0;
}

// A scale above zero is what lets band_of divide by it. A clip without area, such as x0 equal to
// x1, is accepted; only an inverted one fails.
bool valid(const SheetLayer& layer) {
    if (!finite(layer.scale) || !(layer.scale > 0) || !finite(layer.offset.x) ||
        !finite(layer.offset.y)) {
        return false;
    }
    if (!layer.clip) return true;
    const Bounds& c = *layer.clip;
    return finite(c.x0) && finite(c.y0) && finite(c.x1) && finite(c.y1) && c.x0 <= c.x1 &&
           c.y0 <= c.y1;
}

std::string reference(std::int32_t number) { return std::to_string(number) + " 0 R"; }

// `names` and `objects` run in parallel, entry i of one belonging to entry i of the other. Prefix
// F with names 0 and 2 and objects 5 and 9 gives "/Font<</F0 5 0 R/F2 9 0 R>>"; empty lists give
// an empty dictionary.
template <class T>
void resources(std::string& out, std::string_view key, char prefix, const std::vector<T>& names,
               const std::vector<T>& objects) {
    out += '/';
    out += key;
    out += "<<";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += '/';
        out += prefix;
        out += std::to_string(names[i]);
        out += ' ';
        out += reference(static_cast<std::int32_t>(objects[i]));
    }
    out += ">>";
}

// The clip's band in the layer's coordinates.
std::optional<Band> band_of(const SheetLayer& layer) {
    if (!layer.clip) return std::nullopt;
    const Bounds& c = *layer.clip;
    // Solves sheet y = scale·y + offset for the layer's y: a clip from 100 to 300 with offset 20
    // and scale 2 becomes the band 40 to 140. The positive scale keeps top and bottom in order.
    return Band{(c.y0 - layer.offset.y) / layer.scale, (c.y1 - layer.offset.y) / layer.scale};
}

// Whether readers take the sheet as right to left: they count its letters, the direction marks
// written for one direction included, so a count the marks turn over is tried the other way.
bool reads_right_to_left(const Sheet& sheet) {
    std::vector<TextLine> lines;
    for (const SheetLayer& layer : sheet.layers) {
        // write_sheet fails on such a layer later; here it is passed over before band_of can
        // divide by its scale.
        if (!valid(layer)) continue;
        const std::optional<Band> band = band_of(layer);
        for (const Primitive& p : layer.primitives) {
            if (const auto* text = std::get_if<Primitive::Text>(&p.value)) {
                std::ranges::move(text_lines(*text, band), std::back_inserter(lines));
            }
        }
    }
    const auto count = [&](std::optional<bool> page_rtl) {
        std::int64_t n = 0;
        for (const TextLine& line : lines) {
            // `page_rtl` is tested for holding a value, not for being true: unset counts the plain
            // text, while either direction counts the text with the marks that direction needs.
            // Lines that are not ordered are counted unmarked in both cases.
            n += page_rtl && line.ordered
                     ? direction_count(reader_line(line.text, line.right_to_left, *page_rtl).text)
                     : direction_count(line.text);
        }
        return n;
    };
    // Below zero means more right-to-left letters than left-to-right ones; a tie goes to left to
    // right.
    const bool first = count(std::nullopt) < 0;
    if ((count(first) < 0) == first) return first;
    // If the letters sum to +1 but the left-to-right page needs two right-to-left marks, the sum
    // becomes -1 and that guess refutes itself. The other direction is taken only if its own marks
    // leave a sum that agrees with it.
    if ((count(!first) < 0) == !first) return !first;
    return first;
}

[[nodiscard]] Result write_sheet(Document& document, const Sheet& sheet, Used& used) {
    used.page = document.take();
    used.content = document.take();
    // Settled over the whole sheet before the first primitive is drawn, because primitive() is
    // handed `used`.
    used.right_to_left = reads_right_to_left(sheet);
    Content content;
    // PDF has its origin at the bottom left with y up. This matrix maps y to height - y, so on a
    // sheet 800 high y = 0 lands at 800 and the layers can keep y down.
    content(1)(0)(0)(-1)(0)(sheet.height).op("cm");
    for (const SheetLayer& layer : sheet.layers) {
        if (!valid(layer)) return fail(RenderError::Kind::InvalidLayer);
        content.op("q");
        const std::optional<Band> band = band_of(layer);
        if (layer.clip) {
            const Bounds& c = *layer.clip;
            // The clip is in sheet coordinates, so it has to come before the layer's own matrix.
            // The sides are subtracted as doubles, since two finite floats far apart could
            // overflow to infinity. `n` ends the path without painting it.
            content(c.x0)(c.y0)(double(c.x1) - c.x0)(double(c.y1) - c.y0).op("re").op("W").op("n");
        }
        content(layer.scale)(0)(0)(layer.scale)(layer.offset.x)(layer.offset.y).op("cm");
        for (const Primitive& p : layer.primitives) {
            if (auto drawn = primitive(document, content, used, p, band); !drawn) return drawn;
        }
        // Drops this layer's clip and matrix, so the next layer starts again from the flipped
        // sheet.
        content.op("Q");
    }
    if (!content.text.empty() && content.text.back() == '\n') content.text.pop_back();
    const auto packed = deflate(
        {reinterpret_cast<const std::uint8_t*>(content.text.data()), content.text.size()});
    document.writer.stream(used.content, "/Filter/FlateDecode", packed);
    return {};
}

// Uses the object numbers that write_sheet left in `used`; pdf() calls it once all sheets have
// been drawn.
void write_page(Document& document, const Sheet& sheet, const Used& used) {
    std::string page = "/Type/Page/Parent 2 0 R/MediaBox[0 0 ";
    number(page, sheet.width);
    page += ' ';
    number(page, sheet.height);
    page += "]/Contents " + reference(used.content) + "/Resources<<";
    std::vector<std::size_t> font_objects;
    for (const std::size_t f : used.fonts) {
        // An entry of `used.fonts` is an index into `document.fonts`, and that index also names
        // the resource. Images and states are named by their object numbers instead, so they pass
        // one list twice.
        font_objects.push_back(static_cast<std::size_t>(document.fonts[f].type0));
    }
    resources(page, "Font", 'F', used.fonts, font_objects);
    // Goes in front of the ">>" that closes the Font dictionary, so it must run before another
    // dictionary is appended.
    if (used.carrier) page.insert(page.size() - 2, "/FC " + reference(document.carrier));
    resources(page, "XObject", 'I', used.images, used.images);
    resources(page, "ExtGState", 'G', used.states, used.states);
    page += ">>";
    document.writer.dictionary(used.page, page);
}

}  // namespace

// At the limit it sets `exhausted` and hands out the same number again rather than overflow.
// Callers get no error here; pdf() checks the flag before it returns a file.
std::int32_t Document::take() {
    if (next == std::numeric_limits<std::int32_t>::max()) {
        exhausted = true;
        return next;
    }
    return next++;
}

// Created on first use and owned by the document, so the reference must not outlive it.
text::GlyphScaler& Document::glyph_scaler() {
    if (!scaler) scaler = std::make_unique<text::GlyphScaler>();
    return *scaler;
}

std::expected<std::vector<std::uint8_t>, RenderError> pdf(std::string_view title,
                                                          const std::vector<Sheet>& sheets) {
    Document document;
    std::vector<Used> pages;
    pages.reserve(sheets.size());
    for (const Sheet& sheet : sheets) {
        if (!valid(sheet)) return fail(RenderError::Kind::InvalidLayer);
        Used& used = pages.emplace_back();
        RETURN_IF_ERROR(write_sheet(document, sheet, used));
        if (document.exhausted) return fail(RenderError::Kind::FrameTooLarge);
    }
    for (std::size_t i = 0; i < sheets.size(); ++i) write_page(document, sheets[i], pages[i]);

    std::string kids;
    for (const Used& used : pages) {
        if (!kids.empty()) kids += ' ';
        kids += reference(used.page);
    }
    document.writer.dictionary(
        2, "/Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()));
    document.writer.dictionary(1, "/Type/Catalog/Pages 2 0 R");
    const std::int32_t info = document.take();
    std::string information = "/Title";
    text_string(information, title);
    information += "/Producer(Quillmere)";
    document.writer.dictionary(info, information);

    RETURN_IF_ERROR(embed_fonts(document));
    // The information dictionary and the fonts come after the last check in the loop, so the flag
    // is looked at once more.
    if (document.exhausted) return fail(RenderError::Kind::FrameTooLarge);
    return document.writer.finish(document.next, 1, info);
}

}  // namespace draw::render::pdf
