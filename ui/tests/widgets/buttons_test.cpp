// Buttons, check boxes, dialog buttons and the segmented control, through scripted frames.

// Moving an event that holds a named key, GCC 12 takes the key's unused text for unset (a false
// positive of -Wmaybe-uninitialized once the tests' frames are inlined).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "ui/widgets/buttons.hpp"

#include "ui/tests/frames.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using ui::Event;

// Lies well after the zero instant, so a time that was never set cannot pass for one of these
// frames.
const ui::Instant T0 = ui::Instant{} + 1000s;

// Plays the part of the window. click() sends events, begin() opens a frame with the given hit
// regions, and the test then calls the widget and reads its signal or its box. Nothing is painted
// here, so the regions that painting would leave are passed in by hand.
struct Frames {
    ui::Ui ui{T0};
    ui::Instant time = T0;

    void begin(std::vector<ui::Hit> hits = {}) {
        time += 16ms;
        // The regions must be in place before ui.begin(): the events sent earlier are matched
        // against them, not against those of the frame before.
        ui.hits = std::move(hits);
        ui.begin(800, 600, 1, time);
    }
    void click(float x, float y) {
        ui.event(Event{Event::PointerMoved{x, y}});
        ui.event(Event{Event::Button{time, 0, true}});
        ui.event(Event{Event::Button{time, 0, false}});
    }
    // Call it after the widget, as it searches the boxes built so far. The reference points into
    // ui.boxes, so do not keep it into the next frame. An unknown id throws, which fails the test.
    const ui::Built& box(ui::Id id) {
        for (const ui::Built& b : ui.boxes)
            if (b.id == id) return b;
        throw std::logic_error("no such box");
    }
    // A widget built at the top level has its key's id under Id 0. Hit regions and box() must use
    // the same id, or they miss the widget.
    ui::Id root(const char* key) const { return ui::Id::child(ui::Id{0}, key); }
};

TEST(Button, SpecAndSharedIds) {
    Frames f;
    f.click(5, 5);
    f.begin({ui::Hit{f.root("OK"), ui::Rect{0, 0, 50, 26}, ui::POINTER}});
    const ui::Signal first = ui::widgets::button(f.ui, "OK");
    const ui::Signal second = ui::widgets::button(f.ui, "OK");
    EXPECT_TRUE(first.clicked);
    EXPECT_FALSE(second.clicked);  // one Id: the first call took the signal
    const ui::Built& b = f.box(f.root("OK"));
    EXPECT_EQ(b.spec.height, ui::Size::fixed(26));
    EXPECT_EQ(b.spec.padding.x, 0.75f * 13);
    EXPECT_EQ(b.spec.fill, f.ui.theme.border);
    EXPECT_EQ(b.spec.fill_target, f.ui.theme.hover());
    EXPECT_EQ(b.spec.border_target, f.ui.theme.accent);
    EXPECT_FALSE(b.spec.border);
}

TEST(CheckBox, RowTakesClicksAndIndicatorFollowsState) {
    Frames f;
    const ui::Id row = f.root("wrap");
    f.click(5, 10);  // on the indicator, which has no POINTER of its own
    f.begin({ui::Hit{row, ui::Rect{0, 0, 120, 26}, ui::POINTER}});
    EXPECT_TRUE(ui::widgets::check_box(f.ui, "wrap", "Wrap lines", false).clicked);
    const ui::Built& indicator = f.box(ui::Id::child(row, "box"));
    EXPECT_EQ(indicator.spec.flags, 0u);
    EXPECT_EQ(indicator.spec.margin[1], 5);  // (26 − 16) / 2
    EXPECT_FALSE(indicator.spec.icon);
    EXPECT_EQ(indicator.spec.border, f.ui.theme.accent);  // the row is hovered
    // With the pointer outside the row the indicator returns to its resting border: its hover look
    // follows the row, not itself.
    f.ui.event(Event{Event::PointerMoved{500, 500}});
    f.begin({ui::Hit{row, ui::Rect{0, 0, 120, 26}, ui::POINTER}});
    ui::widgets::check_box(f.ui, "wrap", "Wrap lines", false);
    EXPECT_EQ(f.box(ui::Id::child(row, "box")).spec.border,
              ui::theme::mix(f.ui.theme.border, f.ui.theme.text, 0.45f));

    f.begin();
    f.ui.theme.text_size = 8;
    ui::widgets::check_box(f.ui, "wrap", "Wrap lines", true);
    const ui::Built& checked = f.box(ui::Id::child(row, "box"));
    // At text size 8 no space is left above the indicator, and the margin ends at 0.
    EXPECT_EQ(checked.spec.margin[1], 0);
    EXPECT_EQ(checked.spec.fill, f.ui.theme.accent);
    ASSERT_TRUE(checked.spec.icon);
    EXPECT_EQ(checked.spec.icon->at(0), ui::widgets::CHECK_MARK);
    EXPECT_EQ(checked.icon_colour, (ui::Colour{1, 1, 1, 1}));
}

TEST(DialogButtons, DisabledDefaultCannotBeClicked) {
    Frames f;
    const ui::Id main = f.root("default");
    const ui::Id cancel = f.root("cancel");
    f.click(5, 5);
    f.begin({ui::Hit{main, ui::Rect{0, 0, 60, 26}, ui::POINTER}});
    EXPECT_EQ(ui::widgets::dialog_buttons(f.ui, "Save", true), (std::pair{false, true}));
    EXPECT_EQ(f.box(main).spec.border, f.ui.theme.accent);
    EXPECT_EQ(f.box(cancel).spec.text, "Cancel");

    // Disabled, the box carries no POINTER: painting leaves it no hit region, so a click on
    // it reaches nothing.
    f.begin();
    ui::widgets::dialog_buttons(f.ui, "Save", false);
    const ui::Built& off = f.box(main);
    EXPECT_EQ(off.spec.flags & ui::POINTER, 0u);
    EXPECT_FALSE(off.spec.border);
    EXPECT_FALSE(off.spec.fill_target);
    EXPECT_EQ(off.text_colour, f.ui.theme.muted);
}

// Adds the ids of the segmented control's parts and a call that builds one whole frame of it. The
// ids must be derived just as the control derives them, or has() finds nothing.
struct Segmented : Frames {
    std::vector<std::string> options{"Light", "Dark", "System"};
    ui::Id outer = root("scheme");

    std::optional<std::size_t> frame(std::size_t selected, std::vector<ui::Hit> hits = {},
                                     ui::Clock::duration step = 16ms) {
        // begin() adds 16 ms itself, so the rest is added here: a step of 100 ms is 84 + 16.
        time += step - 16ms;
        begin(std::move(hits));
        return ui::widgets::segmented(ui, "scheme", "Colour scheme", options, selected);
    }
    ui::Id option(std::uint64_t k) const { return ui::Id::child(outer, k); }
    ui::Id rule(std::uint64_t i) const {
        // The name in the tuple keeps rule 1 apart from option 1, whose id comes from the number
        // alone.
        return ui::Id::child(outer, std::tuple<std::string_view, std::uint64_t>("rule", i));
    }
    bool has(ui::Id id) {
        for (const ui::Built& b : ui.boxes)
            if (b.id == id) return true;
        return false;
    }
};

TEST(SegmentedControl, Picks) {
    Segmented f;
    f.frame(0);
    const auto hits = [&] {
        return std::vector<ui::Hit>{{f.option(0), ui::Rect{0, 0, 60, 26}, ui::POINTER},
                                    {f.option(1), ui::Rect{60, 0, 120, 26}, ui::POINTER}};
    };
    f.click(10, 10);
    EXPECT_EQ(f.frame(0, hits()), std::nullopt);  // the selected one
    f.click(70, 10);
    EXPECT_EQ(f.frame(0, hits()), 1u);
    EXPECT_EQ(f.frame(0), std::nullopt);  // only in that frame
    // Keyboard focus arriving on an option picks it in that frame only.
    f.ui.focused = f.option(2);
    // In the next frame the focus is still on option 2 and selected is still 0, yet nothing is
    // returned: the focus arriving counts, not its staying there.
    EXPECT_EQ(f.frame(0), 2u);
    EXPECT_EQ(f.frame(0), std::nullopt);
}

TEST(SegmentedControl, FlatAndOlderLooks) {
    Segmented f;
    f.frame(1);
    // Option 0 reads "Light", yet its width comes from the longer "System", rounded to a whole
    // number.
    const float w = f.box(f.option(0)).spec.width.value;
    EXPECT_EQ(w, std::round(26 + f.ui.measure("System")));
    // Flat: no rule beside the selected option; the thumb eases to a new one.
    EXPECT_FALSE(f.has(f.rule(1)));
    // Rule i stands between options i - 1 and i. With option 1 selected, rules 1 and 2 both touch
    // it and are left out; with option 0 selected just rule 1 does, so rule 2 comes back.
    EXPECT_FALSE(f.has(f.rule(2)));
    f.frame(0);
    EXPECT_FALSE(f.has(f.rule(1)));
    EXPECT_TRUE(f.has(f.rule(2)));
    f.frame(0);
    // At rest the thumb sits at 2 over option 0 and at w + 2 over option 1. In the second frame
    // after the change it must still be between them.
    const float eased = f.box(ui::Id::child(f.outer, "thumb")).spec.offset.x;
    EXPECT_GT(eased, 2);
    EXPECT_LT(eased, w + 2);
    EXPECT_EQ(f.box(f.outer).spec.fill, (ui::Colour{f.ui.theme.text[0], f.ui.theme.text[1],
                                                     f.ui.theme.text[2], 0.07f}));

    // Older: every rule, white text on the accent thumb, which jumps.
    f.ui.older_system = true;
    f.frame(2);
    EXPECT_TRUE(f.has(f.rule(1)));
    EXPECT_TRUE(f.has(f.rule(2)));
    // The thumb is at its end in the first frame: two widths along, with an inset of 1 where the
    // flat look has 2.
    EXPECT_EQ(f.box(ui::Id::child(f.outer, "thumb")).spec.offset.x, 2 * w + 1);
    EXPECT_EQ(f.box(f.option(2)).text_colour, (ui::Colour{1, 1, 1, 1}));
    EXPECT_EQ(f.box(ui::Id::child(f.outer, "thumb")).spec.fill, f.ui.theme.accent);
}

TEST(SegmentedControl, ArrowKeysMoveTheFocusAndPick) {
    ui::testing::Frames f;
    const std::vector<std::string> options{"Light", "Dark", "System"};
    std::optional<std::size_t> picked;
    std::size_t selected = 0;
    // Feeds a pick back into selected, as a caller would, so the next frame is built with the new
    // choice.
    const auto build = [&] {
        picked = ui::widgets::segmented(f.ui, "scheme", "Colour scheme", options, selected);
        if (picked) selected = *picked;
    };
    const ui::Id outer = ui::Id::child(ui::Id{0}, "scheme");
    f.frame(build);
    f.frame(build);
    EXPECT_EQ(f.box(outer)->node->label, "Colour scheme");
    EXPECT_EQ(f.box(outer)->node->orientation, ui::access::Orientation::Horizontal);
    EXPECT_EQ(f.box(ui::Id::child(outer, std::uint64_t{0}))->node->toggled, true);
    // The focus starts on the option already selected, and a frame takes it in before the key is
    // sent. The arrow then moves the focus, and its arrival makes the pick.
    f.ui.focused = ui::Id::child(outer, std::uint64_t{0});
    f.frame(build);
    f.key(ui::NamedKey::ArrowRight);
    f.frame(build);
    EXPECT_EQ(f.ui.focused, ui::Id::child(outer, std::uint64_t{1}));
    EXPECT_EQ(picked, 1u);
    f.frame(build);
    EXPECT_EQ(picked, std::nullopt);  // only in the frame the focus arrived
}

TEST(SegmentedControl, DarkWhenTheTextIsLight) {
    Segmented f;
    f.ui.theme.text = ui::Colour{0.9f, 0.9f, 0.9f, 1};
    f.ui.theme.background = ui::Colour{1, 1, 1, 1};  // whatever the background
    f.frame(0);
    // The look follows the text colour, although the background is white here. The dark look fills
    // with the text colour at alpha 0.1, where the light one above has 0.07, and its thumb has no
    // shadow.
    EXPECT_EQ(f.box(f.outer).spec.fill, (ui::Colour{0.9f, 0.9f, 0.9f, 0.1f}));
    EXPECT_FALSE(f.box(ui::Id::child(f.outer, "thumb")).spec.shadow);
}

}  // namespace
