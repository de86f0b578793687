// The queue of pending page operations, its builders, and the lowering of changed stretches on
// the small page of the store's edit tests.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "canvas/document/document.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/interaction/page_view.hpp"
#include "onestore/op/model/model.hpp"
#include "canvas/tests/support/editor_edits.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"

namespace canvas::editor::ops {
namespace {

namespace edits = canvas::testing::edits;
using canvas::testing::id;
using onestore::document::Layout;
using onestore::outline::OutlineEdit;

layout::TextEngine& engine() {
    return canvas::testing::page_engine();
}

// A page of one outline holding only a picture, so that the editor adds a provisional paragraph.
CanvasEditor provisional_editor() {
    onestore::page::Outline pictures;
    pictures.id = id(1);
    pictures.layout.max_width = 200.0F;
    pictures.paragraphs.push_back(canvas::testing::picture(2, 40, 30));
    // Outline, paragraph and image get the distinct identities 1, 2 and 3. An outline with
    // duplicate objects would come out read-only instead of editable.
    pictures.paragraphs[0].content.get_if<onestore::page::Image>()->id = id(3);
    onestore::page::Page page;
    page.objects.push_back({pictures});
    auto made = CanvasEditor::from_page(page, engine());
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}

// Types "a" at the start of `text`. The operation names the text object and not the paragraph that
// holds it, so the queue has to recognise a provisional paragraph by either identity.
PageOp text_of(const ExGuid& text) {
    return {PageOp::Text{text, {0, 0}, "a"}};
}

// Records operations and failures in turn and looks at what take_ops hands out. A failure outlasts
// whatever is recorded after it, until it is taken.
TEST(EditorOps, TheQueueKeepsTheFirstFailureUntilItIsTaken) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = provisional_editor();
    // The two errors differ, so the comparison below shows which of them was kept.
    const auto first = OpError::structure_changed(LOST_TRACK);
    const auto second = OpError::unsupported(UNSUPPORTED_MOVE);
    const PageOp color{PageOp::Color{7}};

    // Taking from an untouched queue gives an empty list, not an error, so a caller may ask at any
    // time.
    auto taken = take_ops(editor);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->empty());
    EXPECT_TRUE(editor.base);  // a fresh editor's base stays

    record(editor, std::vector<PageOp>{color});
    record(editor, std::unexpected(first));
    // Recorded behind the failure, this operation is lost with it. Operations that follow a change
    // which could not be expressed would not lead to the page shown.
    record(editor, std::vector<PageOp>{color});
    record(editor, std::unexpected(second));
    taken = take_ops(editor);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), first);
    // Taking the failure also drops the base. The base is a page plus the operations handed out
    // since, and the failed change has no operation that could be added there.
    EXPECT_FALSE(editor.base);

    // After the failure is taken the queue collects again.
    record(editor, std::vector<PageOp>{color});
    taken = take_ops(editor);
    ASSERT_TRUE(taken);
    // Just the new operation comes out. Neither the one recorded before the failure nor the one
    // between the two failures returns.
    EXPECT_EQ(*taken, std::vector<PageOp>{color});
}

TEST(EditorOps, AProvisionalParagraphIsInsertedOnceBeforeTheFirstOperationNamingIt) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto base = provisional_editor();
    // The editor keeps, under the outline's identity, the provisional paragraph and a flag telling
    // whether it has been stored yet. The names are bound to the entry inside `base`, which
    // therefore has to live as long as they are used.
    const auto& [paragraph, stored] = base.provisional.at(id(1));
    ASSERT_FALSE(stored);
    // Typing names this identity, while a change of level names the paragraph's own; the rows
    // below cover both.
    const auto text = paragraph.content.get_if<onestore::page::TextObject>()->id;
    // The expected insertion carries the whole paragraph, so that the operations queued after it
    // find both the paragraph and its text on the stored page.
    const PageOp insert{PageOp::Insert{id(1), std::nullopt, {paragraph}}};
    struct Case {
        const char* name;
        std::vector<PageOp> ops;
        std::vector<PageOp> queued;
    };
    // This and the next three operations name neither the paragraph nor its text nor its outline,
    // so they must pass through without storing a blank paragraph nobody typed into.
    const PageOp restyle{PageOp::Restyle{id(8), id(9), {}}};
    const PageOp date{PageOp::Date{1, {}}};
    const PageOp color{PageOp::Color{1}};
    const PageOp rules{PageOp::RuleLines{std::nullopt}};
    // An insertion into the outline brings the provisional paragraph along although it names only
    // the outline.
    const PageOp into{PageOp::Insert{id(1), std::nullopt, {}}};
    for (const auto& c : std::vector<Case>{
             {"typing into it",
              {text_of(text), text_of(text)},
              {insert, text_of(text), text_of(text)}},
             {"naming the paragraph",
              {{PageOp::Level{paragraph.id, 2}}},
              {insert, {PageOp::Level{paragraph.id, 2}}}},
             {"an insertion into its outline", {into}, {insert, into}},
             {"page-wide operations", {restyle, date, color, rules}, {restyle, date, color, rules}},
             {"another text", {text_of(id(77))}, {text_of(id(77))}}}) {
        // Each row starts from a fresh editor, because the insertion is made once and an editor
        // that has made it would not show it again.
        auto editor = provisional_editor();
        // The identities are the first editor's.
        editor.provisional = base.provisional;
        // In the typing row two operations name the text, yet a single insertion is expected,
        // ahead of the first of them.
        record(editor, c.ops);
        auto taken = take_ops(editor);
        ASSERT_TRUE(taken) << c.name;
        EXPECT_EQ(*taken, c.queued) << c.name;
    }
}

// The base keeps a page and the operations handed out since that page. Once their number passes
// BASE_OPS_LIMIT they are applied to the page and the list starts again from empty.
TEST(EditorOps, HandedOutOperationsMoveIntoTheBasePagePastTheLimit) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = provisional_editor();
    for (std::uint32_t i = 0; i < BASE_OPS_LIMIT; ++i)
        record(editor, std::vector<PageOp>{{PageOp::Color{i}}});
    ASSERT_TRUE(take_ops(editor));
    ASSERT_TRUE(editor.base);
    // Exactly the limit is still kept as a list; it takes one more operation to fold it.
    EXPECT_EQ(editor.base->ops.size(), BASE_OPS_LIMIT);
    record(editor, std::vector<PageOp>{{PageOp::Color{0xABCDEF}}});
    ASSERT_TRUE(take_ops(editor));
    ASSERT_TRUE(editor.base);
    EXPECT_TRUE(editor.base->ops.empty());
    // The operations are applied in the order they were recorded, so the last color wins over
    // those set in the loop.
    EXPECT_EQ(editor.base->page.color, 0xABCDEFU);
}

// Compares two layouts of one outline and expects either the operations that lead from the first
// to the second or a refusal. A position is written with both coordinates or not at all, and no
// operation takes away a width or sets the user flag without one.
TEST(EditorOps, LayoutChangesAndTheirRefusals) {
    const auto at = [](std::optional<float> x, std::optional<float> y,
                       std::optional<float> width = {}, std::optional<bool> user = {}) {
        // An argument left out leaves its field unset, which is not the same as 0: the rows about
        // a missing x depend on the difference.
        Layout l;
        if (x) l.x = *x;
        if (y) l.y = *y;
        if (width) l.max_width = *width;
        l.width_set_by_user = user;
        return l;
    };
    const auto position = [](float x, float y) {
        return PageOp{PageOp::Outline{id(1), {OutlineEdit::Position{x, y}}}};
    };
    // The operation carries the flag as a plain bool, so a layout that has no flag is written with
    // false, as in the row that widens to 400.
    const auto width = [](float w, bool user) {
        return PageOp{PageOp::Outline{id(1), {OutlineEdit::Width{w, user}}}};
    };
    struct Case {
        const char* name;
        Layout previous;
        Layout current;
        std::vector<PageOp> ops;
        // When this is set the row expects an error with this text, and its operations are not
        // looked at.
        std::optional<std::string_view> refusal;
    };
    for (const auto& c : std::vector<Case>{
             {"unchanged", at(1, 2, 300), at(1, 2, 300), {}, {}},
             {"moved", at(1, 2, 300), at(5, 6, 300), {position(5, 6)}, {}},
             {"moved and widened",
              at(1, 2, 300),
              at(5, 6, 400),
              {position(5, 6), width(400, false)},
              {}},
             {"only y set", at({}, 2), at({}, 8), {}, POSITION_NEEDS_BOTH},
             {"x lost", at(1, 2), at({}, 2), {}, POSITION_NEEDS_BOTH},
             {"width removed", at(1, 2, 300), at(1, 2), {}, WIDTH_CANNOT_GO},
             {"user flag set to false",
              at(1, 2, 300),
              at(1, 2, 300, false),
              {width(300, false)},
              {}},
             {"user flag without a width", at(1, 2, {}, true), at(1, 2), {}, WIDTH_CANNOT_GO}}) {
        const auto got = layout_ops(id(1), c.previous, c.current);
        if (c.refusal) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), OpError::structure_changed(*c.refusal)) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name << ": " << got.error();
            // The lists are compared in order, so a move that also widens must give the position
            // before the width.
            EXPECT_EQ(*got, c.ops) << c.name;
        }
    }
}

// Asks which object stands after a given one. An empty answer covers three cases: the object is
// last, it lies inside a title, or the page does not know it.
TEST(EditorOps, SuccessorFollowsThePageOrderWithoutTitleOutlines) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // Outline n holds paragraph n + 1, so numbers ten apart keep the identities on the page
    // distinct.
    const auto outline = [](std::uint32_t n) {
        onestore::page::Outline o;
        o.id = id(n);
        o.layout.max_width = 200.0F;
        o.paragraphs.push_back(canvas::testing::text_paragraph(n + 1, "text", {}));
        return o;
    };
    onestore::page::Title title;
    title.id = id(50);
    auto heading = outline(60);
    heading.title = true;
    title.outlines = {heading};
    onestore::page::Page page;
    page.objects = {{outline(10)}, {title}, {outline(20)}};
    auto editor = CanvasEditor::from_page(page, engine());
    ASSERT_TRUE(editor) << editor.error();
    // The title is the object after the first outline: placed before 20, an object would stand
    // after the title.
    EXPECT_EQ(successor(*editor, id(10)), id(50));
    // The title can be asked about by its own identity, as an object of the page like the outlines
    // beside it.
    EXPECT_EQ(successor(*editor, id(50)), id(20));
    EXPECT_EQ(successor(*editor, id(20)), std::nullopt);
    // The heading inside the title is not an object of the page itself, so it has no successor,
    // although the title around it has one.
    EXPECT_EQ(successor(*editor, id(60)), std::nullopt);
    EXPECT_EQ(successor(*editor, id(999)), std::nullopt);
    // An outline new to the page comes last.
    auto added_outline = TextOutline::from_outline(engine(), outline(30), {});
    ASSERT_TRUE(added_outline);
    // Added to the editor's list alone, not to any page. The successor must therefore come from
    // the outlines the editor holds as well as from the stored order: 20, last a moment ago, is
    // now followed by 30.
    editor->outlines.push_back(std::move(*added_outline));
    EXPECT_EQ(successor(*editor, id(20)), id(30));
    EXPECT_EQ(successor(*editor, id(30)), std::nullopt);
    // Nothing replaced and nothing new: no operations.
    auto none = lower(id(10), {}, 0, 0, {}, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}


// The first key on a new untitled page with no styles: its outline, whose text names no
// language, is added in the form the page stores it (the default language filled in) instead of
// being refused as a change operations cannot express.
TEST(EditorOps, AnOutlineTypedOnAnEmptyUntitledPageIsAdded) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto document =
        document::TextDocument::create({onestore::page::text::Paragraph::create("", {})});
    ASSERT_TRUE(document);
    auto blank = CanvasEditor::create(engine(), std::move(*document), 468);
    ASSERT_TRUE(blank) << blank.error();
    auto empty = blank->page();
    ASSERT_TRUE(empty) << empty.error();
    // A blank editor writes a page without objects; its empty outline is not stored.
    EXPECT_TRUE(empty->objects.empty());
    // The editor is made again from that empty page, so the operations taken later count from a
    // page without any outline and must add it.
    auto editor = CanvasEditor::from_page(*empty, engine());
    ASSERT_TRUE(editor) << editor.error();
    auto view = interaction::PageView::create(std::move(*editor), &engine(), std::nullopt,
                                              {1200, 800}, 1);
    ASSERT_TRUE(view.commit_text("x"));
    auto ops = take_ops(*view.editor);
    ASSERT_TRUE(ops) << ops.error().to_string();
    ASSERT_FALSE(ops->empty());
    onestore::page::Page stored = *empty;
    // Replays the operations on a copy of the empty page, which shows that they suffice without
    // the editor's help.
    for (const auto& op : *ops) ASSERT_TRUE(onestore::op::model::apply(stored, op));
    // The page has no title object, so its title follows the first text typed.
    EXPECT_EQ(stored.title, "x");
    ASSERT_EQ(stored.objects.size(), 1u);
    const auto* outline = std::get_if<onestore::page::Outline>(&stored.objects[0].value);
    ASSERT_NE(outline, nullptr);
    ASSERT_EQ(outline->paragraphs.size(), 1u);
    const auto* text = outline->paragraphs[0].content.get_if<onestore::page::TextObject>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text.text, "x");
}

// An empty untitled page takes typing wherever it starts: at once, or after a click into its
// body has made an outline there (in the page's normal style), across an Enter too. The
// operations give the stored page what the editor shows.
TEST(EditorOps, TypingOnAnEmptyUntitledPageStoresWhatIsShown) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    using draw::edit::NamedKey;
    // One way of typing on the page: what is typed, piece by piece, and the texts the outline must
    // hold at the end.
    struct Row {
        const char* name;
        bool click;
        std::vector<std::string> typed;
        std::vector<std::string> lines;
        // The last text typed after a click just below the outline's text, not after an Enter.
        bool below = false;
    };
    const Row rows[] = {
        {"typed at once", false, {"x"}, {"x"}},
        {"clicked into the body, then typed", true, {"x"}, {"x"}},
        {"clicked, typed, Enter, typed", true, {"x", "y"}, {"x", "y"}},
        {"clicked, typed, clicked below it, typed", true, {"x", "y"}, {"x", "", "y"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto document =
            document::TextDocument::create({onestore::page::text::Paragraph::create("", {})});
        ASSERT_TRUE(document);
        auto blank = CanvasEditor::create(engine(), std::move(*document), 480);
        ASSERT_TRUE(blank) << blank.error();
        auto empty = blank->page();
        ASSERT_TRUE(empty) << empty.error();
        auto editor = CanvasEditor::from_page(*empty, engine());
        ASSERT_TRUE(editor) << editor.error();
        auto view = interaction::PageView::create(std::move(*editor), &engine(), std::nullopt,
                                                  {1200, 800}, 1);
        if (row.click) {
            // The pointer is in pixels, so the page point (100, 120) is scaled and then shifted by
            // the view's offset.
            view.pointer = {100 * view.pixels_per_point + view.offset[0],
                            120 * view.pixels_per_point + view.offset[1]};
            ASSERT_TRUE(view.pointer_pressed(interaction::Clock::now()));
            ASSERT_TRUE(view.pointer_released());
        }
        // The first text goes wherever the caret already is. Before each later one the caret is
        // moved on, by an Enter or by a click below the text.
        for (std::size_t i = 0; i < row.typed.size(); ++i) {
            if (i > 0 && row.below) {
                const auto& o = view.editor->active_outline();
                const auto frame = outline_frame(o);
                // Aims 20 points in from the left of the outline's frame and 20 points under its
                // laid out height, so below the text and not on its last line.
                view.pointer = {(frame[0] + 20) * view.pixels_per_point + view.offset[0],
                                (frame[1] + o.layout.height + 20) * view.pixels_per_point +
                                    view.offset[1]};
                // The press is dated an hour ahead so that it cannot count as a second click
                // following the first one.
                const auto later = interaction::Clock::now() + std::chrono::hours(1);
                ASSERT_TRUE(view.pointer_pressed(later));
                ASSERT_TRUE(view.pointer_released());
            } else if (i > 0) {
                ASSERT_TRUE(view.key(NamedKey::Enter, std::nullopt));
            }
            ASSERT_TRUE(view.commit_text(row.typed[i]));
        }
        // The operations are taken once, after the last text, so the replay covers the whole
        // sequence from the first click on.
        auto ops = take_ops(*view.editor);
        ASSERT_TRUE(ops) << ops.error().to_string();
        onestore::page::Page stored = *empty;
        for (const auto& op : *ops) ASSERT_TRUE(onestore::op::model::apply(stored, op));
        auto shown = view.editor->page();
        ASSERT_TRUE(shown) << shown.error();
        // Compares the whole pages, positions and styles included, where the checks below look at
        // single parts and tell more about a mismatch.
        EXPECT_TRUE(stored == *shown) << "the stored page is not the one shown";
        ASSERT_EQ(stored.objects.size(), 1u);
        const auto* outline = std::get_if<onestore::page::Outline>(&stored.objects[0].value);
        ASSERT_NE(outline, nullptr);
        std::vector<std::string> lines;
        for (const auto& p : outline->paragraphs) {
            if (const auto* text = p.content.get_if<onestore::page::TextObject>())
                lines.push_back(text->text.text);
        }
        // In the row that clicks below the text a blank paragraph separates the two texts, which
        // gives "x", "" and "y"; an Enter gives just "x" and "y".
        EXPECT_EQ(lines, row.lines);
        EXPECT_EQ(stored.title, row.lines.front());
        if (row.click) {
            // Where it was clicked, not at the page's corner.
            EXPECT_GT(outline->layout.x.value_or(0), 50.0F);
            // The click was at (100, 120). The bound of 50 leaves room for the outline to stand a
            // little off that point, and a position that is missing counts as 0 and fails.
            EXPECT_GT(outline->layout.y.value_or(0), 50.0F);
        }
    }
}

}  // namespace
}  // namespace canvas::editor::ops
