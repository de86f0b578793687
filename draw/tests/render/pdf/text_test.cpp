// Text on PDF pages: subset fonts that poppler lists as embedded with ToUnicode, text that
// pdftotext gives back as its source (ligatures and ActualText included), TJ numbers, and glyphs
// of colour-bitmap faces printed as images at the text's size.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <sstream>

#include "draw/render/pdf/pdf.hpp"
#include "draw/tests/render/pdf/pdf_support.hpp"
#include "draw/tests/render/pdf/text_support.hpp"

namespace draw::render::pdf {
namespace {

using testing::OwnedRun;
using testing::Parsed;
using testing::Runs;

constexpr Color BLACK{0, 0, 0, 1};

Sheet text_sheet(const Runs& runs, Point origin = {0, 0}, std::optional<Bounds> clip = {}) {
    return Sheet{{SheetLayer{{Primitive::Text{&runs, origin, BLACK, {}}}, {}, 1, clip}}, 300, 200};
}

std::filesystem::path written(const std::vector<Sheet>& sheets, const std::string& name) {
    auto bytes = pdf("Text", sheets);
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().debug());
    const auto file = testing::save(bytes.value_or(std::vector<std::uint8_t>{}), name);
    testing::check(file);
    return file;
}

std::string page_text(const std::filesystem::path& file, int page) {
    const auto out = testing::run("pdftotext -enc UTF-8 -f " + std::to_string(page) + " -l " +
                                  std::to_string(page) + " '" + file.string() + "' -");
    EXPECT_EQ(out.status, 0) << out.output;
    std::string text = out.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The numbers of every TJ array of a content stream, strings skipped.
std::vector<std::vector<double>> tj_numbers(const std::string& content) {
    std::vector<std::vector<double>> arrays;
    for (std::size_t at = 0; (at = content.find('[', at)) != std::string::npos;) {
        std::vector<double> numbers;
        std::size_t i = at + 1;
        std::string token;
        const auto flush = [&] {
            if (!token.empty()) numbers.push_back(std::stod(token));
            token.clear();
        };
        while (i < content.size() && content[i] != ']') {
            if (content[i] == '(') {
                flush();
                for (++i; i < content.size() && content[i] != ')'; ++i) {
                    if (content[i] == '\\') ++i;
                }
            } else if (content[i] == '-' || content[i] == '.' ||
                       (content[i] >= '0' && content[i] <= '9')) {
                token += content[i];
            } else {
                flush();
            }
            ++i;
        }
        flush();
        if (content.compare(i, 4, "]TJ\n") == 0 || content.compare(i, 3, "]TJ") == 0) {
            arrays.push_back(numbers);
        }
        at = i;
    }
    return arrays;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

class PdfText : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& path : {testing::DEJAVU, testing::NIMBUS, testing::EMOJI}) {
            ASSERT_TRUE(std::filesystem::exists(path)) << path << " (./setup installs it)";
        }
        dejavu = testing::font_file(testing::DEJAVU, 901);
        nimbus = testing::font_file(testing::NIMBUS, 902);
    }
    text::FontBlob dejavu;
    text::FontBlob nimbus;
};

TEST_F(PdfText, DocumentCopiesAsItsSource) {
    const std::string first = "The office files are fine.";
    const std::string second = "Nimbus Sans on the second page.";
    // U+FB01 typed as one character shapes to the glyph page 1's "fi" made.
    const std::string third = "Back to Z\xC3\xBCrich: \xEF\xAC\x81ne and final.";
    const Runs page1({testing::shape(dejavu, first, 12, 20, 40)});
    const Runs page2({testing::shape(nimbus, second, 12, 20, 40)});
    const Runs page3({testing::shape(dejavu, third, 12, 20, 40)});
    const auto file =
        written({text_sheet(page1), text_sheet(page2), text_sheet(page3)}, "three-pages.pdf");

    EXPECT_EQ(page_text(file, 1), first);
    EXPECT_EQ(page_text(file, 2), second);
    EXPECT_EQ(page_text(file, 3), third);

    const auto fonts = testing::run("pdffonts '" + file.string() + "'");
    ASSERT_EQ(fonts.status, 0) << fonts.output;
    std::istringstream lines(fonts.output);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) {
        if (line.find('+') != std::string::npos) rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 2u) << fonts.output;
    // "ABCDEF+Name   Type   Encoding   emb sub uni object ID"
    const auto row_is = [](const std::string& row, const std::string& name, const std::string& type) {
        const bool tag = row.size() > 7 && std::all_of(row.begin(), row.begin() + 6, [](char c) {
                             return c >= 'A' && c <= 'Z';
                         }) && row[6] == '+';
        const std::string rest = row.substr(std::min<std::size_t>(7, row.size()));
        return tag && rest.rfind(name + " ", 0) == 0 && rest.find(" " + type + " ") != std::string::npos &&
               rest.find(" Identity-H ") != std::string::npos &&
               rest.find(" yes yes yes ") != std::string::npos;
    };
    EXPECT_TRUE(row_is(rows[0], "DejaVuSans", "CID TrueType")) << rows[0];
    EXPECT_TRUE(row_is(rows[1], "NimbusSansRegular", "CID Type 0C (OT)")) << rows[1];

    const Parsed parsed(file);
    const auto pages = parsed.pages();
    ASSERT_EQ(pages.size(), 3u);
    const auto font_of = [&](int page) { return parsed.dict(page)["/Resources"]["/Font"]; };
    EXPECT_EQ(font_of(pages[0]), font_of(pages[2]));
    EXPECT_TRUE(font_of(pages[0]).contains("/F0"));
    EXPECT_TRUE(font_of(pages[1]).contains("/F1"));

    // Each font file is a small part of its face; widths cover the glyphs of pages 1 and 3.
    for (const auto& [name, face_path] :
         {std::pair{std::string("/F0"), testing::DEJAVU}, std::pair{std::string("/F1"), testing::NIMBUS}}) {
        const int type0 = Parsed::ref(font_of(name == "/F0" ? pages[0] : pages[1])[name]);
        const auto type0_dict = parsed.dict(type0);
        const int cid = Parsed::ref(type0_dict["/DescendantFonts"][0]);
        const auto cid_dict = parsed.dict(cid);
        const auto descriptor = parsed.dict(Parsed::ref(cid_dict["/FontDescriptor"]));
        const bool cff = name == "/F1";
        const auto file_ref = descriptor[cff ? "/FontFile3" : "/FontFile2"];
        const std::string program = parsed.data(Parsed::ref(file_ref));
        const auto face_size = std::filesystem::file_size(face_path);
        EXPECT_GT(program.size(), 1000u);
        EXPECT_LT(program.size() * 4, face_size) << name << ": " << program.size() << " of "
                                                  << face_size;
        EXPECT_EQ(cid_dict["/Subtype"], cff ? "/CIDFontType0" : "/CIDFontType2");
        EXPECT_EQ(cid_dict["/W"][0], 0) << "the .notdef width comes first";
        // Object numbers: the CID font, descriptor, file and CMap follow one another.
        EXPECT_EQ(Parsed::ref(cid_dict["/FontDescriptor"]), cid + 1);
        EXPECT_EQ(Parsed::ref(file_ref), cid + 2);
        EXPECT_EQ(Parsed::ref(type0_dict["/ToUnicode"]), cid + 3);
    }
    // "Z" is met only on page 3.
    const int type0 = Parsed::ref(font_of(pages[0])["/F0"]);
    const auto w = parsed.dict(Parsed::ref(parsed.dict(type0)["/DescendantFonts"][0]))["/W"];
    const std::uint32_t z = testing::glyph_of(dejavu, 'Z');
    bool found = false;
    for (std::size_t i = 0; i + 1 < w.size(); i += 2) {
        const std::uint32_t start = w[i].get<std::uint32_t>();
        if (z >= start && z < start + w[i + 1].size()) {
            EXPECT_NEAR(w[i + 1][z - start].get<double>(),
                        testing::advance_of(dejavu, z) * 1000.0 / 2048, 0.01);
            found = true;
        }
    }
    EXPECT_TRUE(found) << w;

    // The ligature glyph maps to "fi"; met again for U+FB01 it is written with ActualText.
    const std::string content3 = parsed.content(pages[2]);
    EXPECT_NE(content3.find("/Span<</ActualText<FEFFFB01>>>BDC"), std::string::npos) << content3;
    const std::string cmap = parsed.data(Parsed::ref(parsed.dict(type0)["/ToUnicode"]));
    char fi[32];
    std::snprintf(fi, sizeof fi, "<%04X><00660069>", testing::glyph_of(dejavu, 0xFB01));
    EXPECT_NE(cmap.find(fi), std::string::npos) << cmap;
}

TEST_F(PdfText, TjNumbersMoveGlyphsToTheirPlaces) {
    // Shaped without kerning: every glyph on its font advance.
    OwnedRun exact = testing::shape(dejavu, "Hello", 12, 10, 30, "-kern");
    OwnedRun kerned = testing::shape(dejavu, "AVAV", 20, 10, 60, "-kern");
    kerned.glyphs[2].x += 0.6f;  // 0.6 pt right of where the advance leaves it
    kerned.glyphs[3].x -= 1.0f;
    OwnedRun two_lines = testing::shape(dejavu, "ab", 10, 10, 90);
    two_lines.glyphs[1] = {two_lines.glyphs[1].id, 10, 104};
    const Runs runs({exact, kerned, two_lines});
    const auto file = written({text_sheet(runs)}, "tj.pdf");
    const Parsed parsed(file);
    const std::string content = parsed.content(3);
    const auto arrays = tj_numbers(content);
    ASSERT_EQ(arrays.size(), 4u) << content;
    EXPECT_TRUE(arrays[0].empty()) << "text on the font's advances has no numbers";
    ASSERT_EQ(arrays[1].size(), 2u);
    // (expected − actual) · 1000 / size: the third glyph sits 0.6 pt right of where the second's
    // advance ends, the fourth 1.6 pt left of where the (moved) third's ends.
    EXPECT_NEAR(arrays[1][0], -0.6 * 1000 / 20, 0.01);
    EXPECT_NEAR(arrays[1][1], 1.6 * 1000 / 20, 0.01);
    // One Tm per line: Hello, AVAV, "a", then "b" on the next baseline.
    EXPECT_EQ(count(content, " Tm\n"), 4u) << content;
    EXPECT_NE(content.find("1 0 0 -1 10 104 Tm"), std::string::npos);
    // Where the glyphs land when read back.
    const auto boxes = testing::run("pdftotext -bbox '" + file.string() + "' -");
    EXPECT_NE(boxes.output.find(">AVAV<"), std::string::npos) << boxes.output;
}

TEST_F(PdfText, ClustersBoldObliqueAndDecorations) {
    OwnedRun run;
    run.font = dejavu;
    run.font_size = 12;
    run.text = "abc";
    const std::uint32_t a = testing::glyph_of(dejavu, 'a'), b = testing::glyph_of(dejavu, 'b'),
                        x = testing::glyph_of(dejavu, 'x');
    // "ab" shaped to two glyphs, then "c" with no glyph of its own: the first glyph carries
    // "ab", the second only the "c" added to the glyph before it, the third nothing.
    run.glyphs = {{a, 10, 20}, {b, 17, 20}, {x, 24, 20}};
    run.clusters = {{0, 2, 2}, {2, 3, 0}, {3, 3, 1}};
    run.bold = true;
    run.oblique = 12;
    run.color = Color{1, 0, 0, 0.5f};
    run.decorations = {{std::nullopt, 10, 22, 20, 1}, {Color{0, 0, 1, 1}, 10, 16, 20, 0.5f}};
    const Runs runs({run});
    const auto file = written({text_sheet(runs, {5, 5})}, "styled.pdf");
    const Parsed parsed(file);
    const std::string content = parsed.content(3);
    EXPECT_NE(content.find("1 0 0 rg\n/G6 gs\nBT\n/F0 12 Tf\n1 0 0 RG\n/G6 gs\n2 Tr\n0.5 w\n"),
              std::string::npos)
        << content;
    EXPECT_NE(content.find("1 0 0.2125566 -1 15 25 Tm"), std::string::npos) << content;
    EXPECT_NE(content.find("1 0 0 rg\n/G6 gs\n15 27 20 1 re\nf\n0 0 1 rg\n15 21 20 0.5 re\nf\nQ"),
              std::string::npos)
        << content;
    const int type0 = Parsed::ref(parsed.dict(3)["/Resources"]["/Font"]["/F0"]);
    const std::string cmap = parsed.data(Parsed::ref(parsed.dict(type0)["/ToUnicode"]));
    char entry[32];
    std::snprintf(entry, sizeof entry, "<%04X><00610062>", a);
    EXPECT_NE(cmap.find(entry), std::string::npos) << cmap;
    std::snprintf(entry, sizeof entry, "<%04X><0063>", b);
    EXPECT_NE(cmap.find(entry), std::string::npos) << cmap;
    EXPECT_NE(cmap.find("2 beginbfchar"), std::string::npos) << "no entry for the third glyph";
}

TEST_F(PdfText, RunsOutsideTheClipBandAreLeftOut) {
    OwnedRun inside = testing::shape(dejavu, "seen", 12, 10, 50);
    inside.line_top = 40;
    inside.line_height = 14;
    OwnedRun above = testing::shape(nimbus, "unseen", 12, 10, 10);
    above.line_top = 0;
    above.line_height = 14;
    const Runs runs({above, inside});
    const auto file = written({text_sheet(runs, {}, Bounds{0, 30, 300, 100})}, "band.pdf");
    const Parsed parsed(file);
    const auto fonts = parsed.dict(3)["/Resources"]["/Font"];
    ASSERT_EQ(fonts.size(), 1u) << fonts;
    EXPECT_TRUE(fonts.contains("/F0")) << "Nimbus never entered the font table";
    EXPECT_EQ(page_text(file, 1), "seen");
}

TEST_F(PdfText, UnreadableFontsFailTheDocument) {
    auto woff = std::make_shared<std::vector<std::uint8_t>>(
        std::vector<std::uint8_t>{'w', 'O', 'F', 'F', 0, 1, 0, 0});
    const std::vector<std::pair<text::FontBlob, std::uint32_t>> cases = {
        {{woff, 1}, 0}, {{nullptr, 2}, 0}, {dejavu, 1}};
    for (const auto& [font, index] : cases) {
        OwnedRun run = testing::shape(dejavu, "x", 12, 0, 20);
        run.font = font;
        run.font_index = index;
        const Runs runs({run});
        const auto result = pdf("", {text_sheet(runs)});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, RenderError::Kind::UnreadableFont);
    }
}

TEST_F(PdfText, ColourBitmapGlyphsAreImagesAtTheTextSize) {
    const text::FontBlob emoji = testing::font_file(testing::EMOJI, 903);
    // Two distinct emoji, the first twice.
    const Runs runs({testing::shape(emoji, "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x98\x80", 12,
                                    20, 40)});
    const auto file = written({text_sheet(runs)}, "emoji.pdf");
    const Parsed parsed(file);
    const auto pages = parsed.pages();
    ASSERT_EQ(pages.size(), 1u);
    const std::string page = parsed.content(pages[0]);
    const auto images = parsed.dict(pages[0])["/Resources"]["/XObject"];
    ASSERT_EQ(images.size(), 2u) << images;
    // The face has no outlines to embed: its reserved Type0 number (the first after the page and
    // its content) stays free, and each emoji's text rides on an invisible space of the
    // standard Helvetica as wide as the emoji, so that the page still copies as its source.
    EXPECT_FALSE(parsed.has(5));
    const auto fonts = parsed.dict(pages[0])["/Resources"]["/Font"];
    ASSERT_EQ(fonts.size(), 1u) << fonts;
    ASSERT_TRUE(fonts.contains("/FC")) << fonts;
    const auto carrier = parsed.dict(Parsed::ref(fonts["/FC"]));
    EXPECT_EQ(carrier["/BaseFont"], "/Helvetica");
    EXPECT_EQ(count(page, "3 Tr\n"), 3u) << page;
    EXPECT_EQ(count(page, "/Span<</ActualText"), 3u) << page;
    EXPECT_EQ(page_text(file, 1), "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x98\x80");
    // Each placement is the bitmap at the strike's own size scaled to 12 pt per em.
    int placed = 0;
    for (std::size_t at = 0; (at = page.find(" cm\n/I", at)) != std::string::npos; ++at) {
        // "w 0 0 -h x y cm" then "/I<n> Do".
        const std::size_t line = page.rfind('\n', at) + 1;
        std::istringstream operands(page.substr(line, at - line));
        double w = 0, zero1 = 0, zero2 = 0, h = 0;
        operands >> w >> zero1 >> zero2 >> h;
        const int number = std::stoi(page.substr(at + 6));
        const auto dict = parsed.dict(number);
        EXPECT_NEAR(w / dict["/Width"].get<double>(), 12.0 / 109, 1e-4);
        EXPECT_NEAR(-h / dict["/Height"].get<double>(), 12.0 / 109, 1e-4);
        EXPECT_GT(w, 12) << "about an em wide";
        EXPECT_LT(w, 17);
        ++placed;
    }
    EXPECT_EQ(placed, 3) << page;
    const auto picture = testing::render_page(file, 1, 72, "emoji");
    ASSERT_TRUE(picture);
    // Something coloured within the first emoji's em square, white far from it.
    bool coloured = false;
    for (int y = 30; y < 42; ++y) {
        for (int x = 21; x < 32; ++x) {
            const auto c = picture->at(x, y);
            coloured = coloured || std::abs(c[0] - c[2]) > 60 || std::abs(c[1] - c[2]) > 60;
        }
    }
    EXPECT_TRUE(coloured);
    EXPECT_EQ(picture->at(150, 150), (std::array<int, 3>{255, 255, 255}));
}

}  // namespace
}  // namespace draw::render::pdf
