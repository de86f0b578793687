// The single-line field: its editing model over real labels, and the widget driven through
// scripted frames (hit regions and rectangles set as layout and painting would leave them).

#include "ui/widgets/field.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using draw::edit::Affinity;
using draw::edit::Cursor;
using draw::edit::Selection;
using ui::Event;
using ui::NamedKey;

// All times here count from T0, which lies 1000 s after the clock's own zero, so a default Instant
// can never pass for a recent one.
const ui::Instant T0 = ui::Instant{} + 1000s;

// An empty selection at byte `at`. Upstream ties the caret to the text before it where one index
// has two places on screen.
Selection caret(std::size_t at) {
    return Selection::at(Cursor{at, Affinity::Upstream});
}
// The anchor is `a` and the focus `b`, in bytes. They are not sorted, so range(4, 1) is a
// selection made backwards.
Selection range(std::size_t a, std::size_t b) {
    return Selection{Cursor{a, Affinity::Downstream}, Cursor{b, Affinity::Upstream}, std::nullopt};
}
ui::Key letter(const char* text) {
    return ui::Key::character(text);
}

// Typed characters keep their text, and the listed named keys keep their names on the way to the
// editing model.
TEST(FieldKeys, EditKeyTable) {
    EXPECT_EQ(ui::widgets::edit_key(letter("é")), draw::edit::Key::character("é"));
    // F6 arrives as Other, while F7 in the list below goes through under its own name.
    EXPECT_EQ(ui::widgets::edit_key(NamedKey::F6), draw::edit::Key(NamedKey::Other));
    for (NamedKey k : {NamedKey::Enter, NamedKey::Tab, NamedKey::Space, NamedKey::Escape,
                       NamedKey::Modifier, NamedKey::F7, NamedKey::PageDown})
        EXPECT_EQ(ui::widgets::edit_key(k), draw::edit::Key(k));
}

// The edit model works on `text` in place, so a test reads the result from `text`. Members are
// initialised in declaration order: `ui` and `text` must stay above `edit`, which is built from
// both.
struct Model {
    ui::Ui ui{T0};
    std::string text;
    ui::widgets::FieldText edit;
    Model(std::string initial, bool masked = false)
        : text(std::move(initial)), edit(ui, text, masked) {}
};

// One key press on a text with a selection: the text and the selection after it.
TEST(FieldKeys, EditingTable) {
    // `selection` is the state before the key; `anchor` and `focus` are the indices expected after
    // it, all counted in UTF-8 bytes.
    struct Case {
        const char* name;
        std::string text;
        Selection selection;
        ui::Key key;
        std::uint32_t modifiers;
        std::string after;
        std::size_t anchor, focus;
    };
    // Ten bytes: a, two code points of four bytes each, b. Thus caret(9) stands just before the b,
    // and Backspace there must remove eight bytes to leave "ab" with the caret at 1.
    const std::string thumbs = "a\U0001F44D\U0001F3FDb";           // thumbs up, skin tone
    // Three emoji of four bytes and two joiners of three make 18 bytes, all of which one Backspace
    // must take.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // joined
    const Case cases[] = {
        {"letter replaces the selection", "hello", range(1, 3), letter("X"), 0, "hXlo", 2, 2},
        {"Control blocks insertion", "ab", caret(1), letter("x"), ui::CONTROL, "ab", 1, 1},
        {"Control+A selects all", "abc", caret(1), letter("a"), ui::CONTROL, "abc", 0, 3},
        {"Control+Shift+A too", "abc", caret(1), letter("A"), ui::CONTROL | ui::SHIFT, "abc", 0,
         3},
        {"Space inserts a space", "ab", caret(1), NamedKey::Space, 0, "a b", 2, 2},
        {"Enter inserts nothing", "ab", caret(1), NamedKey::Enter, 0, "ab", 1, 1},
        {"Tab inserts nothing", "ab", caret(1), NamedKey::Tab, 0, "ab", 1, 1},
        {"Escape inserts nothing", "ab", caret(1), NamedKey::Escape, 0, "ab", 1, 1},
        {"a control character typed inserts nothing", "ab", caret(1), letter("\x7f"), 0, "ab",
         1, 1},
        {"Backspace takes an emoji with its modifier", thumbs, caret(9), NamedKey::Backspace, 0,
         "ab", 1, 1},
        {"Backspace takes a joined family at once", "x" + family, caret(1 + family.size()),
         NamedKey::Backspace, 0, "x", 1, 1},
        {"Delete takes the cluster after the caret", thumbs, caret(1), NamedKey::Delete, 0, "ab",
         1, 1},
        {"Backspace at the start does nothing", "ab", caret(0), NamedKey::Backspace, 0, "ab", 0,
         0},
        {"Delete at the end does nothing", "ab", caret(2), NamedKey::Delete, 0, "ab", 2, 2},
        {"Backspace deletes a selection", "hello", range(4, 1), NamedKey::Backspace, 0, "ho", 1,
         1},
        {"Control+Backspace to the word start", "one two three", caret(11), NamedKey::Backspace,
         ui::CONTROL, "one two ee", 8, 8},
        {"Control+Backspace from a word's end", "one two", caret(7), NamedKey::Backspace,
         ui::CONTROL, "one ", 4, 4},
        {"Control+Backspace deletes only a selection", "one two three", range(4, 7),
         NamedKey::Backspace, ui::CONTROL, "one  three", 4, 4},
        {"Control+Delete to the word's end", "one two", caret(4), NamedKey::Delete, ui::CONTROL,
         "one ", 4, 4},
        {"ArrowLeft collapses a selection", "hello", range(1, 4), NamedKey::ArrowLeft, 0, "hello",
         1, 1},
        {"Shift+ArrowRight extends", "hello", caret(1), NamedKey::ArrowRight, ui::SHIFT, "hello",
         1, 2},
        {"Control+ArrowRight moves a word", "one two", caret(0), NamedKey::ArrowRight,
         ui::CONTROL, "one two", 3, 3},
        {"Home goes to the start", "hello", caret(3), NamedKey::Home, 0, "hello", 0, 0},
        {"Shift+End selects to the end", "hello", caret(3), NamedKey::End, ui::SHIFT, "hello", 3,
         5},
        {"ArrowDown reaches the end", "hello", caret(1), NamedKey::ArrowDown, 0, "hello", 5, 5},
        {"Alt+Home goes to the start", "hello", caret(3), NamedKey::Home, ui::ALT, "hello", 0, 0},
        {"Alt+letter inserts", "ab", caret(1), letter("x"), ui::ALT, "axb", 2, 2},
        {"Alt+ArrowUp does nothing", "ab", caret(1), NamedKey::ArrowUp, ui::ALT, "ab", 1, 1},
    };
    // Each case gets a fresh Model, so no edit carries over to the next row.
    for (const Case& c : cases) {
        Model m(c.text);
        // The selection is first fitted to the text, then the key edits the text and returns the
        // new selection. With Control+Backspace at 11 in "one two three" the word starts at 8, so
        // bytes 8 to 11, "thr", go and "one two ee" stays with the caret at 8.
        const Selection after = m.edit.key(m.edit.selection(c.selection), c.key, c.modifiers);
        EXPECT_EQ(m.text, c.after) << c.name;
        EXPECT_EQ(after.anchor.index, c.anchor) << c.name;
        EXPECT_EQ(after.focus.index, c.focus) << c.name;
        // With no mask the shown string is the text itself, so this checks that the label follows
        // the edit.
        EXPECT_EQ(m.edit.shown(), c.after) << c.name;
    }
}

// Cursors in a masked field count bytes of the shown bullets, not of the hidden text. A bullet is
// three bytes, so range(3, 6) covers the second one and typing replaces the "b" behind it.
TEST(FieldMasked, BulletsStandForCharacters) {
    Model m("abc", true);
    EXPECT_EQ(m.edit.shown(), "\u2022\u2022\u2022");
    EXPECT_EQ(m.edit.shown().size(), 9u);
    // Select the second bullet and type x.
    const Selection after = m.edit.key(m.edit.selection(range(3, 6)), letter("x"), 0);
    EXPECT_EQ(m.text, "axc");
    EXPECT_EQ(after.focus.index, 6u);
    EXPECT_EQ(m.edit.shown().size(), 9u);

    // The hidden text is also 2 + 3 + 4 = 9 bytes long, so the Backspace is what tells the two
    // countings apart: shown byte 6 follows the second bullet and removes the €, whereas byte 6 of
    // the text would fall inside the last character.
    Model wide("é€𝄞", true);  // two, three and four bytes: still one bullet each
    EXPECT_EQ(wide.edit.shown().size(), 9u);
    wide.edit.key(wide.edit.selection(caret(6)), NamedKey::Backspace, 0);
    EXPECT_EQ(wide.text, "é𝄞");
}

TEST(FieldModel, StoredCursorsAreClampedAndSnapped) {
    // The caller shortened the text under a stored selection, and a stored offset fell inside
    // a character: both land on cluster boundaries instead of failing.
    Model m("héllo");
    // The text has six bytes, so 40 is clamped to 6, and 2 moves back to 1, where é starts. Typing
    // X then replaces bytes 1 to 6, which leaves "hX" and the caret at 2.
    const Selection made = m.edit.selection(range(2, 40));
    EXPECT_EQ(made.anchor.index, 1u);  // inside é (bytes 1..3)
    EXPECT_EQ(made.focus.index, 6u);
    const Selection after = m.edit.key(made, letter("X"), 0);
    EXPECT_EQ(m.text, "hX");
    EXPECT_EQ(after.focus.index, 2u);

    // Snapping in a masked field follows the bullets: byte 4 lies inside the second one (3 to 6)
    // and falls back to 3.
    Model masked("abc", true);
    EXPECT_EQ(masked.edit.selection(range(4, 5)).anchor.index, 3u);
}

TEST(FieldModel, TypingWhereverTheCaretStepsKeepsCharactersWhole) {
    // The caret steps over the layout's clusters, which may be finer than a grapheme when no
    // font joins a sequence; an edit there must still split no character.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    Model m("x" + family);
    Selection s = m.edit.selection(caret(m.edit.shown().size()));
    // Only the caret moves in `m`; its text stays whole for each step. If the family is one
    // cluster, two steps reach the start and the rest try that place again.
    for (int i = 0; i < 4; ++i) {
        s = m.edit.key(s, NamedKey::ArrowLeft, 0);
        // The trial edit goes to a second Model built from the text. A one-byte "y" must add
        // exactly one byte, and all three emoji must still be found, or the insertion has split or
        // replaced a character.
        Model copy(m.text);
        Selection there = copy.edit.selection(s);
        copy.edit.key(there, letter("y"), 0);
        EXPECT_EQ(copy.text.size(), m.text.size() + 1);
        EXPECT_NE(copy.text.find("\U0001F468"), std::string::npos);
        EXPECT_NE(copy.text.find("\U0001F469"), std::string::npos);
        EXPECT_NE(copy.text.find("\U0001F467"), std::string::npos);
    }
}

// The theme's font joins ‹ffi› into one cluster; the caret still stops at each letter, by key
// and by click, and Backspace takes one letter.
TEST(FieldModel, CaretStopsAtEachLetterOfALigature) {
    Model m("office");
    // The test means something only if the layout has fewer clusters than the six letters, so it
    // stops here when the font does not join them.
    ASSERT_LT(m.edit.label().layout()->clusters().size(), 6u) << "no ligature: nothing shown";
    Selection s = m.edit.selection(caret(0));
    std::vector<std::size_t> stops{0};
    // Eight presses are two more than the letters need, to show that the caret rests at the end. A
    // press that leaves the index unchanged adds no stop.
    for (int i = 0; i < 8; ++i) {
        s = m.edit.key(s, NamedKey::ArrowRight, 0);
        if (s.focus.index != stops.back()) stops.push_back(s.focus.index);
    }
    EXPECT_EQ(stops, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
    for (std::size_t k = 0; k < 6; ++k) {
        // The two affinities pick the two edges of the same letter: the leading edge at k and the
        // trailing edge at k + 1. A click a quarter of the way in must go to the first, one at
        // three quarters to the second.
        const float x0 = m.edit.editable().caret(Cursor{k, Affinity::Downstream}).x0;
        const float x1 = m.edit.editable().caret(Cursor{k + 1, Affinity::Upstream}).x0;
        ASSERT_GT(x1, x0) << k;
        EXPECT_EQ(m.edit.hit(x0 + (x1 - x0) * 0.25f).index, k);
        EXPECT_EQ(m.edit.hit(x0 + (x1 - x0) * 0.75f).index, k + 1);
    }
    // Index 3 is after the second f, inside the ligature, so only that f goes.
    const Selection after = m.edit.key(caret(3), NamedKey::Backspace, 0);
    EXPECT_EQ(m.text, "ofice");
    EXPECT_EQ(after.focus.index, 2u);
}

TEST(FieldModel, InsertedTextIsNotFiltered) {
    Model m("ab");
    // Direct replacement keeps control characters, whereas a typed one is dropped by key(), as the
    // editing table shows for \x7f.
    m.edit.replace(m.edit.selection(caret(1)), "\t\x01");
    // The literal is split because a hex escape takes every hex digit that follows: "\x01b" would
    // be the single character 0x1b.
    EXPECT_EQ(m.text, "a\t\x01" "b");
}

TEST(Blink, Phases) {
    using ui::widgets::blink_phase;
    // `t` is the time since the caret last moved and `next` the moment of the next change, on the
    // same scale. The caret flips every 530 ms, so 1059 ms is in the second, hidden phase, which
    // ends at 1060. The phase at 4800 ms would run to 5300 but is cut at 5 s, after which the
    // caret stays on with no further change. A negative time counts as zero.
    struct Case {
        std::chrono::microseconds t;
        bool visible;
        std::optional<std::chrono::microseconds> next;
    } cases[] = {
        {0us, true, 530ms},   {529ms, true, 530ms},  {530ms, false, 1060ms},
        {1059ms, false, 1060ms}, {1060ms, true, 1590ms}, {1590ms, false, 2120ms},
        {4800ms, false, 5s},  {5s, true, std::nullopt}, {-3ms, true, 530ms},
    };
    for (const Case& c : cases) {
        const auto phase = blink_phase(c.t);
        EXPECT_EQ(phase.visible, c.visible) << c.t.count();
        EXPECT_EQ(phase.next, c.next) << c.t.count();
    }
}

// The widget through frames. The field's box is at (100, 10)-(300, 36), padding 8.
struct Frames {
    ui::Ui ui{T0};
    ui::Instant time = T0;
    ui::Id id = ui::Id::child(ui::Id{0}, "field");
    std::string text;
    // This must agree with spec(): 200 wide and 26 high.
    ui::Rect rect{100, 10, 300, 36};

    ui::BoxSpec spec() const {
        ui::BoxSpec s;
        s.width = ui::Size::fixed(200);
        s.height = ui::Size::fixed(26);
        s.padding = {8, 0};
        return s;
    }
    // Runs one frame and handles the events queued since the last. No layout or painting happens
    // here, so the hit region and the laid rectangle are put in place before begin, as an earlier
    // frame would have left them.
    ui::Signal frame(ui::Clock::duration step = 16ms) {
        time += step;
        ui.hits = {ui::Hit{id, rect, ui::POINTER | ui::FOCUSABLE}};
        ui.state(id).laid = rect;
        ui.begin(800, 600, 1, time);
        return ui::widgets::field(ui, id, text, "Search", spec(), false);
    }
    // The y of 20 lies within the field's box, so x alone decides what is hit.
    void move(float x) { ui.event(Event{Event::PointerMoved{x, 20}}); }
    // The event carries the time of the last frame, so presses queued between two frames share one
    // instant and count as close together.
    void button(bool pressed) { ui.event(Event{Event::Button{time, 0, pressed}}); }
    void key(ui::Key k) { ui.event(Event{Event::Key{std::move(k)}}); }
    // The x of byte `offset` of the text on screen.
    float x_of(std::size_t offset) {
        // A second model of the same text measures the caret; the box's left edge and the padding
        // of 8 make it a window coordinate. The field's shift is not added, so this holds only for
        // text that fits the box.
        ui::widgets::FieldText edit(ui, text, false);
        return rect.x0 + 8 + edit.editable().caret(edit.cursor(offset, Affinity::Downstream)).x0;
    }
    const draw::edit::Selection& selection() { return ui.state(id).field.selection; }
    // The box built by the latest frame. Look it up again after each frame, since the list is
    // rebuilt.
    const ui::Built& box() {
        for (const ui::Built& b : ui.boxes)
            if (b.id == id) return b;
        throw std::logic_error("no field box");
    }
};

TEST(FieldWidget, DoubleClickDraggedBackwards) {
    Frames f;
    f.text = "alpha beta gamma";
    f.frame();
    // The words span bytes 0 to 5, 6 to 10 and 11 to 16, so 13 is inside "gamma" and 2 inside
    // "alpha".
    const float in_gamma = f.x_of(13);
    const float in_alpha = f.x_of(2);
    f.move(in_gamma);
    f.button(true);
    f.button(false);
    f.frame();
    f.button(true);  // the second press: a double click selects "gamma"
    f.frame();
    // The smaller end is compared because the direction of the double click's selection does not
    // matter here.
    EXPECT_EQ(std::min(f.selection().anchor.index, f.selection().focus.index), 11u);
    // The button is still down, so this move drags by whole words. The anchor must change from 11
    // to 16, or the pressed word would drop out of a selection that runs backwards.
    f.move(in_alpha);
    f.frame();
    // From the end of the pressed word back to the start of the word under the pointer.
    EXPECT_EQ(f.selection().anchor.index, 16u);
    EXPECT_EQ(f.selection().focus.index, 0u);
}

TEST(FieldWidget, ShiftClickExtendsByCharacterAfterDoubleClick) {
    Frames f;
    f.text = "alpha beta gamma";
    f.frame();
    f.move(f.x_of(7));
    // Both clicks are queued before one frame, which must still see them as a double click.
    f.button(true);
    f.button(false);
    f.button(true);
    f.button(false);
    f.frame();
    EXPECT_EQ(f.selection().anchor.index, 6u);  // "beta" picked by the double click
    f.frame(1s);                                   // long after: a single click
    f.ui.event(Event{Event::Modifiers{ui::SHIFT}});
    f.move(f.x_of(13));
    f.button(true);
    f.button(false);
    f.frame();
    EXPECT_EQ(f.selection().anchor.index, 6u);
    // The focus is exactly where the click fell. Extending by words, as after a double click,
    // would have reached 16.
    EXPECT_EQ(f.selection().focus.index, 13u);
}

TEST(FieldWidget, TypingEditsAndKeepsEventsForTheCaller) {
    Frames f;
    f.text = "";
    f.frame();
    f.move(150);
    f.button(true);
    f.button(false);
    f.frame();
    EXPECT_EQ(f.box().spec.text, "Search");  // the placeholder, in the muted colour
    EXPECT_EQ(f.box().text_colour, f.ui.theme.muted);
    f.key(letter("h"));
    f.key(letter("i"));
    f.key(NamedKey::Enter);
    // The field uses "h" and "i" but still hands all three events back, so the caller can act on
    // Enter.
    const ui::Signal signal = f.frame();
    EXPECT_EQ(f.text, "hi");
    EXPECT_EQ(signal.events.size(), 3u);  // nothing consumed
    EXPECT_EQ(f.box().spec.text, "hi");
    EXPECT_EQ(f.box().text_colour, f.ui.theme.text);
    EXPECT_TRUE(f.box().spec.flags & ui::FOCUSABLE);
}

TEST(FieldWidget, FocusAllSelectsEverythingOnTheNextRun) {
    Frames f;
    f.text = "select me";
    f.frame();
    f.ui.focus_all(f.id);
    f.frame();
    EXPECT_EQ(f.selection().anchor.index, 0u);
    EXPECT_EQ(f.selection().focus.index, 9u);
    // The selection is painted as marks across the text; no caret.
    const auto painted = [&](const ui::Colour& colour) {
        // Measures from the leftmost to the rightmost mark, so the selection may be painted in
        // several pieces. Each piece must have the given colour.
        float x0 = 1e9f, x1 = -1e9f;
        for (const ui::Mark& mark : f.box().marks) {
            EXPECT_EQ(mark.colour, colour);
            x0 = std::min(x0, mark.rect.x0);
            x1 = std::max(x1, mark.rect.x1);
        }
        EXPECT_FALSE(f.box().marks.empty());
        return x1 - x0;
    };
    // A difference of two positions, so the box's offset cancels out and it can be compared with
    // marks placed relative to the box.
    const float width = f.x_of(9) - f.x_of(0);
    EXPECT_NEAR(painted(f.ui.theme.selection), width, 0.01f);
    // Losing the window's focus keeps the selection and only changes its colour.
    f.ui.window_focused = false;
    f.frame();
    EXPECT_NEAR(painted(f.ui.theme.shade), width, 0.01f);
}

TEST(FieldWidget, CaretBlinksFromTheLastMove) {
    Frames f;
    f.text = "abc";
    f.frame();
    f.move(150);
    f.button(true);
    f.button(false);
    f.frame();  // the press moves the caret: the blink starts now
    const ui::Instant start = f.time;
    // The step is chosen so that the frame lands exactly `since` after the press; calls must
    // therefore go forward in time. A caret in its hidden phase is still one mark, with alpha 0,
    // and -1 stands for no mark at all.
    const auto alpha_at = [&](ui::Clock::duration since) {
        f.frame(start + since - f.time);
        EXPECT_EQ(f.box().marks.size(), 1u);
        return f.box().marks.empty() ? -1.0f : f.box().marks[0].colour[3];
    };
    EXPECT_GT(alpha_at(100ms), 0.9f);
    // The field asks to be woken at the next flip, so the blink goes on without input.
    EXPECT_EQ(f.ui.wake, start + 530ms);
    EXPECT_EQ(alpha_at(530ms), 0.0f);
    EXPECT_EQ(alpha_at(1060ms), 1.0f);
    EXPECT_EQ(alpha_at(1590ms), 0.0f);
    EXPECT_EQ(alpha_at(5000ms), 1.0f);
    // Once the caret has settled no wake is requested, and an idle window needs no more frames.
    EXPECT_FALSE(f.ui.wake.has_value());
    // A key that moves the caret shows it at once.
    f.frame(start + 5530ms - f.time);
    f.key(NamedKey::ArrowLeft);
    f.frame();
    EXPECT_EQ(f.box().marks[0].colour[3], 1.0f);
    // An inactive window shows no caret.
    f.ui.window_focused = false;
    f.frame();
    EXPECT_TRUE(f.box().marks.empty());
}

TEST(FieldWidget, LongTextShiftsToKeepTheCaretInView) {
    Frames f;
    f.text = std::string(80, 'w');
    f.frame();
    f.ui.focus_all(f.id);
    f.frame();
    // End collapses the full selection to a caret after the last letter, which leaves the caret as
    // the mark to look at.
    f.key(NamedKey::End);
    f.frame();
    const float shift = f.ui.state(f.id).field.shift;
    EXPECT_GT(shift, 0.0f);
    const ui::Mark& caret_mark = f.box().marks.at(0);
    // Marks are relative to the box, so the limit is 300 - 100 - 8 = 192, with half a unit of
    // tolerance.
    EXPECT_LE(caret_mark.rect.x1, f.rect.x1 - f.rect.x0 - 8 + 0.5f);  // inside the box
    EXPECT_TRUE(f.box().spec.flags & ui::CLIP);
    // The text is drawn by an inner box moved left by the shift, clipped by the field.
    EXPECT_FALSE(f.box().spec.text);
    const ui::Id inner = ui::Id::child(f.id, "text");
    const ui::Built* text = nullptr;
    for (const ui::Built& b : f.ui.boxes)
        if (b.id == inner) text = &b;
    ASSERT_TRUE(text);
    // The padding puts the text at 8, and the shift moves it left from there.
    EXPECT_EQ(text->spec.offset.x, 8 - shift);
    EXPECT_EQ(text->spec.text, f.text);
    // Selecting everything marks only what lies inside the box.
    f.ui.focus_all(f.id);
    f.frame();
    for (const ui::Mark& m : f.box().marks) {
        // Here the limits are the box's own edges, 0 and 200, so marks may reach into the padding.
        EXPECT_GE(m.rect.x0, 0);
        EXPECT_LE(m.rect.x1, f.rect.x1 - f.rect.x0);
    }
    f.key(NamedKey::Home);
    f.frame();
    EXPECT_EQ(f.ui.state(f.id).field.shift, 0.0f);
    f.text = "short";
    f.frame();
    EXPECT_EQ(f.box().spec.text, "short");  // a text that fits is the field's own
}

}  // namespace
