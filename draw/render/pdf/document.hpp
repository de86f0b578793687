#pragma once

// The state of one `pdf` call and the operations its parts share: the object counter, the font
// table, the image and graphics-state caches, the content stream of the page being written and
// what that page uses.

#include <hb.h>

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "draw/render/error.hpp"
#include "draw/render/geometry.hpp"
#include "draw/render/pdf/syntax.hpp"
#include "draw/render/primitive.hpp"
#include "draw/render/text/glyphs.hpp"
#include "draw/render/text/scaler.hpp"

namespace draw::render::pdf {

using Result = std::expected<void, RenderError>;

// A page's content stream: operands then their operator, one operation per line.
class Content {
  public:
    Content& operator()(double value) {
        number(text, value);
        text += ' ';
        return *this;
    }
    Content& op(std::string_view name) {
        text += name;
        text += '\n';
        return *this;
    }
    std::string text;
};

// What one page draws with, each once in order of first use.
struct Used {
    std::int32_t page = 0;
    std::int32_t content = 0;
    std::vector<std::size_t> fonts;
    std::vector<std::int32_t> images;
    std::vector<std::int32_t> states;
    // The invisible font that carries the text of glyphs printed as pictures ("FC").
    bool carrier = false;
    // Whether readers take the page as right to left: by the most of its letters.
    bool right_to_left = false;
};

// The clip's top and bottom in the layer's own coordinates.
struct Band {
    float top = 0;
    float bottom = 0;
};

// Keys of the image cache; colours by their bit patterns so that equal keys are equal bits.
struct PictureKey {
    std::uint64_t id = 0;
    auto operator<=>(const PictureKey&) const = default;
};
struct IconKey {
    std::string sources;  // by content: lists are rebuilt every frame
    std::uint32_t pixels = 0;
    std::array<std::uint32_t, 3> current{};
    std::array<std::optional<std::array<std::uint32_t, 3>>, 3> classes{};
    auto operator<=>(const IconKey&) const = default;
};
struct GlyphKey {
    std::uint64_t font = 0;
    std::uint32_t index = 0;
    std::uint32_t glyph = 0;
    std::uint32_t size = 0;
    std::array<std::uint32_t, 3> colour{};
    auto operator<=>(const GlyphKey&) const = default;
};
using ImageKey = std::variant<PictureKey, IconKey>;

// A glyph printed as an image: its object and where it lies, in pixels of a rendering at
// `ppem` pixels per em (a bitmap strike's own size, else four times the text's).
struct GlyphImage {
    std::int32_t number = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float ppem = 0;
};

struct HbDeleter {
    void operator()(hb_face_t* face) const { hb_face_destroy(face); }
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};

// One face met in the document's runs. Codes are the face's glyph ids, or the glyphs' CIDs in a
// CID-keyed CFF face; the subset keeps every glyph at its own id.
struct Font {
    text::FontBlob blob;
    std::uint32_t index = 0;
    std::int32_t type0 = 0;
    bool outlines = false;
    bool cff = false;
    std::unique_ptr<hb_face_t, HbDeleter> face;
    std::unique_ptr<hb_font_t, HbDeleter> font;
    unsigned units_per_em = 1;
    unsigned glyph_count = 0;
    // Face glyph ids in order of first use; glyph 0 comes first.
    std::vector<std::uint32_t> glyphs;
    std::unordered_map<std::uint32_t, std::uint16_t> codes;
    // From the CFF charset when the face is CID-keyed.
    std::optional<std::vector<std::uint16_t>> cids;
    std::map<std::uint16_t, std::string> to_unicode;
    // Glyphs the COLR table colours: printed as images over invisible text.
    std::unordered_set<std::uint32_t> colour_glyphs;

    // The code of a face glyph, entering it on first use.
    std::uint16_t code(std::uint32_t glyph);
    // Advance in font units of the face as stored.
    double advance(std::uint32_t glyph) const;
};

struct Document {
    Writer writer;
    std::int32_t next = 3;
    bool exhausted = false;
    std::vector<Font> fonts;
    std::map<ImageKey, std::int32_t> images;
    std::map<std::pair<std::uint32_t, bool>, std::int32_t> states;
    // Glyph images by face, glyph, size and colour; nothing for a glyph that draws nothing.
    std::map<GlyphKey, std::optional<GlyphImage>> glyph_images;
    std::unique_ptr<text::GlyphScaler> scaler;
    // The standard Helvetica, for invisible text over pictures of glyphs; 0 until first used.
    std::int32_t carrier = 0;

    // The next object number; past the writer's limit the call fails at its end.
    std::int32_t take();
    text::GlyphScaler& glyph_scaler();
};

// Drawing (draw.cpp).
[[nodiscard]] Result primitive(Document& document, Content& content, Used& used,
                               const Primitive& primitive, const std::optional<Band>& band);
void paint(Document& document, Content& content, Used& used, const Color& colour, bool stroke);
void opacity(Document& document, Content& content, Used& used, float alpha, bool multiply);
void rounded(Content& content, const Bounds& rect, float rx, float ry);
std::int32_t image(Document& document, std::uint32_t width, std::uint32_t height,
                   std::span<const std::uint8_t> rgba, bool interpolate);
void place(Content& content, Used& used, std::int32_t image, const Bounds& rect);
// The 8-bit sRGB of a linear colour's red, green and blue, as the page colours are written.
std::array<std::uint8_t, 3> device_rgb(const Color& colour);
// A baseline JPEG of RGB samples at quality 92, or nothing when the encoder refuses them.
std::optional<std::vector<std::uint8_t>> jpeg(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgb);

// Text (text.cpp). A run inside a line's own ActualText (`spanned`) writes none of its own.
[[nodiscard]] Result glyph_run(Document& document, Content& content, Used& used, Point origin,
                               const Color& colour, const std::optional<Band>& band,
                               const text::GlyphRun& run, bool spanned = false);
// Whether a run lies outside the clip's band and is left out.
bool outside(const std::optional<Band>& band, Point origin, const text::GlyphRun& run);

// Lines as readers take them back (reading.cpp).
struct ReaderLine {
    // The logical text with the direction marks the reader's rule needs.
    std::u32string text;
    // Whether the line is written as one ActualText, `placed` (its characters in the order to
    // stand left to right); else each glyph carries its own text.
    bool spanned = false;
    std::u32string placed;
};
// `logical` without its trailing white space, tabs as spaces.
std::u32string reading_text(std::string_view logical);
[[nodiscard]] ReaderLine reader_line(std::u32string_view logical, bool paragraph_rtl,
                                     bool page_rtl);
// Left-to-right letters less right-to-left ones: a page reads right to left below 0.
std::int64_t direction_count(std::u32string_view text);

// A text primitive's lines: its runs grouped by line, each line's text in logical order (none
// for a line with a run that does not say where its text starts), in drawing order.
struct TextLine {
    std::u32string text;   // as `reading_text` makes it; in drawing order when not `ordered`
    bool ordered = false;  // every run says where its text starts
    bool right_to_left = false;
    std::size_t runs = 0;
};
std::vector<TextLine> text_lines(const Primitive::Text& p, const std::optional<Band>& band);

// Fonts (fonts.cpp): the font table entry of a run's face, and the objects of every font.
[[nodiscard]] std::expected<std::size_t, RenderError> enter_font(Document& document,
                                                                 const text::FontBlob& blob,
                                                                 std::uint32_t index);
[[nodiscard]] Result embed_fonts(Document& document);

}  // namespace draw::render::pdf
