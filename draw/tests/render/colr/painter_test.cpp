#include "draw/render/colr/painter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace draw::render::colr {
namespace {

constexpr Colour RED{1, 0, 0, 1};
constexpr Colour BLUE{0, 0, 1, 1};
const std::vector<Colour> PALETTE = {RED, BLUE, {1, 1, 1, 0.5f}};

// Outlines of squares: glyph g is the square 0..g on both axes; glyph 0 has none.
class Squares final : public Outlines {
  public:
    void outline(std::uint32_t glyph, Pen& pen) override {
        if (glyph == 0) return;
        const float side = float(glyph);
        pen.move_to(0, 0);
        pen.line_to(side, 0);
        pen.line_to(side, side);
        pen.line_to(0, side);
        pen.close();
    }
};

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& bytes, std::uint32_t width,
                                  std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

void expect_colour(const Colour& got, const Colour& want) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1e-6) << "channel " << c;
}

TEST(Shade, ExtendsAndLooksUpStopsAsTheGradientRuleSays) {
    const std::vector<ColourStop> red_to_blue = {{0, 0, 1}, {1, 1, 1}};
    const auto mix = [](float f) { return Colour{1 - f, 0, f, 1}; };
    struct Case {
        std::uint8_t extend;
        float t;
        Colour want;
    } cases[] = {
        {0, 1.25f, BLUE},                                 // pad: past the last stop
        {0, -1.0f, RED},                                  // pad: before the first
        {1, 1.25f, mix(0.25f)},                           // repeat
        {1, -0.25f, mix(0.75f)}, {2, 1.25f, mix(0.75f)},  // reflect
        {2, -0.25f, mix(0.25f)}, {7, 1.25f, BLUE},        // an unknown mode pads
        {0, 0.5f, mix(0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "extend " << int(c.extend) << " t " << c.t);
        expect_colour(Shade::create(PALETTE, red_to_blue, c.extend).at(c.t), c.want);
    }
}

TEST(Shade, SortsStopsAndMakesHardEdgesAtEqualOffsets) {
    // Given out of order; equal offsets keep their order (stable).
    const std::vector<ColourStop> stops = {{0.5f, 1, 1}, {0.5f, 0, 1}, {0.25f, 0, 1}};
    const Shade shade = Shade::create(PALETTE, stops, 0);
    ASSERT_EQ(shade.stops().size(), 3u);
    EXPECT_EQ(shade.stops()[0].offset, 0.25f);
    expect_colour(shade.stops()[1].colour, BLUE);
    // At the shared offset the earlier stop, just above it the later one.
    expect_colour(shade.at(0.5f), BLUE);
    expect_colour(shade.at(0.5001f), RED);
    expect_colour(Shade::create(PALETTE, {}, 0).at(0.5f), Colour{0, 0, 0, 0});
}

TEST(Shade, PremultipliesPaletteColoursAndTheForeground) {
    expect_colour(palette_colour(PALETTE, 2, 0.5f), Colour{0.25f, 0.25f, 0.25f, 0.25f});
    expect_colour(palette_colour(PALETTE, FOREGROUND, 0.5f), Colour{0, 0, 0, 0.5f});
    expect_colour(palette_colour(PALETTE, 3, 1), Colour{0, 0, 0, 0});  // past the palette
    expect_colour(palette_colour({}, 0, 1), Colour{0, 0, 0, 0});
}

TEST(Composite, PorterDuffAndBlendModes) {
    const Colour opaque_red = RED;
    const Colour none{0, 0, 0, 0};
    const Colour half_white{0.5f, 0.5f, 0.5f, 0.5f};
    const Colour half_blue{0, 0, 0.5f, 0.5f};
    struct Case {
        Mode mode;
        Colour s, d, want;
    } cases[] = {
        {Mode::SrcIn, opaque_red, none, none},
        {Mode::Plus, half_white, half_white, {1, 1, 1, 1}},
        {Mode::Clear, opaque_red, BLUE, none},
        {Mode::Src, half_blue, opaque_red, half_blue},
        {Mode::Dest, half_blue, opaque_red, opaque_red},
        {Mode::SrcOver, half_blue, opaque_red, {0.5f, 0, 0.5f, 1}},
        {Mode::DestOver, half_blue, opaque_red, opaque_red},
        {Mode::DestIn, half_blue, opaque_red, {0.5f, 0, 0, 0.5f}},
        {Mode::SrcOut, half_blue, opaque_red, none},
        {Mode::DestOut, half_blue, opaque_red, {0.5f, 0, 0, 0.5f}},
        {Mode::SrcAtop, half_blue, opaque_red, {0.5f, 0, 0.5f, 1}},
        {Mode::DestAtop, half_blue, opaque_red, {0.5f, 0, 0, 0.5f}},
        {Mode::Xor, half_blue, opaque_red, {0.5f, 0, 0, 0.5f}},
        // Multiply of opaque colours: channel products.
        {Mode::Multiply, {0.5f, 1, 0, 1}, {0.5f, 0.5f, 1, 1}, {0.25f, 0.5f, 0, 1}},
        {Mode::Screen, {0.5f, 1, 0, 1}, {0.5f, 0.5f, 1, 1}, {0.75f, 1, 1, 1}},
        {Mode::Difference, {0.5f, 1, 0, 1}, {0.25f, 0.5f, 1, 1}, {0.25f, 0.5f, 1, 1}},
        // A blend over nothing is the source.
        {Mode::Darken, half_blue, none, half_blue},
        // The HSL modes composite as Src Over.
        {Mode::HslHue, half_blue, opaque_red, {0.5f, 0, 0.5f, 1}},
        {Mode::HslLuminosity, half_blue, opaque_red, {0.5f, 0, 0.5f, 1}},
        {static_cast<Mode>(40), half_blue, opaque_red, {0.5f, 0, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode));
        expect_colour(composite(c.mode, c.s, c.d), c.want);
    }
}

TEST(Composite, SeparableBlendFunctions) {
    struct Case {
        Mode mode;
        float cs, cb, want;
    } cases[] = {
        {Mode::Overlay, 0.5f, 0.25f, 0.25f},     {Mode::Overlay, 0.5f, 0.75f, 0.75f},
        {Mode::Lighten, 0.2f, 0.6f, 0.6f},       {Mode::ColorDodge, 0.5f, 0.25f, 0.5f},
        {Mode::ColorDodge, 1, 0.25f, 1},         {Mode::ColorDodge, 1, 0, 0},
        {Mode::ColorBurn, 0.5f, 0.75f, 0.5f},    {Mode::ColorBurn, 0, 1, 1},
        {Mode::ColorBurn, 0, 0.5f, 0},           {Mode::HardLight, 0.25f, 0.5f, 0.25f},
        {Mode::HardLight, 0.75f, 0.5f, 0.75f},   {Mode::SoftLight, 0.25f, 0.5f, 0.375f},
        {Mode::SoftLight, 0.75f, 0.25f, 0.375f}, {Mode::SoftLight, 0.75f, 0.64f, 0.72f},
        {Mode::Exclusion, 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(blend(c.mode, c.cs, c.cb), c.want, 1e-6) << "mode " << int(c.mode);
    }
}

// A 4 × 4 image whose pixel transform is the identity but for y: design (x, y) → (x, 4 − y).
struct Small : ::testing::Test {
    Squares squares;
    Painter painter{PALETTE, Transform{1, 0, 0, -1, 0, 4}, 4, 4, squares};
};

TEST_F(Small, PopsWithOnlyTheBottomEntryChangeNothing) {
    painter.pop_clip();
    painter.pop_transform();
    painter.pop_layer();
    painter.pop_layer_with_mode(Mode::Clear);
    EXPECT_EQ(painter.depth_of_clips(), 1u);
    EXPECT_EQ(painter.depth_of_transforms(), 1u);
    EXPECT_EQ(painter.depth_of_layers(), 1u);
    painter.fill(Solid{0, 1});
    EXPECT_EQ(pixel(painter.bytes(), 4, 3, 3), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

TEST_F(Small, ForegroundAtHalfAlphaUnderFullCoverage) {
    painter.fill_glyph(4, std::nullopt, Solid{FOREGROUND, 0.5f});
    const auto bytes = painter.bytes();
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(pixel(bytes, 4, i % 4, i / 4), (std::array<std::uint8_t, 4>{0, 0, 0, 128}));
    }
    EXPECT_EQ(painter.depth_of_clips(), 1u);
}

TEST_F(Small, ClipsToGlyphsBoxesAndTheirIntersection) {
    // The 2-unit square is the bottom-left 2 × 2 pixels; the box keeps its left column.
    painter.push_clip_glyph(2);
    painter.push_clip_box(0, 0, 1, 4);
    painter.fill(Solid{1, 1});
    painter.pop_clip();
    painter.pop_clip();
    const auto bytes = painter.bytes();
    EXPECT_EQ(pixel(bytes, 4, 0, 3), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(bytes, 4, 0, 2), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(bytes, 4, 1, 3), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(bytes, 4, 0, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    // A glyph without an outline clips everything away.
    painter.push_clip_glyph(0);
    painter.fill(Solid{0, 1});
    painter.pop_clip();
    EXPECT_EQ(pixel(painter.bytes(), 4, 3, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(Small, TransformsComposeWithTheArgumentFirst) {
    // Scale by 2 then move right 1: design (x, y) → (2x + 1, 2y), then the pixel transform.
    painter.push_transform({1, 0, 0, 1, 1, 0});
    painter.push_transform({2, 0, 0, 2, 0, 0});
    EXPECT_EQ(painter.transform(), (Transform{2, 0, 0, -2, 1, 4}));
    painter.pop_transform();
    painter.pop_transform();
    EXPECT_EQ(painter.transform(), (Transform{1, 0, 0, -1, 0, 4}));
}

TEST_F(Small, GradientsSampleTheInverseTransform) {
    // Coincident points: t = 0 everywhere, the first stop.
    painter.fill(Linear{{1, 1}, {1, 1}, {{0, 0, 1}, {1, 1, 1}}, 0});
    EXPECT_EQ(pixel(painter.bytes(), 4, 3, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    // Linear along x from 0 to 4: pixel column c samples t = (c + 0.5) / 4.
    painter.fill(Linear{{0, 0}, {4, 0}, {{0, 0, 1}, {1, 1, 1}}, 0});
    EXPECT_EQ(pixel(painter.bytes(), 4, 1, 0), (std::array<std::uint8_t, 4>{159, 0, 96, 255}));
    // A singular transform samples design (0, 0): the whole image at t = 0.
    painter.push_transform({0, 0, 0, 0, 0, 0});
    painter.fill(Linear{{0, 0}, {4, 0}, {{0, 1, 1}, {1, 0, 1}}, 0});
    painter.pop_transform();
    EXPECT_EQ(pixel(painter.bytes(), 4, 3, 3), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(Small, RadialAndSweepGradients) {
    // Circles grow from radius 0 at (0, 0): t = distance / 4.
    painter.fill(Radial{{0, 0}, 0, {0, 0}, 4, {{0, 0, 1}, {1, 1, 1}}, 0});
    const float t = std::hypot(2.5f, 1.5f) / 4;  // pixel (2, 2) samples design (2.5, 1.5)
    const auto at = pixel(painter.bytes(), 4, 2, 2);
    EXPECT_NEAR(at[0], (1 - t) * 255, 0.51);
    EXPECT_NEAR(at[2], t * 255, 0.51);
    // Concentric equal circles have no solution: nothing is painted.
    Painter none{PALETTE, Transform{1, 0, 0, -1, 0, 4}, 4, 4, squares};
    none.fill(Radial{{2, 2}, 1, {2, 2}, 1, {{0, 0, 1}}, 0});
    EXPECT_EQ(pixel(none.bytes(), 4, 1, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    // A sweep with equal angles paints nothing; 0..90 around (0, 0) puts 45° half way.
    none.fill(Sweep{{0, 0}, 30, 30, {{0, 0, 1}}, 0});
    EXPECT_EQ(pixel(none.bytes(), 4, 1, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    none.fill(Sweep{{0, 0}, 0, 90, {{0, 0, 1}, {1, 1, 1}}, 0});
    const auto half = pixel(none.bytes(), 4, 1, 2);
    EXPECT_NEAR(half[0], 127.5, 0.51);
    EXPECT_NEAR(half[2], 127.5, 0.51);
    EXPECT_EQ(half[3], 255);
}

TEST_F(Small, LayersCompositeWithTheirRecordedMode) {
    painter.fill(Solid{0, 1});
    painter.push_layer(Mode::DestOut);
    painter.fill_glyph(2, std::nullopt, Solid{1, 1});
    // The mode given at the pop is not consulted.
    painter.pop_layer_with_mode(Mode::SrcOver);
    const auto bytes = painter.bytes();
    EXPECT_EQ(pixel(bytes, 4, 0, 3), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(bytes, 4, 3, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(painter.depth_of_layers(), 1u);
}

TEST_F(Small, TransparentPixelsGiveZeroBytesWhateverTheirChannels) {
    painter.push_layer(Mode::Clear);
    painter.fill(Solid{0, 1});
    painter.pop_layer();
    for (std::uint8_t b : painter.bytes()) EXPECT_EQ(b, 0);
}

TEST(Painter, PlanesPastTheMemoryBoundFailWithoutAllocating) {
    Squares squares;
    // 2048 × 2048: the image and its clip take 80 MiB; two more layers reach 208 MiB, a third
    // would pass 256 MiB.
    Painter painter({RED}, Transform{}, 2048, 2048, squares);
    painter.push_layer(Mode::SrcOver);
    painter.push_layer(Mode::SrcOver);
    EXPECT_FALSE(painter.failed());
    painter.push_layer(Mode::SrcOver);
    EXPECT_TRUE(painter.failed());
    EXPECT_TRUE(painter.pixels().empty());
    // Pushes and pops stay paired.
    painter.pop_layer();
    painter.pop_layer();
    painter.pop_layer();
    EXPECT_EQ(painter.depth_of_layers(), 1u);
}

}  // namespace
}  // namespace draw::render::colr
