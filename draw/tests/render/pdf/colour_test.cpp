// Colour glyphs and icons on PDF pages: COLR base glyphs of faces with outlines print as images
// over invisible text (so they still copy), version-1 glyphs through our painter; the two faces
// of a collection are two fonts; icons become images once per size and colours.

#include <gtest/gtest.h>

#include <cmath>

#include "draw/render/colour.hpp"
#include "draw/render/pdf/pdf.hpp"
#include "draw/tests/render/pdf/pdf_support.hpp"
#include "draw/tests/render/pdf/text_support.hpp"

namespace draw::render::pdf {
namespace {

using testing::OwnedRun;
using testing::Parsed;
using testing::Runs;

const std::filesystem::path FONTS = QUILLMERE_TEST_FONTS_DIR;

std::string page_text(const std::filesystem::path& file) {
    std::string text = testing::run("pdftotext -enc UTF-8 '" + file.string() + "' -").output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
    return text;
}

// Glyphs of the test faces are squares of one em above the baseline; at 40 pt from (20, 60) a
// glyph covers x 20..60, y 20..60 (and the next one x 60..100).
TEST(PdfColour, ColrGlyphsPrintAsImagesOverInvisibleText) {
    const auto colr0 = testing::font_file(FONTS / "colr0.ttf", 911);
    const auto colr1 = testing::font_file(FONTS / "colr1.ttf", 912);
    // colr0: "Q" is the layered glyph (red square, blue left half), "Y" a plain letter.
    const Runs zero({testing::shape(colr0, "QY", 40, 20, 60)});
    // colr1: "T" is the green left half moved right by half an em, painted by our painter.
    const Runs one({testing::shape(colr1, "T", 40, 20, 140)});
    Sheet sheet{{SheetLayer{{Primitive::Text{&zero, {}, {0, 0, 0, 1}, {}},
                             Primitive::Text{&one, {}, {0, 0, 0, 1}, {}}},
                            {},
                            1,
                            {}}},
                200, 200};
    auto bytes = pdf("", {sheet});
    ASSERT_TRUE(bytes.has_value()) << bytes.error().debug();
    const auto file = testing::save(*bytes, "colr.pdf");
    testing::check(file);
    const Parsed parsed(file);
    const std::string content = parsed.content(3);
    // Invisible for the colour glyph, back to filled for the letter.
    const auto invisible = content.find("3 Tr");
    const auto visible = content.find("0 Tr", invisible);
    EXPECT_NE(invisible, std::string::npos) << content;
    EXPECT_NE(visible, std::string::npos) << content;
    EXPECT_EQ(parsed.dict(3)["/Resources"]["/XObject"].size(), 2u);
    EXPECT_EQ(page_text(file), "QY\nT");

    const auto picture = testing::render_page(file, 1, 72, "colr");
    ASSERT_TRUE(picture);
    const std::vector<testing::Sample> samples = {
        {"version 0, left layer", 30, 40, {0, 0, 255}},
        {"version 0, bottom layer", 50, 40, {255, 0, 0}},
        // The letter's outline starts 100 units in, but its left side bearing says 0, so
        // readers place it anywhere from x 61 to 72.
        {"the plain letter in the text colour", 65, 45, {0, 0, 0}},
        {"beside the letter", 80, 40, {255, 255, 255}},
        {"version 1, moved half", 50, 120, {0, 255, 0}},
        {"version 1, where the half was", 30, 120, {255, 255, 255}},
    };
    testing::expect_colours(*picture, samples);
}

TEST(PdfColour, GlyphImagesStopAt2048PixelsPerEm) {
    const auto colr0 = testing::font_file(FONTS / "colr0.ttf", 915);
    // 1000 pt would be 4000 pixels per em; the square glyph is drawn at 2048 and still placed
    // one em (1000 pt) wide.
    const Runs runs({testing::shape(colr0, "Q", 1000, 0, 1000)});
    auto bytes = pdf("", {Sheet{{SheetLayer{{Primitive::Text{&runs, {}, {0, 0, 0, 1}, {}}}, {}, 1, {}}},
                                1000, 1000}});
    ASSERT_TRUE(bytes.has_value()) << bytes.error().debug();
    const auto file = testing::save(*bytes, "large-glyph.pdf");
    const Parsed parsed(file);
    const auto images = parsed.dict(3)["/Resources"]["/XObject"];
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(parsed.dict(Parsed::ref(images.begin().value()))["/Width"], 2048);
    EXPECT_NE(parsed.content(3).find("q\n1000 0 0 -1000 0 1000 cm\n/I"), std::string::npos)
        << parsed.content(3);
}

TEST(PdfColour, TwoFacesOfACollectionAreTwoFonts) {
    const auto pair = testing::font_file(FONTS / "pair.ttc", 913);
    OwnedRun first = testing::shape(testing::font_file(FONTS / "colr0.ttf", 914), "Y", 20, 10, 40);
    first.font = pair;
    OwnedRun second = first;
    second.font_index = 1;
    second.glyphs[0].y = 80;
    const Runs runs({first, second});
    auto bytes = pdf("", {Sheet{{SheetLayer{{Primitive::Text{&runs, {}, {0, 0, 0, 1}, {}}}, {}, 1, {}}},
                                100, 100}});
    ASSERT_TRUE(bytes.has_value()) << bytes.error().debug();
    const auto file = testing::save(*bytes, "pair.pdf");
    testing::check(file);
    const Parsed parsed(file);
    const auto fonts = parsed.dict(3)["/Resources"]["/Font"];
    ASSERT_EQ(fonts.size(), 2u) << fonts;
    const auto name = [&](const char* key) {
        return parsed.dict(Parsed::ref(fonts[key]))["/BaseFont"].get<std::string>();
    };
    // The test faces have no PostScript name: tag, "+" and "Font", the tags told apart by the
    // Type0 numbers.
    EXPECT_EQ(name("/F0").substr(7), "+Font");
    EXPECT_EQ(name("/F1").substr(7), "+Font");
    EXPECT_NE(name("/F0"), name("/F1"));
    const auto program = [&](const char* key) {
        const auto type0 = parsed.dict(Parsed::ref(fonts[key]));
        const auto cid = parsed.dict(Parsed::ref(type0["/DescendantFonts"][0]));
        const auto descriptor = parsed.dict(Parsed::ref(cid["/FontDescriptor"]));
        return Parsed::ref(descriptor["/FontFile2"]);
    };
    EXPECT_NE(program("/F0"), program("/F1")) << "each face subset on its own";
    EXPECT_EQ(page_text(file), "Y\nY");
}

TEST(PdfColour, IconsAreImagesOncePerSizeAndColours) {
    static const std::string square =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"
        "<path class=\"accent\" d=\"M0 0H8V16H0Z\" fill=\"#ff0000\"/>"
        "<path d=\"M8 0H16V16H8Z\" fill=\"currentColor\"/></svg>";
    static const std::string_view layers[] = {square};
    const Rgb green{0, 1, 0};
    const auto icon = [&](float x, float size, Rgb current, std::optional<Rgb> accent = {},
                          float opacity = 1) {
        Primitive::Icon p;
        p.sources = layers;
        p.position = {x, 10};
        p.size = size;
        p.current = current;
        p.accent = accent;
        p.opacity = opacity;
        return Primitive(p);
    };
    Sheet sheet{{SheetLayer{{icon(10, 1.5f, green), icon(20, 2, green), icon(30, 10, green),
                             icon(50, 100, green), icon(160, 20, {0, 0, 1}, Rgb{1, 1, 0}),
                             icon(190, 20, green, {}, 0.5f)},
                            {},
                            1,
                            {}}},
                220, 120};
    auto bytes = pdf("", {sheet});
    ASSERT_TRUE(bytes.has_value()) << bytes.error().debug();
    const auto file = testing::save(*bytes, "icons.pdf");
    testing::check(file);
    const Parsed parsed(file);
    const auto images = parsed.dict(3)["/Resources"]["/XObject"];
    // Sizes 1.5 and 2 are both 16 pixels; 10 is 80; 100 is 512; 20 (160) at new colours; 20 for
    // the last one.
    std::vector<int> sides;
    for (const auto& [key, ref] : images.items()) {
        sides.push_back(parsed.dict(Parsed::ref(ref))["/Width"].get<int>());
        EXPECT_EQ(parsed.dict(Parsed::ref(ref))["/Interpolate"], false);
    }
    EXPECT_EQ(sides, (std::vector<int>{16, 80, 512, 160, 160}));
    EXPECT_EQ(parsed.dict(3)["/Resources"]["/ExtGState"].size(), 1u);

    const auto picture = testing::render_page(file, 1, 72, "icons");
    ASSERT_TRUE(picture);
    const std::vector<testing::Sample> samples = {
        {"design red", 70, 60, {255, 0, 0}},
        {"current colour", 130, 60, {0, 255, 0}},
        {"accent", 165, 20, {255, 255, 0}},
        {"current blue", 175, 20, {0, 0, 255}},
        {"half-opaque green", 205, 20, {128, 255, 128}},
        {"around the icons", 100, 115, {255, 255, 255}},
    };
    testing::expect_colours(*picture, samples);
}

}  // namespace
}  // namespace draw::render::pdf
