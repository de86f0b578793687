/*
 * Checks how encoded pictures and ready-made pixels become premultiplied RGBA images. The inputs
 * are built in memory, so a test can state the expected pixels as straight RGBA, pass them through
 * premultiplied_copy and compare, exactly for lossless formats and within a tolerance for lossy
 * ones. Wrapping is tested for size checks, the memory budget and blob ids; decoding for pixel
 * values, shrinking into a box, limits and damaged input. The limit tests also pin down the order
 * of the checks: header first, then the size that would be kept, then pixel data.
 */
#include "draw/render/raster_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "draw/render/image_decoder.hpp"
#include "draw/tests/render/image_samples.hpp"

namespace draw::render {
namespace {

using samples::Bytes;
using Kind = RenderError::Kind;

// Takes its argument by value, so the caller's straight pixels stay as they are. Expected values
// made here depend on premultiply itself, which is why that function has its own test against
// fixed numbers.
Bytes premultiplied_copy(Bytes straight) {
    premultiply(straight);
    return straight;
}

// Largest difference between two equally long byte lists.
int largest_difference(const std::span<const std::uint8_t> a, const Bytes& b) {
    // A length mismatch fails the test but does not stop it; the loop then compares only the
    // common part, so it never reads past the shorter list.
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        most = std::max(most, std::abs(int{a[i]} - int{b[i]}));
    }
    return most;
}

// Colour is decoded from sRGB, multiplied by alpha and encoded again. White at alpha 128 is
// 128/255 = 0.502 in linear light, which encodes to 188; multiplying the encoded bytes would give
// 128.
TEST(Premultiply, IsTakenInLinearLightAndLeavesOpaquePixels) {
    struct Case {
        std::array<std::uint8_t, 4> in, out;
    };
    const Case cases[] = {
        {{255, 255, 255, 128}, {188, 188, 188, 128}},  // not 128: the product is linear
        {{10, 200, 77, 255}, {10, 200, 77, 255}},      // opaque: untouched
        {{255, 90, 3, 0}, {0, 0, 0, 0}},               // fully transparent: black
        {{0, 0, 0, 17}, {0, 0, 0, 17}},
        {{255, 255, 255, 1}, {13, 13, 13, 1}},  // 1/255 linear, encoded
    };
    for (const auto& c : cases) {
        Bytes pixel(c.in.begin(), c.in.end());
        premultiply(pixel);
        // The channels are printed through int because a stream would write std::uint8_t as a
        // character.
        EXPECT_EQ(pixel, Bytes(c.out.begin(), c.out.end()))
            << int{c.in[0]} << "," << int{c.in[1]} << "," << int{c.in[2]} << "," << int{c.in[3]};
    }
}

// The byte count must equal width × height × 4, and neither side may be zero. The zero cases pass
// an empty vector, which matches their product, so only an explicit check on the sides can refuse
// them.
TEST(RasterImageWrap, RefusesWrongSizesAndImagesOverTheBudget) {
    struct Case {
        const char* what;
        std::uint32_t width, height;
        std::size_t bytes;
        Kind kind;
    };
    // The last case has the right number of bytes, so nothing but the budget can refuse it: 8192 ×
    // 2049 × 4 is 67,141,632, one row of 32,768 bytes above 64 MiB.
    const Case cases[] = {
        {"one byte too many", 3, 2, 3 * 2 * 4 + 1, Kind::InvalidImage},
        {"one byte short", 3, 2, 3 * 2 * 4 - 1, Kind::InvalidImage},
        {"zero width", 0, 2, 0, Kind::InvalidImage},
        {"zero height", 2, 0, 0, Kind::InvalidImage},
        // 4 * 2^32 * 2^32 wraps to 0 in 64 bits: an empty vector must not pass.
        {"overflowing count", 0xffffffff, 0xffffffff, 0, Kind::InvalidImage},
        {"just over 64 MiB", 8192, 2049, std::size_t{8192} * 2049 * 4, Kind::ImageBudget},
    };
    for (const auto& c : cases) {
        auto image = RasterImage::premultiplied(c.width, c.height, Bytes(c.bytes));
        // Must be an ASSERT: the next line reads the error, which exists only when wrapping
        // failed.
        ASSERT_FALSE(image) << c.what;
        EXPECT_EQ(image.error().kind, c.kind) << c.what;
    }
    // Exactly 64 MiB is allowed.
    EXPECT_TRUE(RasterImage::premultiplied(8192, 2048, Bytes(std::size_t{8192} * 2048 * 4)));
}

// An id stands for a blob, not for its content: equal pixels wrapped twice get two ids, while a
// copy of an image keeps both the id and the very same blob.
TEST(RasterImageWrap, ClonesShareTheBlobAndEveryBlobGetsItsOwnId) {
    auto a = RasterImage::premultiplied(1, 1, Bytes{1, 2, 3, 4});
    auto b = RasterImage::premultiplied(1, 1, Bytes{1, 2, 3, 4});
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id(), b->id());
    const RasterImage clone = *a;
    EXPECT_EQ(clone.id(), a->id());
    EXPECT_EQ(clone.blob().get(), a->blob().get());
    // The bytes are taken as already premultiplied and kept unchanged, so the alpha is still 4.
    EXPECT_EQ(clone.pixels()[3], 4);
}

TEST(RasterImageWrap, IdsStayUniqueAcrossThreads) {
    // Sized before the threads start, so the references they capture stay valid. Each thread
    // appends to its own list and needs no lock.
    std::vector<std::vector<std::uint64_t>> ids(4);
    std::vector<std::thread> threads;
    for (auto& list : ids) {
        threads.emplace_back([&list] {
            for (int i = 0; i < 500; ++i) {
                // The image is dropped as soon as its id is read, so an id handed out again after
                // an image dies would also show up as a duplicate.
                list.push_back(RasterImage::premultiplied(1, 1, Bytes(4))->id());
            }
        });
    }
    // The lists may be read only after every thread has finished.
    for (auto& t : threads) t.join();
    std::set<std::uint64_t> all;
    for (const auto& list : ids) all.insert(list.begin(), list.end());
    // 4 threads × 500 images; a repeated id would make the set smaller.
    EXPECT_EQ(all.size(), 2000u);
}

// Every reader, on a picture small enough to state: pixels as given, premultiplied.
TEST(RasterImageDecode, EveryFormatGivesItsPixelsPremultiplied) {
    const Bytes opaque = samples::gradient(5, 3);
    // Alpha runs from 40 to 250 across the columns, so every pixel really is changed by
    // premultiplying.
    const Bytes translucent = samples::picture(4, 2, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(60 * x), 200,
                                           static_cast<std::uint8_t>(90 * y),
                                           static_cast<std::uint8_t>(40 + 70 * x)};
    });
    // The largest value is 2 × 100 + 2 × 20 = 240, so no grey wraps around in its byte.
    const Bytes grey = samples::picture(3, 3, [](std::uint32_t x, std::uint32_t y) {
        const auto v = static_cast<std::uint8_t>(x * 100 + y * 20);
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
    Bytes grey_plane;
    // Red, green and blue are equal, so the red byte of each pixel is enough for the one-channel
    // PNG.
    for (std::size_t i = 0; i < grey.size(); i += 4) grey_plane.push_back(grey[i]);

    struct Case {
        const char* what;
        Bytes encoded;
        std::uint32_t width, height;
        Bytes straight;
        // Largest allowed difference per byte, measured after premultiplying: 0 where coding and
        // conversion are exact, more for JPEG and for TIFF with alpha.
        int tolerance;
    };
    // In the associated TIFF case the stored colour is divided by alpha first: 100 × 255 / 128
    // gives 199, and 20 × 255 / 40 gives 127.5, rounded to 128. The transparent palette entry is
    // listed as black because premultiplying clears its blue anyway.
    const Case cases[] = {
        {"PNG RGBA", samples::png(4, 2, translucent), 4, 2, translucent, 0},
        {"PNG RGB",
         samples::png(
             5, 3,
             [&] {
                 // Copies three of every four bytes, dropping the alpha, which is 255 in this
                 // picture.
                 Bytes rgb;
                 for (std::size_t i = 0; i < opaque.size(); i += 4) {
                     rgb.insert(rgb.end(), opaque.begin() + i, opaque.begin() + i + 3);
                 }
                 return rgb;
             }(),
             PNG_FORMAT_RGB),
         5, 3, opaque, 0},
        {"PNG grey", samples::png(3, 3, grey_plane, PNG_FORMAT_GRAY), 3, 3, grey, 0},
        {"PNG palette with transparency",
         samples::png_palette(3, 1, {0, 1, 2}, {{255, 0, 0, 255}, {0, 0, 255, 0}, {9, 200, 9, 77}}),
         3,
         1,
         {255, 0, 0, 255, 0, 0, 0, 0, 9, 200, 9, 77},
         0},
        {"PNG 16-bit", samples::png16(4, 2, translucent, false), 4, 2, translucent, 0},
        {"PNG interlaced", samples::png16(9, 9, samples::gradient(9, 9, 99), true), 9, 9,
         samples::gradient(9, 9, 99), 0},
        {"JPEG RGB", samples::jpeg(5, 3, opaque), 5, 3, opaque, 6},
        {"JPEG progressive", samples::jpeg(5, 3, opaque, 3, true), 5, 3, opaque, 6},
        {"JPEG grey", samples::jpeg(3, 3, grey, 1), 3, 3, grey, 2},
        {"TIFF RGBA unassociated", samples::tiff(4, 2, translucent), 4, 2, translucent, 2},
        // Stored multiplied by alpha (in the encoded values): undone, then taken in linear light.
        {"TIFF RGBA associated",
         samples::tiff(2, 1, {100, 50, 25, 128, 20, 0, 40, 40}, 4, EXTRASAMPLE_ASSOCALPHA),
         2,
         1,
         {199, 100, 50, 128, 128, 0, 255, 40},
         2},
        {"TIFF RGB deflate", samples::tiff(5, 3, opaque, 3, 0, COMPRESSION_ADOBE_DEFLATE), 5, 3,
         opaque, 0},
    };
    for (const auto& c : cases) {
        // The box is larger than every picture in the table, so nothing is shrunk and the sizes
        // must match exactly.
        auto image = RasterImage::decode(c.encoded, 100, 100);
        ASSERT_TRUE(image) << c.what << ": " << image.error();
        EXPECT_EQ(image->width(), c.width) << c.what;
        EXPECT_EQ(image->height(), c.height) << c.what;
        EXPECT_LE(largest_difference(image->pixels(), premultiplied_copy(c.straight)), c.tolerance)
            << c.what;
    }
}

TEST(RasterImageDecode, AdobeCmykJpegTurnsIntoRgb) {
    // Adobe's inverted CMYK: 255 means no ink. Cyan ink only, then no ink at all.
    const Bytes cmyk = samples::picture(2, 1, [](std::uint32_t x, std::uint32_t) {
        return x == 0 ? std::array<std::uint8_t, 4>{0, 255, 255, 255}
                      : std::array<std::uint8_t, 4>{255, 255, 255, 255};
    });
    auto image = RasterImage::decode(samples::jpeg(2, 1, cmyk, 4), 10, 10);
    ASSERT_TRUE(image) << image.error();
    // Full cyan ink takes away all red and leaves green and blue; no ink gives white. Both pixels
    // are opaque, so premultiplying does not change them.
    const Bytes expected = {0, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_LE(largest_difference(image->pixels(), expected), 4);
}

// Each orientation is checked twice: the reader must report the turned size before any pixel is
// decoded, and the decoded blocks must lie where the table shows them.
TEST(RasterImageDecode, JpegPhotographsAreTurnedUprightByTheirExifOrientation) {
    // Six flat 8×8 blocks, as stored:  A B C / D E F.
    using Rgb = std::array<std::uint8_t, 3>;
    const std::map<char, Rgb> colour = {{'A', {255, 0, 0}}, {'B', {0, 255, 0}},
                                        {'C', {0, 0, 255}}, {'D', {255, 255, 255}},
                                        {'E', {0, 0, 0}},   {'F', {255, 255, 0}}};
    const char* stored[] = {"ABC", "DEF"};
    const Bytes blocks = samples::picture(24, 16, [&](std::uint32_t x, std::uint32_t y) {
        // Pixel (9, 3) falls in row 0, column 1 and so takes the colour of B.
        const Rgb c = colour.at(stored[y / 8][x / 8]);
        return std::array<std::uint8_t, 4>{c[0], c[1], c[2], 255};
    });
    struct Case {
        int orientation;
        std::vector<std::string> shown;  // rows of blocks as they must appear
    };
    // Values 0 and 1 leave the picture as stored. From 5 to 8 rows and columns trade places, so
    // the 24×16 picture comes out 16×24.
    const Case cases[] = {
        {0, {"ABC", "DEF"}},     {1, {"ABC", "DEF"}},     {2, {"CBA", "FED"}},
        {3, {"FED", "CBA"}},     {4, {"DEF", "ABC"}},     {5, {"AD", "BE", "CF"}},
        {6, {"DA", "EB", "FC"}}, {7, {"FC", "EB", "DA"}}, {8, {"CF", "BE", "AD"}},
    };
    for (const auto& c : cases) {
        const Bytes encoded = samples::jpeg(24, 16, blocks, 3, false, c.orientation);
        auto reader = decoder(encoded);
        ASSERT_TRUE(reader) << reader.error();
        const auto width = static_cast<std::uint32_t>(c.shown[0].size() * 8);
        const auto height = static_cast<std::uint32_t>(c.shown.size() * 8);
        EXPECT_EQ((*reader)->width(), width) << c.orientation;
        EXPECT_EQ((*reader)->height(), height) << c.orientation;
        auto image = RasterImage::decode(encoded, 100, 100);
        ASSERT_TRUE(image) << image.error();
        // The offsets below are computed from this width, so a wrong one has to stop the test
        // here.
        ASSERT_EQ(image->width(), width) << c.orientation;
        for (std::size_t row = 0; row < c.shown.size(); ++row) {
            for (std::size_t column = 0; column < c.shown[row].size(); ++column) {
                // Samples the middle of a block, away from the edges where JPEG lets neighbouring
                // colours bleed. For row 1, column 0 at width 16 that is ((8 + 4) × 16 + 4) × 4 =
                // 784.
                const std::size_t at = ((row * 8 + 4) * width + column * 8 + 4) * 4;
                const Rgb want = colour.at(c.shown[row][column]);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(image->pixels()[at + k], want[k], 3)
                        << "orientation " << c.orientation << " block " << row << "," << column;
                }
            }
        }
    }
}

// The result has the size of the screen, not of the frame. Pixels outside the frame and pixels of
// the transparent index stay fully transparent, and later frames are not drawn.
TEST(RasterImageDecode, GifShowsItsFirstFrameOnItsScreen) {
    const std::vector<std::array<std::uint8_t, 3>> colours = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    // A 2×2 frame at (1, 1) on a 4×3 screen, colour 3 transparent; a second frame would paint
    // everything blue.
    samples::GifFrame first{
        .left = 1, .top = 1, .width = 2, .height = 2, .indices = {0, 3, 1, 2}, .transparent = 3};
    // Covers the whole screen with index 2, so drawing it by mistake would change every pixel.
    samples::GifFrame second{
        .left = 0, .top = 0, .width = 4, .height = 3, .indices = std::vector<std::uint8_t>(12, 2)};
    auto image = RasterImage::decode(samples::gif(4, 3, colours, {first, second}), 10, 10);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width(), 4u);
    ASSERT_EQ(image->height(), 3u);
    // Starts fully transparent; only the three visible pixels are filled in. Position (2, 1) stays
    // empty because its index is the transparent 3.
    Bytes expected(4 * 3 * 4, 0);
    auto set = [&](int x, int y, std::array<std::uint8_t, 3> c) {
        std::copy(c.begin(), c.end(), expected.begin() + (y * 4 + x) * 4);
        expected[(y * 4 + x) * 4 + 3] = 255;
    };
    set(1, 1, colours[0]);
    set(1, 2, colours[1]);
    set(2, 2, colours[2]);
    EXPECT_EQ(Bytes(image->pixels().begin(), image->pixels().end()), expected);
}

// An interlaced GIF stores every eighth row first, then fills the gaps; for ten rows the order is
// 0 8 4 2 6 1 3 5 7 9. The palette gives index y the red value y × 10, so a reader that kept the
// stored order would show 80 in row 1.
TEST(RasterImageDecode, InterlacedGifRowsLandInPlace) {
    samples::GifFrame frame{.width = 1, .height = 10, .interlace = true};
    for (int y = 0; y < 10; ++y) frame.indices.push_back(static_cast<std::uint8_t>(y));
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (int i = 0; i < 16; ++i) colours.push_back({static_cast<std::uint8_t>(i * 10), 0, 0});
    auto image = RasterImage::decode(samples::gif(1, 10, colours, {frame}), 10, 10);
    ASSERT_TRUE(image) << image.error();
    // The picture is one pixel wide, so a row takes four bytes and y × 4 is the red byte of row y.
    for (int y = 0; y < 10; ++y) EXPECT_EQ(image->pixels()[y * 4], y * 10) << "row " << y;
}

TEST(RasterImageDecode, BmpVariantsAllGiveTheirPixels) {
    using samples::BmpSpec;
    // Colours are written here as red, green, blue, while the raw pixel data of the 24-bit and
    // 32-bit cases below is in the file's blue, green, red order.
    const std::vector<std::array<std::uint8_t, 3>> palette = {
        {10, 20, 30}, {200, 100, 50}, {0, 255, 0}, {1, 2, 3}};
    // Expected straight RGBA of a 3×2 picture whose palette indices are 0 1 2 / 3 0 1 (top row
    // first).
    const Bytes indexed = {10, 20, 30, 255, 200, 100, 50, 255, 0,   255, 0,  255,
                           1,  2,  3,  255, 10,  20,  30, 255, 200, 100, 50, 255};
    struct Case {
        const char* what;
        BmpSpec spec;
        Bytes straight;
    };
    // Packed indices start at the high bits: 0b11000100 reads as 3, 0, 1 and one unused pair, and
    // 0x30 0x10 as 3, 0, 1 and an unused nibble. A negative height means the top row is stored
    // first. In plain 32-bit data a fourth byte that is zero throughout counts as no alpha and
    // gives opaque pixels; once one is non-zero, as in the next case, the bytes are alpha. The
    // 5-5-5 value 0x7c1f has red and blue at their maximum of 31, which must widen to 255.
    const Case cases[] = {
        // Bottom-up rows padded to 4 bytes: the last row is stored first.
        {"8-bit palette",
         {.width = 3, .height = 2, .bits = 8, .palette = palette, .data = {3, 0, 1, 0, 0, 1, 2, 0}},
         indexed},
        {"4-bit palette",
         {.width = 3,
          .height = 2,
          .bits = 4,
          .palette = palette,
          .data = {0x30, 0x10, 0, 0, 0x01, 0x20, 0, 0}},
         indexed},
        {"2-bit palette",
         {.width = 3,
          .height = 2,
          .bits = 2,
          .palette = palette,
          .data = {0b11000100, 0, 0, 0, 0b00011000, 0, 0, 0}},
         indexed},
        {"top-down 8-bit",
         {.width = 3,
          .height = -2,
          .bits = 8,
          .palette = palette,
          .data = {0, 1, 2, 0, 3, 0, 1, 0}},
         indexed},
        {"OS/2 core header",
         {.width = 3,
          .height = 2,
          .bits = 8,
          .palette = palette,
          .data = {3, 0, 1, 0, 0, 1, 2, 0},
          .core = true},
         indexed},
        {"RLE8",
         {.width = 3,
          .height = 2,
          .bits = 8,
          .compression = 1,
          .palette = palette,
          // bottom row: literal 3 0 1 (padded); end of line; top row: three runs of one
          .data = {0, 3, 3, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 2, 0, 1}},
         indexed},
        {"RLE4",
         {.width = 3,
          .height = 2,
          .bits = 4,
          .compression = 2,
          .palette = palette,
          // bottom row: runs 3 0 and 1; end of line; top row: literal 0 1 2
          .data = {2, 0x30, 1, 0x10, 0, 0, 0, 3, 0x01, 0x20, 0, 1}},
         indexed},
        {"24-bit",
         {.width = 2, .height = 1, .bits = 24, .data = {3, 2, 1, 6, 5, 4, 0, 0}},
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"32-bit without alpha",
         {.width = 1, .height = 1, .bits = 32, .data = {3, 2, 1, 0}},
         {1, 2, 3, 255}},
        {"32-bit with alpha",
         {.width = 2, .height = 1, .bits = 32, .data = {3, 2, 1, 255, 0, 0, 255, 0}},
         {1, 2, 3, 255, 255, 0, 0, 0}},
        {"16-bit 5-5-5",
         {.width = 1, .height = 1, .bits = 16, .data = {0x1f, 0x7c, 0, 0}},
         {255, 0, 255, 255}},
        {"16-bit 5-6-5 bit fields",
         {.width = 1,
          .height = 1,
          .bits = 16,
          .compression = 3,
          .masks = {0xf800, 0x07e0, 0x001f},
          .data = {0xe0, 0x07, 0, 0}},
         {0, 255, 0, 255}},
        {"32-bit alpha bit fields",
         {.width = 1,
          .height = 1,
          .bits = 32,
          .compression = 6,
          .masks = {0xff, 0xff00, 0xff0000, 0xff000000},
          .data = {255, 255, 255, 128}},
         {255, 255, 255, 128}},
    };
    for (const auto& c : cases) {
        auto image = RasterImage::decode(samples::bmp(c.spec), 100, 100);
        ASSERT_TRUE(image) << c.what << ": " << image.error();
        // BMP loses nothing, so the bytes must be equal, without a tolerance.
        EXPECT_EQ(Bytes(image->pixels().begin(), image->pixels().end()),
                  premultiplied_copy(c.straight))
            << c.what;
    }
}

// Decodes each format once on its own, then many times in parallel, and expects identical bytes.
// State shared between two decodes would show up as a mismatch.
TEST(RasterImageDecode, WorkerThreadsDecodeAtOnce) {
    const Bytes source = samples::gradient(13, 11, 150);
    // The GIF needs 13 × 11 = 143 indices, all of them 1.
    const std::vector<Bytes> encoded = {
        samples::png(13, 11, source), samples::jpeg(13, 11, source), samples::tiff(13, 11, source),
        samples::gif(13, 11, {{1, 2, 3}, {200, 9, 9}},
                     {{.width = 13, .height = 11, .indices = Bytes(143, 1)}})};
    std::vector<Bytes> first;
    for (const auto& e : encoded) {
        // A 7×7 box is smaller than the 13×11 picture, so the shrinking step runs on the threads
        // as well.
        auto image = RasterImage::decode(e, 7, 7);
        ASSERT_TRUE(image) << image.error();
        first.emplace_back(image->pixels().begin(), image->pixels().end());
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Two threads per format, eight in all, so a format also runs against itself.
    for (std::size_t t = 0; t < encoded.size() * 2; ++t) {
        // The counter t is captured by value because the loop goes on changing it; the rest is
        // shared and, apart from the atomic, only read.
        threads.emplace_back([&, t] {
            const std::size_t which = t % encoded.size();
            for (int round = 0; round < 10; ++round) {
                auto image = RasterImage::decode(encoded[which], 7, 7);
                // A failed decode counts as a mismatch, and the test for it comes first so that
                // pixels of a missing image are never read.
                if (!image || !std::ranges::equal(image->pixels(), first[which])) ++mismatches;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Width and height are limited separately, each to the smaller of the picture and the box and to
// no less than 1.
TEST(RasterImageDecode, EachAxisShrinksToTheBoxOnItsOwn) {
    const Bytes picture = samples::png(100, 50, samples::gradient(100, 50));
    struct Case {
        std::uint32_t box_width, box_height, width, height;
    };
    const Case cases[] = {
        {40, 40, 40, 40},     // both axes clamped, proportions not kept
        {200, 200, 100, 50},  // never enlarged
        {0, 0, 1, 1},         // at least one pixel
        {100, 10, 100, 10},
    };
    for (const auto& c : cases) {
        auto image = RasterImage::decode(picture, c.box_width, c.box_height);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width(), c.width) << c.box_width << "×" << c.box_height;
        EXPECT_EQ(image->height(), c.height) << c.box_width << "×" << c.box_height;
        // Four bytes a pixel without row padding: 40 × 40 gives 6,400.
        EXPECT_EQ(image->bytes(), std::size_t{c.width} * c.height * 4);
    }
}

TEST(RasterImageDecode, ShrinkingAveragesPremultipliedPixels) {
    // Half opaque white, half transparent: the average keeps premultiplied colour, so no dark
    // fringe appears where transparent black meets white.
    const Bytes halves = samples::picture(4, 1, [](std::uint32_t x, std::uint32_t) {
        return x < 2 ? std::array<std::uint8_t, 4>{255, 255, 255, 255}
                     : std::array<std::uint8_t, 4>{0, 0, 0, 0};
    });
    auto one = RasterImage::decode(samples::png(4, 1, halves), 1, 1);
    ASSERT_TRUE(one) << one.error();
    // The premultiplied bytes are averaged as they stand: (255 + 255 + 0 + 0) / 4 = 127.5, rounded
    // to 128 in every channel. Colour and alpha stay equal, which is still white at half coverage.
    EXPECT_EQ(Bytes(one->pixels().begin(), one->pixels().end()), (Bytes{128, 128, 128, 128}));

    // A flat colour stays that colour at any reduction.
    const Bytes flat = samples::picture(37, 23, [](std::uint32_t, std::uint32_t) {
        return std::array<std::uint8_t, 4>{90, 160, 20, 255};
    });
    const Bytes encoded = samples::png(37, 23, flat);
    // Sizes such as 36 from 37 make source pixels count in fractions, so the weights must add up
    // to exactly one or a flat colour drifts. Two of the pairs shrink a single axis only.
    for (auto [w, h] : {std::pair{36u, 22u}, {12u, 7u}, {1u, 23u}, {37u, 1u}, {5u, 5u}}) {
        auto image = RasterImage::decode(encoded, w, h);
        ASSERT_TRUE(image) << image.error();
        for (std::size_t i = 0; i < image->bytes(); i += 4) {
            // ASSERT stops at the first wrong pixel instead of reporting every one of them.
            ASSERT_EQ(image->pixels()[i], 90) << w << "×" << h;
            ASSERT_EQ(image->pixels()[i + 1], 160) << w << "×" << h;
            ASSERT_EQ(image->pixels()[i + 3], 255) << w << "×" << h;
        }
    }
}

// Three limits meet here: 16,384 pixels a side, reported as ImageDecode; 256 MiB of decoded output
// and 64 MiB of kept pixels, both reported as ImageBudget. The error kind tells which check
// refused the picture.
TEST(RasterImageDecode, LimitsAreCheckedBeforeDecoding) {
    // Source for the claimed sizes: its header is changed to state a larger picture while the data
    // remains that of one pixel.
    const Bytes one_pixel = samples::png(1, 1, Bytes{1, 2, 3, 255});
    struct Case {
        const char* what;
        Bytes encoded;
        Kind kind;
    };
    const Case cases[] = {
        // Real pixel data: the width limit itself refuses it.
        {"16,385 wide", samples::png(16385, 1, Bytes(16385 * 4, 7)), Kind::ImageDecode},
        {"16,385 tall (header only)", samples::png_claiming(one_pixel, 1, 16385),
         Kind::ImageDecode},
        // 400,000,000 bytes of output: refused from the header, though no pixel data follows.
        {"10,000 × 10,000", samples::png_claiming(one_pixel, 10000, 10000), Kind::ImageBudget},
        {"GIF screen 16,385 wide",
         [] {
             samples::GifFrame frame{.width = 1, .height = 1, .indices = {0}};
             return samples::gif(16385, 1, {{1, 2, 3}}, {frame});
         }(),
         Kind::ImageDecode},
        {"BMP 10,000 × 10,000",
         samples::bmp({.width = 10000, .height = 10000, .bits = 24, .data = {0, 0, 0, 0}}),
         Kind::ImageBudget},
        {"TIFF 16,385 wide", samples::tiff(16385, 1, Bytes(16385 * 4, 9), 3), Kind::ImageDecode},
    };
    for (const auto& c : cases) {
        auto image = RasterImage::decode(c.encoded, 100, 100);
        ASSERT_FALSE(image) << c.what;
        EXPECT_EQ(image.error().kind, c.kind) << c.what << ": " << image.error();
    }
    // 8192 × 8192 is exactly 256 MiB of output: allowed by the decoder, its header read.
    const Bytes claimed = samples::png_claiming(one_pixel, 8192, 8192);
    auto reader = decoder(claimed);
    ASSERT_TRUE(reader) << reader.error();
    // 8192 × 8192 × 4 = 268,435,456 bytes, the limit itself, so the comparison must allow
    // equality.
    EXPECT_EQ((*reader)->output_bytes(), MAX_DECODE_BYTES);
    // Kept at that size it could never be wrapped (over 64 MiB): refused before decoding, where
    // the missing pixel data would otherwise fail it; in a box of 64 MiB it reaches the pixels.
    auto kept = RasterImage::decode(claimed, 8192, 8192);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().kind, Kind::ImageBudget);
    // 4096 × 4096 × 4 is exactly 64 MiB, so the budget lets it through and the failure now comes
    // from the pixel data.
    auto boxed = RasterImage::decode(claimed, 4096, 4096);
    ASSERT_FALSE(boxed);
    EXPECT_EQ(boxed.error().kind, Kind::ImageDecode) << boxed.error();
}

TEST(RasterImageDecode, InputOver256MiBIsRefusedUnread) {
    // One byte over the limit. The buffer begins with a complete PNG, so its format can be
    // recognised and the length is the reason to refuse it.
    Bytes huge(MAX_DECODE_BYTES + 1, 0);
    const Bytes png = samples::png(1, 1, Bytes{1, 2, 3, 255});
    std::copy(png.begin(), png.end(), huge.begin());
    auto image = RasterImage::decode(huge, 10, 10);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().kind, Kind::ImageBudget);
}

TEST(RasterImageDecode, DamagedPicturesFailWithTheDecodersError) {
    const Bytes png = samples::png(6, 4, samples::gradient(6, 4));
    const Bytes jpeg = samples::jpeg(6, 4, samples::gradient(6, 4));
    // Both helpers work on a copy, so one good picture serves several damaged cases.
    auto cut = [](Bytes b, std::size_t keep) {
        b.resize(keep);
        return b;
    };
    auto flip = [](Bytes b, std::size_t at) {
        b[at] ^= 0xff;
        return b;
    };
    // The frame header's sample precision set to 12 bits, which this build does not read.
    auto twelve_bit = [](Bytes b) {
        // Looks for the baseline frame header, 0xff 0xc0. Two length bytes follow the marker, so
        // the precision sits at offset 4; the loop bound keeps that byte inside the data.
        for (std::size_t i = 0; i + 4 < b.size(); ++i) {
            if (b[i] == 0xff && b[i + 1] == 0xc0) {
                b[i + 4] = 12;
                break;
            }
        }
        return b;
    };
    struct Case {
        const char* what;
        Bytes encoded;
        // Only the beginning of the message is compared, so the wording that follows the format's
        // name may vary, except where a case spells out the whole text.
        std::string_view starts;
    };
    // The PNG cut of 20 bytes removes the 12-byte end chunk and 8 bytes before it. Byte 30 lies in
    // the header's checksum, which follows the 8-byte signature, 8 bytes of length and type, and
    // 13 bytes of data. The short BMP needs 4 rows of 12 bytes, 48 in all, and gets 20.
    const Case cases[] = {
        {"empty", {}, "ImageDecode(The picture is in a format"},
        {"unknown", {'h', 'e', 'l', 'l', 'o'}, "ImageDecode(The picture is in a format"},
        {"PNG signature only", cut(png, 8), "ImageDecode(PNG: "},
        {"PNG cut in its pixels", cut(png, png.size() - 20), "ImageDecode(PNG: "},
        {"PNG header checksum", flip(png, 30), "ImageDecode(PNG: "},
        {"JPEG markers only", cut(jpeg, 4), "ImageDecode(JPEG: "},
        {"JPEG of 12-bit samples", twelve_bit(jpeg), "ImageDecode(JPEG: "},
        {"GIF header only", {'G', 'I', 'F', '8', '9', 'a'}, "ImageDecode(GIF: "},
        {"GIF without colours",
         [] {
             // Screen 1×1 without a global table, one 1×1 frame without a local one.
             Bytes b = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
             // The frame is otherwise complete, with its pixel codes and the closing 0x3b, so the
             // missing colour table is the only thing left to report.
             const Bytes frame = {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4c, 0x01, 0, 0x3b};
             b.insert(b.end(), frame.begin(), frame.end());
             return b;
         }(),
         "ImageDecode(GIF: The picture has no colour table)"},
        {"TIFF header only", {'I', 'I', '*', 0}, "ImageDecode(TIFF: "},
        {"BMP header only", {'B', 'M', 0, 0}, "ImageDecode(BMP: "},
        {"BMP short pixel data",
         samples::bmp({.width = 4, .height = 4, .bits = 24, .data = Bytes(20)}),
         "ImageDecode(BMP: The picture’s data ends early)"},
        {"BMP 8-bit without palette",
         samples::bmp({.width = 1, .height = 1, .bits = 8, .data = {0, 0, 0, 0}}),
         "ImageDecode(BMP: The picture has no colour table)"},
        {"BMP of 3 bits a pixel",
         samples::bmp({.width = 1, .height = 1, .bits = 3, .data = {0, 0, 0, 0}}),
         "ImageDecode(BMP: The picture’s data is damaged)"},
        {"BMP no pixels", samples::bmp({.width = 0, .height = 1, .bits = 24}),
         "ImageDecode(BMP: The picture has no pixels)"},
    };
    for (const auto& c : cases) {
        auto image = RasterImage::decode(c.encoded, 100, 100);
        ASSERT_FALSE(image) << c.what;
        EXPECT_EQ(image.error().kind, Kind::ImageDecode) << c.what;
        EXPECT_TRUE(image.error().debug().starts_with(c.starts)) << c.what << ": " << image.error();
    }
}

// Format and size come from the header as soon as the reader exists. The pixels can be taken once;
// a second call returns an error, not the same pixels again.
TEST(ImageDecoder, TellsTheSizeBeforeDecodingAndDecodesOnce) {
    const Bytes jpeg = samples::jpeg(7, 3, samples::gradient(7, 3));
    auto reader = decoder(jpeg);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ((*reader)->format(), ImageFormat::Jpeg);
    EXPECT_EQ((*reader)->width(), 7u);
    EXPECT_EQ((*reader)->height(), 3u);
    auto pixels = (*reader)->decode();
    ASSERT_TRUE(pixels) << pixels.error();
    // Always four bytes a pixel, although the JPEG itself stores no alpha.
    EXPECT_EQ(pixels->size(), 7u * 3 * 4);
    auto again = (*reader)->decode();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().debug(), "ImageDecode(JPEG: The picture was already decoded)");
}

}  // namespace
}  // namespace draw::render
