// Ink in the editor: pen paths stored in whole hundredths of a millimetre, the eraser's reach and
// what it takes (strokes, or whole drawings), the lasso's half, moves and the selection's extent,
// each change one undo step whose operations the window takes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "canvas/editor/ink.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/tests/support/op_apply.hpp"

namespace canvas::editor {
namespace {

using namespace canvas::testing::editing;
using onestore::op::PageOp;
using onestore::page::ink::Ink;
using onestore::page::ink::InkStroke;
using onestore::page::ink::Point;
using PageOps = std::vector<onestore::op::PageOp>;

// Makes a stroke whose width and height are both `width`. The default of 1 gives a reach of half a
// point to each side of its line, which the distances in the eraser tests count on.
InkStroke stroke(std::uint32_t n, std::vector<Point> points, float width = 1) {
    InkStroke made;
    made.id = id(n);
    made.points = std::move(points);
    made.width = width;
    made.height = width;
    return made;
}

// Points stay relative to the drawing. `at` fills the layout position that the editor adds to
// them, so a point (0, 20) in a drawing at (100, 100) lies at (100, 120) on the page. Without `at`
// the position stays unset and the points count as page coordinates.
Ink drawing(std::uint32_t n, std::vector<InkStroke> strokes, std::optional<Point> at = {}) {
    Ink made;
    made.id = id(n);
    made.strokes = std::move(strokes);
    if (at) {
        made.layout.x = at->x;
        made.layout.y = at->y;
    }
    return made;
}

// Builds a page with one text outline and the drawings above it. Each drawing is inserted at the
// end of the content, so the last one given is the topmost. The operations pending after this
// setup are taken and dropped, which leaves a later `taken` with only what the test itself did.
CanvasEditor editor_with(std::vector<Ink> drawings) {
    auto made = canvas::testing::editor_of({canvas::testing::laid(1, {"text"}, 0, 0)});
    for (auto& d : drawings) made.add_ink(made.content.size(), std::move(d));
    (void)ops::take_ops(made);
    return made;
}

// Taking empties the editor's pending operations, so a second call gives only what happened since
// the first. On failure the expectation is recorded and an empty list comes back, which lets the
// test run on to its other checks.
PageOps taken(CanvasEditor& editor) {
    auto ops = ops::take_ops(editor);
    EXPECT_TRUE(ops) << ops.error().to_string();
    PageOps out;
    if (ops) out = std::move(*ops);
    return out;
}

// Gives identities in content order, bottom first, and skips everything that is not ink, such as
// the text outline.
std::vector<ExGuid> drawings_of(const CanvasEditor& editor) {
    std::vector<ExGuid> out;
    for (const auto& item : editor.content)
        if (const auto* k = std::get_if<page::Content::Ink>(&item.value)) out.push_back(k->ink.id);
    return out;
}

// Refers into the editor's content, so use the result before the next change to the page. For an
// unknown identity the expectation fails first, then entry 0 is tried, and `std::get` throws if
// that entry holds no ink.
const Ink& drawing_of(const CanvasEditor& editor, const ExGuid& drawing) {
    const auto at = editor.ink_index(drawing);
    EXPECT_TRUE(at.has_value());
    return std::get<page::Content::Ink>(editor.content.at(at.value_or(0)).value).ink;
}

// Path coordinates are in points (1/72 inch), while the pen's width is given in hundredths of a
// millimetre. Both come out as points lying on the grid of 1/2540 inch, so a width of 35.4 and a
// coordinate of 1.0 end up at the same 35 steps.
TEST(EditorInk, APenPathIsStoredInWholeHundredthsOfAMillimetre) {
    const Point path[] = {{1.0F, 1.0F}, {-0.5F, 100.0F}};
    const float pressures[] = {1.5F, 0.5F};
    const ink::Pen pen{0x0000FF, 35.4F, false};
    // `stroke` can fail and gives the result an identity; `shaped`, used further down, cannot fail
    // and leaves the identity blank. The points, pressure and pen attributes are what the rest of
    // the test compares.
    const auto made = pen.stroke(path, pressures);
    ASSERT_TRUE(made);
    EXPECT_NE(made->id, ExGuid{}) << "a stored stroke has an identity";
    // 1 point is 35.28 hundredths: 35 of them.
    EXPECT_FLOAT_EQ(made->points[0].x, 35 * 72.0F / 2540);
    // -0.5 points are -17.64 hundredths, stored as -18.
    EXPECT_FLOAT_EQ(made->points[1].x, -18 * 72.0F / 2540) << "halves go away from zero";
    // 100 points are 3527.78 hundredths, stored as 3528. Each coordinate is rounded on its own, so
    // the error does not grow with distance.
    EXPECT_FLOAT_EQ(made->points[1].y, 3528 * 72.0F / 2540);
    // Levels are held to at most 1 and rounded to steps of 1/1023: 1.5 becomes 1.0, and 0.5 is
    // 511.5 steps, which rounds up to 512.
    EXPECT_EQ(made->pressure, (std::vector<float>{1.0F, 512.0F / 1023}));
    // A level per point or none, each finite, as the file keeps them.
    const float short_list[] = {0.5F};
    // One level for two points drops the whole list; it is neither padded nor matched to the first
    // point.
    EXPECT_TRUE(pen.shaped(path, short_list).pressure.empty());
    const float unknown[] = {NAN, 0.25F};
    // A NaN level becomes 0 without costing the other point its level: 0.25 is 255.75 steps,
    // stored as 256.
    EXPECT_EQ(pen.shaped(path, unknown).pressure, (std::vector<float>{0.0F, 256.0F / 1023}));
    EXPECT_FLOAT_EQ(made->width, 35 * 72.0F / 2540);
    EXPECT_EQ(made->height, made->width);
    EXPECT_EQ(made->color, 0x0000FFU);
    // An ordinary pen leaves these three unset. Only the highlighter below fills them in.
    EXPECT_FALSE(made->transparency || made->pen_tip || made->raster_operation);

    // A pen without a colour of its own, 70 hundredths wide. Its height does not follow its width:
    // 11.338583 points are 400 hundredths, so the eraser has to look at both measures of a stroke.
    const ink::Pen highlighter{std::nullopt, 70, true};
    const auto marked = highlighter.shaped(path, {});
    EXPECT_EQ(marked.id, ExGuid{}) << "a stroke being drawn takes no identity";
    EXPECT_FLOAT_EQ(marked.width, 70 * 72.0F / 2540);
    EXPECT_FLOAT_EQ(marked.height, 11.338583F);
    EXPECT_EQ(marked.transparency, 127);
    EXPECT_EQ(marked.pen_tip, 1);
    EXPECT_EQ(marked.raster_operation, 9);
    EXPECT_TRUE(marked.pressure.empty());
    // A NaN length turns into 0, so it cannot spread through later sums and comparisons.
    EXPECT_EQ(ink::himetric_points(NAN), 0.0F);
}

// The distance is 0 where the segments cross or touch, and otherwise the least gap between them. A
// segment with equal ends stands for a dot, which is how a click of the eraser or a one-point
// stroke is measured.
TEST(EditorInk, SegmentDistances) {
    struct Row {
        const char* name;
        ink::Segment a, b;
        float distance;
    };
    // For the dot past the end, the nearest place is the segment's end (4, 0), not the line drawn
    // on through it: from (7, 4) that is 3 across and 4 down, so 5. In the NaN row the finite end
    // (0, 0) still measures 2 to (0, 2).
    const Row rows[] = {
        {"crossing", {{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, 0},
        {"parallel", {{0, 0}, {4, 0}}, {{0, 3}, {4, 3}}, 3},
        {"a dot beside a segment", {{2, 5}, {2, 5}}, {{0, 1}, {4, 1}}, 4},
        {"past the end", {{7, 4}, {7, 4}}, {{0, 0}, {4, 0}}, 5},
        {"touching at an end", {{0, 0}, {1, 1}}, {{1, 1}, {3, 0}}, 0},
        {"a NaN end is never the least", {{NAN, 0}, {0, 0}}, {{0, 2}, {1, 2}}, 2},
    };
    // Each pair is measured both ways round, since the result must not depend on which segment is
    // the eraser's.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(ink::segments_distance(row.a, row.b), row.distance, 1e-5);
        EXPECT_NEAR(ink::segments_distance(row.b, row.a), row.distance, 1e-5);
    }
}

// The eraser measures only the drawings and strokes its path comes near: a long diagonal whose
// box covers a drawing's box but whose line passes beside it rules the drawing out.
TEST(EditorInk, TheEraserRulesOutWhatItsPathPassesBeside) {
    struct Row {
        const char* name;
        ink::Segment eraser;
        bool near;
    };
    // One stroke at (100, 100) to (110, 100), half a point of reach; the radius below is 2.
    const Ink ink = drawing(10, {stroke(11, {{0, 0}, {10, 0}})}, Point{100, 100});
    // With half a point of pen and a radius of 2, the eraser's line must come within the box from
    // (97.5, 97.5) to (112.5, 102.5). On the first diagonal x + y is 230, while the box's far
    // corner reaches only 215, so the line misses although its own box covers the drawing. On the
    // second diagonal x + y is 210, which runs through the stroke's end at (110, 100).
    const Row rows[] = {
        {"a diagonal past the corner, its box over the drawing", {{90, 140}, {140, 90}}, false},
        {"a diagonal through the stroke", {{90, 120}, {120, 90}}, true},
        {"a dot at the edge of the reach", {{105, 102.4F}, {105, 102.4F}}, true},
        {"a dot beyond the slack", {{105, 104.5F}, {105, 104.5F}}, false},
        {"a level pass above, its box over the drawing's width", {{0, 110}, {300, 110}}, false},
        {"a NaN end is not ruled out", {{NAN, 0}, {0, 0}}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // `may_touch` is a quick test made before measuring. It may say yes to a drawing that is
        // then missed, but a wrong no would leave ink standing under the eraser, which is why a
        // NaN end counts as near.
        EXPECT_EQ(ink::may_touch(ink, ink::offset_of(ink), row.eraser, 2), row.near);
        // A stroke the box rules out is out of reach when measured.
        if (!row.near) {
            EXPECT_FALSE(ink::stroke_touched(ink.strokes[0], ink::offset_of(ink), row.eraser, 2));
        }
    }
    EXPECT_FALSE(ink::may_touch(drawing(20, {stroke(21, {})}), {0, 0}, {{0, 0}, {1, 1}}, 2))
        << "a drawing without points reaches nothing";
    // Two strokes share one drawing's box, from (0, 0) to (10, 10). A path in the corner near (10,
    // 0) is inside that box yet far from the dot at (0, 10), so each stroke has to be measured by
    // itself. The second path crosses the diagonal at (4.5, 4.5).
    const Ink diagonal = drawing(30, {stroke(31, {{0, 0}, {10, 10}}), stroke(32, {{0, 10}})});
    EXPECT_FALSE(ink::stroke_touched(diagonal.strokes[1], {0, 0}, {{9, 0}, {10, 1}}, 1));
    EXPECT_TRUE(ink::stroke_touched(diagonal.strokes[0], {0, 0}, {{9, 0}, {0, 9}}, 1));
}

// Erasing takes whole strokes, never parts of them. A plain drawing loses the touched strokes and
// stays while one is left; a drawing that carries a shape or a group goes entirely as soon as one
// of its strokes is touched.
TEST(EditorInk, TheEraserTakesWholeStrokesAndWholeDrawingsWithShapesOrGroups) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // On the page the three strokes lie at y = 100, 120 and 140, each from x = 100 to 110, so an
    // eraser near x = 105 picks them by its height alone.
    const auto three = [] {
        return drawing(10,
                       {stroke(11, {{0, 0}, {10, 0}}), stroke(12, {{0, 20}, {10, 20}}),
                        stroke(13, {{0, 40}, {10, 40}})},
                       Point{100, 100});
    };
    // An empty `ops` marks a row where nothing is erased. The loop below derives the returned
    // flag, the history's size and whether there is anything to undo from it.
    struct Row {
        const char* name;
        std::vector<Ink> page;
        ink::Segment eraser;
        std::vector<ExGuid> left;     // drawings, bottom first
        std::vector<ExGuid> strokes;  // of the first drawing left, when it stays
        PageOps ops;
    };
    // Has the same three strokes as the plain drawing, so the shape alone makes the difference:
    // touching only the first stroke deletes everything.
    Ink shaped = three();
    shaped.shape =
        onestore::page::ink::InkShape{onestore::page::ink::InkShape::Line{{0, 0}, {1, 1}}};
    // The group has no position of its own, so its stroke lies at y = 60 plus the outer drawing's
    // 100. The eraser at y = 160 touches only this inner stroke, and the operation still deletes
    // the outer drawing 20.
    Ink grouped = drawing(20, {stroke(21, {{0, 0}, {10, 0}})}, Point{100, 100});
    grouped.groups.push_back(drawing(22, {stroke(23, {{0, 60}, {10, 60}})}));
    // Pens that reach farther than their points' pressure shows: the reach is the pen's alone.
    const auto pen = [](float width, float height, std::vector<float> pressure) {
        InkStroke s = stroke(41, {{0, 0}, {10, 0}}, width);
        s.height = height;
        s.pressure = std::move(pressure);
        return drawing(40, {s}, Point{100, 100});
    };
    // A stroke is taken when its distance is within half the pen plus the radius of 2. A pen of 10
    // reaches 5 + 2 = 7, so 106.9 hits and 107.1 misses; zero pressure does not shrink that. The
    // highlighter reaches 5.67 + 2 = 7.67 by its height and would miss 107.5 by its width. The
    // thin strokes reach 0.5 + 2 = 2.5, so 122.4 hits the one at 120 and 122.6 does not.
    const std::vector<Row> rows = {
        {"a faint stroke, at its pen's reach", {pen(10, 10, {0, 0})}, {{105, 106.9F}, {105, 106.9F}},
         {}, {}, {{PageOp::Delete{id(40)}}}},
        {"a NaN height counts as the width", {pen(10, NAN, {})}, {{105, 106.9F}, {105, 106.9F}},
         {}, {}, {{PageOp::Delete{id(40)}}}},
        {"a highlighter reaches by its height", {pen(2, 11.338583F, {})},
         {{105, 107.5F}, {105, 107.5F}}, {}, {}, {{PageOp::Delete{id(40)}}}},
        {"beyond the pen's reach", {pen(10, 10, {1, 1})}, {{105, 107.1F}, {105, 107.1F}},
         {id(40)}, {id(41)}, {}},
        {"one stroke of three",
         {three()},
         {{105, 119}, {105, 121}},
         {id(10)},
         {id(11), id(13)},
         {{PageOp::Strokes{id(10), {}, {id(12)}}}}},
        {"within half the pen and the radius",
         {three()},
         {{105, 122.4F}, {105, 122.4F}},
         {id(10)},
         {id(11), id(13)},
         {{PageOp::Strokes{id(10), {}, {id(12)}}}}},
        {"just out of reach",
         {three()},
         {{105, 122.6F}, {105, 122.6F}},
         {id(10)},
         {id(11), id(12), id(13)},
         {}},
        {"every stroke: the drawing goes",
         {three()},
         {{105, 90}, {105, 150}},
         {},
         {},
         {{PageOp::Delete{id(10)}}}},
        {"a stroke of a drawing with a shape",
         {shaped},
         {{105, 100}, {105, 100}},
         {},
         {},
         {{PageOp::Delete{id(10)}}}},
        {"a stroke of a group: the drawing goes",
         {grouped},
         {{105, 160}, {105, 160}},
         {},
         {},
         {{PageOp::Delete{id(20)}}}},
        {"two drawings overlapping, topmost first",
         {three(), drawing(30, {stroke(31, {{100, 120}, {110, 120}})})},
         {{105, 119}, {105, 121}},
         {id(10)},
         {id(11), id(13)},
         {{PageOp::Delete{id(30)}}, {PageOp::Strokes{id(10), {}, {id(12)}}}}},
        {"empty paper", {three()}, {{0, 0}, {50, 50}}, {id(10)}, {id(11), id(12), id(13)}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto editor = editor_with(row.page);
        const auto before = editor.content.size();
        const auto erased = editor.erase(row.eraser.a, row.eraser.b, 2, false);
        ASSERT_TRUE(erased);
        // The returned flag tells whether this pass took something, so a miss is a success holding
        // false, not an error.
        EXPECT_EQ(*erased, !row.ops.empty());
        EXPECT_EQ(drawings_of(editor), row.left);
        if (!row.left.empty()) {
            std::vector<ExGuid> strokes;
            for (const auto& s : drawing_of(editor, row.left[0]).strokes) strokes.push_back(s.id);
            EXPECT_EQ(strokes, row.strokes);
        }
        // One pass can yield several operations, one per drawing it changed, and their order
        // counts in this comparison: the topmost drawing comes first.
        EXPECT_EQ(taken(editor), row.ops);
        EXPECT_EQ(editor.history.size(), row.ops.empty() ? 0U : 1U);
        // A pass that took nothing left no step in the history, so there is nothing to undo.
        if (row.ops.empty()) continue;
        // One Undo gives the page back as it was, drawing order and strokes included.
        ASSERT_TRUE(editor.undo(engine()));
        EXPECT_EQ(editor.content.size(), before);
        std::vector<ExGuid> all;
        for (const auto& d : row.page) all.push_back(d.id);
        EXPECT_EQ(drawings_of(editor), all);
        // Strokes put back follow those kept, as the file's stroke operation appends them.
        const auto by_id = [](Ink d) {
            // After stroke 12 is erased and put back the drawing holds 11, 13, 12. Sorting both
            // sides by identity compares the strokes themselves and not their places.
            std::ranges::sort(d.strokes, {}, &InkStroke::id);
            return d;
        };
        // A NaN height equals nothing, itself included.
        for (const auto& d : row.page) {
            if (std::ranges::none_of(d.strokes, [](const auto& s) { return std::isnan(s.height); })) {
                EXPECT_EQ(by_id(drawing_of(editor, d.id)), by_id(d));
            }
        }
    }
}

// The last argument tells whether the pass continues a drag: false opens a new undo step, true
// joins the one already open. The view sends a drag as many short passes, and a single undo has to
// bring back all they took.
TEST(EditorInk, OneEraserDragIsOneUndoStep) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = editor_with(
        {drawing(10, {stroke(11, {{0, 0}}), stroke(12, {{20, 0}}), stroke(13, {{40, 0}})}),
         drawing(20, {stroke(21, {{0, 50}})})});
    const auto original = editor.content.size();
    ASSERT_EQ(editor.erase({0, 0}, {0, 0}, 1, false), true);
    ASSERT_EQ(editor.erase({0, 0}, {20, 0}, 1, true), true);
    // Stroke 12 went in the pass before. A pass that takes nothing does not close the drag's step
    // either: the next one, which removes drawing 20, still joins it and the history stays at one.
    ASSERT_EQ(editor.erase({20, 0}, {20, 10}, 1, true), false) << "nothing left there";
    ASSERT_EQ(editor.erase({0, 50}, {0, 50}, 1, true), true);
    EXPECT_EQ(editor.history.size(), 1U);
    EXPECT_EQ(drawings_of(editor), (std::vector<ExGuid>{id(10)}));
    ASSERT_TRUE(editor.undo(engine()));
    EXPECT_EQ(editor.content.size(), original);
    EXPECT_EQ(drawing_of(editor, id(10)).strokes.size(), 3U);
    // A new drag is a step of its own.
    ASSERT_EQ(editor.erase({0, 0}, {0, 0}, 1, false), true);
    // This pass also says false, so it gets a step of its own although it directly follows another
    // one.
    ASSERT_EQ(editor.erase({40, 0}, {40, 0}, 1, false), true);
    EXPECT_EQ(editor.history.size(), 2U);
}

// A refused drawing leaves neither an undo step nor content behind. An accepted one goes above the
// existing drawings, and undo and redo take it off and put it back there.
TEST(EditorInk, DrawAddsOnTopAsOneStepAndRefusesAnEmptyDrawing) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = editor_with({drawing(10, {stroke(11, {{0, 0}})})});
    const auto empty = editor.draw(drawing(20, {}));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(),
              EditorError::of(onestore::page::text::EditError{EditKind::InvalidRange}));
    EXPECT_TRUE(editor.history.empty());
    const Ink added = drawing(30, {stroke(31, {{5, 5}})});
    ASSERT_TRUE(editor.draw(added));
    EXPECT_EQ(drawings_of(editor), (std::vector<ExGuid>{id(10), id(30)}));
    const auto ops = taken(editor);
    ASSERT_EQ(ops.size(), 1U);
    const auto* add = std::get_if<PageOp::Add>(&ops[0].value);
    ASSERT_NE(add, nullptr);
    // The operation carries the drawing exactly as it was given, with identity and strokes
    // unchanged.
    EXPECT_EQ(add->object, onestore::page::PageObject{added});
    ASSERT_TRUE(editor.undo(engine()));
    EXPECT_EQ(drawings_of(editor), (std::vector<ExGuid>{id(10)}));
    // The Add was taken earlier, so only the undo's Delete is pending here. An undo is itself an
    // edit with operations to write.
    EXPECT_EQ(taken(editor), (PageOps{{PageOp::Delete{id(30)}}}));
    ASSERT_TRUE(editor.redo_last(engine()));
    EXPECT_EQ(drawings_of(editor), (std::vector<ExGuid>{id(10), id(30)}));
}

// A page's title is one of its objects, and the file lists a title kept apart after all the
// others: a drawing drawn, or put back by an undo, names the object it stands before, the title
// too, so that the page model puts it where the editor shows it.
TEST(EditorInk, DrawingsStandWhereThePageModelPutsThem) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    onestore::page::Title title;
    title.id = id(50);
    auto heading = canvas::testing::plain_outline(60, {"Title"});
    heading.title = true;
    title.outlines = {heading};
    const onestore::page::PageObject body{canvas::testing::plain_outline(1, {"text"}, 0, 80)};
    const onestore::page::PageObject below{canvas::testing::plain_outline(20, {"more"}, 0, 160)};
    // Points on the stored grid of 1/2540 inch, which the page model keeps as they are.
    const onestore::page::PageObject ten{drawing(10, {stroke(11, {{0, 0}, {72, 36}})})};
    const Ink added = drawing(30, {stroke(31, {{36, 36}})});
    // `before` is the object the Add operation must name as its follower. No value means the
    // drawing goes at the end of the page.
    struct Row {
        const char* name;
        std::vector<onestore::page::PageObject> objects;
        std::function<void(CanvasEditor&)> act;
        std::optional<ExGuid> before;
        std::vector<ExGuid> order;  // the page's objects after it
    };
    const std::vector<Row> rows = {
        {"drawn on a page whose title comes last",
         {body, ten, {title}},
         [&](CanvasEditor& e) { ASSERT_TRUE(e.draw(added)); },
         id(50),
         {id(1), id(10), id(30), id(50)}},
        {"drawn on a page without a title",
         {body, ten},
         [&](CanvasEditor& e) { ASSERT_TRUE(e.draw(added)); },
         std::nullopt,
         {id(1), id(10), id(30)}},
        {"put back before a title with an outline after it",
         {ten, {title}, below},
         [](CanvasEditor& e) {
             ASSERT_EQ(e.erase({0, 0}, {0, 0}, 1, false), true);
             ASSERT_TRUE(e.undo(engine()));
         },
         id(50),
         {id(10), id(50), id(20)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        onestore::page::Page stored;
        stored.objects = row.objects;
        auto editor = CanvasEditor::from_page(stored, engine());
        ASSERT_TRUE(editor) << editor.error();
        auto start = editor->page();
        ASSERT_TRUE(start);
        // Drops what opening the page left pending. `start` was read just before, so the
        // operations taken later describe the way from `start` to the page shown at the end.
        ASSERT_TRUE(ops::take_ops(*editor));
        row.act(*editor);
        const auto ops = taken(*editor);
        ASSERT_FALSE(ops.empty());
        // The last operation is the one that adds the drawing. In the erase and undo row a Delete
        // precedes it, because both steps were made since the operations were last taken.
        const auto* add = std::get_if<PageOp::Add>(&ops.back().value);
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->before, row.before);
        const auto shown = editor->page();
        ASSERT_TRUE(shown);
        std::vector<ExGuid> order;
        for (const auto& object : shown->objects)
            order.push_back(std::visit([](const auto& o) { return o.id; }, object.value));
        EXPECT_EQ(order, row.order);
        // Replays the operations on the starting page through the page model, independently of the
        // editor. If `before` named the wrong object, the drawing would land elsewhere and the two
        // pages would differ.
        auto modelled = *start;
        for (const auto& op : ops) ASSERT_TRUE(onestore::op::model::apply(modelled, op));
        onestore::op::model::prune(modelled);
        EXPECT_TRUE(modelled == *shown) << onestore::testing::op_apply::difference(
            onestore::testing::op_apply::json_of(modelled),
            onestore::testing::op_apply::json_of(*shown));
    }
}

// Points are counted at their place on the page, position included, and strictly more than half
// must be inside.
TEST(EditorInk, TheLassoTakesADrawingWithMoreThanHalfItsPointsInside) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // Four points, two of them inside the square from (0, 0) to (10, 10).
    auto editor =
        editor_with({drawing(10, {stroke(11, {{2, 2}, {8, 8}, {20, 2}, {20, 8}})}),
                     drawing(20, {stroke(21, {{2, 2}, {8, 8}, {5, 5}, {20, 20}})}),
                     drawing(30, {stroke(31, {{1, 1}})}, Point{50, 50}), drawing(40, {})});
    const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Drawing 10 has 2 of 4 points inside and stays out; drawing 20 has 3 of 4. Drawing 30's point
    // (1, 1) lies at (51, 51) on the page, outside this square but inside the wider one below.
    EXPECT_EQ(editor.ink_within(square), (std::vector<ExGuid>{id(20)}))
        << "exactly half is not enough; the position counts; no points, no choice";
    const std::vector<Point> wide{{0, 0}, {60, 0}, {60, 60}, {0, 60}};
    EXPECT_EQ(editor.ink_within(wide), (std::vector<ExGuid>{id(30), id(20), id(10)}))
        << "topmost first";
    EXPECT_TRUE(editor.ink_within({}).empty());
}

TEST(EditorInk, MovesAndTheExtentOfSelectedInk) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = editor_with({drawing(10, {stroke(11, {{0, 0}, {4, 2}})}),
                               drawing(20, {stroke(21, {{1, 1}})}, Point{10, 10})});
    const std::vector<ExGuid> both{id(10), id(20)};
    // The extent spans the points alone, without the pen's width: the far corner is drawing 20's
    // point (1, 1) at (10, 10), so (11, 11). An identity the page does not hold gives no extent.
    EXPECT_EQ(editor.ink_extent(both), (std::array<float, 4>{0, 0, 11, 11}));
    EXPECT_FALSE(editor.ink_extent(std::vector<ExGuid>{id(99)}));
    // A drag shifts only the drawings it lists, and only in what is shown: the right edge goes
    // from 11 to 16 while the stored position stays at 10.
    editor.ink_drag = InkDrag{{id(20)}, {5, 0}};
    EXPECT_EQ(editor.ink_extent(both), (std::array<float, 4>{0, 0, 16, 11})) << "with the drag";

    editor.move_ink(both, {0, 0});
    EXPECT_FALSE(editor.ink_drag) << "the preview goes";
    EXPECT_TRUE(editor.history.empty()) << "a (0, 0) move records nothing";
    EXPECT_TRUE(taken(editor).empty());

    // Moving several drawings makes one undo step but one operation per drawing. The undo gives
    // two operations again, since each drawing's position has to be written back.
    editor.move_ink(both, {3, -1});
    EXPECT_EQ(editor.history.size(), 1U);
    EXPECT_EQ(*drawing_of(editor, id(10)).layout.x, 3.0F) << "no position: it takes the move";
    EXPECT_EQ(*drawing_of(editor, id(10)).layout.y, -1.0F);
    EXPECT_EQ(*drawing_of(editor, id(20)).layout.x, 13.0F);
    EXPECT_EQ(taken(editor).size(), 2U);
    ASSERT_TRUE(editor.undo(engine()));
    EXPECT_EQ(editor.ink_extent(both), (std::array<float, 4>{0, 0, 11, 11}));
    EXPECT_EQ(taken(editor).size(), 2U);
}

// What the page view keeps of a drawing stands while its revision does: every change of the
// strokes, whichever step makes it, gives the drawing a new revision and its box anew; a move
// (the position only) and a drawing the step did not reach keep theirs.
TEST(EditorInk, EachChangeOfADrawingsStrokesRenewsItsRevisionBoxAndReach) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = editor_with({drawing(10, {stroke(11, {{0, 0}, {5, 5}}), stroke(12, {{40, 0}})}),
                               drawing(20, {stroke(21, {{0, 50}})}, Point{0, 0})});
    const auto held = [&](std::uint32_t n) -> const page::Content::Ink& {
        const auto at = editor.ink_index(id(n));
        EXPECT_TRUE(at.has_value());
        return std::get<page::Content::Ink>(editor.content.at(at.value_or(0)).value);
    };
    struct Step {
        const char* name;
        std::function<void()> run;
        bool ten_changed;
    };
    // The steps run in order on one editor and each builds on the one before, so the undo and redo
    // act on the erased stroke and the last undo acts on the move.
    const Step steps[] = {
        {"a stroke erased", [&] { ASSERT_TRUE(editor.erase({40, 0}, {40, 0}, 1, false)); }, true},
        {"undone", [&] { ASSERT_TRUE(editor.undo(engine())); }, true},
        {"redone", [&] { ASSERT_TRUE(editor.redo_last(engine())); }, true},
        {"moved", [&] { editor.move_ink(std::vector<ExGuid>{id(10)}, {30, 7}); }, false},
        {"the move undone", [&] { ASSERT_TRUE(editor.undo(engine())); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Revisions are copied as values before the step, because the step may replace or move the
        // entries that `held` refers to.
        const auto ten = held(10).revision();
        const auto twenty = held(20).revision();
        step.run();
        EXPECT_EQ(held(10).revision() != ten, step.ten_changed);
        EXPECT_EQ(held(20).revision(), twenty) << "a drawing the step did not reach";
        // The eraser rules drawings out by the kept reach: a stale one misses restored strokes.
        for (const std::uint32_t n : {10U, 20U}) {
            // The kept box is compared with one worked out afresh from the strokes, so a change
            // that forgets to renew it shows up here.
            EXPECT_EQ(held(n).bounds(), held(n).ink.bounds()) << "drawing " << n;
            EXPECT_EQ(held(n).reach(), ink::reach_box(held(n).ink)) << "drawing " << n;
        }
    }

    // A page read again brings new entries: those holding the same drawing take its revision.
    const page::Content::Ink& before = held(10);
    struct Adopted {
        const char* name;
        std::function<void(Ink&)> change;
        bool same;
    };
    // Adopting depends on identity and strokes, not on position: a new x still counts as the same
    // drawing, while one shifted point does not, even with the number of strokes unchanged.
    const Adopted rows[] = {
        {"the same drawing", [](Ink&) {}, true},
        {"moved elsewhere", [](Ink& d) { d.layout.x = 99.0F; }, true},
        {"a stroke less", [](Ink& d) { d.strokes.pop_back(); }, false},
        {"a point moved", [](Ink& d) { d.strokes[0].points[0].x += 1; }, false},
        {"another drawing's identity", [](Ink& d) { d.id = id(77); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Works on a copy, so the changes of one row reach neither the editor's drawing nor the
        // next row.
        Ink read = before.ink;
        row.change(read);
        page::Content::Ink again{read};
        ASSERT_NE(again.revision(), before.revision()) << "a new entry has a revision of its own";
        again.adopt(before);
        EXPECT_EQ(again.revision() == before.revision(), row.same);
        // Whether or not the revision was taken over, the box and reach must fit the drawing just
        // read. Keeping the old ones after a stroke was lost would be wrong.
        EXPECT_EQ(again.bounds(), read.bounds());
        EXPECT_EQ(again.reach(), ink::reach_box(read));
    }
}

}  // namespace
}  // namespace canvas::editor
