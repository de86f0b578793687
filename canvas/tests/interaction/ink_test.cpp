// The page view's ink tools: pen strokes thinned to a hundredth of a millimetre, shapes, the
// eraser erasing at the press, the lasso's half, selected ink moved (and left where it was when
// released outside the pane), the tool switch, and the overlays of ink being drawn, which take
// no identity from the process's generator.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ranges>
#include <type_traits>
#include <vector>

#include "canvas/editor/ops/pending.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::interaction {
namespace {

using canvas::testing::id;
using draw::render::Primitive;
using onestore::page::ink::Ink;
using onestore::page::ink::InkStroke;
using onestore::page::ink::Point;
using onestore::page::ink::ShapeKind;

// Drives a page view with the ink tools through presses, moves and releases, then checks the
// drawings, the undo history, the selection and the primitives drawn. The helpers build a view
// holding known drawings and read the drawings back from the editor's content. What the tests
// share is the view's own state: view.ink.gesture and view.editor->ink_drag exist while a gesture
// runs, and view.ink.selected can outlast it. A gesture reaches the history through its release,
// while end_ink drops it without a step. Coordinates are written in page points and passed as view
// pixels, which relies on the scale view_with sets up.
constexpr Viewport PANE{800, 600};
const editor::ink::Pen PEN{std::nullopt, 35, false};

// A one-stroke drawing on the page; the text sits far below the ink.
Ink drawing(std::uint32_t n, std::vector<Point> points, std::optional<Point> at = {}) {
    // Takes two ids, n for the drawing and n + 1 for its stroke, so callers space their numbers:
    // 10 and 20 use 10, 11, 20 and 21. With `at`, the points count from that origin: {0, 0} to
    // {40, 0} at {200, 200} runs from (200, 200) to (240, 200). Without it the layout position
    // stays unset and the points are page positions themselves.
    Ink made;
    made.id = id(n);
    InkStroke stroke;
    stroke.id = id(n + 1);
    stroke.points = std::move(points);
    stroke.width = stroke.height = 1;
    made.strokes.push_back(std::move(stroke));
    if (at) {
        made.layout.x = at->x;
        made.layout.y = at->y;
    }
    return made;
}

// Builds the view with one text outline and the drawings after it. The operations pending from
// this setup are taken and dropped before the view gets the editor.
PageView view_with(std::vector<Ink> drawings) {
    auto editor = canvas::testing::editor_of({canvas::testing::laid(1, {"text"}, 100, 400)});
    // Inserting at content.size() appends, so the drawings keep the order of the argument and a
    // drawing made later by a tool can be found behind them.
    for (auto& d : drawings) editor.add_ink(editor.content.size(), std::move(d));
    (void)editor::ops::take_ops(editor);
    // At 100 % and display scale 0.75 a view pixel is a page point.
    return PageView::create(std::move(editor), &canvas::testing::page_engine(), std::nullopt, PANE,
                            0.75F);
}

// Returns the ids in content order, which the table test needs when it cuts the list to the first
// two.
std::vector<ExGuid> drawings_of(const PageView& view) {
    std::vector<ExGuid> out;
    for (const auto& item : view.editor->content)
        if (const auto* k = std::get_if<editor::page::Content::Ink>(&item.value))
            out.push_back(k->ink.id);
    return out;
}

// Searches from the end, so right after a stroke it finds the new drawing. The pointer leads into
// the editor's content: use it before anything changes that content, such as an undo. Null means
// the page holds no ink.
const Ink* last_drawing(const PageView& view) {
    for (auto it = view.editor->content.rbegin(); it != view.editor->content.rend(); ++it)
        if (const auto* k = std::get_if<editor::page::Content::Ink>(&it->value)) return &k->ink;
    return nullptr;
}

// A press at `at`, moves through `path` and a release at the last point, all in page points.
struct Gesture {
    // A response stays default-constructed when its call failed; the failure is already recorded
    // by then.
    Response pressed, released;
    std::vector<Response> moved;
};
// Uses EXPECT rather than ASSERT because a function that returns a value can't contain gtest's
// fatal assertions. It therefore checks each result again before dereferencing it.
Gesture stroke_through(PageView& view, Point at, std::vector<Point> path) {
    Gesture out;
    // The press takes just a time and reads its position from view.pointer, so this must be set
    // first.
    view.pointer = {at.x, at.y};
    auto pressed = view.pointer_pressed(Clock::now());
    EXPECT_TRUE(pressed) << pressed.error();
    if (pressed) out.pressed = *pressed;
    // An empty path makes this a plain click: the release follows the press at the same point.
    for (const Point& p : path) {
        auto moved = view.pointer_moved({p.x, p.y});
        EXPECT_TRUE(moved) << moved.error();
        if (moved) out.moved.push_back(*moved);
    }
    auto released = view.pointer_released();
    EXPECT_TRUE(released) << released.error();
    if (released) out.released = *released;
    return out;
}

// Nine moves of 0.01 points follow the press at x = 100. Moves 3, 6 and 9 are each about 0.03 from
// the last kept point, past the minimum of 0.028346457, while the moves between fall short. With
// the press that leaves four points.
TEST(PageViewInk, APenStrokeKeepsPointsAHundredthOfAMillimetreApartAndIsOneStep) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_with({});
    // The spacing below is worked out in page points, so it holds only if a view pixel is exactly
    // one point.
    ASSERT_EQ(view.pixels_per_point, 1.0F);
    EXPECT_EQ(view.set_tool(Tool{Tool::Pen{PEN}}), Response{});
    view.pointer = {100, 100};
    view.pressure = 0.5F;
    ASSERT_TRUE(view.pointer_pressed(Clock::now()));
    // Fatal, because the optional is dereferenced below.
    ASSERT_TRUE(view.ink.gesture);
    // Steps of 0.01 points: every third reaches 0.028346457 from the last one kept.
    for (int i = 1; i <= 9; ++i) {
        // Of the moves without pressure, 7 to 9, only the ninth is kept, so the fourth 0.5
        // expected below is the copied one.
        if (i == 7) view.pressure.reset();  // the pen stops reporting: the last is copied
        const auto moved = view.pointer_moved({100 + 0.01F * float(i), 100});
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, Response{}) << "nothing changes on the page while the pen moves";
    }
    // This refers into the gesture, which the release destroys, so every check on `kept` comes
    // before pointer_released.
    const auto& kept = std::get<ink::PenStroke>(*view.ink.gesture);
    ASSERT_EQ(kept.points.size(), 4U);
    for (std::size_t i = 1; i < kept.points.size(); ++i)
        EXPECT_GE(kept.points[i].x - kept.points[i - 1].x, ink::MIN_POINT_DISTANCE);
    EXPECT_EQ(kept.pressures, (std::vector<float>{0.5F, 0.5F, 0.5F, 0.5F}));
    const auto released = view.pointer_released();
    ASSERT_TRUE(released);
    EXPECT_TRUE(released->edited);
    EXPECT_FALSE(view.ink.gesture);
    ASSERT_EQ(view.editor->history.size(), 1U);
    const Ink* made = last_drawing(view);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->strokes.size(), 1U);
    // The finished drawing and its stroke carry real identities, unlike the overlays tested at the
    // end.
    EXPECT_FALSE(made->id.is_zero());
    EXPECT_FALSE(made->strokes[0].id.is_zero());
    EXPECT_EQ(made->strokes[0].points.size(), 4U);
    EXPECT_EQ(made->strokes[0].pressure.size(), 4U);
    // One undo takes the whole stroke away. `made` must not be used after this.
    ASSERT_TRUE(view.editor->undo(*view.engine));
    EXPECT_TRUE(drawings_of(view).empty());
}

// Runs each row as a complete gesture on a fresh view, so no row depends on another.
TEST(PageViewInk, PressesMotionAndReleasesOfEachTool) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const Tool::Shape line{ShapeKind::Line, PEN};
    struct Row {
        const char* name;
        Tool tool;
        // Assigned directly to view.ink.selected, so no earlier gesture is needed to make the
        // selection.
        std::vector<ExGuid> selected;  // before the press
        // Presses needn't hit ink exactly: the eraser takes the dot at (50, 50) from (50, 51), and
        // the text tool picks it from (50, 52).
        Point press;
        // For the lasso these are the corners after the press. A right edge at x = 220 encloses 20
        // of the stroke's 40 points, exactly half, and selects nothing; one at 250 encloses it
        // all. A path to x = 900 leaves the 800 pixel pane.
        std::vector<Point> path;
        // True in every row, even for an eraser on empty paper, so `edited` at the press doesn't
        // mean that the page's ink changed. The `steps` column tells that.
        bool press_edits;
        std::vector<ExGuid> drawings;  // after the release
        // History entries after the release. A drag that erases both drawings counts 1; a shape or
        // a move that ends where it began counts 0.
        std::size_t steps;
        std::vector<ExGuid> selected_after;
    };
    // Drawing 10 is a dot at (50, 50); drawing 20 a stroke from (200, 200) to (240, 200).
    const std::vector<Row> rows = {
        {"the eraser erases at the press",
         Tool{Tool::Eraser{}},
         {},
         {50, 51},
         {},
         true,
         {id(20)},
         1,
         {}},
        {"an eraser pass over empty paper",
         Tool{Tool::Eraser{}},
         {},
         {100, 100},
         {{120, 100}, {140, 120}},
         true,
         {id(10), id(20)},
         0,
         {}},
        {"an eraser drag over both drawings is one step",
         Tool{Tool::Eraser{}},
         {},
         {100, 100},
         {{50, 50}, {220, 200}},
         true,
         {},
         1,
         {}},
        {"a shape released at its start adds nothing",
         Tool{line},
         {},
         {300, 300},
         {{330, 300}, {300, 300}},
         true,
         {id(10), id(20)},
         0,
         {}},
        {"a shape drawn", Tool{line}, {}, {300, 300}, {{336, 300}}, true, {id(10), id(20)}, 1, {}},
        {"the lasso around more than half",
         Tool{Tool::Lasso{}},
         {},
         {190, 190},
         {{250, 190}, {250, 210}, {190, 210}},
         true,
         {id(10), id(20)},
         0,
         {id(20)}},
        {"the lasso around exactly half",
         Tool{Tool::Lasso{}},
         {},
         {190, 190},
         {{220, 190}, {220, 210}, {190, 210}},
         true,
         {id(10), id(20)},
         0,
         {}},
        {"a pen press inside the selection still draws",
         Tool{Tool::Pen{PEN}},
         {id(20)},
         {220, 200},
         {{230, 205}},
         true,
         {id(10), id(20)},
         1,
         {id(20)}},
        {"selected ink moved by the lasso tool",
         Tool{Tool::Lasso{}},
         {id(20)},
         {220, 200},
         {{230, 210}},
         true,
         {id(10), id(20)},
         1,
         {id(20)}},
        {"a (0, 0) move records nothing",
         Tool{Tool::Lasso{}},
         {id(20)},
         {220, 200},
         {{230, 210}, {220, 200}},
         true,
         {id(10), id(20)},
         0,
         {id(20)}},
        {"ink dragged out of the pane stays",
         Tool{},
         {id(20)},
         {220, 200},
         {{900, 200}},
         true,
         {id(10), id(20)},
         0,
         {id(20)}},
        {"the text tool picks a stroke under the pointer",
         Tool{},
         {},
         {50, 52},
         {{60, 62}},
         true,
         {id(10), id(20)},
         1,
         {id(10)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto view =
            view_with({drawing(10, {{50, 50}}), drawing(20, {{0, 0}, {40, 0}}, {{200, 200}})});
        (void)view.set_tool(row.tool);
        // Must follow set_tool, which clears the selection.
        view.ink.selected = row.selected;
        // Taken before the press, for comparison in the rows that should leave the ink where it
        // was.
        const auto before = view.editor->ink_extent(drawings_of(view));
        const auto done = stroke_through(view, row.press, row.path);
        EXPECT_EQ(done.pressed.edited, row.press_edits);
        std::vector<ExGuid> left = drawings_of(view);
        // A new drawing goes on top; only the drawings there before are compared.
        if (left.size() > 2) left.resize(2);
        // A drawing added by a pen or shape row has a generated id that the table can't name; the
        // step count covers it instead.
        EXPECT_EQ(left, row.drawings);
        EXPECT_EQ(view.editor->history.size(), row.steps);
        EXPECT_EQ(view.ink.selected, row.selected_after);
        EXPECT_FALSE(view.ink.gesture);
        EXPECT_FALSE(view.editor->ink_drag) << "no preview outlives the release";
        // The extents are comparable only while both drawings are still there.
        if (row.steps == 0 && row.drawings.size() == 2) {
            EXPECT_EQ(view.editor->ink_extent(drawings_of(view)), before) << "nothing moved";
        }
    }
}

// Selected ink pressed and dragged by (20, 15), not yet released.
PageView dragging_selection() {
    // The stroke runs from (200, 200) to (240, 200), so the press at (210, 200) lands on it. No
    // tool is set: the default tool drags selected ink, and set_tool would clear the selection.
    // The view is returned with the gesture still live, and the caller ends it.
    auto view = view_with({drawing(20, {{0, 0}, {40, 0}}, {{200, 200}})});
    view.ink.selected = {id(20)};
    view.pointer = {210, 200};
    EXPECT_TRUE(view.pointer_pressed(Clock::now()));
    EXPECT_TRUE(view.pointer_moved({230, 215}));
    return view;
}

TEST(PageViewInk, ASelectionMovedInsideThePaneLandsWhereItWasDropped) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = dragging_selection();
    ASSERT_TRUE(view.editor->ink_drag) << "the move's preview";
    // The extent already includes the preview: 200 + 20 = 220, 240 + 20 = 260 and 200 + 15 = 215,
    // with equal y values because the stroke is flat. The release must give the same numbers, or
    // the ink would jump when dropped.
    EXPECT_EQ(view.editor->ink_extent(view.ink.selected),
              (std::array<float, 4>{220, 215, 260, 215}));
    ASSERT_TRUE(view.pointer_released());
    EXPECT_EQ(view.editor->ink_extent(view.ink.selected),
              (std::array<float, 4>{220, 215, 260, 215}));
}

// Separates the two ways out of a gesture: end_ink drops the drag and its preview but keeps the
// selection, whereas set_tool clears the selection too.
TEST(PageViewInk, ChangingTheToolEndsTheGestureAndTheSelection) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = dragging_selection();
    view.end_ink();
    EXPECT_FALSE(view.ink.gesture);
    EXPECT_FALSE(view.editor->ink_drag);
    EXPECT_EQ(view.ink.selected, std::vector<ExGuid>{id(20)}) << "end_ink keeps the selection";
    // A release with no gesture left is no error; it succeeds and records nothing.
    ASSERT_TRUE(view.pointer_released());
    EXPECT_TRUE(view.editor->history.empty()) << "a gesture ended does not finish";
    EXPECT_EQ(view.set_tool(Tool{Tool::Eraser{}}), Response{});
    EXPECT_TRUE(view.ink.selected.empty());
    EXPECT_EQ(view.tool, Tool{Tool::Eraser{}});
}

// `kind` is an index into the primitive's variant, so callers must pin their constants to the
// types they mean.
std::size_t count_of(const gpu::page::Primitives& list, std::size_t kind) {
    return static_cast<std::size_t>(
        std::ranges::count_if(list, [&](const Primitive& p) { return p.value.index() == kind; }));
}

TEST(PageViewInk, OverlaysOfInkInProgressAndTheSelectionFrame) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_with({drawing(20, {{0, 0}, {40, 10}}, {{200, 200}})});
    // The baseline for the later counts, taken with no selection or gesture at zoom 1. The view
    // has to be brought back to that state before comparing with it.
    const auto plain = view.primitives(Colours{});
    ASSERT_TRUE(plain);
    constexpr std::size_t LINE = 8, ROUNDED = 4;
    // If the variant's alternatives are reordered, this stops the build instead of letting
    // count_of count another kind.
    static_assert(
        std::is_same_v<std::variant_alternative_t<LINE, Primitive::Variant>, Primitive::Line>);
    static_assert(std::is_same_v<std::variant_alternative_t<ROUNDED, Primitive::Variant>,
                                 Primitive::RoundedRect>);

    // The selected ink's frame: 3 pixels outside its points, at every zoom.
    view.ink.selected = {id(20)};
    for (const float zoom : {1.0F, 2.0F}) {
        (void)view.set_zoom(zoom);
        // The frame's sizes are fixed in pixels but its rectangle is in page points, hence the
        // division. With a scale_factor of 0.75 and one pixel per point, u is 0.75 and the left
        // edge lies at 200 - 2.25 = 197.75.
        const float u = view.scale_factor / view.pixels_per_point;
        const auto framed = view.primitives(Colours{});
        ASSERT_TRUE(framed);
        // The overlays come last.
        const auto frame =
            std::ranges::find_if(std::views::reverse(*framed), [](const Primitive& p) {
                const auto* r = std::get_if<Primitive::RoundedRect>(&p.value);
                // The dashed border tells the selection frame from other rounded rectangles.
                return r != nullptr && r->border == draw::render::Border::Dashed;
            });
        ASSERT_NE(frame, std::views::reverse(*framed).end());
        const auto& r = std::get<Primitive::RoundedRect>(frame->value);
        EXPECT_FLOAT_EQ(r.rect.x0, 200 - 3 * u);
        EXPECT_FLOAT_EQ(r.rect.y1, 210 + 3 * u);
        EXPECT_FLOAT_EQ(r.border_width, u);
    }
    (void)view.set_zoom(1);
    view.ink.selected.clear();

    // A lasso of four points: three grey segments, the path left open.
    (void)view.set_tool(Tool{Tool::Lasso{}});
    view.pointer = {10, 10};
    ASSERT_TRUE(view.pointer_pressed(Clock::now()));
    for (const Vec2 p : {Vec2{50, 10}, Vec2{50, 50}, Vec2{10, 50}})
        ASSERT_TRUE(view.pointer_moved(p));
    const auto lassoed = view.primitives(Colours{});
    ASSERT_TRUE(lassoed);
    // The press and three moves give four points and so three segments. A closed path would add a
    // fourth.
    EXPECT_EQ(count_of(*lassoed, LINE), count_of(*plain, LINE) + 3);
    view.end_ink();

    // A pen stroke and a shape in progress are drawn, and neither takes an identity: the
    // generator's next number follows the one drawn before the frames.
    const auto drawn_between = [&](Tool tool) {
        (void)view.set_tool(std::move(tool));
        // Taken after the tool is set and before the press, so the difference in size comes from
        // the ink in progress alone.
        const auto base = view.primitives(Colours{});
        EXPECT_TRUE(base);
        view.pointer = {300, 300};
        EXPECT_TRUE(view.pointer_pressed(Clock::now()));
        EXPECT_TRUE(view.pointer_moved({340, 330}));
        // Drawn after the press and the move, so that only the frames lie between the two numbers
        // compared.
        auto first = onestore::page::text::new_id();
        // The checks below need the next id to share this guid and follow by one, so a first
        // number of 255 is passed over with another draw.
        if (first && first->n == 255) first = onestore::page::text::new_id();
        std::size_t extra = 0;
        for (int frame = 0; frame < 3; ++frame) {
            const auto shown = view.primitives(Colours{});
            EXPECT_TRUE(shown);
            if (shown && base) extra = shown->size() - base->size();
        }
        const auto next = onestore::page::text::new_id();
        EXPECT_TRUE(first && next);
        if (first && next) {
            EXPECT_EQ(next->guid, first->guid);
            // If each of the three frames took one identity, a first number of 7 would be followed
            // by 11 instead of 8.
            EXPECT_EQ(next->n, first->n + 1) << "a frame drew an identity";
        }
        // Drops the gesture without adding a drawing, so the next call's baseline starts from the
        // same page.
        view.end_ink();
        return extra;
    };
    EXPECT_GT(drawn_between(Tool{Tool::Pen{PEN}}), 0U) << "the stroke in progress";
    EXPECT_GT(drawn_between(Tool{Tool::Shape{ShapeKind::Rectangle, PEN}}), 0U)
        << "the shape to the pointer";
    // With the selection cleared and the gestures ended, no selection frame may remain.
    EXPECT_EQ(count_of(*plain, ROUNDED), count_of(*view.primitives(Colours{}), ROUNDED));
}

}  // namespace
}  // namespace canvas::interaction
