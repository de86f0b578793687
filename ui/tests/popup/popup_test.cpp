// The popup stack, its focus bookkeeping, opening progress, key filter and tooltips, over
// scripted frames on a fake clock.

// Moving an event that holds a named key, GCC 12 takes the key's unused text for unset (a false
// positive of -Wmaybe-uninitialized once the tests' frames are inlined).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "ui/popup/popup.hpp"
#include "ui/widgets/roles.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/layout/layout.hpp"

namespace {

using namespace std::chrono_literals;
using ui::BoxSpec;
using ui::Event;
using ui::Id;
using ui::NamedKey;
using ui::Size;

// Frame times are counted from this fixed instant and not read from the system clock, so the
// durations in these tests are exact.
const ui::Instant T0 = ui::Instant{} + 1000s;

std::shared_ptr<const draw::text::FontSystem> test_fonts() {
    return draw::text::file_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
}

// Events sent after one begin() are handled by the next, so a test queues input, calls begin()
// again and then looks at the stack.
struct Frames {
    ui::Ui ui{T0, 500ms, test_fonts()};
    ui::Instant time = T0;
    void begin(ui::Clock::duration step = 16ms) {
        // The clock moves before the frame starts, so the first begin() already runs at T0 + 16
        // ms. Anything opened after a begin() counts its progress from that frame's time.
        time += step;
        ui.begin(800, 600, 1, time);
    }
    // Ids from the bottom of the stack to the top, so the last one is the popup that Escape closes
    // first.
    std::vector<Id> stack() const {
        std::vector<Id> out;
        for (const ui::PopupEntry& e : ui.popups) out.push_back(e.id);
        return out;
    }
};

Event key(ui::Key k) {
    return Event{Event::Key{std::move(k)}};
}

// A modal anchor names no box to hang from, so these tests can lay out a surface without building
// a button or row first.
BoxSpec modal() {
    BoxSpec spec;
    spec.anchor = ui::Anchor{ui::Anchor::Modal};
    return spec;
}

BoxSpec sized(float w, float h, std::uint8_t role = ui::NO_ROLE) {
    BoxSpec spec;
    spec.width = Size::fixed(w);
    spec.height = Size::fixed(h);
    spec.role = role;
    return spec;
}

// Bare ids with no boxes behind them. The stack and focus tests set focus and laid-out rectangles
// by hand, so only the identities matter.
const Id MENU{101}, SUB{102}, SUBSUB{103}, OTHER{104}, DIALOG{105};
const Id BUTTON{201}, ROW{202}, FIELD{203};

TEST(Stack, OpeningAnOpenPopupChangesNothing) {
    Frames f;
    f.begin();
    f.ui.focused = BUTTON;
    f.ui.open_popup(MENU);
    EXPECT_EQ(f.ui.focused, MENU);
    f.ui.popups[0].highlighted = 3;
    f.ui.popups[0].filter = "ab";
    // Focus is moved away on purpose. If the second open saved focus again, saved_focus would
    // become FIELD, and if it took focus again, MENU would have it.
    f.ui.focused = FIELD;
    f.ui.open_popup(MENU);
    EXPECT_EQ(f.stack(), std::vector<Id>{MENU});
    EXPECT_EQ(f.ui.popups[0].highlighted, 3u);
    EXPECT_EQ(f.ui.popups[0].filter, "ab");
    EXPECT_EQ(f.ui.popups[0].saved_focus, BUTTON);
    EXPECT_EQ(f.ui.focused, FIELD);
}

TEST(Stack, APopupOpenedInsideAnotherReplacesWhatWasAboveIt) {
    Frames f;
    f.begin();
    f.ui.focused = BUTTON;
    f.ui.open_popup(MENU);
    // Opened while the menu's surface is being laid out: above the menu.
    f.ui.open_as(MENU, modal());
    // SUB will save ROW as the focus to give back. This value has to survive SUB being replaced by
    // OTHER further down.
    f.ui.focused = ROW;
    f.ui.open_popup(SUB);
    f.ui.open_as(SUB, modal());
    f.ui.open_popup(SUBSUB);
    // Ends SUB's surface only, so MENU's is the one being laid out again and the next open_popup
    // counts as coming from inside MENU.
    f.ui.pop();
    EXPECT_EQ(f.stack(), (std::vector<Id>{MENU, SUB, SUBSUB}));
    // From a button inside the menu again: SUB and SUBSUB make way.
    f.ui.open_popup(OTHER);
    f.ui.pop();
    EXPECT_EQ(f.stack(), (std::vector<Id>{MENU, OTHER}));
    EXPECT_EQ(f.ui.focused, OTHER);
    f.ui.close_popup(OTHER);
    EXPECT_EQ(f.ui.focused, ROW) << "back where it was before SUB opened";
    EXPECT_EQ(f.stack(), std::vector<Id>{MENU});
    // With MENU's surface ended, no popup is being laid out, and the next open counts as coming
    // from the main window.
    f.ui.pop();

    // From the main window: the whole chain makes way, and its first saved focus is kept.
    f.ui.open_popup(DIALOG);
    EXPECT_EQ(f.stack(), std::vector<Id>{DIALOG});
    f.ui.close_popup(DIALOG);
    // MENU had saved BUTTON when it opened. DIALOG took that over on replacing the chain, so focus
    // goes to BUTTON and not to OTHER or ROW.
    EXPECT_EQ(f.ui.focused, BUTTON);
    EXPECT_TRUE(f.ui.popups.empty());
    EXPECT_TRUE(f.ui.states.contains(DIALOG)) << "the state of a popup opened late survives";
}

TEST(Stack, SubmenuChainsCloseFromTheirRoot) {
    Frames f;
    f.begin();
    f.ui.focused = BUTTON;
    f.ui.open_popup(MENU);
    f.ui.open_submenu(SUB, MENU, ROW);
    f.ui.popups[1].highlighted = 2;
    f.ui.open_submenu(SUB, MENU, ROW);
    EXPECT_EQ(f.ui.popups[1].highlighted, 2u) << "already directly above its parent";
    f.ui.open_submenu(SUBSUB, SUB, Id{77});
    // Whatever is above the parent goes, not just the direct submenu: SUB and SUBSUB both leave
    // before OTHER is put on MENU.
    f.ui.open_submenu(OTHER, MENU, Id{78});
    EXPECT_EQ(f.stack(), (std::vector<Id>{MENU, OTHER})) << "another submenu replaces the old";
    f.ui.open_submenu(SUB, Id{999}, ROW);
    EXPECT_EQ(f.stack(), (std::vector<Id>{MENU, OTHER})) << "no parent, no submenu";

    f.ui.open_submenu(SUB, OTHER, ROW);
    // The chain is MENU, OTHER, SUB, each linked to the one below by open_submenu. Closing the top
    // one follows the links down to MENU, the first that is no submenu, and closes from there.
    f.ui.close_popup(SUB);
    EXPECT_TRUE(f.ui.popups.empty()) << "closing a submenu closes the menu it hangs from";
    EXPECT_EQ(f.ui.focused, BUTTON);

    f.ui.open_popup(MENU);
    f.ui.open_as(MENU, modal());
    // Opened with open_popup inside MENU, OTHER sits above it without being its submenu. Closing
    // OTHER therefore takes SUB along but stops short of MENU.
    f.ui.open_popup(OTHER);
    f.ui.pop();
    f.ui.open_submenu(SUB, OTHER, ROW);
    f.ui.close_popup(OTHER);
    EXPECT_EQ(f.stack(), std::vector<Id>{MENU}) << "a popup that is no submenu closes alone";
    // close_from takes a stack index and closes that entry and those above it. With one popup
    // open, 1 and 7 are both past the end and do nothing.
    f.ui.close_from(1);
    f.ui.close_from(7);
    EXPECT_EQ(f.stack(), std::vector<Id>{MENU});
    f.ui.close_from(0);
    EXPECT_TRUE(f.ui.popups.empty());
}

TEST(Stack, PressesCloseThePopupsAboveTheOneUnderThePointer) {
    struct Case {
        float x;
        std::vector<Id> left;
    };
    // Menu at x 0..100, its submenu at 100..200; the window around them.
    for (const Case& c : {Case{150, {MENU, SUB}}, Case{50, {MENU}}, Case{500, {}}}) {
        Frames f;
        f.begin();
        f.ui.open_popup(MENU);
        f.ui.open_submenu(SUB, MENU, ROW);
        // No surface is built here, so the rectangles the press is tested against are written by
        // hand. A press at x 50 falls in MENU and closes SUB, while 500 falls in neither and
        // closes both.
        f.ui.state(MENU).laid = ui::Rect{0, 0, 100, 100};
        f.ui.state(SUB).laid = ui::Rect{100, 0, 200, 100};
        f.ui.event(Event{Event::PointerMoved{c.x, 50}});
        f.ui.event(Event{Event::Button{f.time, 0, true}});
        f.begin();
        EXPECT_EQ(f.stack(), c.left) << c.x;
    }
}

TEST(Stack, EscapeClosesTheTopPopupBeforeAnyBoxSeesIt) {
    Frames f;
    f.begin();
    f.ui.focused = BUTTON;
    f.ui.open_popup(MENU);
    f.ui.open_submenu(SUB, MENU, ROW);
    f.ui.event(key(NamedKey::Escape));
    f.begin();
    EXPECT_EQ(f.stack(), std::vector<Id>{MENU});
    EXPECT_EQ(f.ui.focused, MENU) << "the submenu gives back the focus it found";
    // MENU has focus again by now, yet the Escape was used up by the stack and must not reach it
    // as well, or one press could act twice.
    EXPECT_TRUE(f.ui.signal(MENU).events.empty());
    f.ui.event(key(NamedKey::Escape));
    f.begin();
    EXPECT_TRUE(f.ui.popups.empty());
    EXPECT_EQ(f.ui.focused, BUTTON);
}

TEST(Opening, MenusEaseOverASixthOfASecondAndDialogsOverAQuarter) {
    Frames f;
    f.begin();
    f.ui.open_popup(MENU);
    // DIALOG is opened as a submenu only to keep MENU open beneath it. The timing comes from the
    // anchor kind given to opening(), not from how the popup was opened.
    f.ui.open_submenu(DIALOG, MENU, ROW);
    EXPECT_FLOAT_EQ(*f.ui.opening(MENU, ui::Anchor::Below), 0);
    EXPECT_EQ(f.ui.opening(OTHER, ui::Anchor::Below), std::nullopt);
    // Cleared by hand before each check, so that the flag shows whether this call to opening()
    // asked for another frame.
    f.ui.animating = false;
    f.begin(80ms);
    f.ui.animating = false;
    // Half of the 160 ms have passed, and the cubic ease-out gives 1 − (1 − 0.5)³ = 0.875.
    EXPECT_FLOAT_EQ(*f.ui.opening(MENU, ui::Anchor::Below), 0.875f);
    EXPECT_TRUE(f.ui.animating);
    f.begin(100ms);
    f.ui.animating = false;
    EXPECT_FLOAT_EQ(*f.ui.opening(MENU, ui::Anchor::Below), 1);
    EXPECT_FALSE(f.ui.animating) << "finished: no more frames asked for";
    // 180 of 240 ms have passed: the menu is done, but the dialog is at 1 − 0.25³, about 0.98.
    EXPECT_LT(*f.ui.opening(DIALOG, ui::Anchor::Modal), 1);
    f.begin(100ms);
    EXPECT_FLOAT_EQ(*f.ui.opening(DIALOG, ui::Anchor::Modal), 1);

    struct Case {
        ui::theme::Motion motion;
        std::optional<float> duration;
        float expected;
    };
    // No motion is complete at once. A custom duration runs linearly: 80 ms of 0.2 s gives 0.4,
    // where the cubic ease would give 0.784.
    for (const Case& c :
         {Case{ui::theme::Motion::None, {}, 1}, Case{ui::theme::Motion::Custom, 0.2f, 0.4f}}) {
        Frames g;
        ui::theme::MenuStyle style = g.ui.theme.menu();
        style.motion = c.motion;
        style.motion_duration = c.duration;
        g.ui.theme.menu_override = style;
        g.begin();
        g.ui.open_popup(MENU);
        g.begin(80ms);
        EXPECT_NEAR(*g.ui.opening(MENU, ui::Anchor::Side), c.expected, 1e-6);
        // Dialogs always ease, over 0.24 s: 1 − (1 − 1/3)³.
        EXPECT_NEAR(*g.ui.opening(MENU, ui::Anchor::Modal), 1 - 8.0 / 27, 1e-6);
    }
}

TEST(Surface, SubmenusSitBesideTheRowThatOpenedThem) {
    Frames f;
    f.begin();
    f.ui.open_popup(MENU);
    f.ui.open_submenu(SUB, MENU, ROW);
    ui::Anchor anchor{ui::Anchor::Below, BUTTON};
    // The anchor is passed by reference and rewritten: for a submenu the caller's Below anchor
    // becomes Side of the row stored by open_submenu. The surface is left open, which is why
    // current() is SUB afterwards.
    ui::popup::surface(f.ui, SUB, ui::widgets::role::MENU, anchor, 180);
    EXPECT_EQ(anchor, (ui::Anchor{ui::Anchor::Side, ROW}));
    const ui::Built& b = f.ui.boxes.back();
    EXPECT_EQ(f.ui.current(), SUB);
    EXPECT_EQ(b.spec.width, Size::fixed(180));
    EXPECT_EQ(b.spec.height, Size::children());
    EXPECT_EQ(b.spec.padding, (ui::Point{4, 4}));
    EXPECT_EQ(b.spec.radius, 6);
    EXPECT_EQ(b.node->role, ui::access::Role::Menu);
    // MENU was opened with open_popup and has no opening row, so its anchor must come back
    // unchanged.
    ui::Anchor own{ui::Anchor::Below, BUTTON};
    ui::popup::surface(f.ui, MENU, ui::widgets::role::MENU, own, 180);
    EXPECT_EQ(own, (ui::Anchor{ui::Anchor::Below, BUTTON}));
}

TEST(Navigation, TakesOnlyTheListedKeysPressedWhileItsIdsHaveFocus) {
    Frames f;
    f.begin();
    f.ui.focused = FIELD;
    f.ui.event(key(NamedKey::ArrowDown));
    f.ui.event(key(ui::Key::character("x")));
    f.ui.event(key(NamedKey::ArrowDown));
    // With no popup open the stack does not take Escape, so it reaches FIELD as the fourth event.
    f.ui.event(key(NamedKey::Escape));
    f.begin();
    const NamedKey keys[] = {NamedKey::ArrowUp, NamedKey::ArrowDown, NamedKey::Enter};
    const Id elsewhere[] = {MENU};
    EXPECT_TRUE(ui::popup::navigation(f.ui, elsewhere, keys).empty());
    EXPECT_EQ(f.ui.signals[FIELD].events.size(), 4u) << "left in place";
    const Id ids[] = {MENU, FIELD};
    // Both arrows are taken in the order pressed. The "x" and the Escape are not among the listed
    // keys and stay for the field to handle.
    EXPECT_EQ(ui::popup::navigation(f.ui, ids, keys),
              (std::vector<NamedKey>{NamedKey::ArrowDown, NamedKey::ArrowDown}));
    const ui::Signal rest = f.ui.signal(FIELD);
    ASSERT_EQ(rest.events.size(), 2u);
    EXPECT_EQ(*std::get<Event::Key>(rest.events[0].kind).key.text(), "x");
}

// A toolbar of two buttons asking for tooltips; `hover` is the button under the pointer.
struct Toolbar : Frames {
    Id a, b;
    void frame(std::optional<int> hover, ui::Clock::duration step = 16ms,
               std::optional<std::string> description = std::nullopt) {
        begin(step);
        const Id bar = ui.open("bar", sized(400, 30));
        a = Id::child(bar, "a");
        b = Id::child(bar, "b");
        // Hover is set directly instead of through pointer events, and before the buttons are
        // built, because the tooltip calls below depend on it.
        ui.hovered = hover ? std::optional<Id>(*hover == 0 ? a : b) : std::nullopt;
        for (const char* key : {"a", "b"}) {
            ui.leaf(key, sized(30, 30, ui::widgets::role::BUTTON));
            // The call names no target and applies to the box just built, so it has to follow its
            // leaf directly.
            ui::popup::tooltip_below(ui, std::nullopt, std::string("Tip ") + key, "Ctrl+B",
                                     description);
        }
        ui.pop();
        ui.finish();
    }
    // A hidden tooltip has no box at all, so finding its id among the last frame's boxes is
    // enough.
    bool showing(Id target) const {
        for (const ui::Built& box : ui.boxes)
            if (box.id == Id::child(target, "tooltip")) return true;
        return false;
    }
};

TEST(Tooltip, ShowsAfterHalfASecondOfRestAndAtOnceNearAnotherOne) {
    Toolbar t;
    t.frame(0);
    EXPECT_FALSE(t.showing(t.a));
    // The wait starts at the first hovered frame, and wake asks for a frame when it ends, since a
    // resting pointer sends no events.
    EXPECT_EQ(t.ui.wake, t.time + 500ms);
    t.frame(0, 300ms);
    EXPECT_FALSE(t.showing(t.a));
    // 300 + 200 ms is exactly the half second, so the limit itself already counts as rested.
    t.frame(0, 200ms);
    EXPECT_TRUE(t.showing(t.a));
    t.frame(1);
    EXPECT_TRUE(t.showing(t.b)) << "a neighbour's shows at once";
    EXPECT_FALSE(t.showing(t.a));
    // Away, then back within half a second: at once; after longer: waits again.
    t.frame(std::nullopt, 100ms);
    t.frame(0, 300ms);
    EXPECT_TRUE(t.showing(t.a));
    t.frame(std::nullopt);
    // 616 ms have passed since the tooltip was last shown, beyond the half second of grace, so a
    // new wait starts at this frame.
    t.frame(0, 600ms);
    EXPECT_FALSE(t.showing(t.a));
    t.frame(0, 500ms);
    EXPECT_TRUE(t.showing(t.a));
}

TEST(Tooltip, APressOrAWheelTurnHidesItUntilThePointerLeaves) {
    for (const bool wheel : {false, true}) {
        Toolbar t;
        t.frame(0);
        t.frame(0, 600ms);
        ASSERT_TRUE(t.showing(t.a));
        t.ui.event(wheel ? Event{Event::Wheel{0, 1}} : Event{Event::Button{t.time, 0, true}});
        t.frame(0);
        EXPECT_FALSE(t.showing(t.a));
        t.frame(0, 2s);
        EXPECT_FALSE(t.showing(t.a)) << "dismissed while it keeps asking";
        // One frame without hover ends the dismissal, but the wait then starts from zero.
        t.frame(std::nullopt);
        t.frame(0);
        EXPECT_FALSE(t.showing(t.a)) << "no recent tooltip after the press: waits again";
        t.frame(0, 500ms);
        EXPECT_TRUE(t.showing(t.a));
    }
}

TEST(Tooltip, LabelsTheControlAndWrapsLongDescriptionsAt280) {
    Toolbar t;
    const std::string shortish = "Bold text";
    t.frame(0, 16ms, shortish);
    t.frame(0, 600ms, shortish);
    const ui::Built* body = nullptr;
    const ui::Built* title = nullptr;
    // These pointers refer to this frame's boxes and must not be used after the next frame() call.
    for (const ui::Built& box : t.ui.boxes) {
        if (box.id == Id::child(Id::child(t.a, "tooltip"), "description")) body = &box;
        if (box.id == Id::child(Id::child(t.a, "tooltip"), "title")) title = &box;
    }
    ASSERT_TRUE(body && title);
    EXPECT_EQ(title->label->text(), "Tip a (Ctrl+B)");
    EXPECT_FLOAT_EQ(body->measured.x, t.ui.measure(shortish));
    // Relies on build order: the root and the bar come before the first button.
    const ui::Built& button = t.ui.boxes[2];
    ASSERT_TRUE(button.node);
    EXPECT_EQ(button.node->label, "Tip a");
    EXPECT_EQ(button.node->shortcut, "Ctrl+B");
    EXPECT_EQ(button.node->description, shortish);

    std::string longer;
    for (int i = 0; i < 12; ++i) longer += "Makes the selected text bold. ";
    // The tooltip is already showing, so a normal frame step is enough to see the longer text.
    t.frame(0, 16ms, longer);
    for (const ui::Built& box : t.ui.boxes)
        if (box.id == Id::child(Id::child(t.a, "tooltip"), "description")) {
            EXPECT_FLOAT_EQ(box.measured.x, 280);
            EXPECT_FLOAT_EQ(box.label->width(), 280 - 0) << "wrapped at its room";
            EXPECT_GT(box.label->layout()->lines().size(), 1u);
        }
}

}  // namespace
