// Scripted frames on a fake clock: the toolkit sees only the times handed to `begin`. Painting
// is not part of these tests, so each frame's hit regions are set as painting would leave them.

#include "ui/lib/ui.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>

namespace {

using namespace std::chrono_literals;
using ui::Event;
using ui::Id;

const ui::Instant T0 = ui::Instant{} + 1000s;

// Input for the toolkit without layout or painting. A test puts regions in `ui.hits`, sends events
// and calls `frame`; the signals and states it then reads are what begin made of those events.
struct Frames {
    ui::Ui ui{T0};
    ui::Instant time = T0;

    // A frame `step` after the last one, over the given hit regions.
    void frame(std::vector<ui::Hit> hits = {}, ui::Clock::duration step = 16ms) {
        time += step;
        ui.begin(800, 600, 1, time);
        // Set after begin, which has dealt with the pointer over the earlier regions; these count
        // for the events that follow. Without an argument the regions stay as they were.
        if (!hits.empty()) ui.hits = std::move(hits);
    }
    void move(float x, float y) { ui.event(Event{Event::PointerMoved{x, y}}); }
    void button(bool pressed, std::uint16_t which = 0) {
        // The event carries the clock's present time, before the next frame's step. Button 0 is
        // the primary one and 1 the secondary.
        ui.event(Event{Event::Button{time, which, pressed}});
    }
    void key(ui::NamedKey named) { ui.event(Event{Event::Key{named}}); }
};

const Id A = Id::child(Id{0}, "a");
const Id B = Id::child(Id{0}, "b");

// Every region reaches from y 0 to 50, and the tests point at places such as y 10 within it, so x
// alone decides which box is met.
ui::Hit hit(Id id, float x0, float x1, ui::BoxFlags flags = ui::POINTER | ui::EVENTS) {
    return ui::Hit{id, ui::Rect{x0, 0, x1, 50}, flags};
}

// Counts the delivered events by their position in the event variant, whatever they contain.
int count(const ui::Signal& signal, std::size_t kind) {
    int n = 0;
    for (const Event& event : signal.events) n += event.kind.index() == kind;
    return n;
}
// These are positions in the list of event kinds, so they must follow any change of its order; a
// wrong number would still compile and count another kind.
constexpr std::size_t MOVED = 0, LEFT = 2, BUTTON = 3, WHEEL = 4, KEY = 5, TEXT = 6, MODIFIERS = 7;

// Both halves of the click arrive before one begin. The signal reports the press and the click
// together, while `held` tells the state at the end, when the button is up again. `clicks` counts
// from 0, so a single click gives 0.
TEST(Frame, PressAndReleaseInOneFrameClick) {
    Frames f;
    f.ui.hits = {hit(A, 0, 50)};
    f.move(10, 10);
    f.button(true);
    f.button(false);
    f.frame();
    const ui::Signal a = f.ui.signal(A);
    EXPECT_TRUE(a.pressed);
    EXPECT_TRUE(a.clicked);
    EXPECT_EQ(a.clicks, 0);
    EXPECT_FALSE(a.held);
    EXPECT_TRUE(a.hovered);
    EXPECT_EQ(count(a, MOVED), 1);
    EXPECT_EQ(count(a, BUTTON), 2);
    // Taken: a second look finds nothing delivered.
    const ui::Signal again = f.ui.signal(A);
    EXPECT_FALSE(again.pressed);
    EXPECT_TRUE(again.events.empty());
}

TEST(Frame, DragFromOneBoxOntoAnother) {
    Frames f;
    const std::vector<ui::Hit> hits = {hit(A, 0, 50), hit(B, 50, 100)};
    f.ui.hits = hits;
    f.move(10, 10);
    f.button(true);
    f.frame(hits);
    // Makes the states of both boxes, so that there is a hover value to follow from here on.
    f.ui.state(A);
    f.ui.state(B);
    EXPECT_TRUE(f.ui.signal(A).held);

    // The pointer is now over B while A holds the button. B is reported as hovered but gets
    // neither events nor a hover value, and A goes on receiving the moves as though the pointer
    // had not left.
    f.move(60, 10);
    f.frame(hits);
    ui::Signal a = f.ui.signal(A);
    ui::Signal b = f.ui.signal(B);
    EXPECT_EQ(count(a, MOVED), 1) << "the held box takes the moves";
    EXPECT_EQ(count(a, LEFT), 0) << "no leaving while held";
    EXPECT_TRUE(b.hovered);
    EXPECT_TRUE(b.events.empty());
    EXPECT_EQ(f.ui.state(B).hover, 0.0f) << "no hover while another box is held";

    // Released over another box than the one pressed, so there is no click. A gets the leaving
    // that was put off during the drag, and B's hover value follows in the same frame.
    f.button(false);
    f.frame(hits);
    a = f.ui.signal(A);
    b = f.ui.signal(B);
    EXPECT_FALSE(a.clicked);
    EXPECT_EQ(count(a, BUTTON), 1);
    EXPECT_EQ(count(a, LEFT), 1);
    EXPECT_FALSE(a.held);
    EXPECT_TRUE(b.hovered);
    EXPECT_EQ(f.ui.state(B).hover, 1.0f);
    EXPECT_EQ(f.ui.state(A).hover, 0.0f);
}

TEST(Frame, ClicksCycleAndRestartBeyondTheSlopOrTheInterval) {
    struct Press {
        float x;
        ui::Clock::duration after;
        int clicks;
    };
    // Each press is compared with the one before it, not with the first of the series: 19 is 9
    // units from the early presses but 4 from the last one at 15, so it counts on to 1. The third
    // click in a row gives 2, and the fourth starts again at 0.
    const std::vector<Press> presses = {
        {10, 0ms, 0},   {10, 100ms, 1}, {10, 100ms, 2},
        {10, 100ms, 0}, {10, 100ms, 1}, {15, 100ms, 0},  // more than 4 units away
        {19, 100ms, 1},                                  // 4 units is still near
        {19, 600ms, 0},                                  // past the double-click time
    };
    Frames f;
    const std::vector<ui::Hit> hits = {hit(A, 0, 50)};
    f.ui.hits = hits;
    for (const Press& press : presses) {
        // The clock moves before the button events, since they carry its time, and the frame below
        // adds nothing, so `after` is the whole distance between two presses.
        f.time += press.after;
        f.move(press.x, 10);
        f.button(true);
        f.button(false);
        f.frame(hits, 0ms);
        EXPECT_EQ(f.ui.signal(A).clicks, press.clicks) << press.x;
    }
}

// A secondary press leaves its point in the signal, where a menu could be opened, and neither
// presses nor holds the box.
TEST(Frame, SecondaryPressRecordsThePointAndHoldsNothing) {
    Frames f;
    f.ui.hits = {hit(A, 0, 50)};
    f.move(12, 20);
    f.button(true, 1);
    f.frame();
    const ui::Signal a = f.ui.signal(A);
    ASSERT_TRUE(a.secondary);
    EXPECT_EQ(*a.secondary, (ui::Point{12, 20}));
    EXPECT_FALSE(a.pressed);
    EXPECT_FALSE(f.ui.held);
}

TEST(Frame, PressOutsideEveryRegionOrOutsideTheWindowIsDropped) {
    Frames f;
    f.ui.hits = {hit(A, 0, 50)};
    f.move(70, 10);
    f.button(true);
    f.frame();
    EXPECT_FALSE(f.ui.held);
    f.ui.hits = {hit(A, 0, 50)};
    f.move(10, 10);
    // The pointer leaves the window before the button goes down. The press has no place any more
    // and is dropped, although the last known point was inside A.
    f.ui.event(Event{Event::PointerLeft{}});
    f.button(true);
    f.frame();
    const ui::Signal a = f.ui.signal(A);
    EXPECT_FALSE(a.pressed);
    EXPECT_FALSE(a.hovered);
    EXPECT_EQ(count(a, LEFT), 1) << "the window's leaving reaches the hovered box";
    EXPECT_FALSE(f.ui.pointer);
}

TEST(Frame, PressFocusesOnlyFocusableBoxes) {
    Frames f;
    // A can be pointed at but not focused. Clicking it leaves the focus empty, and the later click
    // on B moves it there.
    f.ui.hits = {hit(A, 0, 50, ui::POINTER), hit(B, 50, 100, ui::POINTER | ui::FOCUSABLE)};
    f.move(10, 10);
    f.button(true);
    f.button(false);
    f.frame();
    EXPECT_FALSE(f.ui.focused);
    f.move(60, 10);
    f.button(true);
    f.button(false);
    f.frame();
    EXPECT_EQ(f.ui.focused, B);
    EXPECT_TRUE(f.ui.signal(B).focused);
    // Without EVENTS the box gets its flags but not the raw pointer events.
    f.move(60, 10);
    f.button(true);
    f.frame();
    const ui::Signal b = f.ui.signal(B);
    EXPECT_TRUE(b.pressed);
    EXPECT_TRUE(b.events.empty());
}

TEST(Frame, BoxesMovingUnderAStillPointerAreHovered) {
    Frames f;
    f.ui.hits = {hit(A, 0, 50)};
    f.move(10, 10);
    f.frame();
    EXPECT_EQ(f.ui.hovered, A);
    // No event is sent before this frame: the pointer still rests at (10, 10), and begin looks
    // again at which region is under it. The box that went away is told so just as if the pointer
    // had moved.
    f.ui.hits = {hit(B, 0, 50), hit(A, 100, 150)};  // the next frame painted B where A was
    f.frame();
    EXPECT_EQ(f.ui.hovered, B);
    EXPECT_EQ(count(f.ui.signal(A), LEFT), 1);
    f.ui.hits = {hit(B, 100, 150)};
    f.frame();
    EXPECT_FALSE(f.ui.hovered);
    EXPECT_EQ(count(f.ui.signal(B), LEFT), 1);
}

TEST(Frame, WheelScrollsWithinTheContentAndStopsAtItsEnds) {
    struct Case {
        float content;
        std::vector<float> dys;
        float scroll;
    };
    const std::vector<Case> cases = {
        {250, {-30}, 30},       // down by 30
        {250, {-500}, 150},     // stops at content minus visible
        {250, {-60, 1000}, 0},  // and at the top
        {80, {-30}, 0},         // shorter than the box: nothing to scroll
        {250, {-40, 15}, 25},   // back up
    };
    for (const Case& c : cases) {
        Frames f;
        f.ui.hits = {ui::Hit{A, ui::Rect{0, 0, 100, 100}, ui::SCROLL}};
        ui::State& s = f.ui.state(A);
        // The visible height comes from this rectangle, here 100, so the scroll may lie between 0
        // and the content's height less 100, or at 0 when the content is shorter.
        s.laid = ui::Rect{0, 0, 100, 100};
        s.content_height = c.content;
        f.move(10, 10);
        // A negative amount scrolls down. The limit applies after each event and not to their sum:
        // −60 and then 1000 go to 60 and then to 0.
        for (float dy : c.dys) f.ui.event(Event{Event::Wheel{0, dy}});
        f.frame();
        EXPECT_EQ(f.ui.state(A).scroll, c.scroll) << c.content;
        // The wheel moves the scroll and its target together, so nothing is left to ease.
        EXPECT_EQ(f.ui.state(A).scroll_target, c.scroll);
        // The region has the SCROLL flag alone, and still each wheel event is delivered to it,
        // even those that could not move anything.
        EXPECT_EQ(count(f.ui.signal(A), WHEEL), static_cast<int>(c.dys.size()));
    }
}

TEST(Frame, WheelOverARawEventBoxScrollsNothing) {
    Frames f;
    // Later regions lie on top. B takes raw events and covers A, so the wheel goes to B and the
    // scroller underneath stays where it is.
    f.ui.hits = {ui::Hit{A, ui::Rect{0, 0, 100, 100}, ui::SCROLL},
                 ui::Hit{B, ui::Rect{0, 0, 100, 100}, ui::EVENTS}};
    f.ui.state(A).content_height = 500;
    f.move(10, 10);
    f.ui.event(Event{Event::Wheel{0, -20}});
    f.frame();
    EXPECT_EQ(f.ui.state(A).scroll, 0.0f);
    EXPECT_EQ(count(f.ui.signal(B), WHEEL), 1);
}

TEST(Frame, KeysAndTextReachTheFocusedBoxOnly) {
    Frames f;
    f.ui.event(Event{Event::Key{ui::Key::character("a")}});
    f.ui.event(Event{Event::Text{Event::Text::Typed{"a"}}});
    f.frame();
    EXPECT_TRUE(f.ui.signals.empty()) << "dropped without a focused box";

    // Keys and text follow the focus and not the pointer or the EVENTS flag, which A's region here
    // does not have.
    f.ui.focused = A;  // A takes no raw events
    f.ui.hits = {hit(A, 0, 50, ui::POINTER)};
    f.key(ui::NamedKey::Enter);
    f.ui.event(Event{Event::Key{ui::Key::character("b")}});
    f.ui.event(Event{Event::Text{Event::Text::Committed{"ü"}}});
    f.frame();
    const ui::Signal a = f.ui.signal(A);
    EXPECT_EQ(count(a, KEY), 2);
    EXPECT_EQ(count(a, TEXT), 1);
    // Events keep the order in which they were sent.
    EXPECT_EQ(a.events[0], (Event{Event::Key{ui::NamedKey::Enter}}));
    EXPECT_TRUE(f.ui.signal(B).events.empty());
}

TEST(Frame, ModifiersAreKnownAtOnceAndCopiedToEveryRawEventRegion) {
    Frames f;
    f.ui.hits = {hit(A, 0, 50), hit(B, 50, 100, ui::POINTER), hit(A, 100, 150)};
    f.ui.event(Event{Event::Modifiers{ui::SHIFT}});
    // Checked before any frame has begun: the modifiers are updated when the event comes in, while
    // the copies for the boxes are seen after begin.
    EXPECT_EQ(f.ui.modifiers, ui::SHIFT);
    f.frame();
    // A has two regions that take raw events and gets one copy for each; B's region does not take
    // them and gets none.
    EXPECT_EQ(count(f.ui.signal(A), MODIFIERS), 2);
    EXPECT_TRUE(f.ui.signal(B).events.empty());
    EXPECT_TRUE(f.ui.had_events);
    f.frame();
    EXPECT_FALSE(f.ui.had_events);
    EXPECT_EQ(f.ui.modifiers, ui::SHIFT);
}

TEST(Frame, EasingClosesHalfTheDistanceEveryThirtiethOfASecond) {
    struct Case {
        ui::Clock::duration step;
        float k;
    };
    // The expected share is 1 − 2^(−step / 30 ms). For 100 ms that is 1 − 2^(−3.33) = 0.9008, and
    // for a sixtieth of a second 1 − 2^(−0.556) = 0.3196.
    const std::vector<Case> cases = {
        {100ms, 0.9008f},
        {5s, 0.9008f},  // a long pause counts as a tenth of a second
        {std::chrono::nanoseconds(16'666'667), 0.3196f},
        {30ms, 0.5f},
    };
    for (const Case& c : cases) {
        Frames f;
        const Id id = Id::child(Id{0}, "eased");
        f.frame();
        // The first call for an Id takes the target as its value, with nothing to ease from. The
        // second sets a new target and still returns the old value, because it is begin that moves
        // values on.
        EXPECT_EQ(f.ui.animate(id, 0), 0.0f);
        EXPECT_FALSE(f.ui.animating);
        EXPECT_EQ(f.ui.animate(id, 1), 0.0f);
        EXPECT_TRUE(f.ui.animating);
        f.frame({}, c.step);
        EXPECT_NEAR(*f.ui.state(id).value, c.k, 5e-5) << c.k;
        EXPECT_TRUE(f.ui.animating);
    }
}

TEST(Frame, AnimatedValueLandsOnItsTargetAndStops) {
    Frames f;
    const Id id = Id::child(Id{0}, "eased");
    f.frame();
    f.ui.animate(id, 10);
    float last = f.ui.animate(id, 20);
    EXPECT_EQ(last, 10.0f);
    int frames = 0;
    // The distance of 10 has to halve about 11 times to fall under 0.005, some 330 ms or 21 frames
    // of 16 ms. The bound of 100 ends the loop if the value never arrives.
    while (f.ui.animating && frames < 100) {
        f.frame();
        const float now = f.ui.animate(id, 20);
        EXPECT_GT(now, last);
        EXPECT_LE(now, 20.0f);
        last = now;
        ++frames;
    }
    EXPECT_EQ(last, 20.0f) << "within 0.005 it jumps onto the target";
    EXPECT_FALSE(f.ui.animating);
    EXPECT_LT(frames, 40);
    // Held values stand still.
    f.ui.hold(id, 3);
    f.frame();
    EXPECT_EQ(f.ui.animate(id, 3), 3.0f);
    EXPECT_FALSE(f.ui.animating);
}

TEST(Frame, HoverFadesOnlyWhereLayoutAskedForIt) {
    Frames f;
    f.ui.hits = {hit(A, 0, 50), hit(B, 50, 100)};
    // Layout is not run here, so the flag it would leave in the state is set by hand. B is left
    // without it for comparison.
    f.ui.state(A).hover_fade = true;
    f.ui.state(B);
    f.move(10, 10);
    f.frame({}, std::chrono::nanoseconds(16'666'667));
    EXPECT_NEAR(f.ui.state(A).hover, 0.3196f, 5e-5);
    EXPECT_TRUE(f.ui.animating);
    f.move(60, 10);
    f.frame();
    EXPECT_EQ(f.ui.state(B).hover, 1.0f) << "jumps without a fade";
    // A fades out as it faded in, starting from the 0.3196 it had reached.
    EXPECT_LT(f.ui.state(A).hover, 0.3196f);
}

TEST(Frame, LastedCountsFrameTimesSinceTheConditionBecameTrue) {
    Frames f;
    const Id id = Id::child(Id{0}, "tip");
    f.frame({}, 10ms);
    // The frame in which the condition is first seen true is the zero point; later calls give the
    // clock's distance from it, 40 and then 40 + 25 = 65 ms. A single false forgets it, and the
    // next true starts at 0 again.
    EXPECT_EQ(f.ui.lasted(id, true), 0ms);
    f.frame({}, 40ms);
    EXPECT_EQ(f.ui.lasted(id, true), 40ms);
    f.frame({}, 25ms);
    EXPECT_EQ(f.ui.lasted(id, true), 65ms);
    f.frame({}, 25ms);
    EXPECT_EQ(f.ui.lasted(id, false), 0ms);
    f.frame({}, 25ms);
    EXPECT_EQ(f.ui.lasted(id, true), 0ms);
    // A clock that goes backwards counts as no time.
    f.time -= 1s;
    // The condition became true a second later than this frame's time. The result is 0 and not −1
    // s, and the step is 0 as well, so nothing eases backwards.
    f.ui.begin(800, 600, 1, f.time);
    EXPECT_EQ(f.ui.dt, 0.0f);
    EXPECT_EQ(f.ui.lasted(id, true), 0ms);
}

TEST(Frame, WakeKeepsTheEarliestTimeAndSaturatesAtTheClocksEnd) {
    Frames f;
    f.frame();
    // Several requests in one frame share a single wake time, and a later one replaces it only if
    // it is earlier.
    f.ui.wake_after(200ms);
    f.ui.wake_after(50ms);
    f.ui.wake_after(300ms);
    EXPECT_EQ(f.ui.wake, f.time + 50ms);
    f.frame();
    EXPECT_FALSE(f.ui.wake) << "every frame asks again";

    // Adding these to the present time would overflow the clock, and the infinite one cannot be
    // converted to its ticks at all. They end at the largest time instead, which any real request,
    // such as 1 s, then replaces.
    f.ui.wake_after(ui::Clock::duration::max());
    EXPECT_EQ(f.ui.wake, ui::Instant::max());
    f.ui.wake_after(std::chrono::hours::max());
    EXPECT_EQ(f.ui.wake, ui::Instant::max());
    f.ui.wake_after(std::chrono::duration<double>(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(f.ui.wake, ui::Instant::max());
    f.ui.wake_after(1s);
    EXPECT_EQ(f.ui.wake, f.time + 1s);
    f.ui.wake_after(std::chrono::hours::min());
    EXPECT_EQ(f.ui.wake, ui::Instant::min());
}

TEST(Tree, BoxesNestUnderTheirOpenersAndAnchoredOnesUnderTheRoot) {
    Frames f;
    f.frame();
    EXPECT_EQ(f.ui.current(), Id{0});
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].spec.width, ui::Size::fixed(800));
    EXPECT_EQ(f.ui.boxes[0].spec.height, ui::Size::fixed(600));
    EXPECT_TRUE(f.ui.boxes[0].spec.vertical);

    const Id pane = f.ui.open("pane", {});
    EXPECT_EQ(pane, Id::child(Id{0}, "pane"));
    EXPECT_EQ(f.ui.current(), pane);
    ui::BoxSpec red;
    red.text_colour = ui::Colour{1, 0, 0, 1};
    const ui::Signal leaf = f.ui.leaf(std::size_t{3}, red);
    EXPECT_FALSE(leaf.pressed);
    EXPECT_TRUE(leaf.events.empty());
    EXPECT_EQ(f.ui.current(), pane) << "a leaf leaves the stack as it found it";
    ui::BoxSpec below;
    // Opened inside the pane, but the anchor makes it a child of the root. It still sits on the
    // open stack above the pane, so its pop returns to the pane.
    below.anchor = ui::Anchor{ui::Anchor::Below, pane};
    const Id popup = f.ui.open_as(Id{77}, below);
    f.ui.pop();
    // The popup is closed by now, so the mark goes to the pane, box 1.
    f.ui.mark(ui::Rect{1, 2, 3, 4}, ui::Colour{0, 0, 1, 1}, 2);
    f.ui.pop();
    f.ui.pop();
    f.ui.pop();  // closing an empty stack does nothing

    ASSERT_EQ(f.ui.boxes.size(), 4u);
    // Indexes follow the order of opening: 0 the root, 1 the pane, 2 the leaf, 3 the popup. The
    // root lists 1 and 3, the pane 2.
    EXPECT_EQ(f.ui.boxes[0].children, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(f.ui.boxes[1].children, (std::vector<std::size_t>{2}));
    EXPECT_EQ(f.ui.boxes[2].id, Id::child(pane, std::size_t{3}));
    EXPECT_EQ(f.ui.boxes[2].parent, 1u);
    EXPECT_EQ(f.ui.boxes[2].text_colour, (ui::Colour{1, 0, 0, 1}));
    EXPECT_EQ(f.ui.boxes[2].icon_colour, (ui::Colour{1, 0, 0, 1})) << "icons follow the text";
    EXPECT_EQ(f.ui.boxes[3].id, popup);
    EXPECT_EQ(f.ui.boxes[3].parent, 0u);
    EXPECT_EQ(f.ui.boxes[1].marks.size(), 1u);
    EXPECT_EQ(f.ui.state(pane).last_used, f.ui.frame);

    // The next frame starts again from the root alone.
    f.frame();
    EXPECT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.open_stack, (std::vector<std::size_t>{0}));
}

// A spec written straight into the box record: it starts from the defaults every frame, and
// what it says about the box (anchor, text, role) is read only once it is written.
TEST(Tree, ABoxWrittenInPlaceStartsFromTheDefaultsAndIsPlacedByWhatWasWritten) {
    Frames f;
    f.frame();
    f.ui.open("pane", {});
    // The parent can be settled only after the function has run, because the anchor it writes
    // sends the box to the root instead of the pane.
    const Id written = f.ui.open("menu", [](ui::BoxSpec& spec) {
        spec.anchor = ui::Anchor{ui::Anchor::Modal};
        spec.text = "Menu";
        spec.fill = ui::Colour{1, 0, 0, 1};
        spec.role = ui::access::role_byte(ui::access::Role::Menu);
        spec.width = ui::Size::fixed(std::numeric_limits<float>::infinity());
    });
    f.ui.pop();
    const ui::Signal leaf = f.ui.leaf("leaf", [](ui::BoxSpec& spec) { spec.radius = 2; });
    EXPECT_FALSE(leaf.pressed);
    ASSERT_EQ(f.ui.boxes.size(), 4u);
    EXPECT_EQ(written, Id::child(Id::child(Id{0}, "pane"), "menu"));
    EXPECT_EQ(f.ui.boxes[2].parent, 0u) << "an anchored box goes under the root";
    EXPECT_EQ(f.ui.boxes[3].parent, 1u);
    EXPECT_EQ(f.ui.boxes[0].children, (std::vector<std::size_t>{1, 2}));
    ASSERT_TRUE(f.ui.boxes[2].label);
    EXPECT_EQ(f.ui.boxes[2].label->text(), "Menu");
    ASSERT_TRUE(f.ui.boxes[2].node);
    EXPECT_EQ(f.ui.boxes[2].node->role, ui::access::Role::Menu);
    EXPECT_EQ(f.ui.boxes[2].spec.width.value, 0) << "a written spec is made finite too";
    EXPECT_EQ(f.ui.boxes[3].spec.radius, 2);
    f.ui.pop();

    // The next frame writes only a width where the menu was: nothing of the last spec is left.
    f.frame();
    f.ui.open("pane", {});
    // This box takes index 2 in the list, where the anchored menu stood a frame ago. Without an
    // anchor it now belongs to the pane, and each field left unwritten must read as its default.
    f.ui.open("menu", [](ui::BoxSpec& spec) { spec.width = ui::Size::fixed(10); });
    ASSERT_EQ(f.ui.boxes.size(), 3u);
    const ui::Built& again = f.ui.boxes[2];
    EXPECT_EQ(again.parent, 1u);
    EXPECT_FALSE(again.spec.anchor);
    EXPECT_FALSE(again.spec.text);
    EXPECT_FALSE(again.label);
    EXPECT_FALSE(again.spec.fill);
    EXPECT_FALSE(again.node);
    EXPECT_EQ(again.spec.width, ui::Size::fixed(10));
    EXPECT_EQ(again.spec.height, ui::Size{});
    f.ui.pop();

    // A spec that cannot be written opens nothing: the frame goes on as before it.
    EXPECT_THROW(f.ui.open("broken",
                           [](ui::BoxSpec& spec) {
                               // The record is half written when the function throws. It has to be
                               // taken away again whole: from the boxes, from the open stack and
                               // from the pane's children, as the three checks below confirm.
                               spec.text = "half";
                               throw std::bad_alloc();
                           }),
                 std::bad_alloc);
    EXPECT_EQ(f.ui.boxes.size(), 3u);
    EXPECT_EQ(f.ui.current(), Id::child(Id{0}, "pane"));
    EXPECT_EQ(f.ui.boxes[1].children, (std::vector<std::size_t>{2}));
}

// Index keys are remembered by place: whatever was opened at a place before, a box's Id is the
// hash of its own parent and key.
TEST(Tree, IndexKeyedBoxesGetTheirOwnParentsAndKeysIdsWhateverStoodThereBefore) {
    Frames f;
    // Opens one frame of parents with a single index-keyed leaf each. With the root at 0, the
    // leaves stand at places 2, 4 and 6, so each list decides what follows what at the same place.
    const auto open = [&](const std::vector<std::pair<std::string, std::uint64_t>>& boxes) {
        f.frame();
        for (const auto& [parent, key] : boxes) {
            const Id outer = f.ui.open(parent, {});
            EXPECT_EQ(f.ui.leaf(key, {}).focused, false);
            // The leaf was the last box opened, so it is at the back. Its Id is compared with a
            // freshly computed one, which a remembered Id of another parent or key would not
            // match.
            EXPECT_EQ(f.ui.boxes.back().id, Id::child(outer, key)) << parent << " " << key;
            f.ui.pop();
        }
    };
    open({{"a", 0}, {"a", 1}, {"b", 0}});
    open({{"a", 0}, {"a", 1}, {"b", 0}});  // all as before
    open({{"b", 0}, {"a", 1}, {"b", 7}});  // another parent, the same parent with another key
    open({{"a", 0}});
    open({{"a", 0}, {"a", 1}, {"b", 0}, {"c", 9}});  // places not opened for a frame
}

TEST(Tree, TwoBoxesOfOneIdShareOneSignal) {
    Frames f;
    f.ui.hits = {hit(A, 0, 50)};
    f.move(10, 10);
    f.button(true);
    f.frame();
    f.ui.open_as(A, {});
    f.ui.pop();
    f.ui.open_as(A, {});
    f.ui.pop();
    EXPECT_EQ(f.ui.boxes.size(), 3u);
    // The first look takes the press, so the second box with this Id finds nothing: one press acts
    // once, even when the Id is opened twice.
    EXPECT_TRUE(f.ui.signal(A).pressed);
    EXPECT_FALSE(f.ui.signal(A).pressed);
}

TEST(Tree, BoxAtLeavesOutRightAndBottomEdgesAndTheWindowBehindAPopup) {
    Frames f;
    f.frame();
    // The last region overlaps A between 40 and 50 and comes later in the list, so it lies on top
    // there. The one in the middle only scrolls and is passed over.
    f.ui.hits = {hit(A, 0, 50), ui::Hit{B, ui::Rect{20, 20, 40, 40}, ui::SCROLL}, hit(B, 40, 60)};
    EXPECT_EQ(f.ui.box_at({10, 10}), A);
    EXPECT_EQ(f.ui.box_at({30, 30}), A) << "a scroll-only region is not pointed at";
    EXPECT_EQ(f.ui.box_at({45, 10}), B) << "the topmost wins";
    EXPECT_EQ(f.ui.box_at({60, 10}), std::nullopt);
    EXPECT_EQ(f.ui.box_at({10, 50}), std::nullopt);
    // Regions before this index no longer count. A's is number 0 and is hidden; the last one,
    // number 2, can still be found.
    f.ui.hits_from = 2;
    EXPECT_EQ(f.ui.box_at({10, 10}), std::nullopt);
    EXPECT_EQ(f.ui.box_at({45, 10}), B);
    EXPECT_EQ(f.ui.laid_out(A), std::nullopt);
    EXPECT_EQ(f.ui.laid_out(Id{123}), std::nullopt);
}

}  // namespace
