// A two-finger sideways swipe over the page goes back or forward: long and flat enough, started
// where a swipe may start and not on the tail of the last one.

#include "quillmere/navigation/swipe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/command.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere::navigation {
namespace {

using std::chrono::milliseconds;

// One event given to the swipe. Fields left out are zero, so {S} is a start at the beginning of
// the case without any movement.
struct Step {
    SwipePhase phase;
    // The movement of this event alone, x before y: two moves of 70 make 140, which is past the
    // limit of 120.
    std::array<float, 2> delta{0, 0};
    // After the start of the case.
    milliseconds at{0};
};

constexpr auto S = SwipePhase::Started;
constexpr auto M = SwipePhase::Moved;
constexpr auto E = SwipePhase::Ended;
constexpr auto C = SwipePhase::Cancelled;

TEST(QuillmereSwipe, OnlyALongFlatSwipeStartedFreshTravels) {
    struct Case {
        const char* name;
        // Passed with every step of the case: whether a swipe may start at this place.
        bool startable;
        std::vector<Step> steps;
        // The travel asked for at each end, in order.
        std::vector<std::optional<bool>> travels;
    };
    // A travel of false goes back, true goes forward, and none means the swipe asked for nothing.
    // The sideways sum must be more than 120 and more than twice the upright one: 130 against 65
    // fails because twice 65 is exactly 130, while 130 against 64 passes with 128. The sign of y
    // does not matter.
    const std::vector<Case> cases = {
        {"fingers to the right go back", true, {{S}, {M, {130, 10}}, {E}}, {false}},
        {"fingers to the left go forward", true, {{S}, {M, {-130, -10}}, {E}}, {true}},
        {"moves add up", true, {{S}, {M, {70, 0}}, {M, {70, 0}}, {E}}, {false}},
        {"100 points do not travel", true, {{S}, {M, {100, 0}}, {E}}, {std::nullopt}},
        {"120 points are not more than 120", true, {{S}, {M, {120, 0}}, {E}}, {std::nullopt}},
        {"x at twice y does not travel", true, {{S}, {M, {130, 65}}, {E}}, {std::nullopt}},
        {"x just over twice y travels", true, {{S}, {M, {130, -64}}, {E}}, {false}},
        {"a cancelled swipe does not travel", true, {{S}, {M, {300, 0}}, {C}}, {std::nullopt}},
        {"not over the page, or the page scrolls sideways",
         false,
         {{S}, {M, {300, 0}}, {E}},
         {std::nullopt}},
        {"a swipe within 150 ms of the last does not start",
         true,
         {{S},
          {M, {200, 0}},
          {E, {}, milliseconds(10)},
          {S, {}, milliseconds(150)},
          {M, {200, 0}, milliseconds(160)},
          {E, {}, milliseconds(170)}},
         {false, std::nullopt}},
        {"one 150 ms after the last starts",
         true,
         {{S},
          {M, {200, 0}},
          {E, {}, milliseconds(10)},
          {S, {}, milliseconds(160)},
          {M, {-200, 0}, milliseconds(170)},
          {E, {}, milliseconds(180)}},
         {false, true}},
        {"a cancel also counts as the last end",
         true,
         {{S},
          {C, {}, milliseconds(10)},
          {S, {}, milliseconds(100)},
          {M, {200, 0}},
          {E, {}, milliseconds(120)}},
         {std::nullopt, std::nullopt}},
        {"moves before a start add nothing",
         true,
         {{M, {500, 0}}, {S}, {M, {60, 0}}, {E}},
         {std::nullopt}},
    };
    // Read once, with each step's time added to it, so the gaps between steps are exact however
    // slowly the test runs.
    const ui::Instant start = ui::Clock::now();
    for (const Case& c : cases) {
        // A new Swipe for each case, because it remembers when the last swipe ended and all cases
        // begin at the same instant; a shared one could refuse the next case's start.
        Swipe swipe;
        std::vector<std::optional<bool>> travels;
        for (const Step& step : c.steps) {
            // The pause runs from the last end to the next start. After an end at 10 ms, a start
            // at 150 is 140 ms later and refused, while one at 160 is exactly 150 ms later and
            // accepted.
            const auto travel = swipe.follow(step.phase, step.delta, c.startable, start + step.at);
            // A refused swipe still adds an entry at its end, so the list has one entry for each
            // end or cancel in the case.
            if (step.phase == E || step.phase == C) {
                travels.push_back(travel);
            } else {
                EXPECT_EQ(travel, std::nullopt) << c.name;
            }
        }
        EXPECT_EQ(travels, c.travels) << c.name;
        EXPECT_FALSE(swipe.active) << c.name;
    }
}

using SwipeWindow = testing::WindowTest;

// Over the shown page a swipe to the right goes back to the page shown before, in pixels scaled
// to points; started off the page it does nothing.
TEST_F(SwipeWindow, ASwipeOverThePageGoesBackAndOffThePageDoesNothing) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    int phase = 0;
    std::optional<onestore::revisions::ExGuid> first, second;
    const auto settled = [](State& s) {
        return !s.loading() && s.commands.empty() && s.workspace.session() &&
               s.workspace.focused().shows_page() && s.workspace.focused().view.editor;
    };
    // Makes a whole swipe at one instant. The gesture takes pixels, so x in points is multiplied
    // by the scale: 300 points at a scale of 2 are 600 pixels.
    const auto swipe_by = [](State& s, float x, ui::Instant at) {
        const float scale = s.window.scale_factor();
        s.swipe_gesture(SwipePhase::Started, {0, 0}, at);
        s.swipe_gesture(SwipePhase::Moved, {x * scale, 0}, at);
        s.swipe_gesture(SwipePhase::Ended, {0, 0}, at);
    };
    testing::run(app, **loop, [&](platform::EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s)) return;
        Pane& pane = s.workspace.focused();
        switch (phase) {
            case 0: {
                first = pane.shown;
                const auto& pages = s.workspace.session()->pages;
                ASSERT_GE(pages.size(), 2u);
                // Any page other than the shown one will do. Showing it puts the first page behind
                // it, which gives the later swipe somewhere to go back to.
                second = pages[0].space == *first ? pages[1].space : pages[0].space;
                s.queue(ShowPage{*second});
                phase = 1;
                return;
            }
            case 1: {
                if (pane.shown != second) return;
                // Off the page: nothing.
                s.pointer = {0, 0};
                // 300 points are well past the limit, so only the pointer's place can stop this
                // swipe.
                swipe_by(s, 300, ui::Clock::now());
                // A swipe that travels queues a command, and the queue was empty when this call
                // began, so an empty queue shows that it did nothing.
                EXPECT_TRUE(s.commands.empty());
                const auto laid = s.ui.laid_out(pane.id);
                ASSERT_TRUE(laid.has_value());
                // The middle of the pane's rectangle from the last layout, which lies over the
                // page.
                s.pointer = {(laid->x0 + laid->x1) / 2, (laid->y0 + laid->y1) / 2};
                // A second too soon after the first does not start either.
                swipe_by(s, 300, ui::Clock::now());
                EXPECT_TRUE(s.commands.empty());
                // The time is given as a second ahead instead of waiting, which clears the 150 ms
                // pause after the swipe before.
                swipe_by(s, 300, ui::Clock::now() + std::chrono::seconds(1));
                phase = 2;
                return;
            }
            case 2:
                // The loop is left from here only once the page shown first is back.
                if (pane.shown != first) return;
                l.exit();
                return;
        }
    });
    EXPECT_EQ(phase, 2);
}

}  // namespace
}  // namespace quillmere::navigation
