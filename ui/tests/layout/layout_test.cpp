// The solver on small frames built the way widgets build them: a root, a few boxes, `finish`.

#include "ui/layout/layout.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ui::BoxSpec;
using ui::Id;
using ui::Rect;
using ui::Size;

const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const ui::Instant T0 = ui::Instant{} + 1000s;

// The Solver tests call this too, without looking whether the font file exists; the Labels fixture
// below makes that check for the tests that measure text.
std::shared_ptr<const draw::text::FontSystem> test_fonts() {
    return draw::text::file_fonts({DEJAVU});
}

// One test's toolkit on a fake clock. A test calls begin, then pairs of open and pop, then finish,
// and checks after that, because finish is what gives the boxes their sizes and rectangles.
struct Frame {
    ui::Ui ui{T0, 500ms, test_fonts()};
    ui::Instant time = T0;
    void begin(float w = 800, float h = 600, float scale = 1) {
        // The clock moves before the frame begins, so the first frame is already 16 ms past the T0
        // the Ui was made with. A test that needs a longer step adds to `time` itself before
        // calling this.
        time += 16ms;
        ui.begin(w, h, scale, time);
    }
    // Gives the first box of the current frame with this Id. A missing box is recorded as a
    // failure that does not stop the test, so the root is returned in its place; that needs a
    // begin first, or there would be no box at all. The reference points into `ui.boxes`, which
    // the next frame fills anew, so read it before then.
    const ui::Built& box(Id id) const {
        for (const ui::Built& b : ui.boxes)
            if (b.id == id) return b;
        ADD_FAILURE() << "no box " << id.value;
        return ui.boxes.front();
    }
    // The width as the solver measured it, not that of `rect`, whose edges are rounded to device
    // pixels.
    float width(Id id) const { return box(id).measured.x; }
};

// Strictness is the part of the size that must be kept when a row overflows: at 1 the box gives up
// nothing, at 0.5 up to half, at 0 everything. The same value goes to both axes.
BoxSpec fixed(float w, float h, float strictness = 1) {
    BoxSpec spec;
    spec.width = Size{Size::Fixed, w, strictness};
    spec.height = Size{Size::Fixed, h, strictness};
    return spec;
}

TEST(Solver, OverflowIsTakenFromTheLeastStrictChildrenFirst) {
    struct Case {
        float inner;
        float first, second, third;
    };
    // Overflow 70: the third child alone gives it up. Overflow 190: the third gives its 100,
    // the second half of its width, and 40 stays unabsorbed.
    for (const Case c : {Case{250, 100, 100, 30}, Case{130, 100, 50, 0}}) {
        Frame f;
        f.begin();
        // Three children of 100 and two gaps of 10 need 320 units. An inner width of 250 therefore
        // overflows by 70 and one of 130 by 190.
        BoxSpec row = fixed(c.inner, 20);
        row.gap = 10;
        f.ui.open("row", row);
        const Id a = f.ui.open("a", fixed(100, 20, 1));
        f.ui.pop();
        const Id b = f.ui.open("b", fixed(100, 20, 0.5f));
        f.ui.pop();
        const Id d = f.ui.open("c", fixed(100, 20, 0));
        f.ui.pop();
        // The pop above closed "c"; this one closes the row. Each open needs its own pop, or the
        // next box would become a child of the one left open.
        f.ui.pop();
        f.ui.finish();
        EXPECT_FLOAT_EQ(f.width(a), c.first) << c.inner;
        EXPECT_FLOAT_EQ(f.width(b), c.second) << c.inner;
        EXPECT_FLOAT_EQ(f.width(d), c.third) << c.inner;
        EXPECT_EQ(f.box(b).rect.x0, 110) << "children stack along the row with the gap";
        // The third child starts after the second one's solved width, not the 100 it asked for:
        // 110 + 100 + 10 = 220 in the first case and 110 + 50 + 10 = 170 in the second.
        EXPECT_EQ(f.box(d).rect.x0, 110 + c.second + 10);
    }
}

TEST(Solver, SharesTakeTheNearestSizedAncestorsInnerSize) {
    Frame f;
    f.begin();
    BoxSpec parent = fixed(300, 100);
    // Padding of 10 on the left and right and 5 above and below leaves 280 × 90 of the 300 × 100
    // for the children.
    parent.padding = {10, 5};
    f.ui.open("parent", parent);
    BoxSpec column;
    // The column takes its width from its children. The half-share cannot supply one, as it
    // depends on the column, so the fixed 200 of "wide" decides it and the share is worked out
    // afterwards.
    column.width = Size::children();
    column.height = Size::children();
    column.vertical = true;
    f.ui.open("column", column);
    BoxSpec half;
    half.width = Size::share(0.5f);
    half.height = Size::fixed(10);
    const Id share = f.ui.open("half", half);
    f.ui.pop();
    const Id wide = f.ui.open("wide", fixed(200, 10));
    f.ui.pop();
    f.ui.pop();
    // Copies the fixed height of 10 from `half`; only the width differs. With the column's 200
    // this box's 70 makes 270, which is within the inner 280, so nothing is shrunk and the share
    // can be checked exactly.
    BoxSpec below = half;
    below.width = Size::share(0.25f);
    const Id quarter = f.ui.open("quarter", below);
    f.ui.pop();
    f.ui.pop();
    f.ui.finish();
    // Across a column of content-sized width the share is of the column's own width (200).
    EXPECT_FLOAT_EQ(f.width(share), 100);
    EXPECT_FLOAT_EQ(f.width(wide), 200);
    // A share along its parent's main axis: 0.25 × (300 − 2 × 10), and the row still fits.
    EXPECT_FLOAT_EQ(f.width(quarter), 70);

    // The same parent with the share directly inside it: half of the inner 280 is 140. The
    // rectangle starts at the padding, (10, 5), and so ends at 10 + 140 = 150 and 5 + 10 = 15.
    Frame g;
    g.begin();
    g.ui.open("parent", parent);
    BoxSpec share140;
    share140.width = Size::share(0.5f);
    share140.height = Size::fixed(10);
    const Id s = g.ui.open("s", share140);
    g.ui.pop();
    g.ui.pop();
    g.ui.finish();
    EXPECT_FLOAT_EQ(g.width(s), 140);
    EXPECT_EQ(g.box(s).rect, (Rect{10, 5, 150, 15}));
}

// A toolbar item with its full (100 wide) and compact (30 wide) forms.
Id foldable(ui::Ui& ui, const char* key, std::uint32_t priority) {
    BoxSpec item;
    item.width = Size::children();
    item.height = Size::fixed(20);
    // The rank in folding: of several items that could fold, the one with the lowest number goes
    // first.
    item.fold = priority;
    const Id id = ui.open(key, item);
    // The order of the two leaves matters. The first child is the form shown while there is room
    // and the second replaces it when the item folds; the toolbar test reads them as `children[0]`
    // and `children[1]`.
    ui.leaf("full", fixed(100, 20));
    ui.leaf("compact", fixed(30, 20));
    ui.pop();
    return id;
}

TEST(Solver, ToolbarItemsFoldLowestPriorityFirstUntilTheRowFits) {
    struct Case {
        float row;
        std::vector<bool> folded;  // of items with priorities 2, 1, 3
    };
    // Overflow 300 − 0.9 × row folds while it exceeds the spacer's 0.1 × row.
    for (const Case& c : {Case{400, {false, false, false}}, Case{320, {false, false, false}},
                          Case{280, {false, true, false}}, Case{200, {true, true, false}},
                          Case{100, {true, true, true}}}) {
        // Worked through for a row of 200: the overflow is 300 − 180 = 120, more than the spacer's
        // 20. Folding priority 1 saves 100 − 30 = 70 and leaves 50, still too much; folding
        // priority 2 leaves −20, and priority 3 stays whole. At 320 the overflow of 12 is within
        // the spacer's 32, so nothing folds.
        Frame f;
        f.begin();
        f.ui.open("toolbar", fixed(c.row, 20));
        BoxSpec spacer;
        spacer.width = Size::share(0.1f);  // gives way first, and keeps folding from starting early
        spacer.height = Size::fixed(20);
        f.ui.leaf("spacer", spacer);
        BoxSpec group;
        group.width = Size::children();
        group.height = Size::fixed(20);
        f.ui.open("group", group);  // folding looks through rows
        const Id a = foldable(f.ui, "a", 2);
        f.ui.pop();
        const Id b = foldable(f.ui, "b", 1);
        const Id d = foldable(f.ui, "c", 3);
        f.ui.pop();
        f.ui.finish();
        // In the order of the `folded` flags, which is the order of opening and not that of the
        // priorities.
        const Id items[] = {a, b, d};
        for (int i = 0; i < 3; ++i) {
            const ui::Built& item = f.box(items[i]);
            // `children` holds indexes into `ui.boxes`, not Ids. A folded item keeps both forms in
            // the tree and hides one of them, so exactly one must be hidden whichever way the item
            // stands.
            const bool folded = f.ui.boxes[item.children[0]].hidden;
            EXPECT_EQ(folded, c.folded[i]) << "row " << c.row << " item " << i;
            EXPECT_NE(folded, f.ui.boxes[item.children[1]].hidden);
            EXPECT_FLOAT_EQ(item.measured.x, folded ? 30 : 100);
        }
        // The group was opened without keeping its Id, so the Id is built again from the keys on
        // its path, starting at the root's Id 0.
        EXPECT_FLOAT_EQ(f.width(Id::child(Id::child(Id{0}, "toolbar"), "group")), f.width(a))
            << "the row that holds a folded item shrinks with it";
    }
}

// The least width is what the row could be squeezed to, not what it has now. The window has room
// for everything, yet the foldable item counts with its compact 30 and the half-strict leaf with
// 50 × 0.5 = 25.
TEST(Solver, LeastWidthCountsFoldedFormsAndStrictness) {
    Frame f;
    f.begin();
    BoxSpec row;
    row.width = Size::children();
    row.height = Size::fixed(20);
    row.gap = 4;
    row.padding = {2, 0};
    const Id toolbar = f.ui.open("toolbar", row);
    foldable(f.ui, "a", 1);
    f.ui.leaf("half", fixed(50, 20, 0.5f));
    f.ui.pop();
    // 2 × 2 + 30 + 4 + 25
    EXPECT_FLOAT_EQ(ui::layout::least(f.ui.boxes, 1), 63);
    // The call above takes an index into the boxes. The root is box 0 and the toolbar was opened
    // first, so it is box 1; this check keeps that assumption honest.
    EXPECT_EQ(f.ui.boxes[1].id, toolbar);
}

class Labels : public ::testing::Test {
  protected:
    // Skipping in SetUp keeps the test body from running, so no label is measured when the font
    // file is absent.
    void SetUp() override {
        if (!std::filesystem::exists(DEJAVU))
            GTEST_SKIP() << "the fonts ./setup installs are missing";
    }
};

TEST_F(Labels, EllipsisKeepsWhatFitsWithoutTrailingSpaces) {
    Frame probe;
    probe.begin();
    // The widths come from the font itself, so the test holds no pixel numbers of its own. They
    // are of use only while these arguments match the style a label gets from a BoxSpec that sets
    // nothing but text and overflow.
    const auto full = probe.ui.texts.styled("ab  cdefgh", 13, false, false, {}, 1);
    const auto ellipsis = probe.ui.texts.styled("…", 13, false, false, {}, 1)->width();
    ASSERT_TRUE(full->layout());
    const auto& clusters = full->layout()->clusters();
    // The loop and the line after it read clusters 0 to 4, so a shorter layout has to end the test
    // here.
    ASSERT_GE(clusters.size(), 5u);
    float four = 0;
    // The advances of "a", "b" and the two spaces: the part of the text that fits in the first
    // case below.
    for (int i = 0; i < 4; ++i) four += clusters[i].advance;
    const float c = clusters[4].advance;

    struct Case {
        float room;
        std::string text;
    };
    // The first room holds "ab  " and the ellipsis with half a "c" to spare, so the cut falls
    // after the spaces, which are then dropped. The ellipsis stays even when the room is exactly
    // its own width or nothing, and a text that fits is left as it is.
    for (const Case& k : {Case{four + ellipsis + c * 0.5f, "ab…"}, Case{ellipsis, "…"},
                          Case{0, "…"}, Case{1000, "ab  cdefgh"}}) {
        Frame f;
        f.begin();
        // The padding of 3 on either side is added to the width, so that the room left for the
        // text is exactly `k.room`.
        BoxSpec spec = fixed(k.room + 2 * 3, 20);
        spec.padding = {3, 0};
        spec.text = "ab  cdefgh";
        spec.overflow = ui::Ellipsis;
        const Id id = f.ui.open("label", spec);
        f.ui.pop();
        f.ui.finish();
        EXPECT_EQ(f.box(id).label->text(), k.text) << k.room;
    }
}

// Wide and no-break spaces are white space too: the cut never leaves them before the "…".
TEST_F(Labels, EllipsisDropsTrailingSpacesOfEveryWidth) {
    // The two spaces take three bytes and two bytes in UTF-8 but are one character each, so "c" is
    // again the fifth cluster, at index 4.
    const std::string source = "ab\u3000\u00A0cdefgh";
    Frame probe;
    probe.begin();
    const auto full = probe.ui.texts.styled(source, 13, false, false, {}, 1);
    const auto ellipsis = probe.ui.texts.styled("…", 13, false, false, {}, 1)->width();
    ASSERT_TRUE(full->layout());
    const auto& clusters = full->layout()->clusters();
    ASSERT_GE(clusters.size(), 5u);
    float four = 0;
    for (int i = 0; i < 4; ++i) four += clusters[i].advance;

    Frame f;
    f.begin();
    // The same sum as in the test before: four clusters, the ellipsis and half of "c", plus the
    // padding. Both spaces would fit, so their absence from the result shows that they were
    // dropped and not merely cut off.
    BoxSpec spec = fixed(four + ellipsis + clusters[4].advance * 0.5f + 2 * 3, 20);
    spec.padding = {3, 0};
    spec.text = source;
    spec.overflow = ui::Ellipsis;
    const Id id = f.ui.open("label", spec);
    f.ui.pop();
    f.ui.finish();
    EXPECT_EQ(f.box(id).label->text(), "ab…");
}

TEST_F(Labels, WrappedLabelsTakeTheirRoomAndGrowDown) {
    Frame f;
    f.begin();
    BoxSpec spec;
    spec.width = Size::fixed(80);
    spec.height = Size::content();
    // The margins take 5 from the left and 5 from the right, so the text has 80 − 10 = 70 units to
    // wrap in, and that room is the width the label reports below.
    spec.margin = {5, 0, 5, 0};
    spec.text = "one two three four five";
    spec.overflow = ui::Wrap;
    spec.centred = true;
    const Id id = f.ui.open("wrapped", spec);
    f.ui.pop();
    // The same text and width without wrapping. Its height is that of one line, which gives the
    // wrapped box something to be compared with.
    BoxSpec kept = spec;
    kept.overflow = ui::Keep;
    const Id one = f.ui.open("kept", kept);
    f.ui.pop();
    f.ui.finish();
    const ui::Built& b = f.box(id);
    EXPECT_FLOAT_EQ(b.label->width(), 70);
    ASSERT_TRUE(b.label->layout());
    EXPECT_GT(b.label->layout()->lines().size(), 1u);
    const float line = f.box(one).label->height();
    // Half a line of slack on top of one line: a box that had stayed one line high fails, while
    // two lines or more pass whatever the font's exact line height is.
    EXPECT_GT(b.measured.y, 1.5f * line) << "a content height follows the wrapped lines";
    EXPECT_EQ(f.box(one).label->layout()->lines().size(), 1u) << "Keep stays on one line";
}

TEST(Place, PopupsFlipWhenTheyDoNotFit) {
    struct Case {
        std::uint32_t kind;
        Rect anchor;
        // The axis being placed: 0 is x and 1 is y. Each call places one axis alone, and `extent`
        // is the window's length along it.
        int axis;
        // `size` is the full size and `measured` the size at the moment, which is smaller while a
        // popup grows. The third case shows that the position follows the second: 476 − 120 = 356,
        // so the edge next to the anchor does not move.
        float size, measured, extent, expected;
    };
    // Some of the sums: 476 − 200 = 276 above the anchor; 300 − 4 − 200 = 96 when pushed up; 780 −
    // 150 = 630 for right edges; 500 − 200 = 300 on the left side. A centred popup starts at 150 −
    // 60 / 2 = 120. A corner one lies 4 units inside its anchor, at 500 − 100 − 4 = 396 and 10 + 4
    // = 14.
    const Case cases[] = {
        // Below an anchor 100 units above the window's bottom: 200 do not fit, so above.
        {ui::Anchor::Below, {0, 476, 50, 504}, 1, 200, 200, 600, 276},
        // Fits neither way: below, pushed up to leave 4 units.
        {ui::Anchor::Below, {0, 96, 50, 124}, 1, 200, 200, 300, 96},
        // Still growing above: its far edge stays at the anchor.
        {ui::Anchor::Below, {0, 476, 50, 504}, 1, 200, 120, 600, 356},
        // Left edges aligned; right edges when it would leave the window.
        {ui::Anchor::Below, {100, 0, 200, 0}, 0, 150, 150, 800, 100},
        {ui::Anchor::Below, {700, 0, 780, 0}, 0, 150, 150, 800, 630},
        // Beside its parent, or on its left when the right has no room.
        {ui::Anchor::Side, {100, 0, 300, 0}, 0, 200, 200, 800, 300},
        {ui::Anchor::Side, {500, 0, 700, 0}, 0, 200, 200, 800, 300},
        {ui::Anchor::BelowCentre, {100, 0, 200, 0}, 0, 60, 60, 800, 120},
        {ui::Anchor::Modal, {}, 0, 400, 400, 800, 200},
        {ui::Anchor::Modal, {}, 1, 300, 300, 600, 75},
        {ui::Anchor::Corner, {0, 0, 500, 300}, 0, 100, 100, 800, 396},
        {ui::Anchor::Corner, {0, 10, 500, 300}, 1, 100, 100, 800, 14},
        // Wider than the window: cut to it less 8, at 4.
        {ui::Anchor::Modal, {}, 0, 900, 900, 800, 4},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ui::Anchor::place(c.kind, c.anchor, c.axis, c.size, c.measured, c.extent),
                        c.expected)
            << c.kind << " axis " << c.axis << " size " << c.size;
}

TEST(Solver, PopupsArePlacedAtTheirAnchorsInThisFrameOrTheLast) {
    Frame f;
    f.begin();
    const Id button = f.ui.open("button", fixed(100, 30));
    f.ui.pop();
    // The menu asks for a width of 60 and gets the button's 100. Its left edge would be at 0 but
    // is kept 4 units from the window's edge; its top is 30 + 4 = 34.
    BoxSpec menu = fixed(60, 200);
    menu.anchor = ui::Anchor{ui::Anchor::Below, button};
    const Id popup = f.ui.open("menu", menu);
    f.ui.pop();
    f.ui.finish();
    // At least as wide as its anchor; 4 units below it.
    EXPECT_EQ(f.box(popup).rect, (Rect{4, 34, 104, 234}));
    // The anchor's rectangle is kept with the 4-unit gap already added above and below.
    EXPECT_EQ(f.box(popup).anchor_rect, (Rect{0, -4, 100, 34}));

    // An anchor inside a popup laid out later: its rectangle of the last layout, or, the first
    // time, none, which places the menu near the window's top-left corner.
    const Rect expected[] = {{4, 4, 64, 204}, {250, 109, 350, 309}};
    // In the first round the row has never been laid out. In the second its last rectangle is
    // known: the dialog starts at (250, 75), so the row ends at y 105, the menu begins at 109 and
    // takes the row's width of 100.
    for (const Rect& rect : expected) {
        f.begin();
        BoxSpec submenu = fixed(60, 200);
        // An Id depends only on the parent's Id and the key, so the row can be named before the
        // dialog that holds it is opened.
        const Id row = Id::child(Id::child(Id{0}, "dialog"), "row");
        submenu.anchor = ui::Anchor{ui::Anchor::Below, row};
        // The same key under the root as in the first frame, hence the same Id, and `popup` still
        // finds this box.
        f.ui.open("menu", submenu);
        f.ui.pop();
        BoxSpec dialog = fixed(300, 100);
        dialog.anchor = ui::Anchor{ui::Anchor::Modal};
        // The dialog has to come after the menu here. Opened before it, the row could already have
        // a rectangle in the same frame, and the fallback to the last layout would go untested.
        f.ui.open("dialog", dialog);
        f.ui.leaf("row", fixed(100, 30));
        f.ui.pop();
        f.ui.finish();
        EXPECT_EQ(f.box(popup).rect, rect);
    }
}

TEST(Solver, AnOpeningOverPopupGrowsFromItsAnchorWithItsContentInPlace) {
    Frame f;
    const Id popup{500};
    const auto frame = [&](bool first) {
        f.begin();
        BoxSpec anchor = fixed(100, 20);
        anchor.flags = ui::DETACHED;
        // At 650 the 200-wide popup would reach 850 and leave the window, so the right edges are
        // aligned instead: the anchor's 750 plus the padding of 4 is 754, and the full width
        // starts at 554.
        anchor.offset = {650, 50};
        const Id button = f.ui.open("anchor", anchor);
        f.ui.pop();
        // The opening is noted in the first frame alone, and the motion in the second is measured
        // from that moment.
        if (first) f.ui.open_popup(popup);
        BoxSpec over = fixed(200, 0);
        over.height = Size::children();
        over.padding = {4, 4};
        over.vertical = true;
        over.anchor = ui::Anchor{ui::Anchor::Over, button};
        f.ui.open_as(popup, over);
        f.ui.leaf("content", fixed(150, 20));
        BoxSpec pinned = fixed(30, 0);
        pinned.flags = ui::OVERLAY;
        f.ui.leaf("pinned", pinned);
        f.ui.pop();
        f.ui.finish();
    };
    frame(true);
    const ui::Built& start = f.box(popup);
    EXPECT_EQ(start.rect.x1 - start.rect.x0, 108) << "as wide as the anchor with its padding";
    // The next begin adds its usual 16 ms, which makes the 40.
    f.time += 24ms;  // 40 ms after opening: a quarter of the menu motion
    frame(false);
    const ui::Built& b = f.box(popup);
    // After a quarter of the time more than half of the motion is done, so it starts fast and
    // slows down.
    EXPECT_GT(b.opening, 0.5f);
    EXPECT_LT(b.opening, 0.6f);
    EXPECT_LT(b.rect.x1 - b.rect.x0, 200);
    EXPECT_EQ(b.rect.x1, 754) << "right edges aligned: the anchor is near the window's edge";
    const Id content = Id::child(popup, "content");
    EXPECT_EQ(f.box(content).rect.x0, 558) << "where it will be at the full width (554 + 4)";
    EXPECT_FLOAT_EQ(f.box(Id::child(popup, "pinned")).measured.y, 20)
        << "an overlay box takes the anchor box's own height";
}

TEST(Solver, ModalDialogsShrinkByStrictnessThenAreCutToTheWindow) {
    struct Case {
        Size height;
        float content, expected;
        // Whether the box was cut to the window and so became a clipped scroller. The third case
        // passes the limit of 450 but stays below 592, so it is not; the last one is, because its
        // 1000 was cut before it shrank to 521.
        bool cut;
    };
    // Limit 450, three quarters of 600: 1000 − 550 × 0.5 = 725, then cut to 592; 500 − 50.
    // A fixed height is cut to the window first: 592 − 142 × 0.5.
    const Case cases[] = {
        {Size{Size::Children, 0, 0.5f}, 1000, 592, true},
        {Size{Size::Children, 0, 0}, 500, 450, false},
        {Size{Size::Children, 0, 1}, 500, 500, false},
        {Size{Size::Fixed, 1000, 0.5f}, 0, 521, true},
    };
    for (const Case& c : cases) {
        Frame f;
        f.begin();
        BoxSpec dialog = fixed(300, 0);
        dialog.height = c.height;
        dialog.vertical = true;
        dialog.anchor = ui::Anchor{ui::Anchor::Modal};
        const Id id = f.ui.open("dialog", dialog);
        f.ui.leaf("content", fixed(300, c.content));
        f.ui.pop();
        f.ui.finish();
        const ui::Built& b = f.box(id);
        EXPECT_FLOAT_EQ(b.measured.y, c.expected) << c.content;
        // Both flags have to be set to count as cut; the mask compares them together.
        EXPECT_EQ((b.spec.flags & (ui::SCROLL | ui::CLIP)) == (ui::SCROLL | ui::CLIP), c.cut);
        EXPECT_FLOAT_EQ(b.rect.x0, 250);
        // Heights above 517 are expected at the top margin of 4, as with 592 and 521, and the
        // lower ones, 450 and 500, at 75.
        EXPECT_FLOAT_EQ(b.rect.y0, c.expected > 592 - 75 ? 4 : 75);
    }
}

TEST(Solver, AnAnchoredBoxCutToTheWindowScrollsOverItsWholeContent) {
    // Not opened as a scroller: layout makes it one when it cuts it to the window, and its
    // scroll range still comes from the content it was cut from.
    Frame f;
    f.begin(800, 600);
    BoxSpec dialog = fixed(200, 0);
    dialog.height = Size::children();
    dialog.vertical = true;
    dialog.anchor = ui::Anchor{ui::Anchor::Modal};
    const Id id = f.ui.open("dialog", dialog);
    for (std::uint64_t row = 0; row < 30; ++row) {
        // The row number is the key, which gives every row an Id of its own.
        f.ui.open(row, fixed(200, 40));
        f.ui.pop();
    }
    f.ui.pop();
    // Far beyond the end, so the value left after finish is the limit itself: 30 × 40 = 1200 of
    // content less the 592 visible, or 608.
    f.ui.state(id).scroll = 10000;
    f.ui.finish();
    const ui::Built& cut = f.box(id);
    EXPECT_TRUE(cut.spec.flags & ui::SCROLL);
    EXPECT_EQ(cut.rect.y1 - cut.rect.y0, 592);
    EXPECT_EQ(f.ui.state(id).content_height, 1200);
    EXPECT_EQ(f.ui.state(id).scroll, 1200 - 592) << "scrolls to its last row and no further";
}

TEST(Solver, ScrolledChildrenMoveUpButDetachedOnesStay) {
    Frame f;
    for (int round = 0; round < 2; ++round) {
        f.begin();
        BoxSpec pane = fixed(200, 100);
        pane.vertical = true;
        pane.flags = ui::SCROLL;
        const Id scroller = f.ui.open("pane", pane);
        const Id first = f.ui.open("first", fixed(200, 150));
        f.ui.pop();
        const Id second = f.ui.open("second", fixed(200, 150));
        f.ui.pop();
        BoxSpec pinned = fixed(10, 10);
        pinned.flags = ui::DETACHED;
        pinned.offset = {5, 5};
        const Id badge = f.ui.open("badge", pinned);
        f.ui.pop();
        f.ui.pop();
        // Written after begin, so it replaces whatever begin made of the scroll that the first
        // round started towards its target.
        if (round == 1) f.ui.state(scroller).scroll = 40;
        // The second child has no rectangle yet in this first frame, so the target of 150 can only
        // come from the layout in finish. The boxes are not moved in this frame; the scroll eases
        // there later, which is why `animating` is set.
        if (round == 0) f.ui.scroll_to(scroller, second);
        f.ui.finish();
        if (round == 0) {
            EXPECT_EQ(f.ui.state(scroller).content_height, 300);
            EXPECT_EQ(f.ui.state(scroller).scroll_target, 150) << "brings the second to the top";
            EXPECT_TRUE(f.ui.animating);
            EXPECT_EQ(f.box(second).rect.y0, 150);
        } else {
            EXPECT_EQ(f.box(first).rect.y0, -40);
            EXPECT_EQ(f.box(second).rect.y0, 110);
            EXPECT_EQ(f.box(badge).rect.y0, 5);
        }
    }
    // Scrolled past the end: clamped to content height less the box's height.
    f.begin();
    BoxSpec pane = fixed(200, 100);
    pane.flags = ui::SCROLL;
    const Id scroller = f.ui.open("pane", pane);
    f.ui.leaf("first", fixed(200, 150));
    f.ui.pop();
    // The pane has the key it had above, and now 150 of content in a height of 100, so the scroll
    // may go no further than 50.
    f.ui.state(scroller).scroll = 500;
    f.ui.finish();
    EXPECT_EQ(f.ui.state(scroller).scroll, 50);
}

TEST(Solver, RectanglesSnapToDevicePixels) {
    Frame f;
    f.begin(800, 600, 1.5f);
    BoxSpec spec = fixed(20, 10);
    spec.flags = ui::DETACHED;
    spec.offset = {10.2f, 3};
    const Id id = f.ui.open("box", spec);
    f.ui.pop();
    f.ui.finish();
    // 15.3 device pixels round to 15, 45.3 to 45.
    EXPECT_FLOAT_EQ(f.box(id).rect.x0, 10.0f);
    // Each edge is rounded by itself and then divided by the scale again: (10.2 + 20) × 1.5 = 45.3
    // becomes 45, and 45 / 1.5 = 30.
    EXPECT_FLOAT_EQ(f.box(id).rect.x1, 30.0f);
    EXPECT_EQ(f.ui.laid_out(id), f.box(id).rect);
    EXPECT_EQ(f.ui.boxes[0].rect, (Rect{0, 0, 800, 600})) << "the root is the window";
}

// Snapping rounds as `std::round` does: halves away from zero, signs of zero, huge and
// non-finite values kept.
TEST(Solver, SnappingRoundsLikeTheLibrary) {
    // Values that catch the usual shortcuts. Adding 0.5 to 0.49999997 gives 1 in float arithmetic
    // and would round it up; rounding halves to even would turn 2.5 into 2; 8388607.5 is the
    // largest float with a fraction, just under 2^23.
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.49999997f,
                                 0.5f,
                                 -0.5f,
                                 1.5f,
                                 2.5f,
                                 -2.5f,
                                 0.3f,
                                 -0.3f,
                                 1e-30f,
                                 -1e-30f,
                                 8388607.5f,
                                 8388608.0f,
                                 -8388609.0f,
                                 1e30f,
                                 -1e30f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::denorm_min()};
    for (int i = -4000; i <= 4000; ++i) values.push_back(static_cast<float>(i) * 0.125f + 0.0625f);
    // Halves over many magnitudes, each with its next float towards zero: 1.5 must give 2 and the
    // value just below it 1.
    for (float v = 1.0f; v < 1e9f; v *= 1.37f) {
        values.push_back(v + 0.5f);
        values.push_back(std::nextafter(v + 0.5f, 0.0f));
        values.push_back(-v - 0.5f);
    }
    values.push_back(std::numeric_limits<float>::quiet_NaN());
    for (const float v : values) {
        const float expected = std::round(v);
        const float got = ui::layout::round_half_away(v);
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(got));
            continue;
        }
        // Compared bit by bit, since 0.0 and −0.0 are equal as floats and a lost sign would pass.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected)) << v;
    }
    // Four at once, each value in each lane beside others of every kind: a lane's result is its
    // own value's, NaN's bits kept.
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::array<float, 4> four;
        // Lanes take values 7 places apart, wrapping at the end. As `i` runs over the whole list,
        // each value passes through each of the four lanes.
        for (std::size_t lane = 0; lane < 4; ++lane)
            four[lane] = values[(i + lane * 7) % values.size()];
        const std::array<float, 4> got = ui::layout::round_half_away(four);
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const float v = four[lane];
            const float expected = std::isnan(v) ? v : std::round(v);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got[lane]),
                      std::bit_cast<std::uint32_t>(expected))
                << v << " in lane " << lane;
        }
    }
}

TEST(Solver, StatesOfBoxesNotOpenedAreForgotten) {
    Frame f;
    f.begin();
    const Id a = f.ui.open("a", fixed(10, 10));
    f.ui.pop();
    f.ui.focused = a;
    f.ui.hold(a, 5);
    f.ui.finish();
    EXPECT_TRUE(f.ui.laid_out(a));
    // A frame in which "a" is not opened. Its state is dropped and the focus on it cleared, while
    // the root, which begin itself opens, keeps its state.
    f.begin();
    f.ui.finish();
    EXPECT_FALSE(f.ui.laid_out(a));
    EXPECT_FALSE(f.ui.focused) << "focus does not outlive its box";
    EXPECT_TRUE(f.ui.states.contains(Id{0}));
    // Back where it was two frames ago, the box starts afresh.
    f.begin();
    EXPECT_EQ(f.ui.open("a", fixed(10, 10)), a);
    f.ui.pop();
    // The 5 held two frames ago is gone, although the Id is the same.
    EXPECT_FALSE(f.ui.state(a).value);
    f.ui.finish();

    // Before any frame has begun there is nothing to lay out or paint.
    ui::Ui fresh{T0, 500ms, test_fonts()};
    fresh.finish();
    fresh.paint_window();
    EXPECT_TRUE(fresh.display.empty());
    EXPECT_EQ(fresh.accessibility_tree("", 1).nodes.size(), 1u) << "the window alone";
}

TEST(Motion, PopupsGrowFromTheirAnchorAndOpenUpwardsWhenAbove) {
    // The anchor's kind, its rectangle and the popup's own. The motion runs from 0 to 1: the scale
    // is 0.94 + 0.06 × 0.5 = 0.97 halfway, and the offset falls from 0.2 to 0.1.
    const ui::Placed below{ui::Anchor::Below, Rect{10, 20, 60, 40}, Rect{10, 44, 110, 244}};
    const ui::Transform start = ui::Placed::motion(below, 0, true);
    EXPECT_FLOAT_EQ(start.origin_x, 10);
    EXPECT_FLOAT_EQ(start.origin_y, 44) << "clamped into the popup";
    EXPECT_FLOAT_EQ(start.scale, 0.94f);
    EXPECT_FLOAT_EQ(start.offset, 0.2f);
    EXPECT_FLOAT_EQ(start.opacity, 0);
    const ui::Transform half = ui::Placed::motion(below, 0.5f, true);
    EXPECT_FLOAT_EQ(half.scale, 0.97f);
    EXPECT_FLOAT_EQ(half.offset, 0.1f);

    const ui::Placed above{ui::Anchor::Below, Rect{10, 300, 60, 320}, Rect{10, 96, 110, 296}};
    // The popup lies above its anchor, so the offset changes its sign and the motion comes from
    // the other side.
    EXPECT_FLOAT_EQ(ui::Placed::motion(above, 0, true).offset, -0.2f);
    // With the last argument false the popup only fades: it keeps its full size and place, and the
    // opacity is the progress itself.
    const ui::Transform still = ui::Placed::motion(above, 0.25f, false);
    EXPECT_FLOAT_EQ(still.scale, 1);
    EXPECT_FLOAT_EQ(still.offset, 0);
    EXPECT_FLOAT_EQ(still.opacity, 0.25f);
    // The popup's far edges lie before its near ones, which leaves no range to clamp the origin
    // into, and the call must end the process. EXPECT_DEATH runs it in a child process, so the
    // test itself goes on.
    EXPECT_DEATH(ui::Placed::motion({ui::Anchor::Modal, {}, Rect{10, 10, 0, 0}}, 1, true), "");
}

}  // namespace
