// The page's subtree in the window: where the page view's nodes are placed, how they become the
// toolkit's nodes (with their text-run lines in the toolkit's dump).

#include "quillmere/access/page.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "canvas/tests/support/editor_fixture.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "ui/access/access.hpp"

namespace quillmere {
namespace {

namespace page = canvas::interaction::accessibility;
using canvas::testing::id;

// The clock is fixed at 1000 s, and the one frame these tests run begins at 1001 s, so time moves
// forward whenever the test runs. The font comes from an absolute path, so the layout depends on
// that file.
ui::Ui toolkit() {
    return ui::Ui{ui::Instant{} + std::chrono::seconds(1000), std::chrono::milliseconds(500),
                  draw::text::file_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})};
}

// The view is 400 by 300 at scale 1, the numbers the expected sizes below are worked out from. The
// outlines are moved into the view's editor.
canvas::interaction::PageView view_of(std::vector<canvas::editor::TextOutline> outlines) {
    return canvas::interaction::PageView::create(canvas::testing::editor_of(std::move(outlines)),
                                                 &canvas::testing::page_engine(), std::nullopt,
                                                 {400, 300}, 1);
}

// The page box is placed where the toolkit laid it out, at the window's scale over the
// toolkit's; a view not laid out sits at the window origin; sizes saturate.
TEST(AccessPage, ThePageIsPlacedWhereTheToolkitLaidItOut) {
    auto view = view_of({canvas::testing::laid(10, {"text"})});
    // The two offsets differ so that swapped axes would show.
    view.offset = {5, 7};
    auto ui = toolkit();
    const ui::Id area = ui::Id::child(ui::Id{0}, "page");

    // No frame has run, so `area` has no rectangle and only the offset counts: 5 * 2 = 10 and 7 *
    // 2 = 14, with the size 400 * 2 by 300 * 2.
    const auto alone = page_transform(view, ui, area, 2);
    EXPECT_EQ(alone.size, (std::array<std::uint32_t, 2>{800, 600}));
    EXPECT_DOUBLE_EQ(alone.x, 10);
    EXPECT_DOUBLE_EQ(alone.y, 14);
    EXPECT_DOUBLE_EQ(alone.scale, view.pixels_per_point * 2.0);
    // A negative scale would make the size -400 by -300; it is held at 0 instead of wrapping to a
    // huge unsigned number.
    EXPECT_EQ(page_transform(view, ui, area, -1).size, (std::array<std::uint32_t, 2>{0, 0}));
    // 400 * 1e12 is far beyond the largest 32-bit value, so the width stops at that maximum.
    EXPECT_EQ(page_transform(view, ui, area, 1e12).size[0],
              std::numeric_limits<std::uint32_t>::max());

    ui.begin(800, 600, 2, ui::Instant{} + std::chrono::seconds(1001));
    ui::BoxSpec row;
    row.width = ui::Size::fixed(800);
    row.height = ui::Size::fixed(600);
    ui.open("row", row);
    // The spacer comes before the page in the row and pushes it off the origin. With the page at
    // 0, 0 the checks below would pass even if its rectangle were left out of the sum.
    ui::BoxSpec spacer;
    spacer.width = ui::Size::fixed(120);
    spacer.height = ui::Size::fixed(80);
    (void)ui.leaf("spacer", spacer);
    ui::BoxSpec box;
    box.width = ui::Size::fixed(300);
    box.height = ui::Size::fixed(200);
    // The id depends on the open parent, so it is taken between open() and pop(). It differs from
    // `area`, which has the same key under the root.
    const ui::Id laid_area = ui::Id::child(ui.current(), "page");
    (void)ui.leaf("page", box);
    ui.pop();
    ui.finish();
    const auto rect = ui.laid_out(laid_area);
    ASSERT_TRUE(rect);
    ASSERT_TRUE(rect->x0 > 0 || rect->y0 > 0) << "the page box is not at the origin";
    // The toolkit lays out at scale 2 and the window has scale 2: factor 1.
    const auto placed = page_transform(view, ui, laid_area, 2);
    // The rectangle is in points and is scaled by 2, while the offset is added unchanged: a box
    // starting at 120 points would land at 245.
    EXPECT_DOUBLE_EQ(placed.x, rect->x0 * 2 + 5);
    EXPECT_DOUBLE_EQ(placed.y, rect->y0 * 2 + 7);

    ui::access::TreeUpdate update;
    page::Accessibility record;
    const auto root = page_tree(view, record, ui, laid_area, 2, update);
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, std::optional<ui::Id>(ui::Id{0}));
    ASSERT_TRUE(update.tree);
    EXPECT_EQ(update.tree->root, ui::Id{0});
    // Nodes are looked up by id, so their order in the update does not matter here.
    const auto content =
        std::ranges::find(update.nodes, ui::Id{1}, &decltype(update.nodes)::value_type::first);
    ASSERT_NE(content, update.nodes.end());
    ASSERT_TRUE(content->second.text);
    // The tree must carry the very transform page_transform gives, or the text would be reported
    // away from where it is drawn. The fields are in the order scale, x, y.
    EXPECT_EQ(content->second.text->transform,
              (ui::access::Transform{placed.scale, placed.x, placed.y}));
}

// Every field of the page's nodes reaches the toolkit's, and the toolkit's dump writes the text
// properties on a line of their own below the node.
TEST(AccessPage, ThePagesNodesBecomeTheToolkitsWithTheirTextLines) {
    // "ab" and its line break are three characters, so lengths, positions and widths have three
    // entries each. Each position is the one before plus its width: 0 + 6 = 6, then 6 + 6.5 =
    // 12.5.
    page::Node run;
    run.role = page::Role::TextRun;
    run.value = "ab\n";
    run.bounds = std::array<double, 4>{0, 0, 12.5, 14};
    run.direction = page::Direction::RightToLeft;
    run.font_size = 11;
    run.character_lengths = {1, 1, 1};
    run.character_positions = {0, 6, 12.5};
    run.character_widths = {6, 6.5, 4};
    run.word_starts = {0};
    run.previous_on_line = 3;
    run.description = "Green Check Box, completed";
    page::Node outline;
    outline.role = page::Role::MultilineTextInput;
    outline.label = "Text outline 1";
    outline.value = "ab";
    outline.actions =
        page::FOCUS | page::SET_VALUE | page::SET_TEXT_SELECTION | page::REPLACE_SELECTED_TEXT;
    outline.children = {7};
    outline.transform = page::Transform{1, 36, 40};
    // Both ends name the run, node 7, not the outline itself; 0 to 2 covers "ab" and leaves out
    // the line break.
    outline.text_selection = page::TextSelection{{7, 0}, {7, 2}};
    page::Node placeholder;
    placeholder.role = page::Role::Label;
    placeholder.read_only = true;
    placeholder.actions = page::FOCUS;
    page::Node root;
    root.role = page::Role::Group;
    root.label = "Page";
    root.children = {5, 9};
    page::TreeUpdate built;
    // The root comes last here. The conversion keeps this order, which the indexes below rely on,
    // while the dump starts at the root and follows the children: 5 with 7 inside it, then 9.
    built.nodes = {{7, run}, {5, outline}, {9, placeholder}, {0, root}};
    built.focus = 5;

    const ui::access::TreeUpdate tree = toolkit_nodes(built);
    ASSERT_EQ(tree.nodes.size(), 4U);
    EXPECT_EQ(tree.focus, ui::Id{5});
    const ui::access::Node& converted = tree.nodes[0].second;
    EXPECT_EQ(converted.role, ui::access::Role::TextRun);
    ASSERT_TRUE(converted.text);
    EXPECT_EQ(converted.text->text_direction, ui::access::TextDirection::RightToLeft);
    EXPECT_EQ(converted.text->previous_on_line, std::optional<ui::Id>(ui::Id{3}));
    EXPECT_EQ(tree.nodes[1].second.actions, ui::access::FOCUS | ui::access::SET_VALUE |
                                                ui::access::SET_TEXT_SELECTION |
                                                ui::access::REPLACE_SELECTED_TEXT);
    EXPECT_TRUE(tree.nodes[2].second.read_only);
    EXPECT_FALSE(tree.nodes[2].second.text) << "a label has no text properties";

    // In the dump "focus" is an action the node offers and "focused" marks the node holding the
    // focus. Actions come in the dump's own order, not the order they were combined in above. The
    // run's previous node, 3, is not in the update and is still written by its number.
    EXPECT_EQ(ui::access::dump(tree),
              "Group \"Page\"\n"
              "  MultilineTextInput \"Text outline 1\" value=\"ab\" focus set-value "
              "replace-selected-text set-text-selection focused\n"
              "    | transform=[1 36 40] selection=7:0-7:2\n"
              "    TextRun value=\"ab\\n\" description=\"Green Check Box, completed\" "
              "[0 0 12.5 14]\n"
              "      | rtl font-size=11 lengths=[1 1 1] positions=[0 6 12.5] widths=[6 6.5 4] "
              "word-starts=[0] previous=3\n"
              "  Label focus read-only\n");
}

}  // namespace
}  // namespace quillmere
