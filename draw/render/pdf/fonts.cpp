// The font table and the embedded fonts. A face enters the table the first time a run uses it
// and collects the glyphs of every page; at the end of the document each face with outlines is
// subset once by HarfBuzz and written as a Type0 font with its CID font, descriptor, font file
// and ToUnicode CMap.
//
// HarfBuzz 6.0 cannot choose the subset's glyph order, and a "CIDFontType0" has no CIDToGIDMap,
// so the subset keeps every glyph at its own id (HB_SUBSET_FLAGS_RETAIN_GIDS): a code is the face
// glyph id, or in a CID-keyed CFF face the glyph's CID, which its charset keeps. Widths are
// written in runs of consecutive codes.

#include <hb-ot.h>
#include <hb-subset.h>

#include <cmath>

#include "draw/render/pdf/document.hpp"
#include "draw/render/pdf/sfnt.hpp"
#include "draw/render/text/font_file.hpp"

namespace draw::render::pdf {

namespace {

[[nodiscard]] std::unexpected<RenderError> unreadable() {
    return fail(RenderError::Kind::UnreadableFont);
}

// A view that does not own the bytes. The pointer must be set, which enter_font checks before a
// face enters the table.
std::span<const std::uint8_t> bytes_of(const text::FontBlob& blob) {
    return *blob.bytes;
}

// A HarfBuzz blob over the shared bytes, which it keeps alive.
hb_blob_t* hb_blob_of(const text::FontBlob& blob) {
    // HarfBuzz frees this heap-held copy of the shared pointer through the callback when its last
    // reference to the blob goes. The font bytes therefore live as long as HarfBuzz may read them.
    auto* keep = new std::shared_ptr<const std::vector<std::uint8_t>>(blob.bytes);
    return hb_blob_create(reinterpret_cast<const char*>(blob.bytes->data()),
                          static_cast<unsigned>(blob.bytes->size()), HB_MEMORY_MODE_READONLY, keep,
                          [](void* data) {
                              delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(
                                  data);
                          });
}

// Builds the subset form of a font name, six capitals and "+" before the PostScript name. The
// letters come from the object number, so the same number gives the same tag.
std::string base_font_name(hb_face_t* face, std::int32_t type0) {
    char name[256] = "";
    unsigned length = sizeof name;
    hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, name);
    std::string kept;
    for (unsigned i = 0; i < length && name[i] != 0; ++i) {
        const char c = name[i];
        // Other characters may need escaping in a PDF name, so they are dropped: "Foo-Bold"
        // becomes "FooBold".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) kept += c;
    }
    if (kept.empty()) kept = "Font";
    std::string tag;
    std::uint32_t state = static_cast<std::uint32_t>(type0);
    for (int i = 0; i < 6; ++i) {
        // Unsigned arithmetic wraps by definition. From object number 1 the first state is
        // 1103527590, its bits 16 to 23 hold 198, and 198 % 26 = 16 gives "Q".
        state = state * 1103515245u + 12345u;
        tag += static_cast<char>('A' + ((state >> 16) & 0xFF) % 26);
    }
    return tag + "+" + kept;
}

std::optional<std::vector<std::uint8_t>> subset(const Font& font) {
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (input == nullptr) return std::nullopt;
    // The input owns this set and the one below, so they are filled here and not destroyed
    // separately.
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    for (const std::uint32_t g : font.glyphs) hb_set_add(glyphs, g);
    // The PDF positions every glyph itself: layout tables would only pull in more glyphs. Hints
    // go too, as the window draws unhinted.
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "COLR",
                            "CPAL", "SVG ", "CBDT", "CBLC", "sbix", "EBDT", "EBLC", "DSIG"}) {
        hb_set_add(dropped, hb_tag_from_string(tag, 4));
    }
    // NOTDEF_OUTLINE keeps the shape of glyph 0, which the subsetter would otherwise empty.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING |
                                         HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    hb_face_t* made = hb_subset_or_fail(font.face.get(), input);
    hb_subset_input_destroy(input);
    if (made == nullptr) return std::nullopt;
    hb_blob_t* blob = hb_face_reference_blob(made);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    std::optional<std::vector<std::uint8_t>> out;
    // The bytes are copied out before the blob and the face that own them are released. An empty
    // result counts as a failure.
    if (data != nullptr && length > 0) out.emplace(data, data + length);
    hb_blob_destroy(blob);
    hb_face_destroy(made);
    return out;
}

// Maps codes back to text so that readers can copy and search it.
std::string to_unicode(const Font& font) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>def\n"
        "/CMapName/Custom def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
    auto entry = font.to_unicode.begin();
    while (entry != font.to_unicode.end()) {
        std::string block;
        std::size_t count = 0;
        // A bfchar block may hold at most 100 entries and states its count first, so it is built
        // aside and then appended. 250 entries become blocks of 100, 100 and 50.
        for (; entry != font.to_unicode.end() && count < 100; ++entry, ++count) {
            char code[8];
            std::snprintf(code, sizeof code, "<%04X>", entry->first);
            block += code;
            block += '<';
            utf16_hex(block, entry->second);
            block += ">\n";
        }
        cmap += std::to_string(count) + " beginbfchar\n" + block + "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    return cmap;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

[[nodiscard]] Result embed(Document& document, const Font& font) {
    if (!text::is_font_file(bytes_of(font.blob), font.index)) return unreadable();
    const auto program = subset(font);
    if (!program) return unreadable();

    // Turns font units into the thousandths of an em that PDF widths use: at 2048 units per em,
    // 1024 becomes 500. enter_font keeps the divisor at 1 or more.
    const double f = 1000.0 / font.units_per_em;
    hb_font_t* hb = font.font.get();
    hb_position_t ascent = 0, descender = 0, cap = 0;
    hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascent);
    hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
    hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap);
    const double descent = -double(descender);
    const auto hhea = table(bytes_of(font.blob), font.index, "hhea");
    const double widest = hhea ? max_advance(*hhea) : 0;

    // Widths by code, in runs of consecutive codes.
    std::map<std::uint16_t, float> widths;
    for (const std::uint32_t g : font.glyphs) {
        // Font::code fills glyphs and codes together, so at() finds every glyph. If two glyphs
        // share a code, the first one entered keeps its width.
        widths.emplace(font.codes.at(g), static_cast<float>(font.advance(g) * f));
    }
    std::string w = "[";
    std::optional<std::uint16_t> last;
    for (const auto& [code, width] : widths) {
        // Codes 3, 4 and 7 with widths 500, 600 and 250 give "[3[500 600]7[250]]". The sum is
        // formed as an int, so it does not wrap after code 65535.
        if (!last || code != *last + 1) {
            if (last) w += "]";
            w += std::to_string(code) + "[";
        } else {
            w += ' ';
        }
        number(w, width);
        last = code;
    }
    if (last) w += "]";
    w += "]";

    const std::string name = base_font_name(font.face.get(), font.type0);
    // Takes four numbers in a row: the CID font at d, the descriptor at d + 1, the font file at d
    // + 2 and the ToUnicode map at d + 3. The references rely on take() counting up by one.
    const std::int32_t d = document.take();
    for (int i = 0; i < 3; ++i) document.take();
    const auto ref = [](std::int32_t n) { return std::to_string(n) + " 0 R"; };

    document.writer.dictionary(font.type0, "/Type/Font/Subtype/Type0/BaseFont/" + name +
                                               "/Encoding/Identity-H/DescendantFonts[" + ref(d) +
                                               "]/ToUnicode " + ref(d + 3));
    // "/DW 0" gives codes missing from the width array no advance. A CFF font has no CIDToGIDMap
    // entry, while a TrueType one maps each CID to the glyph of the same number.
    document.writer.dictionary(
        d, std::string("/Type/Font/Subtype/") + (font.cff ? "CIDFontType0" : "CIDFontType2") +
               "/BaseFont/" + name +
               "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>"
               "/FontDescriptor " +
               ref(d + 1) + "/DW 0" + (font.cff ? "" : "/CIDToGIDMap/Identity") + "/W" + w);
    std::string descriptor = "/Type/FontDescriptor/FontName/" + name + "/Flags 4/FontBBox[0 ";
    number(descriptor, -descent * f);
    descriptor += ' ';
    number(descriptor, widest * f);
    descriptor += ' ';
    number(descriptor, ascent * f);
    descriptor += "]/ItalicAngle 0/Ascent ";
    number(descriptor, ascent * f);
    descriptor += "/Descent ";
    number(descriptor, -descent * f);
    descriptor += "/CapHeight ";
    number(descriptor, cap * f);
    descriptor += "/StemV 80/";
    descriptor += font.cff ? "FontFile3 " : "FontFile2 ";
    descriptor += ref(d + 2);
    document.writer.dictionary(d + 1, descriptor);
    document.writer.stream(d + 2,
                           font.cff ? "/Filter/FlateDecode/Subtype/OpenType" : "/Filter/FlateDecode",
                           deflate(*program));
    // The string from to_unicode is a temporary that lives until the end of this statement, long
    // enough for deflate to read it through the view.
    document.writer.stream(d + 3, "/Filter/FlateDecode", deflate(as_bytes(to_unicode(font))));
    return {};
}

}  // namespace

// Returns the code a glyph is shown with and records the glyph for the subset on first use. In a
// CID-keyed face, a glyph beyond the CID list gets code 0.
std::uint16_t Font::code(std::uint32_t glyph) {
    if (const auto found = codes.find(glyph); found != codes.end()) return found->second;
    std::uint16_t made = static_cast<std::uint16_t>(glyph);
    if (cids) made = glyph < cids->size() ? (*cids)[glyph] : 0;
    glyphs.push_back(glyph);
    codes.emplace(glyph, made);
    return made;
}

double Font::advance(std::uint32_t glyph) const {
    // A new HarfBuzz font is scaled to its units per em, so this is in font units.
    return hb_font_get_glyph_h_advance(font.get(), glyph);
}

// Finds the face by blob id and index, or adds it. Callers should keep the returned index and not
// a reference, since adding a face can move the others in memory.
std::expected<std::size_t, RenderError> enter_font(Document& document, const text::FontBlob& blob,
                                                   std::uint32_t index) {
    for (std::size_t i = 0; i < document.fonts.size(); ++i) {
        if (document.fonts[i].blob.id == blob.id && document.fonts[i].index == index) return i;
    }
    // HarfBuzz takes the length as an unsigned int, so larger files are refused. The refusals come
    // before anything is taken or stored, which leaves the document unchanged.
    if (blob.bytes == nullptr || blob.bytes->size() > 0x7FFFFFFF) return unreadable();
    if (!text::is_font_file(*blob.bytes, index)) return unreadable();
    Font font;
    font.blob = blob;
    font.index = index;
    const auto glyf = table(*blob.bytes, index, "glyf");
    const auto cff = table(*blob.bytes, index, "CFF ");
    font.outlines = glyf || cff;
    font.cff = cff.has_value();
    // Reserved now so that the font has its number before embed writes the object at the end of
    // the document.
    font.type0 = document.take();
    hb_blob_t* bytes = hb_blob_of(blob);
    font.face.reset(hb_face_create(bytes, index));
    // The face holds its own reference to the blob, so this one can go.
    hb_blob_destroy(bytes);
    font.font.reset(hb_font_create(font.face.get()));
    font.units_per_em = std::max(1u, hb_face_get_upem(font.face.get()));
    font.glyph_count = hb_face_get_glyph_count(font.face.get());
    if (cff) font.cids = cff_cids(*cff);
    if (const auto colr = table(*blob.bytes, index, "COLR"); colr && font.outlines) {
        font.colour_glyphs = colr_base_glyphs(*colr);
    }
    // Enters glyph 0 first, so the subset and the widths cover it even if no run uses it.
    font.code(0);
    document.fonts.push_back(std::move(font));
    return document.fonts.size() - 1;
}

// Must run after the last text is written, because a glyph entered later would be missing from the
// subset. Faces without outlines are skipped, and the first failure ends the loop.
Result embed_fonts(Document& document) {
    for (const Font& font : document.fonts) {
        if (!font.outlines) continue;
        if (auto written = embed(document, font); !written) return written;
    }
    return {};
}

}  // namespace draw::render::pdf
