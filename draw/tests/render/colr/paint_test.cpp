// The painter on the fontTools faces made at build time (colour_fonts.py names the glyphs), reached
// through `colr::paint` on a FreeType face and through the glyph scaler.

#include "draw/render/colr/paint.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "draw/render/text/scaler.hpp"

namespace draw::render::colr {
namespace {

enum Glyph : std::uint32_t {
    SQUARE = 1,
    SOLID = 3,
    TINY,
    HUGE,
    COINCIDENT,
    REPEAT,
    REFLECT,
    HARD,
    SRC_IN,
    PLUS,
    HUE,
    OVER,
    CYCLE,
    DEEP,
    VARIABLE,
    LAYERS0,
    RADIAL,
    SWEEP,
    MOVED,
    TURNED,
    SCALED,
    REUSE,
    CLIPPED,
    LETTER,
};

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba CLEAR{0, 0, 0, 0};
constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
constexpr Rgba GREEN{0, 255, 0, 255};

const std::filesystem::path FONTS = QUILLMERE_TEST_FONTS_DIR;

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Rgba at(const text::GlyphBitmap& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

class Face {
  public:
    Face(const std::filesystem::path& path, std::uint32_t index) : bytes_(read(path)) {
        EXPECT_FALSE(bytes_.empty()) << path;
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Memory_Face(library_, bytes_.data(), FT_Long(bytes_.size()),
                                     FT_Long(index), &face_),
                  0);
        tables_ = ColourTables::of(bytes_, index);
    }
    ~Face() {
        if (face_ != nullptr) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }

    std::optional<text::GlyphBitmap> paint(std::uint32_t glyph, float size, float ox = 0,
                                           float oy = 0) {
        return colr::paint(face_, tables_, glyph, {}, size, ox, oy);
    }

  private:
    std::vector<std::uint8_t> bytes_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    ColourTables tables_;
};

class Fonts : public ::testing::Test {
  protected:
    Face one{FONTS / "colr1.ttf", 0};
};

TEST_F(Fonts, GlyphsWithoutAVersionOnePaintGiveNothing) {
    EXPECT_FALSE(one.paint(LAYERS0, 100));  // version-0 layers only
    EXPECT_FALSE(one.paint(LETTER, 100));   // no colour entry at all
    EXPECT_FALSE(one.paint(SQUARE, 100));
    Face zero(FONTS / "colr0.ttf", 0);
    EXPECT_FALSE(zero.paint(SOLID, 100));  // a version-0 table
}

TEST_F(Fonts, ImageSizeFollowsTheClipBoxOrTheHeadBounds) {
    // Clip box 0..10 units at 40 px per em: corners (0, 0) and (0.4, 0.4).
    const auto tiny = one.paint(TINY, 40);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width, 1u);
    EXPECT_EQ(tiny->height, 1u);
    EXPECT_EQ(tiny->left, 0);
    EXPECT_EQ(tiny->top, 1);
    EXPECT_TRUE(tiny->colour);
    // 2049 × 2049 passes 2048 × 2048; 2048 × 2048 is the largest image.
    EXPECT_FALSE(one.paint(HUGE, 2049));
    const auto largest = one.paint(HUGE, 2048);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->width * largest->height, MAX_GLYPH_PIXELS);
    // Without a clip box, the head's bounds (0..1000); a quarter pixel right adds a column.
    const auto moved = one.paint(COINCIDENT, 100, 0.25f, -0.25f);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->width, 101u);
    EXPECT_EQ(moved->height, 101u);
    EXPECT_EQ(moved->left, 0);
    EXPECT_EQ(moved->top, 100);
}

TEST_F(Fonts, SolidForegroundAtHalfAlpha) {
    const auto image = one.paint(SOLID, 100);
    ASSERT_TRUE(image);
    EXPECT_EQ(at(*image, 50, 50), (Rgba{0, 0, 0, 128}));
    // A colour glyph painted through another glyph's graph gives the same image.
    const auto reused = one.paint(REUSE, 100);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->pixels, image->pixels);
}

TEST_F(Fonts, LinearGradientsExtendAndMakeHardEdges) {
    // 2000 px per em on a 10-unit clip box: column c samples design x = (c + 0.5) / 2.
    const auto repeat = one.paint(REPEAT, 2000);
    const auto reflect = one.paint(REFLECT, 2000);
    const auto hard = one.paint(HARD, 2000);
    ASSERT_TRUE(repeat && reflect && hard);
    ASSERT_EQ(repeat->width, 20u);
    EXPECT_EQ(at(*repeat, 2, 5), (Rgba{191, 0, 64, 255}));   // t 1.25 → 0.25
    EXPECT_EQ(at(*reflect, 2, 5), (Rgba{64, 0, 191, 255}));  // t 1.25 → 0.75
    EXPECT_EQ(at(*hard, 0, 5), RED);   // t 0.25, at the shared offset: the earlier stop
    EXPECT_EQ(at(*hard, 1, 5), BLUE);  // t 0.75
    const auto coincident = one.paint(COINCIDENT, 100);
    ASSERT_TRUE(coincident);
    EXPECT_EQ(at(*coincident, 10, 10), RED);
    EXPECT_EQ(at(*coincident, 90, 90), RED);
}

TEST_F(Fonts, RadialAndSweepGradients) {
    // Pixel (c, r) at 100 px per em samples design (10c + 5, 995 − 10r).
    const auto radial = one.paint(RADIAL, 100);
    ASSERT_TRUE(radial);
    const float t = std::hypot(955.0f - 500, 495.0f - 500) / 500;
    const Rgba edge = at(*radial, 95, 50);
    EXPECT_NEAR(edge[0], (1 - t) * 255, 1);
    EXPECT_NEAR(edge[2], t * 255, 1);
    EXPECT_EQ(at(*radial, 0, 0), BLUE);  // past the outer circle: padded
    const auto sweep = one.paint(SWEEP, 100);
    ASSERT_TRUE(sweep);
    const Rgba half = at(*sweep, 70, 29);  // design (705, 705): 45°
    EXPECT_NEAR(half[0], 127.5, 1);
    EXPECT_NEAR(half[2], 127.5, 1);
    EXPECT_EQ(at(*sweep, 50, 90), BLUE);    // below the centre: 270°, padded
    const Rgba start = at(*sweep, 95, 49);  // just above the x axis: near 0°
    EXPECT_GT(start[0], 250);
}

TEST_F(Fonts, CompositeModes) {
    const auto src_in = one.paint(SRC_IN, 100);
    const auto plus = one.paint(PLUS, 100);
    ASSERT_TRUE(src_in && plus);
    EXPECT_EQ(at(*src_in, 50, 50), CLEAR);
    EXPECT_EQ(at(*plus, 50, 50), (Rgba{255, 255, 255, 255}));
    const auto hue = one.paint(HUE, 100);
    const auto over = one.paint(OVER, 100);
    ASSERT_TRUE(hue && over);
    EXPECT_EQ(hue->pixels, over->pixels);
    EXPECT_EQ(at(*over, 25, 50), BLUE);
    EXPECT_EQ(at(*over, 75, 50), RED);
}

TEST_F(Fonts, TransformsAndNestedGlyphClips) {
    struct Case {
        Glyph glyph;
        std::uint32_t x, y;
        Rgba want;
    } cases[] = {
        {MOVED, 75, 50, GREEN},   {MOVED, 25, 50, CLEAR},   // left half moved right
        {TURNED, 50, 75, GREEN},  {TURNED, 50, 25, CLEAR},  // turned onto the bottom half
        {SCALED, 25, 75, GREEN},  {SCALED, 75, 25, CLEAR},  // the bottom-left quarter
        {SCALED, 75, 75, CLEAR},  {CLIPPED, 25, 50, RED},   // palette 0, inside both glyphs
        {CLIPPED, 75, 50, CLEAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "glyph " << c.glyph << " at " << c.x << "," << c.y);
        const auto image = one.paint(c.glyph, 100);
        ASSERT_TRUE(image);
        EXPECT_EQ(at(*image, c.x, c.y), c.want);
    }
}

TEST_F(Fonts, GraphsThatCannotBePaintedGiveNothing) {
    EXPECT_FALSE(one.paint(CYCLE, 100));     // its own colour glyph
    EXPECT_FALSE(one.paint(DEEP, 100));      // 80 nested paints, past the depth limit
    EXPECT_FALSE(one.paint(VARIABLE, 100));  // variable paints go the ordinary way
}

TEST(Collection, EachFaceReadsItsOwnTables) {
    Face zero(FONTS / "pair.ttc", 0);
    Face one(FONTS / "pair.ttc", 1);
    EXPECT_FALSE(zero.paint(SOLID, 100));
    const auto image = one.paint(SOLID, 100);
    ASSERT_TRUE(image);
    EXPECT_EQ(at(*image, 50, 50), (Rgba{0, 0, 0, 128}));
}

// The glyph-run path: the scaler paints version-1 glyphs, and what the painter refuses is drawn
// the ordinary way (outlines, or FreeType's version-0 layers).
TEST(Scaler, HandsVersionOneGlyphsToThePainter) {
    text::GlyphScaler scaler;
    const text::FontBlob pair{
        std::make_shared<const std::vector<std::uint8_t>>(read(FONTS / "pair.ttc")), 7};
    auto request = [&](std::uint32_t face, std::uint32_t glyph) {
        text::GlyphRequest r;
        r.font = pair;
        r.face_index = face;
        r.glyph = glyph;
        r.pixel_size = 100;
        r.phase_x = 1;
        return r;
    };
    const auto painted = scaler.rasterise(request(1, SOLID));
    ASSERT_TRUE(painted && *painted);
    EXPECT_TRUE((*painted)->colour);
    EXPECT_EQ((*painted)->width, 101u);  // the quarter-pixel phase reached the painter
    Face direct(FONTS / "pair.ttc", 1);
    EXPECT_EQ((*painted)->pixels, direct.paint(SOLID, 100, 0.25f)->pixels);

    const auto outline = scaler.rasterise(request(1, VARIABLE));
    ASSERT_TRUE(outline && *outline);
    EXPECT_FALSE((*outline)->colour);  // the plain outline, a coverage mask
    EXPECT_GT((*outline)->pixels[std::size_t{50} * (*outline)->width + 50], 250);

    const auto layers = scaler.rasterise(request(0, LAYERS0));
    ASSERT_TRUE(layers && *layers);
    EXPECT_TRUE((*layers)->colour);  // version 0 through FreeType's layers
    EXPECT_EQ(at(**layers, 25, 50), BLUE);
    EXPECT_EQ(at(**layers, 75, 50), RED);
}

}  // namespace
}  // namespace draw::render::colr
