// Input reaching a page view: presses that count clicks and follow links, selection drags, the
// caret placed on empty paper, typed and composed text, the keys the view handles itself, and
// select-all and paging.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "canvas/editor/geometry.hpp"
#include "canvas/interaction/hit.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "canvas/tests/support/page_engine.hpp"

namespace canvas::interaction {
namespace {

using canvas::testing::editor_of;
using canvas::testing::laid;
using document::TextPosition;
using draw::edit::Key;
using draw::edit::NamedKey;
using editor::Selection;
using namespace std::chrono_literals;

constexpr Viewport PANE{800, 600};

PageView view_of(std::vector<editor::TextOutline> outlines, Viewport pane = PANE) {
    return PageView::create(editor_of(std::move(outlines)), &canvas::testing::page_engine(),
                            std::nullopt, pane, 1);
}

// The view pixel of the caret at (leaf, offset) of the active outline, half way down its line.
Vec2 pixel_at(const PageView& view, std::uint64_t leaf, std::uint32_t offset) {
    const auto& o = view.editor->active_outline();
    const auto caret = editor::OutlineGeometry::caret_at(o.document, o.layout.paragraphs, leaf,
                                                         offset, layout::TextAffinity::Downstream,
                                                         0.75F);
    EXPECT_TRUE(caret);
    const float x = o.limits.x.value_or(0) + float(caret->x0) + 1;
    const float y = o.limits.y.value_or(0) + float(caret->y0 + caret->y1) / 2;
    return {x * view.pixels_per_point + view.offset[0], y * view.pixels_per_point + view.offset[1]};
}

std::string text_of(const PageView& view, std::uint64_t leaf) {
    const auto* p = view.editor->active_outline().document.paragraph(leaf);
    return p ? p->text : std::string("<none>");
}

Selection ordered(Selection s) {
    if (s.positions[1] < s.positions[0]) std::swap(s.positions[0], s.positions[1]);
    return s;
}

TEST(PageViewPress, ClicksCountToAWordAParagraphAndBackToACaret) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"alpha beta gamma", "second"}, 100, 100)});
    const auto t = Clock::now();
    const Vec2 beta = pixel_at(view, 0, 8);
    struct Row {
        Clock::duration after;
        Vec2 nudge;
        TextPosition from, to;
        std::uint8_t unit;
    };
    const Row rows[] = {
        {0ms, {0, 0}, {0, 8}, {0, 8}, 0},     // single: a caret
        {100ms, {0, 0}, {0, 6}, {0, 10}, 1},  // double: the word
        {200ms, {2, 2}, {0, 0}, {1, 0}, 2},   // triple, 2 pixels off: the paragraph
        {300ms, {0, 0}, {0, 8}, {0, 8}, 0},   // a fourth quick click is single again
        {400ms, {5, 0}, {0, 8}, {0, 8}, 0},   // 5 pixels away: single although in time
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "click at +" << row.after.count());
        view.pointer = {beta[0] + row.nudge[0], beta[1] + row.nudge[1]};
        const auto response = view.pointer_pressed(t + row.after);
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(*response, (Response{.edited = true, .moved = true}));
        const Selection s = ordered(view.editor->selection());
        // 5 pixels to the right of the middle of "beta" is still within it at 100 %.
        if (row.unit == 0) {
            EXPECT_EQ(s.positions[0], s.positions[1]);
            EXPECT_EQ(s.positions[0].paragraph, 0U);
        } else {
            EXPECT_EQ(s.positions[0], row.from);
            EXPECT_EQ(s.positions[1], row.to);
        }
        ASSERT_TRUE(view.drag);
        const auto* select = std::get_if<Drag::Select>(&view.drag->value);
        ASSERT_NE(select, nullptr);
        EXPECT_EQ(select->unit, row.unit);
        ASSERT_TRUE(view.pointer_released());
        EXPECT_FALSE(view.drag);
    }
}

TEST(PageViewPress, ALinkIsFollowedUnlessShiftOrASecondClickSelects) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"see https://example.com/x now"}, 100, 100)});
    const Selection before = view.editor->selection();
    const Vec2 link = pixel_at(view, 0, 10);
    const auto t = Clock::now();
    view.pointer = link;
    auto followed = view.pointer_pressed(t);
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(*followed, (Response{Request{Request::OpenLink{"https://example.com/x"}}, false, false}));
    EXPECT_EQ(view.editor->selection(), before);
    EXPECT_FALSE(view.drag);
    // A second click selects the word under the pointer instead.
    auto second = view.pointer_pressed(t + 100ms);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->request);
    EXPECT_NE(ordered(view.editor->selection()).positions[0],
              ordered(view.editor->selection()).positions[1]);
    ASSERT_TRUE(view.pointer_released());

    // Shift+click extends the selection from the caret over the link.
    ASSERT_TRUE(view.editor->select(Selection::at({0, 0})));
    view.modifiers.shift = true;
    auto extended = view.pointer_pressed(t + 10s);
    ASSERT_TRUE(extended);
    EXPECT_FALSE(extended->request);
    const Selection s = view.editor->selection();
    EXPECT_EQ(s.positions[0], (TextPosition{0, 0}));
    EXPECT_GT(s.positions[1].offset, 4U);
}

TEST(PageViewDrag, ASelectionFollowsThePointerByItsUnit) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"alpha beta gamma delta"}, 100, 100)});
    const auto t = Clock::now();
    // A single click and a drag: from the press to the pointer.
    view.pointer = pixel_at(view, 0, 2);
    ASSERT_TRUE(view.pointer_pressed(t));
    ASSERT_TRUE(view.pointer_moved(pixel_at(view, 0, 13)));
    EXPECT_EQ(view.editor->selection().positions[0], (TextPosition{0, 2}));
    EXPECT_EQ(view.editor->selection().positions[1], (TextPosition{0, 13}));
    ASSERT_TRUE(view.pointer_released());

    // A double click on "gamma" and a drag back over "alpha": from the end of "gamma" to the
    // start of "alpha".
    view.pointer = pixel_at(view, 0, 13);
    ASSERT_TRUE(view.pointer_pressed(t + 5s));
    ASSERT_TRUE(view.pointer_pressed(t + 5s + 100ms));
    ASSERT_TRUE(view.pointer_moved(pixel_at(view, 0, 2)));
    EXPECT_EQ(view.editor->selection().positions[0], (TextPosition{0, 16}));
    EXPECT_EQ(view.editor->selection().positions[1], (TextPosition{0, 0}));
    // And forward over "delta": from the start of "gamma" to the end of "delta".
    ASSERT_TRUE(view.pointer_moved(pixel_at(view, 0, 19)));
    EXPECT_EQ(view.editor->selection().positions[0], (TextPosition{0, 11}));
    EXPECT_EQ(view.editor->selection().positions[1], (TextPosition{0, 22}));
    ASSERT_TRUE(view.pointer_released());
    // Motion without a drag only follows the pointer.
    const Selection kept = view.editor->selection();
    auto idle = view.pointer_moved({5, 5});
    ASSERT_TRUE(idle);
    EXPECT_EQ(*idle, Response{});
    EXPECT_TRUE(view.hovered);
    EXPECT_EQ(view.editor->selection(), kept);
}

TEST(PageViewPress, AClickOnEmptyPaperStartsAnOutlineRaisedToTheCaretLineOnTheGrid) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"far away"}, 500, 500)});
    ASSERT_FLOAT_EQ(view.pixels_per_point, POINT_PIXELS);
    // (100, 200) raised by 7 pixels is (100, 194.75), whose nearest grid point is (108, 198).
    view.pointer = {100 * view.pixels_per_point + view.offset[0],
                    200 * view.pixels_per_point + view.offset[1]};
    const auto response = view.pointer_pressed(Clock::now());
    ASSERT_TRUE(response) << response.error();
    const auto& o = view.editor->active_outline();
    EXPECT_NE(o.id, view.editor->outlines.front().id);
    EXPECT_FLOAT_EQ(o.limits.x.value_or(-1), 108);
    EXPECT_FLOAT_EQ(o.limits.y.value_or(-1), 198);
    ASSERT_TRUE(view.drag);
    EXPECT_TRUE(std::holds_alternative<Drag::Select>(view.drag->value));
    // Without snapping the raised point stands.
    view.snap_to_grid = false;
    ASSERT_TRUE(view.place_caret({100, 200}));
    EXPECT_FLOAT_EQ(view.editor->active_outline().limits.y.value_or(-1), 194.75F);
}

TEST(PageViewText, CaretAreaIsNeverBelowAPixel) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"text"}, 100, 100)});
    for (const float zoom : {0.25F, 1.0F, 4.0F}) {
        SCOPED_TRACE(zoom);
        (void)view.set_zoom(zoom);
        ASSERT_TRUE(view.editor->select(Selection::at({0, 2})));
        const auto area = view.caret_area();
        ASSERT_TRUE(area) << area.error();
        EXPECT_GE((*area)[2] - (*area)[0], 1.0F);
        EXPECT_GE((*area)[3] - (*area)[1], 1.0F);
        // At the caret: the view pixel of its page point.
        const Vec2 at = pixel_at(view, 0, 2);
        EXPECT_NEAR((*area)[0], at[0] - view.pixels_per_point, 0.01);
        EXPECT_LT((*area)[1], at[1]);
        EXPECT_GT((*area)[3], at[1]);
    }
}

TEST(PageViewText, OnlyControlCharactersAreLeftOutOfTypedText) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Row {
        std::string typed;
        std::string stands;
        bool edited;
    };
    const Row rows[] = {
        {"a\tb", "abx", true},
        {"\x1b", "x", false},
        {"\n", "x", false},
        {"\xc2\xa0", "\xc2\xa0x", true},       // a no-break space is text
        {"\xc2\x85q", "qx", true},             // U+0085 is a control character
        {"line\r\nnext", "linenextx", true},  // never a paragraph break
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        for (const bool through_commit : {false, true}) {
            auto view = view_of({laid(1, {"x"}, 100, 100)});
            auto response = through_commit ? view.commit_text(row.typed) : view.insert_text(row.typed);
            ASSERT_TRUE(response) << response.error();
            EXPECT_EQ(response->edited, row.edited);
            EXPECT_EQ(text_of(view, 0), row.stands);
            EXPECT_EQ(view.editor->active_outline().document.leaf_count(), 1U);
        }
    }
}

TEST(PageViewText, CompositionShowsReplacesCommitsAndWithdraws) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"x"}, 100, 100)});
    // No cursor: after the text, in UTF-16 units.
    ASSERT_TRUE(view.compose("a", std::nullopt));
    EXPECT_EQ(text_of(view, 0), "ax");
    EXPECT_EQ(view.editor->selection().positions[1], (TextPosition{0, 1}));
    // A cursor inside é fails and changes nothing.
    const auto split = view.compose("\xc3\xa9", std::pair{std::size_t{1}, std::size_t{1}});
    ASSERT_FALSE(split);
    EXPECT_EQ(split.error().message(), "IME range splits UTF-8");
    EXPECT_EQ(text_of(view, 0), "ax");
    // Bytes become UTF-16 units: after 😀 (4 bytes, 2 units) and é (2 bytes, 1 unit).
    ASSERT_TRUE(view.compose("\xf0\x9f\x98\x80\xc3\xa9z", std::pair{std::size_t{6}, std::size_t{6}}));
    EXPECT_EQ(view.editor->selection().positions[1], (TextPosition{0, 3}));
    // Withdrawn: the text before it stands again; once more nothing happens.
    auto cancelled = view.compose("", std::nullopt);
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->edited);
    EXPECT_EQ(text_of(view, 0), "x");
    auto idle = view.compose("", std::nullopt);
    ASSERT_TRUE(idle);
    EXPECT_EQ(*idle, Response{});

    // A long preedit arrives whole and its commit types it once.
    const std::string long_text(40, 'k');
    ASSERT_TRUE(view.compose(long_text, std::nullopt));
    ASSERT_TRUE(view.commit_text(long_text));
    EXPECT_EQ(text_of(view, 0), long_text + "x");
    EXPECT_FALSE(view.editor->composition);
    // Typed text after a preedit of the same text replaces it: once.
    ASSERT_TRUE(view.compose("q", std::nullopt));
    ASSERT_TRUE(view.commit_text("q"));
    EXPECT_EQ(text_of(view, 0), long_text + "qx");

    // A focused object takes no text.
    view.object_focus = ObjectFocus{ObjectFocus::ReadOnly{0}};
    auto dropped = view.commit_text("z");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, Response{});
    EXPECT_EQ(text_of(view, 0), long_text + "qx");
}

TEST(PageViewKeys, TheKeyTableTypesMovesAndLeaves) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Row {
        const char* name;
        Key key;
        std::optional<std::string> text;
        Modifiers held;
        std::string stands;  // leaf 0 afterwards
        std::optional<Response> response;
    };
    const Response edited{.edited = true, .moved = true};
    const Row rows[] = {
        {"a letter", Key::character("b"), "b", {}, "boo", edited},
        {"Ctrl+B types nothing", Key::character("b"), "b", {.control = true, .command = true},
         "oo", Response{}},
        {"AltGr types", Key::character("\xe2\x82\xac"), "\xe2\x82\xac", {.alt = true},
         "\xe2\x82\xac" "oo", edited},
        {"Space", Key(NamedKey::Space), " ", {}, " oo", edited},
        {"Escape with its control text", Key(NamedKey::Escape), "\x1b", {}, "oo", edited},
        {"Backspace at the start", Key(NamedKey::Backspace), std::nullopt, {}, "oo", edited},
        {"Delete", Key(NamedKey::Delete), std::nullopt, {}, "o", edited},
        {"a modifier alone", Key(NamedKey::Modifier), std::nullopt, {}, "oo", Response{}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto view = view_of({laid(1, {"oo", "two"}, 100, 100)});
        view.modifiers = row.held;
        const auto response =
            view.key(row.key, row.text ? std::optional<std::string_view>(*row.text) : std::nullopt);
        ASSERT_TRUE(response) << response.error();
        if (row.response) {
            EXPECT_EQ(*response, *row.response);
        }
        EXPECT_EQ(text_of(view, 0), row.stands);
    }
}

TEST(PageViewKeys, ArrowsStepAltArrowsMoveParagraphsAndEscapeLeaves) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"one", "two", "three"}, 100, 100)});
    ASSERT_TRUE(view.editor->select(Selection::at({1, 1})));
    ASSERT_TRUE(view.key(NamedKey::ArrowRight, std::nullopt));
    EXPECT_EQ(view.editor->selection().positions[1], (TextPosition{1, 2}));
    view.modifiers.shift = true;
    ASSERT_TRUE(view.key(NamedKey::ArrowLeft, std::nullopt));
    EXPECT_EQ(view.editor->selection(), (Selection{{TextPosition{1, 2}, TextPosition{1, 1}}, {}}));
    view.modifiers = {};

    // Alt+Up moves "two" above "one" with its selection; on the first paragraph nothing moves.
    view.modifiers.alt = true;
    ASSERT_TRUE(view.key(NamedKey::ArrowUp, std::nullopt));
    EXPECT_EQ(text_of(view, 0), "two");
    EXPECT_EQ(text_of(view, 1), "one");
    EXPECT_EQ(view.editor->selection().positions[0], (TextPosition{0, 2}));
    const auto history = view.editor->history.size();
    ASSERT_TRUE(view.key(NamedKey::ArrowUp, std::nullopt));
    EXPECT_EQ(text_of(view, 0), "two");
    EXPECT_EQ(view.editor->history.size(), history);
    // Alt+Down twice takes it to the end.
    ASSERT_TRUE(view.key(NamedKey::ArrowDown, std::nullopt));
    ASSERT_TRUE(view.key(NamedKey::ArrowDown, std::nullopt));
    EXPECT_EQ(text_of(view, 2), "two");
    EXPECT_EQ(view.editor->selection().positions[1].paragraph, 2U);
    view.modifiers = {};

    // Escape drops a move drag and says so; a text selection drag survives other keys.
    view.drag = Drag{Drag::OutlineMove{view.editor->outlines.front().id, {}, true, {}}};
    auto left = view.key(NamedKey::Escape, std::nullopt);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, (Response{.edited = true, .moved = true}));
    EXPECT_FALSE(view.drag);
    view.drag = Drag{Drag::Select{0, view.editor->selection()}};
    ASSERT_TRUE(view.key(NamedKey::ArrowLeft, std::nullopt));
    EXPECT_TRUE(view.drag);
    // A focused placeholder takes no letters; Escape gives the focus back to the text.
    view.object_focus = ObjectFocus{ObjectFocus::ReadOnly{0}};
    auto ignored = view.key(Key::character("z"), "z");
    ASSERT_TRUE(ignored);
    EXPECT_EQ(*ignored, Response{});
    ASSERT_TRUE(view.key(NamedKey::Escape, std::nullopt));
    EXPECT_FALSE(view.object_focus);
    // Escape while composing withdraws the composition.
    ASSERT_TRUE(view.compose("q", std::nullopt));
    ASSERT_TRUE(view.key(NamedKey::Escape, std::nullopt));
    EXPECT_FALSE(view.editor->composition);
    EXPECT_EQ(text_of(view, 0), "one");
}

TEST(PageViewKeys, EnterSplitsAndShiftEnterBreaksTheLine) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"go here"}, 100, 100)});
    ASSERT_TRUE(view.editor->select(Selection::at({0, 2})));
    ASSERT_TRUE(view.key(NamedKey::Enter, std::nullopt));
    EXPECT_EQ(text_of(view, 0), "go");
    EXPECT_EQ(text_of(view, 1), " here");
    // Shift+Enter breaks the line inside the paragraph.
    view.modifiers.shift = true;
    ASSERT_TRUE(view.key(NamedKey::Enter, std::nullopt));
    EXPECT_EQ(view.editor->active_outline().document.leaf_count(), 2U);
}

TEST(PageViewSelection, SelectAllWidensToTheOutlineThenThePage) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"one", "two"}, 100, 100), laid(10, {"last"}, 100, 300)});
    ASSERT_TRUE(view.editor->select(Selection::at({1, 1})));
    auto paragraph = view.widen_selection();
    ASSERT_TRUE(paragraph);
    EXPECT_EQ(ordered(view.editor->selection()),
              (Selection{{TextPosition{1, 0}, TextPosition{1, 3}}, {}}));
    ASSERT_TRUE(view.widen_selection());
    EXPECT_EQ(view.editor->whole_kind(), editor::WholeKind::Outline);
    ASSERT_TRUE(view.widen_selection());
    EXPECT_EQ(view.editor->whole_kind(), editor::WholeKind::Page);
    EXPECT_EQ(view.editor->active_outline().id, view.editor->outlines.back().id);
    // With the whole page selected, Down and Tab do nothing; Enter collapses the selection.
    const Selection all = view.editor->selection();
    auto down = view.key(NamedKey::ArrowDown, std::nullopt);
    ASSERT_TRUE(down);
    EXPECT_EQ(*down, Response{});
    EXPECT_EQ(view.editor->selection(), all);
    ASSERT_TRUE(view.key(NamedKey::Enter, std::nullopt));
    EXPECT_EQ(view.editor->selection().positions[0], view.editor->selection().positions[1]);
    EXPECT_FALSE(view.editor->whole_kind());
}

TEST(PageViewSelection, PagingMovesTheCaretAPaneAndScrollsByItsDisplacement) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    std::vector<std::string> lines(80, "a line of a long outline");
    auto view = view_of({laid(1, lines, 0, 0)}, {800, 300});
    ASSERT_TRUE(view.editor->select(Selection::at({0, 0})));
    const auto before = view.caret_area();
    ASSERT_TRUE(before);
    const float offset = view.offset[1];
    ASSERT_TRUE(view.move_page(false, false));
    const auto after = view.caret_area();
    ASSERT_TRUE(after);
    // The caret area counts the offset: it stays where it was in the pane.
    EXPECT_NEAR((*after)[1], (*before)[1], 0.01);
    EXPECT_GE(offset - view.offset[1], 300.0F);
    EXPECT_GT(view.editor->selection().positions[1].paragraph, 5U);
    // At the last line the caret goes no further and nothing scrolls.
    ASSERT_TRUE(view.editor->select(Selection::at({79, 0})));
    const float end = view.offset[1];
    ASSERT_TRUE(view.move_page(false, false));
    EXPECT_EQ(view.offset[1], end);
    EXPECT_EQ(view.editor->selection().positions[1].paragraph, 79U);
    // Alt+Home and Alt+End scroll to the ends without moving the caret.
    view.modifiers.alt = true;
    ASSERT_TRUE(view.key(NamedKey::Home, std::nullopt));
    EXPECT_EQ(view.offset[1], -view.scroll()[1]);
    ASSERT_TRUE(view.key(NamedKey::End, std::nullopt));
    EXPECT_EQ(view.offset[1], -view.scroll()[3]);
    EXPECT_EQ(view.editor->selection().positions[1].paragraph, 79U);
}

}  // namespace
}  // namespace canvas::interaction
