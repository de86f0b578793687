// The popup list: key moves, the rows laid out, anchoring while the rows change, keeping the
// highlighted row in view, the wheel and the pointer. Frames are scripted; the list box's hit
// regions are set as painting would leave them.

#include "ui/list/list.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using ui::Event;
using ui::NamedKey;
using ui::popup::Item;
using ui::popup::Matches;

// Scripted time starts here and moves on only where Frames::frame adds 16 ms. No test below reads
// a clock, so easing covers the same distance on each run.
const ui::Instant T0 = ui::Instant{} + 1000s;
constexpr float ROW = 22;

std::vector<Item> items(std::size_t n) {
    std::vector<Item> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i].label = "Row " + std::to_string(i);
    return out;
}

// Passes the indexes in their own order, so that position i in the result stands for item i and
// the tests can use one number for both.
Matches all(const std::vector<Item>& list) {
    std::vector<std::size_t> rows(list.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    return ui::popup::matches(list, rows, true, 9);
}

TEST(ListKeys, Table) {
    // 30 rows, 8 shown (176 units), rows 0 and 1 headings, row 5 disabled.
    std::vector<Item> list = items(30);
    // Two headings make row 2 the first selectable one. PageUp from 9 aims at 9 − 8 = 1, a
    // heading, and has to go on to 2; from 4 it is cut off at the top and goes on to 2 as well.
    list[0].heading = list[1].heading = true;
    list[5].disabled = true;
    const Matches m = all(list);
    // `from` and `to` are rows, nullopt being no highlight; `scroll` matters to the arrow keys
    // without a highlight. Scrolled to 221, row 10 at 220..242 still shows its lower part and
    // counts as first in view. Scrolled to 220 the view ends at 396, where row 17 ends too, so row
    // 18 is not in view.
    struct Case {
        const char* name;
        NamedKey key;
        std::optional<std::size_t> from;
        double scroll;
        std::optional<std::size_t> to;
    } cases[] = {
        {"PageDown from row 2 moves 8", NamedKey::PageDown, 2, 0, 10},
        {"PageDown near the end stops on the last", NamedKey::PageDown, 25, 0, 29},
        {"PageDown without a highlight starts at the top", NamedKey::PageDown, std::nullopt, 0, 2},
        {"PageUp from 10 to 2", NamedKey::PageUp, 10, 0, 2},
        {"PageUp from 9 lands before it or after", NamedKey::PageUp, 9, 0, 2},
        {"PageUp short of a page goes to the top, then on", NamedKey::PageUp, 4, 0, 2},
        {"ArrowDown skips the disabled row", NamedKey::ArrowDown, 4, 0, 6},
        {"ArrowUp skips it too", NamedKey::ArrowUp, 6, 0, 4},
        {"ArrowDown on the last row: no wrap", NamedKey::ArrowDown, 29, 0, 29},
        {"ArrowUp on the first selectable row: nothing above", NamedKey::ArrowUp, 2, 0, 2},
        {"Home skips headings", NamedKey::Home, 20, 0, 2},
        {"End", NamedKey::End, 3, 0, 29},
        {"ArrowDown without a highlight: the first row in view", NamedKey::ArrowDown,
         std::nullopt, 10 * ROW + 1, 10},
        {"ArrowUp without a highlight: the last row in view", NamedKey::ArrowUp, std::nullopt,
         10 * ROW, 17},
        {"Enter is the chooser's", NamedKey::Enter, 3, 0, 3},
    };
    // The view's height and the row's height together give the page: 176 / 22 = 8 rows.
    for (const Case& c : cases)
        EXPECT_EQ(ui::list::key_move(m, c.key, c.from, c.scroll, 8 * ROW, ROW), c.to) << c.name;

    // With nothing selectable, each key has to give up and return no row, neither a disabled one
    // nor an index past the end.
    std::vector<Item> none = items(3);
    for (Item& item : none) item.disabled = true;
    const Matches blocked = all(none);
    for (NamedKey key : {NamedKey::ArrowDown, NamedKey::ArrowUp, NamedKey::Home, NamedKey::End,
                         NamedKey::PageDown, NamedKey::PageUp})
        EXPECT_EQ(ui::list::key_move(blocked, key, std::nullopt, 0, 8 * ROW, ROW), std::nullopt);
}

TEST(ListRows, VisibleRangeCountsRules) {
    std::vector<Item> list = items(30);
    list[3].rule_before = true;
    const Matches m = all(list);
    // Rows from 0: 0..66, rule 9, row 3 at 75..97.
    auto range = ui::list::visible_rows(m, 0, 8 * ROW, ROW);
    // The range is half open. Row 7 lies at 75 + 4 · 22 = 163..185, so it is the last one counted
    // and `end` is 8.
    EXPECT_EQ(range.first, 0u);
    EXPECT_EQ(range.end, 8u);  // row 7 crosses the bottom edge at 176
    // The view is now 70..246. Its top edge falls in the rule's gap, 66..75, after row 2 has
    // ended, so row 3 is first. Row 10 at 229..251 crosses the bottom edge.
    range = ui::list::visible_rows(m, 70, 8 * ROW, ROW);
    EXPECT_EQ(range.first, 3u);
    EXPECT_EQ(range.end, 11u);
    EXPECT_EQ(ui::list::visible_rows(ui::popup::matches(list, {}, true, 9), 0, 100, ROW).end, 0u);
}

// Runs one list box frame by frame and keeps what must last between frames: the Ui with its scroll
// state, the time and the highlight, which the list changes in place. Nothing is finished or
// painted here, so hit regions come from the caller.
struct Frames {
    ui::Ui ui{T0};
    ui::Instant time = T0;
    // The same id in each frame is what ties the box to its stored scroll state.
    ui::Id id = ui::Id::child(ui::Id{0}, "rows");
    std::vector<Item> list;
    std::optional<std::size_t> highlighted;
    ui::list::Activated result;

    ui::BoxSpec spec() const {
        ui::BoxSpec s;
        s.width = ui::Size::share(1);
        s.height = ui::Size::fixed(8 * ROW);
        return s;
    }
    // A frame over `rows` (all items when empty), with the keys the chooser took.
    void frame(std::vector<NamedKey> keys = {}, std::optional<std::vector<std::size_t>> rows = {},
               std::vector<ui::Hit> hits = {}) {
        time += 16ms;
        // Replaced on each call: a frame given no hits has no region under the pointer, so a test
        // has to pass them again each time.
        ui.hits = std::move(hits);
        ui.begin(800, 600, 1, time);
        std::vector<std::size_t> r;
        // A missing filter lists all the items; a filter that is an empty vector lists none.
        if (rows) {
            r = *rows;
        } else {
            for (std::size_t i = 0; i < list.size(); ++i) r.push_back(i);
        }
        const Matches m = ui::popup::matches(list, r, !rows, 9);
        result = ui::list::list(ui, id, spec(), m, keys, ROW, true, highlighted,
                                ui.theme.menu(), 255);
    }
    // Needs a frame first, since at() only looks the entry up. The reference shows the live state,
    // which the next frame changes; copy what must be compared later.
    const ui::list::State& state() { return ui.lists.at(id); }
    std::vector<std::size_t> shown() {
        std::vector<std::size_t> out;
        for (const auto& [item, top] : state().shown) out.push_back(item);
        return out;
    }
    // Tops are measured from the view's upper edge, not from the start of the list. An item that
    // is not shown gives -1.
    double top_of(std::size_t item) {
        for (const auto& [i, top] : state().shown)
            if (i == item) return top;
        return -1;
    }
    // Runs frames until the scroll equals its target exactly. The limit of 100 frames ends the
    // loop if easing never arrives, and the caller's checks then fail.
    void settle() {
        for (int i = 0; i < 100 && state().scroll != state().target; ++i) frame();
    }
};

TEST(ListWidget, KeyMovesScrollSmoothlyAndKeepTwelveUnits) {
    Frames f;
    f.list = items(30);
    f.frame();
    EXPECT_EQ(f.shown().front(), 0u);
    EXPECT_EQ(f.shown().size(), 8u);
    f.highlighted = 2;
    f.frame({NamedKey::PageDown});
    EXPECT_EQ(f.highlighted, 10u);
    // Row 10 at 220..242 needs 242 + 12 − 176 = 78.
    EXPECT_DOUBLE_EQ(f.state().target, 78);
    // One frame of 16 ms covers only part of the way, so the scroll lies strictly between start
    // and target.
    EXPECT_GT(f.state().scroll, 0);
    EXPECT_LT(f.state().scroll, 78);
    EXPECT_TRUE(f.ui.animating);
    f.settle();
    EXPECT_EQ(f.state().scroll, f.state().target);  // exactly on the target at the end
    EXPECT_NEAR(f.state().scroll, 78, 1e-9);
    EXPECT_FALSE(f.ui.animating);
    // Going back up shows 12 units above the row.
    f.frame({NamedKey::PageUp, NamedKey::ArrowDown});
    // Both keys are taken in order within one frame: PageUp from 10 to 2, then ArrowDown to 3. Row
    // 3 starts at 66, above the view's top at 78.
    EXPECT_EQ(f.highlighted, 3u);
    EXPECT_DOUBLE_EQ(f.state().target, 3 * ROW - 12);
}

TEST(ListWidget, AnchorsWhileTyping) {
    Frames f;
    f.list = items(40);
    f.highlighted = 20;
    f.frame();  // first frame: straight to the target, no easing
    const double before = f.top_of(20);
    ASSERT_GE(before, 0);
    EXPECT_EQ(f.state().scroll, f.state().target);
    // A filter drops the even rows below 20: item 20 moves up the list but stays on screen
    // where it was.
    std::vector<std::size_t> rows;
    // Ten rows above item 20 go, so it moves from position 20 to 10, which is 220 units up. The
    // scroll has to drop by as much in the same frame.
    for (std::size_t i = 0; i < 40; ++i)
        if (i >= 20 || i % 2) rows.push_back(i);
    f.frame({}, rows);
    EXPECT_DOUBLE_EQ(f.top_of(20), before);
    // The highlighted item disappears: the first still-listed row that was visible keeps its
    // place.
    f.highlighted.reset();
    // A copy, because the next frame writes the state's own list anew.
    const auto shown = f.state().shown;
    ASSERT_GE(shown.size(), 3u);
    ASSERT_GT(shown[0].second + ROW, 0);
    // The first two rows on screen go; the third was visible and stays listed.
    const std::size_t kept = shown[2].first;
    const double kept_top = shown[2].second;
    std::vector<std::size_t> fewer;
    // Two rows above `kept` go, which moves it up 44 units in the list; only an equal change of
    // scroll holds it in place.
    for (std::size_t i : rows)
        if (i != shown[0].first && i != shown[1].first && i != 20) fewer.push_back(i);
    f.frame({}, fewer);
    EXPECT_NEAR(f.top_of(kept), kept_top, 1e-9);
}

TEST(ListWidget, WheelAtOnceAndFades) {
    Frames f;
    f.list = items(30);
    f.frame();
    // Reads the fades the list gave its box this frame: x at the top edge, y at the bottom. If the
    // box was not built, -1 matches none of the checks.
    const auto fades = [&] {
        for (const ui::Built& b : f.ui.boxes)
            if (b.id == f.id) return b.spec.fades;
        return ui::Point{-1, -1};
    };
    EXPECT_EQ(fades().x, 0);
    EXPECT_EQ(fades().y, 12);
    f.ui.event(Event{Event::PointerMoved{50, 50}});
    f.ui.event(Event{Event::Wheel{0, -40}});
    // The wheel reaches the list only through this region: the pointer at 50, 50 lies inside it
    // and it carries SCROLL. A delta of -40 scrolls down by 40.
    f.frame({}, {}, {ui::Hit{f.id, ui::Rect{0, 0, 400, 176}, ui::SCROLL}});
    EXPECT_EQ(f.state().scroll, 40);
    EXPECT_EQ(f.state().target, 40);
    EXPECT_EQ(fades().x, 12);
    f.ui.event(Event{Event::Wheel{0, -10000}});
    f.frame({}, {}, {ui::Hit{f.id, ui::Rect{0, 0, 400, 176}, ui::SCROLL}});
    // The far too large delta stops at content less view, 660 − 176 = 484, where nothing is left
    // below to fade.
    EXPECT_EQ(f.state().scroll, 30 * ROW - 8 * ROW);
    EXPECT_EQ(fades().y, 0);
}

TEST(ListWidget, HoverHighlightsWithoutScrollingAndClickActivates) {
    Frames f;
    f.list = items(30);
    f.list[3].disabled = true;
    f.frame();
    // A row's id is the list's id with the item's number as a 64-bit key; the hits must use the
    // same ids for the list to know its rows.
    const ui::Id row2 = ui::Id::child(f.id, std::uint64_t{2});
    const ui::Id row3 = ui::Id::child(f.id, std::uint64_t{3});
    const ui::Id row7 = ui::Id::child(f.id, std::uint64_t{7});
    const std::vector<ui::Hit> hits = {
        {row2, ui::Rect{0, 44, 400, 66}, ui::POINTER},
        {row3, ui::Rect{0, 66, 400, 88}, ui::POINTER},
        {row7, ui::Rect{0, 154, 400, 176}, ui::POINTER},
    };
    f.ui.event(Event{Event::PointerMoved{10, 160}});
    f.frame({}, {}, hits);
    EXPECT_EQ(f.highlighted, 7u);
    EXPECT_EQ(f.state().target, 0);  // row 7 is only partly in view, but hovering never scrolls
    f.ui.event(Event{Event::PointerMoved{10, 70}});
    f.frame({}, {}, hits);
    EXPECT_EQ(f.highlighted, 7u);  // a disabled row is not highlighted
    f.ui.event(Event{Event::PointerMoved{10, 50}});
    // Press and release both arrive before the frame, so a click shorter than a frame still has to
    // activate the row, and the highlight moves to it as well.
    f.ui.event(Event{Event::Button{f.time, 0, true}});
    f.ui.event(Event{Event::Button{f.time, 0, false}});
    f.frame({}, {}, hits);
    EXPECT_TRUE(f.result.activated);
    EXPECT_EQ(f.result.row, 2u);
    EXPECT_EQ(f.highlighted, 2u);
}

}  // namespace
