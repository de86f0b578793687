// The chrome decisions by version record: Windows's tables with made-up versions, and what Linux
// answers.

#include "quillmere/platform/chrome.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::platform {
namespace {

// Builds a Windows version record by hand. The chrome functions take the version as an argument,
// so the Windows tables can be checked on the Linux machine these tests expect to run on, and the
// Linux test at the end shows that the same functions look at the system as well as the numbers.
Version windows(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
    return Version{System::Windows, major, minor, build};
}

TEST(Chrome, WindowsTablesByVersion) {
    // Several rows sit on either side of a border: the backdrop changes between builds 17133 and
    // 17134 and again between 22620 and 22621. The two rows for 6.1 differ only in the composed
    // flag, which there decides both the caption and the backdrop.
    const struct {
        Version version;
        bool composed;
        std::uint8_t caption;
        std::optional<std::uint32_t> dark;
        float radius, maximized_radius;
        Backdrop backdrop;
    } cases[] = {
        {windows(10, 0, 19045), false, BORDERLESS, 20, 0, 0, Backdrop::Acrylic},
        {windows(10, 0, 22631), false, EXTENDED_FRAME, 20, 8, 0, Backdrop::SystemBackdrop},
        {windows(10, 0, 17763), false, BORDERLESS, 19, 0, 0, Backdrop::Acrylic},
        {windows(10, 0, 17133), false, BORDERLESS, 19, 0, 0, Backdrop::Blur},
        {windows(10, 0, 17134), false, BORDERLESS, 19, 0, 0, Backdrop::Acrylic},
        {windows(10, 0, 22620), false, EXTENDED_FRAME, 20, 8, 0, Backdrop::Attribute1029},
        {windows(10, 0, 22621), false, EXTENDED_FRAME, 20, 8, 0, Backdrop::SystemBackdrop},
        {windows(6, 3, 9600), false, BORDERLESS, std::nullopt, 0, 0, Backdrop::None},
        {windows(6, 1, 7601), true, EXTENDED_FRAME, std::nullopt, 0, 0, Backdrop::BlurBehind},
        {windows(6, 1, 7601), false, SYSTEM_CAPTION, std::nullopt, 0, 0, Backdrop::None},
    };
    for (const auto& c : cases) {
        // Adds the version to every failure in the loop body. The composed flag is not in it, so
        // the two 6.1 rows print alike.
        SCOPED_TRACE(::testing::Message()
                     << c.version.major << "." << c.version.minor << "." << c.version.build);
        EXPECT_EQ(caption(c.version, c.composed), c.caption);
        EXPECT_EQ(dark_mode_attribute(c.version), c.dark);
        EXPECT_EQ(corner_radius(c.version, false, false), c.radius);
        EXPECT_EQ(corner_radius(c.version, true, false), c.maximized_radius);
        // With the last flag set the corners are square in every row, even for 22631, which
        // otherwise has a radius of 8.
        EXPECT_EQ(corner_radius(c.version, false, true), 0);
        EXPECT_EQ(backdrop(c.version, c.composed, std::nullopt, false), c.backdrop);
        // A screenshot run never asks for one.
        EXPECT_EQ(backdrop(c.version, c.composed, std::nullopt, true), Backdrop::None);
    }
}

// The stored switch is optional: 0 turns the backdrop off, while 1 gives the same backdrop as no
// value does in the table above. Version 6.1 keeps its blur even with a 0.
TEST(Chrome, TransparencySwitchedOffOnTenAndElevenOnly) {
    const std::optional<std::uint32_t> off = 0u, on = 1u;
    EXPECT_EQ(backdrop(windows(10, 0, 19045), false, off, false), Backdrop::None);
    EXPECT_EQ(backdrop(windows(10, 0, 22631), false, off, false), Backdrop::None);
    EXPECT_EQ(backdrop(windows(6, 1, 7601), true, off, false), Backdrop::BlurBehind);
    EXPECT_EQ(backdrop(windows(10, 0, 22631), false, on, false), Backdrop::SystemBackdrop);
}

// The band is 8 points wide times the scale. At 1.5 that is 12, so x = 11 is inside and 12 is not;
// at scale 1 the right band starts at 800 - 8 = 792, which is itself inside. A corner wins over
// its edges: (795, 2) lies in the top and right bands and gets 14, not 12 or 11.
TEST(Chrome, ResizeBands) {
    const std::array<float, 2> size{800, 600};
    const struct {
        std::array<float, 2> point;
        float scale;
        std::optional<std::uint32_t> code;
    } cases[] = {
        {{3, 3}, 1.5f, 13},
        {{11, 300}, 1.5f, 10},
        {{12, 300}, 1.5f, std::nullopt},
        {{400, 2}, 1, 12},
        {{795, 2}, 1, 14},
        {{2, 595}, 1, 16},
        {{400, 595}, 1, 15},
        {{795, 595}, 1, 17},
        {{795, 300}, 1, 11},
        {{792, 300}, 1, 11},
        {{791, 300}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resize_band(c.point, size, c.scale), c.code)
            << c.point[0] << "," << c.point[1] << " at " << c.scale;
    }
}

TEST(Chrome, TitleStripColours) {
    // No value means that the strip gets no colours of its own on this version.
    EXPECT_EQ(titlebar(windows(6, 3, 9600), true, std::nullopt, std::nullopt), std::nullopt);
    const auto dark = titlebar(windows(10, 0, 19045), true, std::nullopt, std::nullopt).value();
    EXPECT_FLOAT_EQ(dark.first[0], 0.014443844f);
    EXPECT_FLOAT_EQ(dark.second[2], 0.024157630f);
    const auto light = titlebar(windows(10, 0, 19045), false, 1u, std::nullopt).value();
    EXPECT_EQ(light.first, (ui::theme::Colour{1, 1, 1, 1}));
    // The accent's low byte is red.
    const auto accented = titlebar(windows(10, 0, 19045), true, 1u, 0xFF0000FFu).value();
    EXPECT_FLOAT_EQ(accented.first[0], 1);
    EXPECT_FLOAT_EQ(accented.first[2], 0);
    // The power 2.4 belongs to the sRGB curve, so colours are held as linear values. The result is
    // about 0.02416, the figure also expected in the plain dark strip's second colour above: the
    // accent changes the first colour and leaves this one.
    EXPECT_NEAR(accented.second[0], std::pow(0.21196915f, 2.4f), 1e-6);
    // With the switch at 0 the accent is ignored, and the result equals the dark strip without any
    // accent.
    EXPECT_EQ(titlebar(windows(10, 0, 19045), true, 0u, 0xFF0000FFu), dark);
}

TEST(Chrome, LinuxLeavesTheFrameToTheSystem) {
    // Reading stops after the third number, so the "-18-amd64" behind it plays no part. Numbers
    // that are missing or unreadable become 0, as the next two checks show.
    const Version linux_release = version::from_release("6.1.0-18-amd64");
    EXPECT_EQ(linux_release, (Version{System::Linux, 6, 1, 0}));
    EXPECT_EQ(version::from_release("5.10"), (Version{System::Linux, 5, 10, 0}));
    EXPECT_EQ(version::from_release("weird"), (Version{System::Linux, 0, 0, 0}));
    EXPECT_EQ(version::current().system, System::Linux);
    // A Linux 22631 is no Windows 11.
    const Version high{System::Linux, 10, 0, 22631};
    // Composition is passed as true and the build would count as new on Windows, yet the system
    // caption is kept: the system has to be checked before the numbers are compared.
    EXPECT_EQ(caption(high, true), SYSTEM_CAPTION);
    EXPECT_EQ(caption(), SYSTEM_CAPTION);
    EXPECT_EQ(corner_radius(high, false, false), 0);
    EXPECT_EQ(dark_mode_attribute(high), std::nullopt);
    EXPECT_EQ(backdrop(high, true, std::nullopt, false), Backdrop::None);
    EXPECT_EQ(titlebar(false), std::nullopt);
}

}  // namespace
}  // namespace quillmere::platform
