// Scroll bars: the overlay thumb's geometry and drag, and the painted bar's parts and repeat,
// through a painter double that draws nothing and reports fixed part extents.

#include "ui/widgets/scrollbar.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using ui::Event;

const ui::Instant T0 = ui::Instant{} + 1000s;
const ui::Colour GREY{0.5f, 0.5f, 0.5f, 0.5f};

TEST(Thumb, Geometry) {
    struct Case {
        const char* name;
        float along, value, min, max, page;
        bool corner;
        float track, length, offset;
    } cases[] = {
        {"page 0: the least thumb", 208, 0, 0, 100, 0, false, 200, 28, 4},
        {"a page as large as the span: half the track", 208, 0, 0, 100, 100, false, 200, 100, 4},
        {"at the far end", 208, 100, 0, 100, 100, false, 200, 100, 104},
        {"below min: the near end", 208, -50, 0, 100, 100, false, 200, 100, 4},
        {"above max: the far end", 208, 500, 0, 100, 100, false, 200, 100, 104},
        {"a corner shortens the track by 10", 208, 100, 0, 100, 100, true, 190, 95, 99},
        {"a short track keeps its whole length", 20, 0, 0, 100, 0, false, 12, 12, 4},
    };
    for (const Case& c : cases) {
        const auto t = ui::widgets::thumb(c.along, c.value, {c.min, c.max}, c.page, c.corner);
        ASSERT_TRUE(t) << c.name;
        EXPECT_FLOAT_EQ(t->track, c.track) << c.name;
        EXPECT_FLOAT_EQ(t->length, c.length) << c.name;
        EXPECT_FLOAT_EQ(t->offset, c.offset) << c.name;
    }
    EXPECT_FALSE(ui::widgets::thumb(8, 0, {0, 100}, 10, false));
    EXPECT_FALSE(ui::widgets::thumb(208, 0, {5, 5}, 10, false));
    EXPECT_FALSE(ui::widgets::thumb(208, 0, {5, 1}, 10, false));
}

// A scrolled box at (0, 0)-(300, 208) with a vertical bar keyed "bar".
struct Frames {
    ui::Ui ui{T0};
    ui::Instant time = T0;
    ui::Id pane = ui::Id::child(ui::Id{0}, "pane");
    ui::Id bar = ui::Id::child(pane, "bar");

    std::optional<float> frame(float value, float page, bool corner = false,
                               ui::Clock::duration step = 16ms) {
        time += step;
        ui.state(pane).laid = ui::Rect{0, 0, 300, 208};
        ui.begin(800, 600, 1, time);
        ui::BoxSpec spec;
        ui.open_as(pane, spec);
        const auto v = ui::widgets::scrollbar(ui, "bar", true, value, {0.0f, 100.0f}, page,
                                              corner, GREY);
        ui.pop();
        return v;
    }
    const ui::Built* box(ui::Id id) {
        for (const ui::Built& b : ui.boxes)
            if (b.id == id) return &b;
        return nullptr;
    }
    void move(float y) { ui.event(Event{Event::PointerMoved{295, y}}); }
    void button(bool pressed) { ui.event(Event{Event::Button{time, 0, pressed}}); }
};

TEST(OverlayBar, BoxAndDrag) {
    Frames f;
    EXPECT_FALSE(f.frame(0, 100));
    const ui::Built* thumb = f.box(f.bar);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->spec.width, ui::Size::fixed(6));
    EXPECT_EQ(thumb->spec.height, ui::Size::fixed(100));
    EXPECT_EQ(thumb->spec.offset.x, 290);
    EXPECT_EQ(thumb->spec.offset.y, 4);
    EXPECT_EQ(thumb->spec.flags, ui::POINTER | ui::DETACHED);
    EXPECT_EQ((*thumb->spec.fill_target)[3], 0.8f);

    // Press the thumb 10 units into it: the press frame already returns the same value.
    const ui::Hit hit{f.bar, ui::Rect{290, 4, 296, 104}, ui::POINTER};
    f.ui.hits = {hit};
    f.move(14);
    f.button(true);
    const auto pressed = f.frame(0, 100);
    ASSERT_TRUE(pressed);
    EXPECT_NEAR(*pressed, 0, 1e-4);
    // Drag down by half the free track (100 units): half the range.
    f.move(64);
    EXPECT_NEAR(f.frame(0, 100).value(), 50, 1e-4);
    // Far past the end: the range's end, never beyond.
    f.move(5000);
    EXPECT_EQ(f.frame(50, 100).value(), 100);
    f.move(-5000);
    EXPECT_EQ(f.frame(100, 100).value(), 0);
    f.button(false);
    EXPECT_FALSE(f.frame(0, 100));
}

TEST(OverlayBar, NothingBeforeLayoutOrWithoutRoom) {
    ui::Ui ui{T0};
    ui.begin(800, 600, 1, T0 + 16ms);
    ui.open("pane", ui::BoxSpec{});
    EXPECT_FALSE(ui::widgets::scrollbar(ui, "bar", true, 0, {0.0f, 10.0f}, 5, false, GREY));
    ui.pop();
    EXPECT_EQ(ui.boxes.size(), 2u);  // the root and the pane: no bar
}

// The painter double: arrows of 17 at each end, the track between, the thumb where the
// request puts it.
ui::widgets::BarReply paint(const ui::widgets::BarRequest& r) {
    ui::widgets::BarReply reply;
    reply.first_start = 0, reply.first_end = 17;
    reply.second_start = r.length - 17, reply.second_end = r.length;
    reply.track_start = 17, reply.track_end = r.length - 17;
    const float track = reply.track_end - reply.track_start;
    const float thumb = std::max(track * r.thumb, 8.0f);
    reply.thumb_start = reply.track_start + r.position * (track - thumb);
    reply.thumb_end = reply.thumb_start + thumb;
    return reply;
}

TEST(PaintedBar, SecondArrowRepeatsAfter300ThenEvery50) {
    Frames f;
    std::vector<ui::widgets::BarRequest> requests;
    f.ui.bar_painter = ui::widgets::BarPainter{[&](const ui::widgets::BarRequest& r) {
                                                   requests.push_back(r);
                                                   return paint(r);
                                               },
                                               17};
    EXPECT_FALSE(f.frame(10, 40));
    EXPECT_EQ(requests.back().length, 208);
    EXPECT_EQ(requests.back().pressed, 255);
    const ui::Hit hit{f.bar, ui::Rect{283, 0, 300, 208}, ui::POINTER};
    f.ui.hits = {hit};
    f.move(200);  // on the second arrow
    f.button(true);
    float value = 10;
    EXPECT_EQ(f.frame(value, 40), 12.0f);  // page / 20 = 2, at once
    EXPECT_TRUE(f.ui.animating);
    EXPECT_EQ(requests.back().pressed, 255);  // the request is made before the press is seen
    value = 12;
    EXPECT_FALSE(f.frame(value, 40, false, 100ms));  // 116 ms after the press: not yet
    EXPECT_EQ(requests.back().pressed, 1);
    EXPECT_EQ(f.frame(value, 40, false, 200ms), 14.0f);  // 300 ms
    value = 14;
    EXPECT_FALSE(f.frame(value, 40, false, 30ms));
    EXPECT_EQ(f.frame(value, 40, false, 20ms), 16.0f);  // then every 50 ms
    f.button(false);
    EXPECT_FALSE(f.frame(16, 40));
    EXPECT_EQ(requests.back().pressed, 255);
}

TEST(PaintedBar, TrackPagesTowardThePointerThenHolds) {
    Frames f;
    f.ui.bar_painter = ui::widgets::BarPainter{paint, 17};
    f.frame(0, 40);
    f.ui.hits = {ui::Hit{f.bar, ui::Rect{283, 0, 300, 208}, ui::POINTER}};
    f.move(150);  // in the track, beyond the thumb
    f.button(true);
    float value = 0;
    auto v = f.frame(value, 40);
    EXPECT_EQ(v, 38.0f);  // page − step
    value = *v;
    int steps = 1;
    bool held_still = false;
    for (int i = 0; i < 40 && !held_still; ++i) {
        v = f.frame(value, 40, false, 50ms);
        if (!v) continue;
        held_still = *v == value;  // the thumb reached the pointer: delta 0 while held
        value = *v;
        ++steps;
    }
    EXPECT_TRUE(held_still);
    EXPECT_EQ(steps, 3);  // 0 → 38 → 76, then the thumb lies under the pointer
    EXPECT_EQ(value, 76);
}

TEST(PaintedBar, CornerSquareAndThumbDrag) {
    Frames f;
    f.ui.bar_painter = ui::widgets::BarPainter{paint, 17};
    f.frame(0, 40, true);
    const ui::Built* corner =
        f.box(ui::Id::child(f.pane, std::tuple<std::string_view, std::string_view>("corner", "bar")));
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->spec.offset.y, 208 - 17);
    EXPECT_EQ(f.box(f.bar)->spec.height, ui::Size::fixed(208 - 17));
    // Grab the thumb and drag it to the track's end.
    f.ui.hits = {ui::Hit{f.bar, ui::Rect{283, 0, 300, 191}, ui::POINTER}};
    f.move(20);
    f.button(true);
    EXPECT_NEAR(f.frame(0, 40, true).value(), 0, 1e-4);
    f.move(400);
    EXPECT_EQ(f.frame(0, 40, true), 100.0f);
}

}  // namespace
