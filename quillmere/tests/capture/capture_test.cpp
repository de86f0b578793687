// The screenshot size from the environment, its pixels, and the names of recorded frames.

#include <gtest/gtest.h>

#include "quillmere/capture.hpp"

namespace quillmere {
namespace {

TEST(Capture, TheScreenshotSizeTakesOnlyFinitePositivePointsAroundAnX) {
    struct Case {
        std::optional<std::string_view> value;
        std::optional<std::array<float, 2>> points;
    };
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
    const std::vector<std::pair<double, std::string>> cases = {
        {1500.0, "001500.00.png"},    {42.5, "000042.50.png"},         {0.004, "000000.00.png"},
        {999999.99, "999999.99.png"}, {1234567.891, "1234567.89.png"},
    };
    for (const auto& [milliseconds, name] : cases) {
        EXPECT_EQ(frame_file_name(milliseconds), name) << milliseconds;
    }
}

}  // namespace
}  // namespace quillmere
