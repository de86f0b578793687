/*
 * Checks GlyphScaler by measuring the bitmaps it returns instead of comparing them with stored
 * images, so the limits are ranges and ratios. The Scaler fixture loads DejaVu Sans, request turns
 * a character into a GlyphRequest through glyph_for, and draw rasterises it; tests then change one
 * request field at a time. Results have two layers: the outer one fails with an error when the
 * font is unreadable, and the inner one is empty when there is nothing to draw.
 */
#include "draw/render/text/scaler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

namespace draw::render::text {
namespace {

const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

FontBlob blob(std::vector<std::uint8_t> bytes, std::uint64_t id) {
    return {std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), id};
}

FontBlob dejavu() {
    std::ifstream in(DEJAVU, std::ios::binary);
    return blob({std::istreambuf_iterator<char>(in), {}}, 1);
}

// The 0L makes the sum a long; starting from a byte value would wrap it at 256.
long ink(const GlyphBitmap& b) {
    return std::accumulate(b.pixels.begin(), b.pixels.end(), 0L);
}

// The ink's centre in pixels from the pen, y down from the baseline.
std::pair<double, double> centre(const GlyphBitmap& b) {
    // A mean of pixel centres weighted by coverage, for masks of one byte per pixel. With top 14,
    // row 0 lies at 0.5 - 14 = -13.5, above the baseline. A bitmap without ink gives 0 / 0, which
    // is not a number.
    double x = 0, y = 0, total = 0;
    for (std::uint32_t row = 0; row < b.height; ++row) {
        for (std::uint32_t col = 0; col < b.width; ++col) {
            const double c = b.pixels[std::size_t{row} * b.width + col];
            x += c * (col + 0.5 + b.left);
            y += c * (row + 0.5 - b.top);
            total += c;
        }
    }
    return {x / total, y / total};
}

class Scaler : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip returns from SetUp and keeps the test body from running, so no test sees an
        // empty font.
        if (!std::filesystem::exists(DEJAVU)) GTEST_SKIP() << "no " << DEJAVU;
        font = dejavu();
    }

    GlyphRequest request(char32_t c, float size = 20) {
        const auto glyph = scaler.glyph_for(font, 0, c);
        // ASSERT macros need a void function, so a missing glyph is recorded here and the request
        // goes on with glyph 0 instead of reading an empty optional.
        EXPECT_TRUE(glyph && *glyph) << "DejaVu Sans has U+" << std::hex << unsigned(c);
        GlyphRequest r;
        r.font = font;
        r.glyph = glyph && *glyph ? **glyph : 0;
        r.pixel_size = size;
        return r;
    }

    GlyphBitmap draw(const GlyphRequest& r) {
        // Both layers must hold a value, so this suits only glyphs with ink. A failure is recorded
        // and an empty bitmap returned.
        auto got = scaler.rasterise(r);
        EXPECT_TRUE(got && *got) << "glyph " << r.glyph;
        return got && *got ? **got : GlyphBitmap{};
    }

    // Each test gets a fixture of its own, so nothing the scaler keeps passes from one test to the
    // next.
    GlyphScaler scaler;
    FontBlob font;
};

TEST_F(Scaler, OutlinesBecomeMasksPlacedOnTheBaseline) {
    const GlyphBitmap a = draw(request(U'A'));
    EXPECT_FALSE(a.colour);
    EXPECT_EQ(a.pixels.size(), std::size_t{a.width} * a.height);
    // A capital at 20 pixels: about 14 high, sitting on the baseline.
    EXPECT_GE(a.height, 13u);
    EXPECT_LE(a.height, 16u);
    EXPECT_GE(a.top, 13);
    EXPECT_LE(a.top, 16);
    EXPECT_GE(a.width, 11u);
    EXPECT_LE(a.width, 16u);
    // Anti-aliased: edges hold partial coverage, the strokes full.
    EXPECT_NE(std::ranges::find_if(a.pixels, [](auto p) { return p > 0 && p < 255; }),
              a.pixels.end());
    EXPECT_NE(std::ranges::find(a.pixels, 255), a.pixels.end());
    // A descender reaches below the baseline.
    const GlyphBitmap g = draw(request(U'g'));
    // The bitmap spans from top above the baseline to height - top below it, so a height greater
    // than top means rows under the baseline.
    EXPECT_GT(std::int64_t{g.height}, g.top);
    // Double the size, about double the height.
    const GlyphBitmap big = draw(request(U'A', 40));
    EXPECT_NEAR(double(big.height) / a.height, 2.0, 0.2);
}

TEST_F(Scaler, SpacesAndRefusedGlyphsDrawNothing) {
    const auto space = scaler.rasterise(request(U' '));
    // The outer result must hold before the inner one is read: a blank glyph is a success with no
    // bitmap.
    ASSERT_TRUE(space);
    EXPECT_FALSE(*space);
    GlyphRequest past = request(U'A');
    past.glyph = 60000;  // beyond the face's glyphs
    const auto refused = scaler.rasterise(past);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    GlyphRequest zero = request(U'A');
    zero.pixel_size = 0;
    EXPECT_FALSE(*scaler.rasterise(zero));
    EXPECT_EQ(*scaler.glyph_for(font, 0, U'\u4E00'), std::nullopt);  // no Han in DejaVu
}

TEST_F(Scaler, PhaseBoldAndSlantChangeThePixels) {
    const GlyphRequest plain = request(U'l');
    const GlyphBitmap base = draw(plain);

    // Half a pixel right and half a pixel down (y points up in the font): the same ink, its
    // centre moved by the phase.
    const auto [x0, y0] = centre(base);
    GlyphRequest shifted = plain;
    // Phases count quarter pixels, so 2 moves the ink by 0.5. The centre shows this even where the
    // bitmap's own left and top change, since it includes both.
    shifted.phase_x = 2;
    const GlyphBitmap right = draw(shifted);
    EXPECT_NE(right.pixels, base.pixels);
    EXPECT_NEAR(double(ink(right)) / ink(base), 1.0, 0.05);
    EXPECT_NEAR(centre(right).first - x0, 0.5, 0.1);
    EXPECT_NEAR(centre(right).second - y0, 0.0, 0.1);
    GlyphRequest lowered = plain;
    lowered.phase_y = 2;
    const GlyphBitmap down = draw(lowered);
    EXPECT_NEAR(centre(down).first - x0, 0.0, 0.1);
    EXPECT_NEAR(centre(down).second - y0, 0.5, 0.1);

    GlyphRequest bold = plain;
    bold.synthetic_bold = true;
    EXPECT_GT(ink(draw(bold)), ink(base) * 1.15);

    GlyphRequest slanted = plain;
    slanted.synthetic_oblique = 14.0f;
    const GlyphBitmap oblique = draw(slanted);
    // A slant shifts rows sideways without lengthening them, so the box widens while the ink stays
    // nearly the same.
    EXPECT_GT(oblique.width, base.width + 2);
    EXPECT_NEAR(double(ink(oblique)) / ink(base), 1.0, 0.1);
}

// A plain TEST without the fixture, so it runs even where DejaVu Sans is not installed.
TEST(ScalerFaces, BadFontBytesAreUnreadable) {
    GlyphScaler scaler;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"WOFF", {'w', 'O', 'F', 'F', 0, 1, 0, 0, 0, 0, 0, 0}},
        {"a TrueType header and nothing else", {0, 1, 0, 0, 0, 0}},
        {"empty", {}},
    };
    std::uint64_t id = 100;
    for (const Case& c : cases) {
        GlyphRequest r;
        // The ids run 101, 102, 103, so no two cases share one.
        r.font = blob(c.bytes, ++id);
        r.glyph = 1;
        r.pixel_size = 20;
        for (int twice = 0; twice < 2; ++twice) {  // refused again from the cache
            const auto got = scaler.rasterise(r);
            // ASSERT stops the test here, because error() may be read only when there is no value.
            ASSERT_FALSE(got) << c.what;
            EXPECT_EQ(got.error().kind, RenderError::Kind::UnreadableFont) << c.what;
        }
    }
    // A blob with no byte vector at all must also come back as an error, not as an empty drawing.
    GlyphRequest none;
    none.font = FontBlob{nullptr, 7};
    EXPECT_FALSE(scaler.rasterise(none));
}

}  // namespace
}  // namespace draw::render::text
