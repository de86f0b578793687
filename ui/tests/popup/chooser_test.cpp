// Menus and the chooser over whole frames: layout and painting run, so the hit regions the next
// frame routes through are the real ones.

#include "ui/popup/chooser.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ui/list/list.hpp"
#include "ui/tests/frames.hpp"
#include "ui/widgets/roles.hpp"

namespace {

using namespace std::chrono_literals;
using ui::Event;
using ui::Id;
using ui::NamedKey;
using ui::popup::Item;

// Runs menus and the palette through frames of a test window and checks what they draw, keep and
// return. A build lambda calls menu or choose inside the frame, so input sent beforehand is acted
// on by the next frame, and the choice is that frame's return value. What lasts between frames
// lives in f.ui: the open popup with its filter and highlight, and the list state under its "rows"
// child. A popup must be opened before the frame that is to draw it. The width test stands apart
// and asks menu_width directly.
const Id MENU = Id::child(Id{0}, "menu");
const Id PALETTE = Id::child(Id{0}, "palette");

// Sets just the texts; a test that needs rule_before, checked or submenu sets it on the item
// afterwards.
Item row(std::string label, std::string shortcut = "") {
    Item item;
    item.label = std::move(label);
    item.shortcut = std::move(shortcut);
    return item;
}

struct Frames : ui::testing::Frames {
    // Sends the whole string as one character key, so typing a word takes one call per letter.
    void type(const char* text) { key(ui::Key::character(text)); }
    // Gives indices into the caller's items in the order they are listed, not row positions. The
    // lookup uses at(), so the popup must have been drawn by an earlier frame and still have its
    // list state.
    std::vector<std::size_t> shown(Id popup) {
        std::vector<std::size_t> out;
        for (const auto& [item, top] : ui.lists.at(Id::child(popup, "rows")).shown)
            out.push_back(item);
        return out;
    }
};

TEST(MenuWidth, NarrowRowsAre140AndAShortcutColumnAddsToTheWidest) {
    Frames f;
    f.frame([] {});
    // Expected widths are built from measured text, so the test doesn't depend on the exact size
    // of a glyph.
    const float wide = f.ui.texts.styled("Paste Special Formatting", 13, false, false, {}, 0)->width();
    const float keys = f.ui.texts.styled("Ctrl+Alt+V", 13, false, false, {}, 0)->width();
    // If the long label plus 24 did not pass 140, the minimum width would hide the sums the later
    // cases check.
    ASSERT_GT(wide + 24, 140);
    struct Case {
        const char* name;
        std::vector<Item> items;
        float width;
    } cases[] = {
        {"narrow rows", {row("Cut"), row("Copy"), row("Paste")}, 140},
        {"a wide row", {row("Cut"), row("Paste Special Formatting")}, wide + 24},
        {"with a shortcut column", {row("Cut", "Ctrl+X"), row("Paste Special Formatting", "Ctrl+Alt+V")},
         wide + 18 + keys + 24},
    };
    // With shortcuts the width is the widest label, 18, the widest shortcut and 24. Without them
    // the 18 goes as well, and short labels stop at 140.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ui::popup::menu_width(f.ui, c.items, false), c.width) << c.name;
    // A checked row adds the icon column; a window too short for the rows adds the bar's room.
    std::vector<Item> checked = {row("Paste Special Formatting")};
    // One checked row is enough for the icon column, which adds 22 to the label and the usual 24.
    checked[0].checked = ui::popup::Checked::Checked;
    EXPECT_FLOAT_EQ(ui::popup::menu_width(f.ui, checked, false), wide + 22 + 24);
    // menu_width is given f.ui and no height, so a frame has to run after the change for the new
    // window height to reach it.
    f.height = 40;
    f.frame([] {});
    EXPECT_FLOAT_EQ(ui::popup::menu_width(f.ui, {row("Paste Special Formatting"), row("b")}, false),
                    wide + 12 + 24);
}

TEST(Menu, ClosedDrawsNothingAndKeysChoose) {
    Frames f;
    const std::vector<Item> items = {row("Cut"), row("Copy"), row("Paste")};
    std::optional<ui::popup::Choice> chosen;
    const auto build = [&] {
        // Overwritten on every build, so a choice must be read after the frame that made it and
        // before the next one.
        chosen = ui::popup::menu(f.ui, MENU, ui::Anchor{ui::Anchor::Point, {}, 10, 10}, items,
                                 std::nullopt);
    };
    f.frame(build);
    // The one box is there without the menu; a closed menu adds none of its own.
    EXPECT_EQ(f.ui.boxes.size(), 1u);
    f.ui.open_popup(MENU);
    f.frame(build);
    ASSERT_TRUE(f.box(MENU));
    EXPECT_EQ(f.box(MENU)->spec.width, ui::Size::fixed(140));
    // With nothing highlighted the first press lands on row 0 and the second on row 1. Both are
    // handled in the same frame, one after the other.
    f.key(NamedKey::ArrowDown);
    f.key(NamedKey::ArrowDown);
    f.frame(build);
    EXPECT_EQ(f.ui.popup(MENU)->highlighted, 1u);
    f.key(NamedKey::Enter);
    f.frame(build);
    // The second number is the item's index, here 1 for Copy.
    EXPECT_EQ(chosen, (ui::popup::Choice{0, 1}));
    // Choosing closes the popup during the same frame, so the caller need not close it.
    EXPECT_FALSE(f.ui.popup(MENU));
    EXPECT_FALSE(f.ui.lists.contains(Id::child(MENU, "rows")));  // reopened, it starts afresh
}

TEST(Menu, PointerActivatesARow) {
    Frames f;
    const std::vector<Item> items = {row("Cut"), row("Copy"), row("Paste")};
    std::optional<ui::popup::Choice> chosen;
    const auto build = [&] {
        chosen = ui::popup::menu(f.ui, MENU, ui::Anchor{ui::Anchor::Point, {}, 10, 10}, items,
                                 std::nullopt);
    };
    f.ui.open_popup(MENU);
    f.frame(build);
    f.frame(build);
    // The click goes by where the row was laid out, so the menu must have been drawn before it.
    f.click(Id::child(Id::child(MENU, "rows"), std::uint64_t{2}));
    f.frame(build);
    EXPECT_EQ(chosen, (ui::popup::Choice{0, 2}));
}

TEST(Menu, ALongMenuFadesItsRowsAtTheTopAndBottomIntoItsSurface) {
    Frames f;
    f.height = 200;  // room for a few of the 30 rows: the list scrolls
    std::vector<Item> items;
    for (int i = 0; i < 30; ++i) items.push_back(row("Row " + std::to_string(i)));
    const auto build = [&] {
        ui::popup::menu(f.ui, MENU, ui::Anchor{ui::Anchor::Point, {}, 10, 10}, items, std::nullopt);
    };
    f.ui.open_popup(MENU);
    f.frame(build);
    // The wheel event carries no position, so the pointer is first moved over the rows to make
    // them the ones that scroll.
    f.ui.event(Event{Event::PointerMoved{40, 60}});
    f.ui.event(Event{Event::Wheel{0, -30}});
    f.frame(build);
    const Id rows = Id::child(MENU, "rows");
    const ui::Rect list = f.ui.laid_out(rows).value();
    // Confirms that the list has moved down, so that rows are hidden above it as well as below and
    // both edges have something to fade.
    ASSERT_GT(f.ui.lists.at(rows).scroll, 0.5);
    std::size_t top = 0, bottom = 0;
    for (const ui::Display& entry : f.ui.display) {
        ASSERT_FALSE(std::holds_alternative<ui::Display::Path>(entry.kind))
            << "an opaque surface beneath: nothing to erase";
        const auto* r = std::get_if<ui::Display::Rect>(&entry.kind);
        // Picks out the fade's strips by shape: one unit high and exactly as wide as the list.
        // Other rectangles are passed over.
        if (!r || r->rect.y1 - r->rect.y0 != 1 || r->rect.x0 != list.x0 || r->rect.x1 != list.x1)
            continue;
        // Alpha is replaced by 1 before comparing, because a strip's own alpha may differ while
        // its colour must be the menu's background.
        EXPECT_EQ((ui::Colour{r->fill[0], r->fill[1], r->fill[2], 1}),
                  f.ui.theme.menu().background);
        // The comparison adds 0 or 1. Strips starting at offsets 0 to 11 from the list's top count
        // here; the next line does the same upwards from its bottom.
        top += r->rect.y0 < list.y0 + 12;
        bottom += r->rect.y1 > list.y1 - 12;
    }
    EXPECT_EQ(top, 12u) << "strips across the list, down from its top";
    EXPECT_EQ(bottom, 12u);
}

TEST(Chooser, FilterTypingAndNoMatches) {
    Frames f;
    std::vector<Item> items = {row("Copy Link"), row("Copy"), row("Copy Page"), row("Cut")};
    items[1].rule_before = true;
    std::optional<ui::popup::Choice> chosen;
    const auto build = [&] {
        chosen = ui::popup::menu(f.ui, MENU, ui::Anchor{ui::Anchor::Point, {}, 10, 10}, items,
                                 std::string_view("Filter"));
    };
    f.ui.open_popup(MENU);
    f.frame(build);
    // Drawing a menu with a filter puts the focus in the filter, so typing needs no click first.
    EXPECT_EQ(f.ui.focused, Id::child(MENU, "filter"));
    for (const char* c : {"c", "o", "p", "y"}) f.type(c);
    f.frame(build);
    EXPECT_EQ(f.ui.popup(MENU)->filter, "copy");
    // Copy equals the query and leads although it is item 1; Copy Link and Copy Page follow in
    // item order.
    EXPECT_EQ(f.shown(MENU), (std::vector<std::size_t>{1, 0, 2}));
    // The highlight holds an item index, so the top row reads 1 here and not 0.
    EXPECT_EQ(f.ui.popup(MENU)->highlighted, 1u);  // the first match
    f.type("z");
    f.frame(build);
    ASSERT_TRUE(f.box(Id::child(MENU, "empty")));
    EXPECT_EQ(f.box(Id::child(MENU, "empty"))->spec.text, "No matches");
    // In a menu, Enter with nothing to activate closes it.
    f.key(NamedKey::Enter);
    f.frame(build);
    // The popup is gone but no choice is returned, so a caller can't take closing as a sign that
    // something was chosen.
    EXPECT_FALSE(chosen);
    EXPECT_FALSE(f.ui.popup(MENU));
}

TEST(Chooser, PaletteModesAndOpenWith) {
    Frames f;
    // Each mode pairs a prefix with its items: text starting with ">" lists the first set, other
    // text the second.
    const std::vector<ui::popup::Mode> modes = {
        {">", {row("New Page"), row("Delete Page")}},
        {"", {row("Lecture notes"), row("Pages of ideas")}},
    };
    std::optional<ui::popup::Choice> chosen;
    const auto build = [&] {
        chosen = ui::popup::choose(f.ui, PALETTE, ui::widgets::role::DIALOG,
                                   ui::Anchor{ui::Anchor::BelowCentre, {}, 0, 0}, modes,
                                   std::string_view("Search"), 400, 28);
    };
    // The text is in the filter before the first frame, so the palette comes up already in the ">"
    // mode.
    ui::popup::open_with(f.ui, PALETTE, ">");
    f.frame(build);
    EXPECT_EQ(f.shown(PALETTE), (std::vector<std::size_t>{0, 1}));
    // The caret stands after the prefix. At index 0 the next letter would go in front of ">" and
    // leave the mode.
    EXPECT_EQ(f.ui.state(Id::child(PALETTE, "filter")).field.selection.focus.index, 1u);
    f.type("d");
    f.frame(build);
    // The filter keeps its prefix, but matching uses just the "d" after it, which Delete Page has
    // and New Page lacks.
    EXPECT_EQ(f.ui.popup(PALETTE)->filter, ">d");
    EXPECT_EQ(f.shown(PALETTE), (std::vector<std::size_t>{1}));
    f.key(NamedKey::Enter);
    f.frame(build);
    EXPECT_EQ(chosen, (ui::popup::Choice{0, 1}));

    ui::popup::open_with(f.ui, PALETTE, "");
    f.frame(build);
    EXPECT_EQ(f.shown(PALETTE), (std::vector<std::size_t>{0, 1}));
    // Both items of the ">" mode contain a p, so a list of item 1 alone shows that the other mode
    // was searched.
    f.type("p");
    f.frame(build);
    EXPECT_EQ(f.shown(PALETTE), (std::vector<std::size_t>{1}));  // places, not commands
}

TEST(Chooser, AtMostTwelveRowsUnlessAMenu) {
    Frames f;
    std::vector<Item> many;
    for (int i = 0; i < 40; ++i) many.push_back(row("Row " + std::to_string(i)));
    const std::vector<ui::popup::Mode> modes = {{"", many}};
    f.ui.open_popup(PALETTE);
    f.frame([&] {
        ui::popup::choose(f.ui, PALETTE, ui::widgets::role::DIALOG, ui::Anchor{}, modes,
                          std::nullopt, 300, 22);
    });
    // 40 rows at 22 would need 880; the chooser stops at 12 * 22 = 264 and leaves the rest to
    // scrolling.
    EXPECT_EQ(f.box(Id::child(PALETTE, "rows"))->spec.height, ui::Size::fixed(12 * 22));
    f.ui.open_popup(MENU);
    f.frame([&] {
        ui::popup::menu(f.ui, MENU, ui::Anchor{ui::Anchor::Point, {}, 0, 0}, many, std::nullopt);
    });
    // A menu has no limit of twelve rows: its list may grow to the window's height of 600 less 16,
    // which is 584.
    EXPECT_EQ(f.box(Id::child(MENU, "rows"))->spec.height, ui::Size::fixed(600 - 16));
}

TEST(Chooser, SubmenuRowKeepsTheMenuOpen) {
    Frames f;
    std::vector<Item> items = {row("Open"), row("Recent")};
    items[1].submenu = true;
    const auto build = [&] {
        return ui::popup::menu(f.ui, MENU, ui::Anchor{ui::Anchor::Point, {}, 10, 10}, items,
                               std::nullopt);
    };
    f.ui.open_popup(MENU);
    f.frame([&] { build(); });
    // End moves the highlight to the last row, Recent, and Enter then acts on it within the same
    // frame.
    f.key(NamedKey::End);
    f.key(NamedKey::Enter);
    std::optional<ui::popup::Choice> chosen;
    f.frame([&] { chosen = build(); });
    EXPECT_FALSE(chosen);
    ASSERT_TRUE(f.ui.popup(MENU));
    // Enter on a submenu row arms the timer instead of choosing. The deadline is the current time,
    // so there is no rest to wait for; submenus isn't called in this test, so the timer can still
    // be read as armed.
    EXPECT_EQ(f.ui.popup(MENU)->submenu.state, ui::SubmenuTimer::Armed);
    EXPECT_EQ(f.ui.popup(MENU)->submenu.row, 1u);
    EXPECT_EQ(f.ui.popup(MENU)->submenu.deadline, f.time);
}

}  // namespace
