// Rasterisation, sampling and blending of the reference back end.

#include "draw/render/reference/raster.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "draw/tests/support/vertices.hpp"

namespace draw::render::reference {
namespace {

using testing::quad;

// Must stay above WHITE_TEXEL, which is built from it: objects at namespace scope in one file are
// initialised in order of declaration.
const std::vector<std::uint8_t> WHITE{255, 255, 255, 255};
const TextureView WHITE_TEXEL{1, 1, Filter::Nearest, WHITE};
// Origin, then width and height; larger than any target in these tests, so it cuts nothing.
const Scissor EVERYWHERE{0, 0, 1000, 1000};

// Finds coverage by non-zero alpha, so it only tells drawn pixels apart on a target that started
// out transparent.
std::set<std::pair<std::uint32_t, std::uint32_t>> drawn(const Texture& target) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t y = 0; y < target.height; ++y) {
        for (std::uint32_t x = 0; x < target.width; ++x) {
            if (target.at(x, y)[3] != 0) out.insert({x, y});
        }
    }
    return out;
}

// The right and bottom bounds are exclusive: box(2, 3, 6, 5) holds columns 2 to 5 of rows 3 and 4.
// Equal bounds give an empty set.
std::set<std::pair<std::uint32_t, std::uint32_t>> box(std::uint32_t x0, std::uint32_t y0,
                                                      std::uint32_t x1, std::uint32_t y1) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) out.insert({x, y});
    }
    return out;
}

TEST(Raster, PixelCentresAndTheTopLeftRule) {
    struct Case {
        const char* what;
        Bounds rect;
        Scissor scissor;
        std::set<std::pair<std::uint32_t, std::uint32_t>> pixels;
    };
    // A pixel counts when its centre, at +0.5, lies inside the rectangle. From 2.5 to 5.5 the
    // centres 2.5, 3.5 and 4.5 are in and 5.5 is out, which leaves columns 2 to 4; between 2.6 and
    // 3.4 there is no centre at all.
    const std::vector<Case> cases{
        {"whole pixels", {2, 3, 6, 5}, EVERYWHERE, box(2, 3, 6, 5)},
        {"edges through centres: left and top in, right and bottom out",
         {2.5f, 3.5f, 5.5f, 5.5f},
         EVERYWHERE,
         box(2, 3, 5, 5)},
        {"between two centres", {2.6f, 3, 3.4f, 6}, EVERYWHERE, {}},
        {"zero width", {4, 1, 4, 8}, EVERYWHERE, {}},
        {"past the target's edges", {-5, -5, 3, 30}, EVERYWHERE, box(0, 0, 3, 10)},
        {"scissored", {0, 0, 10, 10}, {3, 4, 2, 5}, box(3, 4, 5, 9)},
        {"empty scissor", {0, 0, 10, 10}, {3, 4, 0, 5}, {}},
    };
    for (const Case& c : cases) {
        // A fresh target for each case, or pixels from the one before would be counted too.
        Texture target = Texture::blank(10, 10, Filter::Nearest);
        draw_triangles(target, quad(10, 10, c.rect, {1, 1, 1, 1}), c.scissor, WHITE_TEXEL,
                       dual::BLEND_MODES[0]);
        EXPECT_EQ(drawn(target), c.pixels) << c.what;
    }
}

TEST(Raster, TrianglesSharingAnEdgeDrawEachPixelOnce) {
    // The quad's diagonal runs through the centres of the diagonal pixels; a translucent colour
    // drawn twice there would come out darker.
    Texture target = Texture::blank(8, 8, Filter::Nearest);
    // Opaque white makes double blending visible: a second pass would halve the light again to
    // 0.25, about sRGB 137 instead of 188.
    target.clear({1, 1, 1, 1});
    draw_triangles(target, quad(8, 8, {0, 0, 8, 8}, {0, 0, 0, 0.5f}), EVERYWHERE, WHITE_TEXEL,
                   dual::BLEND_MODES[0]);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Half black over white in linear light: 0.5, stored as sRGB 188.
            EXPECT_EQ(target.at(x, y), (std::array<std::uint8_t, 4>{188, 188, 188, 255}))
                << x << ", " << y;
        }
    }
}

TEST(Raster, BrokenVerticesDrawNothingOutsideTheScissor) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<Vertex> vertices;
    };
    // The product of two such coordinates overflows a float to infinity.
    auto huge = quad(10, 10, {-1e30f, -1e30f, 1e30f, 1e30f}, {1, 1, 1, 1});
    auto poisoned = quad(10, 10, {0, 0, 10, 10}, {nan, 1, 1, 1});
    poisoned[0].local = {nan, inf};
    poisoned[3].shape = {inf, nan, 1, 1};
    auto infinite = quad(10, 10, {0, 0, 10, 10}, {1, 1, 1, 1});
    infinite[1].position = {inf, -inf};
    auto degenerate = quad(10, 10, {0, 0, 10, 10}, {1, 1, 1, 1});
    // With its first three vertices in one place, a triangle has zero area, so dividing by that
    // area would divide by zero.
    degenerate[1].position = degenerate[0].position;
    degenerate[2].position = degenerate[0].position;
    auto partial = quad(10, 10, {0, 0, 10, 10}, {1, 1, 1, 1});
    // Five vertices are one whole triangle and two left over, which cannot form another.
    partial.resize(5);
    for (const Case& c : std::vector<Case>{{"huge", huge},
                                           {"not finite colours and shapes", poisoned},
                                           {"infinite position", infinite},
                                           {"degenerate", degenerate},
                                           {"a trailing partial triangle", partial}}) {
        Texture target = Texture::blank(10, 10, Filter::Nearest);
        draw_triangles(target, c.vertices, {2, 2, 6, 6}, WHITE_TEXEL, dual::BLEND_MODES[0]);
        // Only the place of the pixels is checked, so a case that draws nothing passes as well.
        // The scissor starts at 2 and is 6 wide, hence the bound of 8.
        for (const auto& [x, y] : drawn(target)) {
            EXPECT_TRUE(x >= 2 && x < 8 && y >= 2 && y < 8) << c.what << " at " << x << ", " << y;
        }
    }
}

TEST(Raster, BlendModesInLinearLight) {
    struct Case {
        const char* what;
        std::size_t mode;
        Rgba source;
        Rgba destination;
        Rgba expected;
    };
    // Mode 0 scales the source colour by its alpha but not the alpha itself, so half green over
    // clear keeps alpha 0.5, not 0.25. Erase ignores the source colour and keeps 1 - 0.75 of the
    // destination. Multiply adds source times destination to the destination times one minus
    // source alpha: red is 0.2 * 1 + 1 * 0.5 = 0.7.
    const std::vector<Case> cases{
        {"straight alpha over", 0, {1, 0, 0, 0.5f}, {1, 1, 1, 1}, {1, 0.5f, 0.5f, 1}},
        {"straight alpha over clear", 0, {0, 1, 0, 0.5f}, {0, 0, 0, 0}, {0, 0.5f, 0, 0.5f}},
        {"premultiplied over", 1, {0.5f, 0, 0, 0.5f}, {0, 0, 1, 1}, {0.5f, 0, 0.5f, 1}},
        {"erase", 2, {1, 1, 1, 0.75f}, {1, 0.5f, 0, 1}, {0.25f, 0.125f, 0, 0.25f}},
        {"multiply", 3, {0.2f, 1, 1, 0.5f}, {1, 0.5f, 0.5f, 0.8f}, {0.7f, 0.75f, 0.75f, 0.8f}},
        {"source clamped first", 1, {2, -1, 0, 1.5f}, {0, 0, 0, 0}, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const Rgba got = blend(c.source, c.destination, dual::BLEND_MODES[c.mode]);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << c.what;
    }
}

// Kinds 1 and 2 share mode 1, so from kind 2 on the mode is one less than the kind.
TEST(Raster, ABatchKindPicksItsMode) {
    EXPECT_EQ(dual::blend_mode(0), 0);
    EXPECT_EQ(dual::blend_mode(1), 1);
    EXPECT_EQ(dual::blend_mode(2), 1);
    EXPECT_EQ(dual::blend_mode(3), 2);
    EXPECT_EQ(dual::blend_mode(4), 3);
}

TEST(Raster, SamplingDecodesBeforeFiltering) {
    // One black and one white texel, with centres at u = 0.25 and 0.75. Averaging the bytes first
    // and decoding afterwards would give about 0.21 halfway, not 0.5.
    const std::vector<std::uint8_t> pixels{0, 0, 0, 255, 255, 255, 255, 255};
    const TextureView linear{2, 1, Filter::Linear, pixels};
    const TextureView nearest{2, 1, Filter::Nearest, pixels};
    struct Case {
        const TextureView* texture;
        float u;
        float expected;
    };
    // Linear filtering weighs the right texel by u * 2 - 0.5, limited to 0..1: u = 0.375 gives
    // 0.25. Nearest takes the whole part of u * 2, kept within the texture, so u = 1 still reads
    // the last texel.
    for (const Case c : std::vector<Case>{{&linear, 0.5f, 0.5f},     // halfway, in linear light
                                          {&linear, 0.25f, 0},       // a texel's centre
                                          {&linear, 0, 0},           // clamped at the edge
                                          {&linear, 0.375f, 0.25f},  // a quarter of the way
                                          {&linear, 1.5f, 1},        // past the end
                                          {&nearest, 0.49f, 0},
                                          {&nearest, 0.5f, 1},
                                          {&nearest, 1, 1},
                                          {&nearest, -3, 0}}) {
        EXPECT_NEAR(c.texture->sample({c.u, 0.5f})[0], c.expected, 1e-6) << c.u;
        EXPECT_EQ(c.texture->sample({c.u, 0.5f})[3], 1);
    }
}

TEST(Raster, TargetsStoreSrgbBytes) {
    Texture target = Texture::blank(2, 1, Filter::Nearest);
    // Colour goes through the sRGB curve and alpha does not: 0.5 becomes 188 as red but 128 as
    // alpha.
    target.clear({0.5f, 0.2158605f, 0, 0.5f});
    EXPECT_EQ(target.at(1, 0), (std::array<std::uint8_t, 4>{188, 128, 0, 128}));
    EXPECT_EQ(encode(1.5f), 255);
    EXPECT_EQ(encode(-1), 0);
    // Byte 188 decodes to about 0.5029, since no byte stands for exactly 0.5; the tolerance just
    // admits that rounding.
    EXPECT_NEAR(decode(188), 0.5f, 3e-3);
}

}  // namespace
}  // namespace draw::render::reference
