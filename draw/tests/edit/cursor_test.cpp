#include "draw/edit/cursor.hpp"

#include <gtest/gtest.h>

#include "draw/tests/edit/fake_layout.hpp"

namespace draw::edit {

// Failure messages name cursors as "6u" (index, affinity) and selections by their ends.
std::ostream& operator<<(std::ostream& out, Cursor c) {
    return out << c.index << (c.affinity == Affinity::Upstream ? "u" : "d");
}
std::ostream& operator<<(std::ostream& out, const Selection& s) {
    out << s.anchor << ".." << s.focus;
    if (s.anchor_range) out << " word " << s.anchor_range->start << "-" << s.anchor_range->end;
    return out;
}

namespace {

using testing::FakeLayout;
constexpr Affinity UP = Affinity::Upstream;
constexpr Affinity DOWN = Affinity::Downstream;
constexpr bool LTR = false;
constexpr bool RTL = true;

Cursor at(std::size_t index, Affinity affinity = DOWN) {
    return {index, affinity};
}

const char* dir(bool rtl) {
    return rtl ? "RTL" : "LTR";
}

TEST(WordCursor, StopsAtWordEdgesInBothDirections) {
    struct Case {
        const char* text;
        bool rtl;
        std::size_t from;
        bool backward;  // to the left on screen
        Cursor want;
    };
    // "ab  cd": in left-to-right text the right arrow stops at word ends, the left one at word
    // starts; right-to-left text mirrors it on screen.
    const Case cases[] = {
        {"ab  cd", LTR, 1, false, at(2)},
        {"ab  cd", LTR, 0, false, at(2)},
        {"ab  cd", LTR, 2, false, at(6, UP)},
        {"ab  cd", LTR, 6, true, at(4)},
        {"ab  cd", LTR, 4, true, at(0)},
        {"ab  cd", LTR, 3, true, at(0)},
        {"ab  cd", LTR, 0, true, at(0)},
        {"ab  cd", RTL, 6, false, at(4)},
        {"ab  cd", RTL, 4, false, at(0)},
        {"ab  cd", RTL, 1, true, at(2)},
        {"ab  cd", RTL, 2, true, at(6, UP)},
        {"ab  cd", RTL, 0, false, at(0)},
        // After a comma the walk stops once, past it, not inside the word before.
        {"ab,cd", RTL, 0, true, at(3)},
        // Byte offsets, not characters: ü and ß take two bytes each.
        {"grüße  welt", LTR, 0, false, at(7)},
        {"grüße  welt", LTR, 13, true, at(9)},
        {"שלום עולם", RTL, 0, true, at(8)},
        {"שלום עולם", RTL, 17, false, at(9)},
        // A no-break space is as blank as a space.
        {"ab\u00A0cd", LTR, 6, true, at(4)},
        {"ab\u00A0cd", LTR, 0, false, at(2)},
        {"", LTR, 0, false, at(0)},
        {"", RTL, 0, true, at(0)},
    };
    for (const Case& c : cases) {
        const FakeLayout text(c.text, c.rtl);
        const Cursor from = text.cursor_at(c.from, c.from == text.size() ? UP : DOWN);
        EXPECT_EQ(word_cursor(text, from, c.backward), c.want)
            << dir(c.rtl) << " \"" << c.text << "\" from " << c.from
            << (c.backward ? " left" : " right");
    }
}

TEST(WordCursor, WalksAcrossAnEmbeddedRunOfTheOtherDirection) {
    struct Case {
        bool rtl;  // the paragraph's direction; "CD" runs the other way
        Cursor from;
        bool backward;
        Cursor want;
    };
    // Left to right "ab CD ef" shows as "ab DC ef"; right to left as "fe CD ba". Every word is
    // a stop on the way in either direction, the embedded one included.
    const Case cases[] = {
        {LTR, at(0), false, at(2)},     {LTR, at(2), false, at(5)},
        {LTR, at(5), false, at(8, UP)}, {LTR, at(8, UP), true, at(6)},
        {LTR, at(6), true, at(3, UP)},  {LTR, at(3, UP), true, at(0)},
        {RTL, at(0), true, at(2)},      {RTL, at(2), true, at(3)},
        {RTL, at(3), true, at(8, UP)},  {RTL, at(8, UP), false, at(6)},
        {RTL, at(6), false, at(5, UP)}, {RTL, at(5, UP), false, at(0)},
    };
    for (const Case& c : cases) {
        const FakeLayout text("ab CD ef", c.rtl, ByteRange{3, 5});
        EXPECT_EQ(word_cursor(text, c.from, c.backward), c.want)
            << dir(c.rtl) << " from " << c.from << (c.backward ? " left" : " right");
    }
}

// Visual steps that go round between two cursors, as they can in mixed-direction text.
class Looping : public FakeLayout {
  public:
    Looping(std::string text, bool rtl, std::size_t from, std::size_t to, bool left)
        : FakeLayout(std::move(text), rtl), from_(from), to_(to), left_(left) {}

    Cursor previous_visual(Cursor c) const override {
        return left_ && c.index == from_ ? at(to_) : FakeLayout::previous_visual(c);
    }
    Cursor next_visual(Cursor c) const override {
        return !left_ && c.index == from_ ? at(to_) : FakeLayout::next_visual(c);
    }

  private:
    std::size_t from_, to_;
    bool left_;
};

TEST(WordCursor, ACircleFallsBackToLogicalWords) {
    struct Case {
        bool rtl;
        std::size_t start, loop_from, loop_to;
        bool backward;
        Cursor want;
    };
    // "abcdef ghi": the walk meets its own trail inside the first word and takes the next or
    // previous logical word that is not white space.
    const Case cases[] = {
        {LTR, 1, 2, 1, false, at(7)},  // forward in LTR: the next word, skipping the space
        {LTR, 6, 5, 6, true, at(0)},   // backward in LTR: the previous word
        {RTL, 1, 2, 1, true, at(7)},   // backward in RTL runs forward in the text
        {RTL, 9, 8, 9, false, at(7)},  // forward in RTL runs backward in the text
    };
    for (const Case& c : cases) {
        const Looping text("abcdef ghi", c.rtl, c.loop_from, c.loop_to, c.backward);
        EXPECT_EQ(word_cursor(text, at(c.start), c.backward), c.want)
            << dir(c.rtl) << " from " << c.start << (c.backward ? " left" : " right");
    }
    // Going on forward with no word left ends at the end of the text.
    const Looping tail("abc def", LTR, 6, 5, false);
    EXPECT_EQ(word_cursor(tail, at(5), false), at(7, UP));
}

TEST(Step, MotionsOverOneLine) {
    struct Case {
        const char* text;
        bool rtl;
        Selection from;
        Motion motion;
        bool extend;
        Selection want;
    };
    const Selection word{at(1), at(4), ByteRange{1, 4}};
    const Case cases[] = {
        // A selection collapses to its end on that side of the screen, no further.
        {"abcdef", LTR, word, Motion::Left, false, Selection::at(at(1))},
        {"abcdef", LTR, word, Motion::Right, false, Selection::at(at(4))},
        {"abcdef", RTL, word, Motion::Left, false, Selection::at(at(4))},
        {"abcdef", RTL, word, Motion::Right, false, Selection::at(at(1))},
        {"abcdef", LTR, {at(4), at(1)}, Motion::Left, false, Selection::at(at(1))},
        // Extending moves the focus by one cluster and keeps the anchor and its word.
        {"abcdef", LTR, word, Motion::Left, true, {at(1), at(3), ByteRange{1, 4}}},
        {"abcdef", RTL, word, Motion::Left, true, {at(1), at(5), ByteRange{1, 4}}},
        {"abcdef", LTR, Selection::at(at(2)), Motion::Left, false, Selection::at(at(1))},
        {"abcdef", RTL, Selection::at(at(2)), Motion::Left, false, Selection::at(at(3))},
        {"abcdef", LTR, Selection::at(at(6, UP)), Motion::Right, false, Selection::at(at(6, UP))},
        {"añb", LTR, Selection::at(at(1)), Motion::Right, false, Selection::at(at(3))},
        {"ab  cd", LTR, Selection::at(at(0)), Motion::WordRight, false, Selection::at(at(2))},
        {"ab  cd", LTR, Selection::at(at(6, UP)), Motion::WordLeft, true, {at(6, UP), at(4)}},
        {"ab  cd", RTL, Selection::at(at(6, UP)), Motion::WordRight, false, Selection::at(at(4))},
        {"abc", LTR, Selection::at(at(1)), Motion::Up, false, Selection::at(at(0))},
        {"abc", RTL, Selection::at(at(1)), Motion::ParagraphUp, false, Selection::at(at(0))},
        {"abc", LTR, Selection::at(at(1)), Motion::Down, false, Selection::at(at(3, UP))},
        {"abc", LTR, Selection::at(at(1)), Motion::End, true, {at(1), at(3, UP)}},
        {"abc", RTL, {at(2), at(1)}, Motion::Start, true, {at(2), at(0)}},
    };
    for (const Case& c : cases) {
        const FakeLayout text(c.text, c.rtl);
        EXPECT_EQ(step(text, c.from, c.motion, c.extend), c.want)
            << dir(c.rtl) << " \"" << c.text << "\" " << c.from << " " << name(c.motion)
            << (c.extend ? " extending" : "");
    }
}

TEST(Step, LineStartAndEndFollowTheCaretsLine) {
    struct Case {
        const char* text;
        bool rtl;
        std::size_t focus;
        Motion motion;
        Cursor want;
    };
    const Case cases[] = {
        {"ab\ncd ef", LTR, 5, Motion::LineStart, at(3)},
        {"ab\ncd ef", LTR, 5, Motion::LineEnd, at(8, UP)},
        {"ab\ncd ef", LTR, 1, Motion::LineEnd, at(2)},  // before the break
        {"ab\ncd ef", LTR, 1, Motion::LineStart, at(0)},
        {"ab\ncd ef", RTL, 1, Motion::LineEnd, at(2)},
        {"ab\ncd ef", RTL, 7, Motion::LineStart, at(3)},
        {"ab\r\ncd", LTR, 0, Motion::LineEnd, at(2)},  // before the whole "\r\n"
        {"ab\n", LTR, 3, Motion::LineStart, at(3)},    // the empty last line
        {"ab\n", LTR, 3, Motion::LineEnd, at(3)},
    };
    for (const Case& c : cases) {
        const FakeLayout text(c.text, c.rtl);
        EXPECT_EQ(step(text, Selection::at(at(c.focus)), c.motion, false), Selection::at(c.want))
            << dir(c.rtl) << " focus " << c.focus << " " << name(c.motion);
    }
}

TEST(SelectionAt, ClicksSelectCaretWordOrAll) {
    struct Case {
        const char* text;
        bool rtl;
        float x;
        std::uint8_t clicks;
        Selection want;
    };
    // Clusters are 10 points wide; in RTL "ab  cd" shows as "dc  ba".
    const Case cases[] = {
        {"ab  cd", LTR, 15, 0, Selection::at(at(0))},
        {"ab  cd", LTR, 15, 1, {at(0), at(4, UP), ByteRange{0, 4}}},
        // On the space between words: the word before with its spaces, to the next word.
        {"ab  cd", LTR, 25, 1, {at(0), at(4, UP), ByteRange{0, 4}}},
        {"ab  cd", LTR, 35, 1, {at(0), at(4, UP), ByteRange{0, 4}}},
        {"ab  cd", LTR, 45, 1, {at(4), at(6, UP), ByteRange{4, 6}}},
        {"ab  cd", LTR, 999, 1, {at(4), at(6, UP), ByteRange{4, 6}}},
        {"  ab", LTR, 5, 1, {at(0), at(2, UP), ByteRange{0, 2}}},
        {"ab, cd", LTR, 25, 1, {at(2), at(4, UP), ByteRange{2, 4}}},
        {"ab  cd", RTL, 5, 1, {at(4), at(6, UP), ByteRange{4, 6}}},
        {"ab  cd", RTL, 25, 1, {at(0), at(4, UP), ByteRange{0, 4}}},
        {"ab  cd", RTL, 55, 1, {at(0), at(4, UP), ByteRange{0, 4}}},
        {"grüße  welt", LTR, 35, 1, {at(0), at(9, UP), ByteRange{0, 9}}},
        {"ab  cd", LTR, 15, 2, {at(0), at(6, UP)}},
        {"ab  cd", RTL, 15, 5, {at(0), at(6, UP)}},
        {"", LTR, 15, 1, Selection::at(at(0))},
    };
    for (const Case& c : cases) {
        const FakeLayout text(c.text, c.rtl);
        EXPECT_EQ(selection_at(text, at(0), c.x, c.clicks), c.want)
            << dir(c.rtl) << " \"" << c.text << "\" x " << c.x << " clicks " << int(c.clicks);
    }
}

TEST(SelectionAt, DoubleClickOnALaterLineUsesThatLine) {
    const FakeLayout text("ab cd\nef gh", LTR);
    // The hit cursor's caret puts the click on the second line.
    EXPECT_EQ(selection_at(text, at(9), 25, 1), (Selection{at(6), at(9, UP), ByteRange{6, 9}}));
    EXPECT_EQ(selection_at(text, at(1), 25, 1), (Selection{at(0), at(3, UP), ByteRange{0, 3}}));
}

}  // namespace
}  // namespace draw::edit
