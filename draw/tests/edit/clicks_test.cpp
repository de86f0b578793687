#include "draw/edit/clicks.hpp"

#include <gtest/gtest.h>

#include "draw/edit/caret.hpp"

namespace draw::edit {
namespace {

using namespace std::chrono_literals;
using Time = Clicks::Clock::time_point;

struct Press {
    Clicks::Clock::duration after;  // since the previous press
    float x, y;
    int want;
};

void expect_counts(const char* what, const std::vector<Press>& presses) {
    Clicks clicks;
    clicks.interval = 500ms;
    Time t{1000s};
    for (std::size_t i = 0; i < presses.size(); ++i) {
        t += presses[i].after;
        EXPECT_EQ(clicks.press(t, presses[i].x, presses[i].y, Clicks::DISTANCE), presses[i].want)
            << what << ", press " << i;
    }
}

TEST(Clicks, CountsCycleWhileQuickAndNear) {
    expect_counts("four quick presses", {{0ms, 10, 10, 0},
                                         {100ms, 10, 10, 1},
                                         {100ms, 10, 10, 2},
                                         {100ms, 10, 10, 0},
                                         {100ms, 10, 10, 1}});
    expect_counts("five pixels away", {{0ms, 10, 10, 0}, {100ms, 15, 10, 0}});
    expect_counts("five pixels down", {{0ms, 10, 10, 0}, {100ms, 10, 5, 0}});
    expect_counts("four away still near", {{0ms, 10, 10, 0}, {100ms, 14, 6, 1}});
    expect_counts("after the interval", {{0ms, 10, 10, 0}, {501ms, 10, 10, 0}});
    expect_counts("at the interval", {{0ms, 10, 10, 0}, {500ms, 10, 10, 1}});
    expect_counts("clock went backwards", {{0ms, 10, 10, 0}, {-2s, 10, 10, 1}});
    // A far press starts over, and the next near one counts from it.
    expect_counts("moved then double",
                  {{0ms, 10, 10, 0}, {100ms, 10, 10, 1}, {100ms, 50, 10, 0}, {100ms, 51, 11, 1}});
}

TEST(Caret, KeepsTheLightnessOfTheSrgbMix) {
    // Red over the grey of the same lightness: nothing to measure, the factor is the alpha.
    const render::Color red{1, 0, 0, 0.8f};
    const auto equal = caret_color(red, {0.2126f, 0.2126f, 0.2126f}, 0.3f);
    EXPECT_NEAR(equal[3], 0.3f * 0.8f, 1e-6f);
    EXPECT_EQ((std::array{equal[0], equal[1], equal[2]}), (std::array{1.0f, 0.0f, 0.0f}));

    const render::Color text{0.2f, 0.6f, 0.1f, 0.8f};
    EXPECT_EQ(caret_color(text, {1, 1, 1}, 1), text);
    EXPECT_EQ(caret_color(text, {1, 1, 1}, 0)[3], 0);

    // Black over white at half visibility: the sRGB mix is 0.5 encoded, whose linear lightness
    // lies far nearer white than a linear half would.
    const auto half = caret_color({0, 0, 0, 1}, {1, 1, 1}, 0.5f);
    EXPECT_NEAR(half[3], 1 - render::srgb_decode(0.5f), 1e-5f);
    EXPECT_EQ(half[0], 0);
}

}  // namespace
}  // namespace draw::edit
