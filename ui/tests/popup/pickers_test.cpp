// Galleries, submenus and the pickers over whole frames (layout and painting run, so pointer
// input goes through the real hit regions).

#include "ui/popup/pickers.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ui/popup/chooser.hpp"
#include "ui/tests/frames.hpp"

namespace {

using namespace std::chrono_literals;
using ui::Event;
using ui::Id;
using ui::NamedKey;
using ui::popup::GallerySection;

// Exercises the gallery, submenus, colour grid, table picker and colour picker through frames of a
// test window. Each build lambda draws a popup under the same id, and the tests send keys or point
// at boxes laid out by an earlier frame, then run another frame to have the input handled.
// Highlight and picker values are kept in the popup's state in f.ui, while a choice is returned by
// the one frame that makes it. Time moves with the frames, which is how the submenu delays are
// tested.
const Id POPUP = Id::child(Id{0}, "popup");
const ui::Anchor AT{ui::Anchor::Point, {}, 20, 20};

struct Frames : ui::testing::Frames {
    // Reads through the popup without a check, so it may be called only while POPUP is open.
    std::optional<std::size_t> highlighted() { return ui.popup(POPUP)->highlighted; }
};

// The gallery, the colour grid and the table picker all name their cells this way, so one helper
// finds a cell in each of them.
Id cell(std::uint64_t i) {
    return Id::child(POPUP, std::tuple<std::string_view, std::uint64_t>("cell", i));
}

// The page-background gallery's sections with a callback of the test's own.
const GallerySection SECTIONS[] = {
    {"Page Color", 18, 9, 40, 32, false},
    {"Background", 9, 3, 120, 92, false},
    {"Rule Lines", 9, 9, 40, 40, true},
};

TEST(Gallery, KeysPointerAndCallback) {
    Frames f;
    std::vector<std::size_t> filled;
    std::optional<std::size_t> chosen;
    const std::vector<std::size_t> selected;
    const auto build = [&] {
        // Emptied per build, so the count below covers a single frame.
        filled.clear();
        chosen = ui::popup::gallery(f.ui, POPUP, AT, SECTIONS, selected,
                                    [&](ui::Ui&, std::size_t i) { filled.push_back(i); });
    };
    f.frame(build);
    EXPECT_FALSE(f.box(POPUP));  // closed: nothing drawn
    f.ui.open_popup(POPUP);
    f.frame(build);
    // The callback runs once for each cell of the three sections: 18 + 9 + 9.
    EXPECT_EQ(filled.size(), 36u);
    // The widest section sets the width: 9 cells of 40 and 3 cells of 120 both come to 360, and 8
    // is added around them.
    EXPECT_EQ(f.box(POPUP)->spec.width, ui::Size::fixed(8 + 360));
    // The last section has its flag set and gets a rule, named by the section's index.
    ASSERT_TRUE(f.box(Id::child(POPUP, std::tuple<std::string_view, std::uint64_t>("rule", 2))));
    f.key(NamedKey::ArrowRight);
    f.frame(build);
    EXPECT_EQ(f.highlighted(), 1u);  // one step from cell 0 already
    // A cell highlighted by key gets the same fill as a hovered one.
    EXPECT_EQ(f.box(cell(1))->spec.fill, f.ui.theme.hover());
    f.key(NamedKey::ArrowDown);
    f.key(NamedKey::ArrowDown);
    f.key(NamedKey::ArrowDown);
    f.frame(build);
    EXPECT_EQ(f.highlighted(), 22u);  // 1 → 10 → 19 (Background) → 22
    // The pointer leaving the popup clears the highlight; a still pointer outside leaves keys'.
    f.ui.event(Event{Event::PointerMoved{790, 590}});
    f.frame(build);
    EXPECT_EQ(f.highlighted(), std::nullopt);
    // With the highlight cleared the move starts from cell 0 and can't go further left, so the
    // press makes 0 the highlight.
    f.key(NamedKey::ArrowLeft);
    f.frame(build);
    EXPECT_EQ(f.highlighted(), 0u);
    f.frame(build);
    EXPECT_EQ(f.highlighted(), 0u);
    // A click and Enter in one frame: the clicked cell.
    f.point(cell(5));
    f.frame(build);
    EXPECT_EQ(f.highlighted(), 5u);
    // The highlight is still on cell 5 when the click and Enter arrive together. The click has to
    // win, or Enter would choose 5.
    f.point(cell(30));
    f.press(true);
    f.press(false);
    f.key(NamedKey::Enter);
    f.frame(build);
    EXPECT_EQ(chosen, 30u);
    EXPECT_FALSE(f.ui.popup(POPUP));
}

TEST(Gallery, SelectedCellsAreBorderedAndStartTheMoves) {
    Frames f;
    // Cell 20 is in the second section, the third of its first row, so moving up from it crosses
    // into the section above.
    const std::vector<std::size_t> selected = {20};
    const auto build = [&] {
        ui::popup::gallery(f.ui, POPUP, AT, SECTIONS, selected, [](ui::Ui&, std::size_t) {});
    };
    f.ui.open_popup(POPUP);
    f.frame(build);
    EXPECT_EQ(f.box(cell(20))->spec.border, f.ui.theme.accent);
    EXPECT_TRUE(f.box(cell(20))->node->selected.value_or(false));
    EXPECT_FALSE(f.box(cell(21))->spec.border);
    f.key(NamedKey::ArrowUp);
    f.frame(build);
    EXPECT_EQ(f.highlighted(), 17u);  // from 20 by Background's 3 columns
}

TEST(Submenus, RestTwoHundredMilliseconds) {
    Frames f;
    // The submenu is a popup with an id of its own, not a child of POPUP's id.
    const Id sub = Id::child(Id{0}, std::tuple<std::string_view, std::string_view>("popup", "recent"));
    std::vector<ui::popup::Item> items(3);
    items[0].label = "Open";
    items[1].label = "Recent";
    items[1].submenu = true;
    items[2].label = "Export";
    // Disabled and yet marked as a submenu, to show that the mark alone doesn't open anything.
    items[2].submenu = true;
    items[2].disabled = true;
    const auto build = [&] {
        ui::popup::menu(f.ui, POPUP, AT, items, std::nullopt);
        // Runs after menu in the same build. The callback gives the popup id for a row, or nothing
        // for a row without a submenu.
        ui::popup::submenus(f.ui, POPUP, items, [&](std::size_t row) -> std::optional<Id> {
            if (row == 1) return sub;
            if (row == 2) return Id::child(Id{0}, "export");
            return std::nullopt;
        });
        // submenus opens and closes the popup, but drawing it is left to the caller.
        if (f.ui.popup(sub)) {
            std::vector<ui::popup::Item> inner(1);
            inner[0].label = "notes.one";
            ui::popup::menu(f.ui, sub, AT, inner, std::nullopt);
        }
    };
    const Id rows = Id::child(POPUP, "rows");
    f.ui.open_popup(POPUP);
    f.frame(build);
    f.point(Id::child(rows, std::uint64_t{1}));
    f.frame(build);  // hovered: the timer is armed for 200 ms
    // A resting pointer sends no events, so the popup asks to be woken when the delay ends.
    EXPECT_EQ(f.ui.wake, f.time + 200ms);
    // The second argument moves the clock: 150 ms is too early, and the next 50 ms reach the
    // deadline exactly, which is enough.
    f.frame(build, 150ms);
    EXPECT_FALSE(f.ui.popup(sub));
    f.frame(build, 50ms);
    EXPECT_TRUE(f.ui.popup(sub));  // 200 ms on the row
    f.frame(build, 500ms);
    EXPECT_TRUE(f.ui.popup(sub));  // fired once: it stays
    // Resting on a row without a submenu closes the open one after 200 ms.
    f.point(Id::child(rows, std::uint64_t{0}));
    f.frame(build);
    // The frame before started the new wait, so two steps of 100 ms add up to the 200 ms needed to
    // close.
    f.frame(build, 100ms);
    EXPECT_TRUE(f.ui.popup(sub));
    f.frame(build, 100ms);
    EXPECT_FALSE(f.ui.popup(sub));
    // ArrowRight on a disabled row does nothing.
    f.ui.popup(POPUP)->highlighted = 2;
    // Focus and highlight are set by hand so that the key reaches the disabled row. The callback
    // does name a popup for row 2, so the disabled flag is what keeps it shut.
    f.ui.focused = POPUP;
    f.key(NamedKey::ArrowRight);
    f.frame(build);
    EXPECT_EQ(f.ui.popups.size(), 1u);
}

TEST(ColorGrid, KeysLabelsAndChoice) {
    Frames f;
    const std::string_view labels[] = {"Automatic"};
    // With the text row as cell 0 the swatches are cells 1 to 4, in rows of two: 1 and 2, then 3
    // and 4.
    const ui::popup::GridColour colours[] = {
        {ui::Colour{1, 0.5f, 0, 1}, ""}, {ui::Colour{0, 0, 1, 1}, "Blue"},
        {ui::Colour{0, 1, 0, 1}, "Green"}, {ui::Colour{1, 0, 0, 1}, "Red"}};
    std::optional<ui::popup::GridChoice> chosen;
    const auto build = [&] {
        chosen = ui::popup::color_grid(f.ui, POPUP, AT, labels, colours, 2);
    };
    f.ui.open_popup(POPUP);
    f.frame(build);
    // A swatch without a name is labelled with its hex value instead.
    EXPECT_EQ(f.box(cell(1))->node->label, "#FFBC00");
    EXPECT_EQ(f.box(cell(2))->node->label, "Blue");
    f.key(NamedKey::ArrowDown);  // nothing highlighted: the first text row, no move
    f.frame(build);
    EXPECT_EQ(f.highlighted(), 0u);
    // From the text row the first press goes to cell 1 and the second down one swatch row to cell
    // 3.
    f.key(NamedKey::ArrowDown);
    f.key(NamedKey::ArrowDown);
    f.frame(build);
    EXPECT_EQ(f.highlighted(), 3u);
    f.key(NamedKey::ArrowDown);  // the last swatch row stays
    f.key(NamedKey::ArrowUp);
    f.key(NamedKey::ArrowUp);  // from the first swatch row to the last text row
    f.frame(build);
    EXPECT_EQ(f.highlighted(), 0u);
    f.key(NamedKey::Enter);
    f.frame(build);
    // A text row returns its index and no swatch index.
    EXPECT_EQ(chosen, (ui::popup::GridChoice{0, {}, std::nullopt}));
    f.ui.open_popup(POPUP);
    f.frame(build);
    // Cell 4 is swatch 3: the text row counts among the cells but not in the returned swatch
    // index.
    f.point(cell(4));
    f.press(true);
    f.press(false);
    f.frame(build);
    EXPECT_EQ(chosen, (ui::popup::GridChoice{std::nullopt, colours[3].colour, 3}));
}

TEST(TablePicker, FourByThree) {
    Frames f;
    std::optional<std::pair<std::size_t, std::size_t>> chosen;
    const auto build = [&] { chosen = ui::popup::table_picker(f.ui, POPUP, AT); };
    f.ui.open_popup(POPUP);
    f.frame(build);
    // Until a cell is highlighted the heading is the general title; after that it gives the size.
    EXPECT_EQ(f.box(Id::child(POPUP, "heading"))->spec.text, "Insert Table");
    f.point(cell(23));
    f.frame(build);
    EXPECT_EQ(f.box(Id::child(POPUP, "heading"))->spec.text, "4x3 Table");
    int lit = 0;
    for (std::uint64_t i = 0; i < 80; ++i) {
        const ui::Built* square = f.box(Id::child(cell(i), "square"));
        ASSERT_TRUE(square);
        // The block runs from the top left corner to cell 23, so columns 0 to 3 and rows 0 to 2
        // are lit: 4 * 3 = 12 squares.
        const bool in_block = i % 10 < 4 && i / 10 < 3;
        // Compares both ways, so a square lit outside the block fails as well as an unlit one
        // inside it.
        EXPECT_EQ(square->spec.border == f.ui.theme.accent, in_block) << i;
        lit += in_block;
    }
    EXPECT_EQ(lit, 12);
    // Enter takes the cell under the pointer, with no click needed.
    f.key(NamedKey::Enter);
    f.frame(build);
    EXPECT_EQ(chosen, (std::pair<std::size_t, std::size_t>{4, 3}));
}

TEST(ColorPicker, StartsDragsAndConfirms) {
    Frames f;
    std::optional<std::uint32_t> chosen;
    std::optional<std::uint32_t> previewed;
    const auto build = [&] {
        // No start colour is given, so the picker uses its default. The callback gets the packed
        // colour and returns the one to show; recording it tells the test which colour was
        // previewed.
        chosen = ui::popup::color_picker(f.ui, POPUP, AT, std::nullopt, [&](std::uint32_t c) {
            previewed = c;
            return ui::popup::linear(c);
        });
    };
    f.ui.open_popup(POPUP);
    f.frame(build);
    EXPECT_EQ(previewed, 0x00F8EEDDu);
    const Id footer = Id::child(POPUP, "footer");
    EXPECT_EQ(f.box(Id::child(footer, "hex"))->spec.text, "#DDEEF8");
    EXPECT_EQ(f.box(POPUP)->node->label, "Custom Color");
    // Dragging past the field's right and bottom edges: hue 360, lightness 0.
    const Id field = Id::child(POPUP, "field");
    f.point(field);
    // The press is handled in a frame of its own, so the drag belongs to the field before the
    // pointer leaves it.
    f.press(true);
    f.frame(build);
    f.ui.event(Event{Event::PointerMoved{790, 590}});
    f.frame(build);
    // The drag goes on outside the field with the values held at its edges. Hue stays at 360 there
    // and isn't wrapped round to 0.
    EXPECT_EQ(f.ui.popup(POPUP)->picker->hue, 360);
    EXPECT_EQ(f.ui.popup(POPUP)->picker->lightness, 0);
    // Ends the field's drag before the slider is pressed.
    f.press(false);
    f.frame(build);
    // Saturation from the slider, then Enter returns the colour at once.
    const Id slider = Id::child(POPUP, "saturation");
    // Points a quarter of the way along the slider, which stands for saturation 0.25.
    f.point(slider, 0.25f);
    f.press(true);
    f.press(false);
    f.frame(build);
    // A small tolerance is allowed because the value comes from a pointer position.
    EXPECT_NEAR(f.ui.popup(POPUP)->picker->saturation, 0.25f, 0.01f);
    // Puts an exact colour in place of the dragged one, so the result can be compared exactly: hue
    // 0 at full saturation and half lightness is pure red, 0x000000FF.
    f.ui.popup(POPUP)->picker = ui::Hsl{0, 1, 0.5f};
    f.key(NamedKey::Enter);
    f.frame(build);
    EXPECT_EQ(chosen, 0x000000FFu);
    EXPECT_FALSE(f.ui.popup(POPUP));
}

}  // namespace
