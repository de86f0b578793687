// The screenshot size from the environment, its pixels, the names of recorded frames, and the
// PNG files they are written to.

#include <gtest/gtest.h>

#include <fstream>

#include "base/tests/support/processes.hpp"
#include "quillmere/capture.hpp"
#include "quillmere/tests/support/pictures.hpp"

namespace quillmere {
namespace {

TEST(Capture, TheScreenshotSizeTakesOnlyFinitePositivePointsAroundAnX) {
    // A missing value stands for an unset variable, and missing points mean the value must be
    // refused. An unset variable is no error: it gives 1440 x 900.
    struct Case {
        std::optional<std::string_view> value;
        std::optional<std::array<float, 2>> points;
    };
    // The refused rows pin a strict form: a lower-case x, no spaces, no leading plus sign, nothing
    // after the second number. 1e39 is finite as a double but past the largest float, about
    // 3.4e38, so it is refused just as inf is.
    const std::vector<Case> cases = {
        {std::nullopt, std::array<float, 2>{1440, 900}},
        {"800x600", std::array<float, 2>{800, 600}},
        {"1280.5x720.25", std::array<float, 2>{1280.5F, 720.25F}},
        {"800", std::nullopt},
        {"800 x 600", std::nullopt},
        {"800x 600", std::nullopt},
        {"800X600", std::nullopt},
        {"x600", std::nullopt},
        {"800x", std::nullopt},
        {"800x600x2", std::nullopt},
        {"+800x600", std::nullopt},
        {"0x600", std::nullopt},
        {"-800x600", std::nullopt},
        {"infx600", std::nullopt},
        {"800xnan", std::nullopt},
        {"1e39x600", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? std::string(*c.value) : "unset");
        const auto size = screenshot_size(c.value);
        if (c.points) {
            ASSERT_TRUE(size.has_value()) << size.error();
            EXPECT_EQ(*size, *c.points);
        } else {
            ASSERT_FALSE(size.has_value());
            EXPECT_EQ(size.error().to_string(),
                      "QUILLMERE_SCREENSHOT_SIZE must be WIDTHxHEIGHT in points.");
        }
    }
}

TEST(Capture, ScreenshotsAreUpToTwiceThePointsWithinTheLargestTexture) {
    struct Case {
        std::array<float, 2> points;
        std::uint32_t max_texture;
        std::array<std::uint32_t, 2> pixels;
    };
    // The usual scale is 2, lowered when the doubled longer side would pass the limit. For 1440 x
    // 900 with a limit of 2048 the scale is 2048 / 1440, about 1.422, which takes 900 to 1280. For
    // 4000 x 0.1 it is 0.5, and the resulting 0.05 is raised to 1. Doubling 3e38 in a float would
    // overflow to infinity, so that row also guards the order of the arithmetic.
    const std::vector<Case> cases = {
        {{1440, 900}, 16384, {2880, 1800}},
        {{800, 600}, 8192, {1600, 1200}},
        // A small texture limit scales the longer side to it.
        {{1440, 900}, 2048, {2048, 1280}},
        // A sliver keeps at least one pixel.
        {{4000, 0.1F}, 2000, {2000, 1}},
        {{0.2F, 0.2F}, 8192, {1, 1}},
        // An absurd size still fits the texture.
        {{3e38F, 1e10F}, 16384, {16384, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.points[0]) + " x " + std::to_string(c.points[1]));
        EXPECT_EQ(screenshot_pixels(c.points, c.max_texture), c.pixels);
    }
}

TEST(Capture, FrameFilesAreNamedByMillisecondsPaddedToNineCharacters) {
    // The zero padding makes names sort in time order up to 999999.99. Beyond that the name grows
    // to ten characters instead of losing digits, so 1234567.89 sorts before 999999.99. Two
    // decimals are kept, which rounds 0.004 down to zero.
    const std::vector<std::pair<double, std::string>> cases = {
        {1500.0, "001500.00.png"},    {42.5, "000042.50.png"},         {0.004, "000000.00.png"},
        {999999.99, "999999.99.png"}, {1234567.891, "1234567.89.png"},
    };
    for (const auto& [milliseconds, name] : cases) {
        EXPECT_EQ(frame_file_name(milliseconds), name) << milliseconds;
    }
}

// The window's frame never outgrows the largest texture: the scale shrinks instead.
TEST(Capture, AWindowPastTheLargestTextureIsDrawnAtALowerScale) {
    struct Case {
        std::array<std::uint32_t, 2> size;
        float window_scale;
        std::uint32_t side;
        float scale;
    };
    // A side that exactly meets the limit keeps its scale. Otherwise the scale is multiplied by
    // limit / longer side: 2500 / 10000 is 0.25, and 0.25 * 1.5 gives 0.375. The empty window must
    // keep its scale and not divide by zero.
    const Case cases[] = {
        {{1440, 900}, 1, 16'384, 1},
        {{16'384, 100}, 2, 16'384, 2},
        {{32'768, 100}, 2, 16'384, 1},
        {{100, 10'000}, 1.5f, 2'500, 0.375f},
        {{0, 0}, 1, 16'384, 1},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(fitted_scale(c.size, c.window_scale, c.side), c.scale)
            << c.size[0] << " x " << c.size[1] << " at " << c.window_scale;
    }
}

// A PNG goes through "name.partial" and is renamed over the file: what is there afterwards
// reads back whole, also over a longer file or a longer partial one left by an earlier failure.
TEST(Capture, APngIsWrittenBesideAndRenamedOverTheFile) {
    const base::testing::ScratchFolder folder;
    const auto path = folder / "shot.png";
    const auto partial = folder / "shot.partial";
    {
        // Both streams are temporaries, so they are flushed and closed at the end of their
        // statements, before the PNG is written. The 100,000 stale bytes far outnumber those of a
        // six-pixel picture, so a write that did not truncate would leave a tail behind.
        std::ofstream(path) << std::string(100'000, 'x');
        std::ofstream(partial) << std::string(100'000, 'y');
    }
    const std::array<std::uint32_t, 2> size{3, 2};
    // Four bytes a pixel, row by row: 3 * 2 * 4 = 24. The first four pixels are opaque, and the
    // last two have alpha 128 and 0.
    const std::vector<std::uint8_t> pixels = {
        255, 0, 0, 255, 0, 255, 0, 255, 0,   0,   255, 255,
        10,  20, 30, 255, 40, 50, 60, 128, 70, 80, 90,  0,
    };
    ASSERT_TRUE(write_png(path, size, pixels).has_value());
    EXPECT_FALSE(std::filesystem::exists(partial));
    const auto read = testing::read_png(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, 3u);
    EXPECT_EQ(read->height, 2u);
    // Opaque pixels come back as they went; the translucent ones keep their alpha.
    EXPECT_EQ(std::vector<std::uint8_t>(read->pixels.begin(), read->pixels.begin() + 16),
              std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 16));
    // Only alpha is compared for the last two pixels; their colours are left open.
    EXPECT_EQ(read->at(1, 1)[3], 128);
    EXPECT_EQ(read->at(2, 1)[3], 0);
}

TEST(Capture, APngThatCannotBeWrittenLeavesNoFile) {
    const base::testing::ScratchFolder folder;
    struct Case {
        const char* what;
        std::filesystem::path path;
        std::array<std::uint32_t, 2> size;
        std::size_t bytes;
        Error::Kind kind;
    };
    // The byte count is given apart from the size so that the two can disagree: a 4 x 4 picture
    // needs 64 bytes, and the rows pass 63 and 68. Bad pixel data is a Graphics error, while a
    // folder that does not exist is an Io error although its pixels are right.
    const Case cases[] = {
        {"pixels short of the size", folder / "short.png", {4, 4}, 4 * 4 * 4 - 1,
         Error::Kind::Graphics},
        {"pixels past the size", folder / "long.png", {4, 4}, 4 * 4 * 4 + 4, Error::Kind::Graphics},
        {"an empty picture", folder / "empty.png", {0, 4}, 0, Error::Kind::Graphics},
        {"no such folder", folder / "missing" / "shot.png", {1, 1}, 4, Error::Kind::Io},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> pixels(c.bytes, 0xFF);
        const auto written = write_png(c.path, c.size, pixels);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().kind(), c.kind) << written.error();
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
}

}  // namespace
}  // namespace quillmere
