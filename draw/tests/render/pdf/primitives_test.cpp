// Primitives on PDF pages: the operators each kind writes, and two pages of every kind rendered
// by poppler with each shape's colour inside it and white around it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "draw/render/colour.hpp"
#include "draw/render/pdf/pdf.hpp"
#include "draw/render/raster_image.hpp"
#include "draw/tests/render/pdf/pdf_support.hpp"

namespace draw::render::pdf {
namespace {

using testing::Parsed;

// The content of a one-sheet document holding `primitives` in one plain layer, without the flip
// and the layer's own "q", "cm" and "Q"; and the parsed file.
struct One {
    // Holds just the primitives' operators, with no trailing line feed, and is empty when nothing
    // was drawn.
    std::string content;
    // Parsed can be constructed only from a file, so a pointer lets the struct exist before the
    // file has been read.
    std::unique_ptr<Parsed> parsed;
};

// Writes the document, has qpdf check it, then cuts the fixed text around the primitives from the
// page content. The stripped prefix is itself an expectation, so a change to the flip or to the
// layer's matrix shows up in every test that uses this helper.
One one(std::vector<Primitive> primitives, const std::string& name) {
    // No offset, scale 1 and no clip keep the layer's matrix the identity, so expected coordinates
    // equal the given ones. The height of 100 reappears in the flip below.
    Sheet sheet{{SheetLayer{std::move(primitives), {}, 1, {}}}, 100, 100};
    auto bytes = pdf("", {sheet});
    EXPECT_TRUE(bytes.has_value());
    const auto file = testing::save(bytes.value_or(std::vector<std::uint8_t>{}), name);
    testing::check(file);
    One out;
    out.parsed = std::make_unique<Parsed>(file);
    // The catalog is object 1, the page tree 2, the single page 3 and its content 4. The first
    // resource is therefore 5, which is why the expected operators name /G5.
    std::string content = out.parsed->content(3);
    const std::string head = "1 0 0 -1 0 100 cm\nq\n1 0 0 1 0 0 cm\n";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(content.rfind(head, 0), 0u) << content;
    // substr throws when the start lies past the end, so the cut is limited to the content's
    // length. A mismatch then shows as a failed expectation and not as an exception.
    content = content.substr(std::min(head.size(), content.size()));
    // The layer's closing "Q".
    if (!content.empty() && content.back() == 'Q') content.pop_back();
    // With no primitives the prefix already ended in a line feed and only "Q" followed it, so
    // nothing is left to remove here.
    if (!content.empty() && content.back() == '\n') content.pop_back();
    out.content = content;
    return out;
}

// Makes a test picture with red top left, green top right, blue bottom left and near-white bottom
// right, so a flipped or mirrored placement changes the colour at a sampled point. The alpha is
// the same for all pixels.
RasterImage quadrants(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Integer halves: with a height of 63 the lower half starts at row 31, leaving 31 rows
            // above and 32 below.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            std::array<std::uint8_t, 3> c = !bottom ? (right ? std::array<std::uint8_t, 3>{0, 200, 0}
                                                             : std::array<std::uint8_t, 3>{220, 0, 0})
                                                    : (right ? std::array<std::uint8_t, 3>{250, 250, 250}
                                                             : std::array<std::uint8_t, 3>{0, 0, 210});
            pixels.insert(pixels.end(), {c[0], c[1], c[2], alpha});
        }
    }
    // The colours above are straight, while the constructor function below expects them multiplied
    // by alpha. At alpha 255 the two forms are the same, so the step is skipped.
    if (alpha != 255) premultiply(pixels);
    auto image = RasterImage::premultiplied(w, h, std::move(pixels));
    EXPECT_TRUE(image.has_value());
    return std::move(*image);
}

TEST(PdfPrimitives, OperatorsOfEachKind) {
    // Full opacity needs no graphics state, so a "gs" operator appears only where a case sets
    // another alpha or multiplies.
    const Color black{0, 0, 0, 1};
    struct Case {
        const char* what;
        // A list, so that one case can show several primitives writing nothing together.
        std::vector<Primitive> primitives;
        // Compared byte for byte, so number formatting, operator order and line feeds all count.
        std::string content;
    };
    // Radius 20 on a 10 by 4 rectangle is cut to 5 and 2, so its straight edges shrink to nothing,
    // as in "5 0 m" then "5 0 l". A dash is twice the line width, 1.5 giving [3 3]. The gradient
    // averages in linear light: 0.5 becomes 188 of 255, or 0.7372549. The square taper reaches
    // half its width past each end: widths 2 and 4 stretch x from 0..10 to -1..12. The quadratic's
    // control point (3, 0) becomes the cubic pair (2, 0) and (3, 1), each two thirds of the way
    // from an end.
    const std::vector<Case> cases = {
        {"rect", {Primitive::Rect{{1, 2, 4, 8}, black}}, "q\n0 0 0 rg\n1 2 3 6 re\nf\nQ"},
        {"radius 0 is a plain rectangle",
         {Primitive::RoundedRect{Border::Fill, 0, {0, 0, 10, 10}, 0, 5, black}},
         "q\n0 0 0 rg\n0 0 10 10 re\nf\nQ"},
        {"radius past half the side",
         {Primitive::RoundedRect{Border::Fill, 0, {0, 0, 10, 4}, 20, 20, black}},
         "q\n0 0 0 rg\n5 0 m\n5 0 l\n7.761424 0 10 0.8954304 10 2 c\n10 2 l\n"
         "10 3.10457 7.761424 4 5 4 c\n5 4 l\n2.238576 4 0 3.10457 0 2 c\n0 2 l\n"
         "0 0.8954304 2.238576 0 5 0 c\nh\nf\nQ"},
        {"dashed border",
         {Primitive::RoundedRect{Border::Dashed, 1.5f, {0, 0, 10, 10}, 0, 0, black}},
         "q\n0 0 0 RG\n1.5 w\n[3 3] 0 d\n0 0 10 10 re\nS\nQ"},
        {"gradient takes the mean",
         {Primitive::Gradient{{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 2, 2}, 0, 0}},
         "q\n0.7372549 0 0.7372549 rg\n0 0 2 2 re\nf\nQ"},
        {"half-transparent fill",
         {Primitive::Rect{{0, 0, 1, 1}, {1, 1, 1, 0.5f}}},
         "q\n1 1 1 rg\n/G5 gs\n0 0 1 1 re\nf\nQ"},
        {"square-ended line",
         {Primitive::Line{{1, 1}, {5, 1}, 2, black, false}},
         "q\n0 0 0 RG\n2 w\n2 J\n1 1 m\n5 1 l\nS\nQ"},
        {"taper inside its start circle writes the circles",
         {Primitive::Taper{{0, 0}, {1, 0}, 10, 2, black, true}},
         "q\n0 0 0 rg\n0 -5 m\n0 -5 l\n2.761424 -5 5 -2.761424 5 0 c\n5 0 l\n"
         "5 2.761424 2.761424 5 0 5 c\n0 5 l\n-2.761424 5 -5 2.761424 -5 0 c\n-5 0 l\n"
         "-5 -2.761424 -2.761424 -5 0 -5 c\nh\nf\n1 -1 m\n1 -1 l\n"
         "1.552285 -1 2 -0.5522848 2 0 c\n2 0 l\n2 0.5522848 1.552285 1 1 1 c\n1 1 l\n"
         "0.4477152 1 0 0.5522848 0 0 c\n0 0 l\n0 -0.5522848 0.4477152 -1 1 -1 c\nh\nf\nQ"},
        {"square taper",
         {Primitive::Taper{{0, 0}, {10, 0}, 2, 4, black, false}},
         "q\n0 0 0 rg\n-1 1 m\n12 2 l\n12 -2 l\n-1 -1 l\nh\nf\nQ"},
        {"highlight at full opacity still multiplies",
         {Primitive::Highlight{{1, 1, 0, 1}, {0, 5}, {10, 5}, 4}},
         "q\n/G5 gs\n1 1 0 RG\n4 w\n2 J\n0 5 m\n10 5 l\nS\nQ"},
        {"stroked path with quadratic",
         {Primitive::Path{PathMode::Stroke, 2, "M0 0Q3 0 3 3Z", {4, 5}, black, {0, 0, 0, 0.5f}}},
         "q\n1 0 0 1 4 5 cm\n0 0 0 RG\n/G5 gs\n2 w\n1 J\n1 j\n0 0 m\n2 0 3 1 3 3 c\nh\nS\nQ"},
        // A pen that touched the page once: a dot of its width and tip, which a stroke of a
        // lone point or a square-capped zero-length line would not paint.
        {"stroked lone point",
         {Primitive::Path{PathMode::Stroke, 3, "M2 2 M5 6", {}, black, black}},
         "q\n1 0 0 1 0 0 cm\n0 0 0 RG\n3 w\n1 J\n1 j\n2 2 m\n2 2 l\n5 6 m\n5 6 l\nS\nQ"},
        {"square-ended line of no length",
         {Primitive::Line{{4, 4}, {4, 4}, 2, black, false}},
         "q\n0 0 0 rg\n3 3 2 2 re\nf\nQ"},
        {"round-ended line of no length", {Primitive::Line{{4, 4}, {4, 4}, 2, black, true}},
         "q\n0 0 0 RG\n2 w\n1 J\n4 4 m\n4 4 l\nS\nQ"},
        {"highlight of no length",
         {Primitive::Highlight{{1, 1, 0, 1}, {5, 5}, {5, 5}, 4}},
         "q\n/G5 gs\n1 1 0 rg\n3 3 4 4 re\nf\nQ"},
        {"path up to its error", {Primitive::Path{PathMode::Fill, 0, "M0 0L1 1L", {}, black, black}},
         "q\n1 0 0 1 0 0 cm\n0 0 0 rg\n0 0 m\n1 1 l\nf\nQ"},
        {"nothing for shadows, soft and erasing paths",
         {Primitive::Shadow{{0, 0, 10, 10}, black, 2, 4},
          Primitive::Path{PathMode::Soft, 3, "M0 0L9 9", {}, black, black},
          Primitive::Path{PathMode::Erase, 3, "M0 0L9 9", {}, black, black}},
         ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own file, so none overwrites another's.
        const One written = one(c.primitives, "kind-" + std::to_string(n++) + ".pdf");
        EXPECT_EQ(written.content, c.content) << c.what;
    }
}

TEST(PdfPrimitives, GraphicsStatesAreShared) {
    // Five primitives need three states: both highlights share one, the two rectangles at 0.5
    // share the next despite their different colours, and the alpha of -3 makes the third.
    const One written = one({Primitive::Highlight{{1, 1, 0, 1}, {0, 5}, {10, 5}, 4},
                             Primitive::Highlight{{0, 1, 1, 1}, {0, 9}, {10, 9}, 4},
                             Primitive::Rect{{0, 0, 1, 1}, {1, 1, 1, 0.5f}},
                             Primitive::Rect{{2, 0, 3, 1}, {0, 1, 1, 0.5f}},
                             Primitive::Rect{{4, 0, 5, 1}, {0, 1, 1, -3}}},
                            "states.pdf");
    // This refers into the helper's result, which must stay alive as long as the reference is
    // used.
    const Parsed& parsed = *written.parsed;
    const nlohmann::json states = parsed.dict(3)["/Resources"]["/ExtGState"];
    ASSERT_EQ(states.size(), 3u) << states;
    // States are numbered by first use, and the highlights come first. Fill alpha /ca and stroke
    // alpha /CA are written together, so one state serves both kinds of painting.
    EXPECT_EQ(parsed.dict(5), (nlohmann::json{{"/Type", "/ExtGState"}, {"/ca", 1}, {"/CA", 1},
                                              {"/BM", "/Multiply"}}));
    // The comparison covers the whole dictionary, so it also shows that ordinary primitives write
    // no /BM.
    EXPECT_EQ(parsed.dict(6), (nlohmann::json{{"/Type", "/ExtGState"}, {"/ca", 0.5}, {"/CA", 0.5}}));
    // Alpha is clamped before it becomes a key.
    EXPECT_EQ(parsed.dict(7), (nlohmann::json{{"/Type", "/ExtGState"}, {"/ca", 0}, {"/CA", 0}}));
}

TEST(PdfPrimitives, PicturesAreEmbeddedOnce) {
    // Image primitives hold pointers to these pictures, so the pictures must outlive the call to
    // pdf().
    const RasterImage shared = quadrants(16, 16);
    const RasterImage square = quadrants(64, 64);
    // One row fewer than the square picture. That is enough to change the stored form from JPEG to
    // Flate, so the pair pins the limit between the two.
    const RasterImage short_one = quadrants(64, 63);
    // An alpha below 255 makes the writer add a separate mask object.
    const RasterImage seethrough = quadrants(16, 16, 128);
    Sheet first{{SheetLayer{{Primitive::Image{&shared, {0, 0, 10, 10}},
                             Primitive::Image{&seethrough, {10, 0, 20, 10}},
                             Primitive::Image{&shared, {20, 0, 30, 10}}},
                            {},
                            1,
                            {}}},
                50, 50};
    // The first sheet's picture returns here, to show that sharing reaches across pages and not
    // just within one.
    Sheet second{{SheetLayer{{Primitive::Image{&square, {0, 0, 10, 10}},
                              Primitive::Image{&short_one, {10, 0, 20, 10}},
                              Primitive::Image{&shared, {20, 0, 30, 10}}},
                             {},
                             1,
                             {}}},
                 50, 50};
    auto bytes = pdf("", {first, second});
    // The bytes are dereferenced next, so a failure has to stop the test.
    ASSERT_TRUE(bytes.has_value());
    const auto file = testing::save(*bytes, "pictures.pdf");
    testing::check(file);
    const Parsed parsed(file);
    // Page 3 (content 4): shared 5, soft mask 6 then its image 7. Page 8 (content 9): JPEG 10,
    // the 64 × 63 picture 11.
    const auto images = [&](int page) { return parsed.dict(page)["/Resources"]["/XObject"]; };
    // The shared picture is drawn twice on this page but listed once. The mask, object 6, isn't
    // listed, because the page reaches it only through its image.
    EXPECT_EQ(images(3), (nlohmann::json{{"/I5", "5 0 R"}, {"/I7", "7 0 R"}}));
    // The second page refers to object 5 from the first and makes no new copy.
    EXPECT_EQ(images(8), (nlohmann::json{{"/I10", "10 0 R"}, {"/I11", "11 0 R"}, {"/I5", "5 0 R"}}));
    EXPECT_EQ(parsed.dict(5)["/Filter"], "/FlateDecode");
    EXPECT_FALSE(parsed.dict(5).contains("/SMask"));
    // The mask takes its number before the image that refers to it, hence 6 and 7.
    EXPECT_EQ(parsed.dict(7)["/SMask"], "6 0 R");
    EXPECT_EQ(parsed.dict(6)["/ColorSpace"], "/DeviceGray");
    // DCTDecode is PDF's name for JPEG data. The filter is visible because dictionaries come from
    // the undecoded load.
    EXPECT_EQ(parsed.dict(10)["/Filter"], "/DCTDecode");
    EXPECT_EQ(parsed.dict(10)["/Width"], 64);
    EXPECT_EQ(parsed.dict(11)["/Filter"], "/FlateDecode");
    EXPECT_EQ(parsed.dict(11)["/Height"], 63);
    EXPECT_FALSE(parsed.dict(11).contains("/SMask"));
    // The samples as stored: RGB rows top-down; alpha in the mask.
    const std::string rgb = parsed.data(5);
    // The exact size, three bytes a pixel without row padding, has to hold before single bytes are
    // indexed.
    ASSERT_EQ(rgb.size(), 16u * 16 * 3);
    EXPECT_EQ(std::uint8_t(rgb[0]), 220);
    // Pixel 15 is the last of the top row, in the green quadrant, and the + 1 picks its green
    // component.
    EXPECT_EQ(std::uint8_t(rgb[15 * 3 + 1]), 200);
    const std::string mask = parsed.data(6);
    // One grey byte per pixel.
    ASSERT_EQ(mask.size(), 16u * 16);
    EXPECT_EQ(std::uint8_t(mask[0]), 128);
    // Premultiplied in linear light, straight again within a step.
    const std::string straight = parsed.data(7);
    EXPECT_NEAR(std::uint8_t(straight[0]), 220, 1);
    // Placing maps the unit square with its first row at the top.
    EXPECT_NE(parsed.content(3).find("q\n10 0 0 -10 0 10 cm\n/I5 Do\nQ"), std::string::npos);
}

// Two pages of every kind, rendered at 72 dpi (one pixel per point).
TEST(PdfPrimitives, PagesShowEachShapeInItsColour) {
    using C = std::array<int, 3>;
    // Primitives take linear colours, so this converts 8-bit sRGB values. The samples below can
    // then repeat the numbers given here. Alpha isn't converted.
    const auto lin = [](int r, int g, int b, float a = 1) {
        Color c = srgb(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
        c[3] = a;
        return c;
    };
    const RasterImage picture = quadrants(16, 16);
    const RasterImage photo = quadrants(64, 64);
    const RasterImage seethrough = quadrants(16, 16, 128);
    // The layer neither moves nor scales, so at 72 dpi the coordinates here are also the pixel
    // positions sampled below. The shadow and the soft path are included to show that they leave
    // the page white.
    Sheet page1{{SheetLayer{
                    {
                        Primitive::Rect{{10, 10, 60, 60}, lin(200, 30, 40)},
                        Primitive::RoundedRect{Border::Fill, 0, {70, 10, 120, 60}, 12, 12,
                                               lin(30, 160, 60)},
                        Primitive::RoundedRect{Border::Solid, 4, {130, 10, 180, 60}, 0, 0,
                                               lin(20, 40, 200)},
                        Primitive::Gradient{lin(255, 0, 0), lin(0, 0, 255), {190, 10, 240, 60}, 0,
                                            0},
                        Primitive::Path{PathMode::Fill, 0, "M0 0L40 0L40 40Z", {250, 10},
                                        lin(90, 90, 10), lin(90, 90, 10)},
                        Primitive::Path{PathMode::Stroke, 6, "M0 0L40 0", {300, 30},
                                        lin(10, 120, 130), lin(10, 120, 130)},
                        Primitive::Line{{10, 80}, {100, 80}, 6, lin(150, 60, 200), false},
                        Primitive::Taper{{120, 80}, {200, 80}, 10, 4, lin(240, 120, 0), true},
                        Primitive::Taper{{220, 80}, {300, 80}, 8, 8, lin(0, 90, 40), false},
                        Primitive::Highlight{lin(255, 240, 0, 0.4f), {10, 120}, {100, 120}, 10},
                        Primitive::Rect{{120, 110, 170, 140}, {0, 0, 1, 0.5f}},
                        Primitive::Shadow{{180, 110, 230, 140}, lin(0, 0, 0), 4, 8},
                        Primitive::Path{PathMode::Soft, 4, "M0 0L40 0L40 20Z", {185, 115},
                                        lin(0, 0, 0), lin(0, 0, 0)},
                        Primitive::RoundedRect{Border::Dashed, 2, {250, 110, 350, 140}, 0, 0,
                                               lin(100, 0, 0)},
                        Primitive::Image{&picture, {10, 160, 90, 240}},
                        Primitive::Image{&seethrough, {100, 160, 180, 240}},
                        // Pen dots: round, square, and a highlighter's.
                        Primitive::Path{PathMode::Stroke, 10, "M0 0", {370, 20}, lin(0, 0, 0),
                                        lin(0, 0, 0)},
                        Primitive::Line{{370, 50}, {370, 50}, 10, lin(0, 0, 0), false},
                        Primitive::Highlight{lin(255, 240, 0, 0.4f), {370, 80}, {370, 80}, 10},
                    },
                    {},
                    1,
                    {}}},
                400, 300};
    // Page 2: a scaled, offset and clipped layer over the shared picture and a photo.
    Sheet page2{{SheetLayer{{Primitive::Image{&picture, {0, 0, 40, 40}},
                             Primitive::Image{&photo, {50, 0, 90, 40}},
                             Primitive::Rect{{0, 50, 100, 60}, lin(0, 0, 0)}},
                            {20, 30},
                            2,
                            Bounds{20, 30, 220, 140}}},
                 400, 300};
    auto bytes = pdf("", {page1, page2});
    ASSERT_TRUE(bytes.has_value());
    const auto file = testing::save(*bytes, "all-kinds.pdf");
    testing::check(file);
    const Parsed parsed(file);
    // Counts the opaque 16 by 16 picture, which both pages draw. The translucent one has the same
    // size but is ruled out by its /SMask, and its mask by being grey.
    int pictures = 0;
    for (const auto& [number, object] : parsed.all()) {
        // Streams without a width, such as page content, count as 0 and stop the condition here.
        // The colour space is therefore looked up only on images.
        if (object.contains("stream") && object["stream"]["dict"].value("/Width", 0) == 16 &&
            !object["stream"]["dict"].contains("/SMask") &&
            object["stream"]["dict"]["/ColorSpace"] == "/DeviceRGB") {
            ++pictures;
        }
    }
    EXPECT_EQ(pictures, 1) << "the shared picture is one object";

    // Page numbers start at 1, and each page needs its own name because the rendered picture is
    // written to the scratch folder under it.
    const auto first = testing::render_page(file, 1, 72, "all-kinds-1");
    const auto second = testing::render_page(file, 2, 72, "all-kinds-2");
    ASSERT_TRUE(first && second);
    // Confirms one pixel per point, which the sample positions rely on; the pixel lookup itself
    // does no bounds check.
    ASSERT_EQ(first->width, 400);
    ASSERT_EQ(first->height, 300);
    using testing::Sample;
    const C white{255, 255, 255};
    // Expected values follow from blending over white. The highlight at alpha 0.4 keeps red at
    // 255, gives green 0.6 * 255 + 0.4 * 240 = 249 and blue 0.6 * 255 = 153. Positions follow from
    // the shapes: the square-ended line stops at 100 + 3 = 103, so x 101 is coloured and 105 is
    // white. Dashes of width 2 run 4 on and 4 off from x 250, so 252 is painted and 256 is a gap.
    // The square dot covers (374, 54), while the round dot of radius 5 misses (374, 24).
    const std::vector<Sample> samples = {
        {"round dot", 370, 20, {0, 0, 0}},
        {"round dot's edge", 373, 20, {0, 0, 0}},
        {"beyond the round dot", 377, 20, white},
        {"outside the round dot's corner", 374, 24, white},
        {"square dot", 370, 50, {0, 0, 0}},
        {"square dot's corner", 374, 54, {0, 0, 0}},
        {"beyond the square dot", 377, 50, white},
        {"highlighter dot", 370, 80, {255, 249, 153}},
        {"beyond the highlighter dot", 377, 80, white},
        {"rect", 35, 35, {200, 30, 40}},
        {"outside the rect", 5, 35, white},
        {"rounded fill", 95, 35, {30, 160, 60}},
        {"outside its rounded corner", 71, 11, white},
        {"solid border", 130, 35, {20, 40, 200}},
        {"inside the border", 155, 35, white},
        {"gradient mean", 215, 35, {188, 0, 188}},
        {"filled path", 285, 20, {90, 90, 10}},
        {"outside the filled path", 255, 45, white},
        {"stroked path", 320, 30, {10, 120, 130}},
        {"line", 50, 80, {150, 60, 200}},
        {"projecting line end", 101, 80, {150, 60, 200}},
        {"past the line end", 105, 80, white},
        {"round taper start", 117, 80, {240, 120, 0}},
        {"round taper end", 200, 80, {240, 120, 0}},
        {"square taper end", 302, 80, {0, 90, 40}},
        {"above the taper", 260, 86, white},
        {"highlight multiplies over white", 50, 120, {255, 249, 153}},
        {"half-transparent blue", 145, 125, {128, 128, 255}},
        {"no shadow, no soft path", 200, 125, white},
        {"dash", 252, 110, {100, 0, 0}},
        {"gap", 256, 110, white},
        {"picture top left", 30, 180, {220, 0, 0}},
        {"picture top right", 70, 180, {0, 200, 0}},
        {"picture bottom left", 30, 220, {0, 0, 210}},
        {"half-transparent picture over white", 120, 180, {238, 127, 127}},
    };
    // Each component may differ by 2, which absorbs rounding in the renderer.
    testing::expect_colours(*first, samples);
    // Page 2: the layer maps p to 2p + (20, 30) and clips to x < 220, y < 140.
    const std::vector<Sample> second_samples = {
        {"shared picture, scaled", 40, 50, {220, 0, 0}},
        {"JPEG photo", 140, 50, {220, 0, 0}},
        {"JPEG photo, bottom right", 180, 90, {250, 250, 250}},
        {"rect inside the clip", 100, 135, {0, 0, 0}},
        {"rect cut by the clip", 230, 135, white},
        {"above the layer", 10, 10, white},
    };
    // Pixel (140, 50) maps back to (60, 10), in the photo's top left quarter, and (180, 90) to
    // (80, 30), in its bottom right. The rectangle covers y from 130 to 150, so at 135 it is still
    // above the clip's edge at 140.
    testing::expect_colours(*second, second_samples);
}

}  // namespace
}  // namespace draw::render::pdf
