// The groups after Font: the list galleries and the Alignment menu, tag art and the Tags group,
// the symbol popup and the Insert groups, the pens popup and the Draw group.

#include <gtest/gtest.h>

#include <algorithm>

#include "canvas/outline/numbers.hpp"
#include "quillmere/commands/table.hpp"
#include "quillmere/ribbon/ribbon.hpp"
#include "quillmere/tests/ribbon/harness.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {
namespace {

using canvas::editor::format::Alignment;
using canvas::editor::format::NoteTag;
using commands::Id;
using commands::Kind;
using testing::Frames;

// Finds a gallery cell from its popup and its index, counted through all sections of the gallery
// and not from the start of each one.
ui::Id cell(ui::Id popup, std::uint64_t i) {
    return ui::Id::child(popup, std::tuple<std::string_view, std::uint64_t>("cell", i));
}

// Lays out ribbon groups in one row and keeps what a frame leaves behind. A test sets `table`,
// `inputs` and `tags`, may swap `build` for a single group, and then drives the frames with
// open(), f.click() and key().
struct Groups : ::testing::Test {
    Frames f;
    ui::theme::Theme theme = ui::theme::Theme::light({0, 0, 0});
    StatusTable table;
    RibbonInputs inputs;
    // Each look holds a pointer to its icon. The tests point it at what tag_art returns, which is
    // a reference to lasting art and not a temporary.
    std::vector<TagLook> tags;
    // Replaced in each frame, so it shows the latest frame's choice and is empty when that frame
    // made none.
    std::optional<Invocation> pending;
    // Reads `inputs` through the fixture at each frame, so changes between frames take effect.
    // Tests that need one group, or a narrow row, put their own function here.
    std::function<void(Ribbon&)> build = [&](Ribbon& ribbon) { lay_out_groups(ribbon, inputs); };

    static ui::Id row() { return ui::Id::child(ui::Id{0}, "tools"); }
    // Follows a path of keys down from the row, so in({"tags", "full"}) is the box "full" inside
    // the box "tags".
    static ui::Id in(std::initializer_list<std::string_view> path) {
        ui::Id id = row();
        for (std::string_view key : path) id = ui::Id::child(id, key);
        return id;
    }
    void frame() {
        f.frame([&] {
            Ribbon ribbon{f.ui, theme, table, tags};
            ui::BoxSpec tools;
            tools.width = ui::Size::share(1);
            tools.height = ui::Size::fixed(34);
            tools.gap = 2;
            // The row is opened under the id that row() gives, so every path made by in() starts
            // from the box built here.
            f.ui.open_as(row(), std::move(tools));
            build(ribbon);
            f.ui.pop();
            pending = ribbon.pending;
        });
    }
    // Runs one frame after opening, so that the cells have boxes and can be clicked or looked up
    // at once.
    void open(ui::Id popup) {
        f.ui.open_popup(popup);
        frame();
    }
    // Runs one frame after the key, so `pending` and the highlight already show its effect when
    // this returns.
    void key(ui::NamedKey k) {
        f.key(k);
        frame();
    }
    // Gives nullopt both for a popup that is shut and for one with nothing highlighted; a test
    // that must tell them apart asks f.ui.popup itself.
    std::optional<std::size_t> highlighted(ui::Id popup) const {
        const ui::PopupEntry* entry = f.ui.popup(popup);
        return entry ? entry->highlighted : std::nullopt;
    }
    // The mark of the current cell is a border in the accent colour. A cell with no box also
    // counts as not selected, so a false answer alone does not prove that the cell is there.
    bool selected(ui::Id popup, std::uint64_t i) const {
        const ui::Built* box = f.box(cell(popup, i));
        return box && box->spec.border == theme.accent;
    }
    // An empty result means that "None" was chosen. With no choice pending, value() throws
    // instead, so the two cannot be mixed up.
    std::optional<ListStyle> list_chosen() const {
        return std::get<Choice::List>(pending.value().value).style;
    }
};

// Two recent bullets, 5 and 0, take cells 0 and 1. The library follows with "None" at cell 2 and
// bullet n at cell n + 3, so cell 36 is bullet 33. Bullet 0 can thus be chosen from cell 1 or from
// cell 3.
TEST_F(Groups, BulletGalleryCellsAcrossTheRecentAndLibrarySections) {
    table = testing::statuses({Id(Kind::Bullets), Id(Kind::Numbering)});
    const std::vector<std::uint32_t> recent{5, 0};
    inputs.recent_bullets = recent;
    const ui::Id popup = popup_of("bullets");
    const struct {
        std::uint64_t cell;
        std::optional<ListStyle> chosen;
    } cases[] = {
        {0, ListStyle{false, 5}},  {1, ListStyle{false, 0}},   {2, std::nullopt},
        {3, ListStyle{false, 0}},  {36, ListStyle{false, 33}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        open(popup);
        // 2 recent cells, "None" and 34 bullets make 37, so cell 36 is the last one.
        EXPECT_EQ(f.box(cell(popup, 37)), nullptr);
        f.click(cell(popup, c.cell));
        frame();
        ASSERT_TRUE(pending);
        EXPECT_EQ(list_chosen(), c.chosen);
        // A choice closes the gallery, which is why each case opens it again.
        EXPECT_EQ(f.ui.popup(popup), nullptr);
    }
    // An index past the library (a hand-edited file) is not shown: 35 cells, "None" first.
    const std::vector<std::uint32_t> damaged{99};
    inputs.recent_bullets = damaged;
    open(popup);
    // Without a recent section "None" moves up to cell 0, and the 34 bullets end at cell 34.
    EXPECT_NE(f.box(cell(popup, 34)), nullptr);
    EXPECT_EQ(f.box(cell(popup, 35)), nullptr);
    f.click(cell(popup, 0));
    frame();
    EXPECT_EQ(list_chosen(), std::nullopt);
}

// Bullets and number formats share one `list` input, so a current number format must leave every
// bullet cell unmarked, "None" included.
TEST_F(Groups, CurrentNumberFormatIsMarkedInItsGalleryOnly) {
    table = testing::statuses({Id(Kind::Bullets), Id(Kind::Numbering)});
    inputs.format.list = canvas::editor::format::ListStyle::Number(4);
    open(popup_of("numbering"));
    // Format 4 stands in cell 5, because "None" takes cell 0. The same rule makes cell 1 below the
    // first format.
    for (std::uint64_t i = 0; i < 20; ++i) EXPECT_EQ(selected(popup_of("numbering"), i), i == 5) << i;
    f.ui.close_popup(popup_of("numbering"));
    open(popup_of("bullets"));
    for (std::uint64_t i = 0; i < 35; ++i) EXPECT_FALSE(selected(popup_of("bullets"), i)) << i;
    // Number cells show the format's first three numbers.
    f.click(cell(popup_of("bullets"), 0));
    frame();
    open(popup_of("numbering"));
    // The lines in a cell are keyed by the number they show, starting at 1, not by a position
    // starting at 0.
    const ui::Built* one = f.box(ui::Id::child(
        ui::Id::child(cell(popup_of("numbering"), 1),
                      std::pair<std::string_view, std::uint64_t>("line", 1)),
        "number"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->spec.text, "1.");
}

// Arrow keys move over a grid of 35 cells in rows of five: sideways by one, up and down by five. A
// move past either end stops at the first or the last cell and does not wrap round.
TEST_F(Groups, GalleryKeys) {
    table = testing::statuses({Id(Kind::Bullets), Id(Kind::Numbering)});
    const ui::Id popup = popup_of("bullets");
    // Enter before any hover or arrow chooses nothing.
    open(popup);
    // With nothing highlighted Enter makes no choice and also leaves the popup open.
    key(ui::NamedKey::Enter);
    EXPECT_FALSE(pending);
    EXPECT_NE(f.ui.popup(popup), nullptr);
    const struct {
        // The bullet in use, as a library index. Its cell is one higher because of "None", and
        // keys start from that cell when nothing is highlighted.
        std::optional<std::size_t> current;
        std::optional<std::size_t> start;  // the highlight before the key
        ui::NamedKey key;
        // From 33, down would be 38, which is past 34 and so becomes 34. From 3, up would fall
        // below zero and becomes 0. From 7, down is simply 12.
        std::size_t after;
    } cases[] = {
        {std::nullopt, std::nullopt, ui::NamedKey::ArrowRight, 1},
        {2, std::nullopt, ui::NamedKey::ArrowRight, 4},  // after the current cell, 3
        {std::nullopt, 33, ui::NamedKey::ArrowDown, 34},   // the last row goes to the last cell
        {std::nullopt, 3, ui::NamedKey::ArrowUp, 0},
        {std::nullopt, 0, ui::NamedKey::ArrowLeft, 0},
        {std::nullopt, 34, ui::NamedKey::ArrowRight, 34},
        {std::nullopt, 7, ui::NamedKey::ArrowDown, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        inputs.format.list = c.current ? std::optional(canvas::editor::format::ListStyle::Bullet(
                                             *c.current))
                                       : std::nullopt;
        // Shuts the popup left open by the case before, so each case starts from a fresh opening
        // with its own current list.
        f.ui.close_popup(popup);
        open(popup);
        // Set after the opening frame, so the start of the case does not depend on what opening
        // did to the highlight.
        f.ui.popup(popup)->highlighted = c.start;
        key(c.key);
        EXPECT_EQ(highlighted(popup), c.after);
    }
    // The last case left the highlight on cell 12, which is bullet 11 once "None" is counted.
    key(ui::NamedKey::Enter);
    ASSERT_TRUE(pending);
    EXPECT_EQ(list_chosen(), (ListStyle{false, 11}));
}

// When the row is too narrow the group hides its full form and shows one menu. The bullet gallery
// is then reached through a submenu row, yet it is the same popup with the same id and cells as in
// the full form.
TEST_F(Groups, FoldedParagraphOpensTheSameGallery) {
    table = testing::statuses({Id(Kind::Bullets), Id(Kind::Numbering)});
    build = [&](Ribbon& ribbon) {
        // The row is the box opened last at this point, so back() is the row. This has to come
        // before the group adds boxes of its own.
        ribbon.ui.boxes.back().spec.width = ui::Size::fixed(60);
        paragraph_group(ribbon, inputs);
    };
    frame();
    frame();
    // The full form is hidden, not left out: its box can still be found, with `hidden` set.
    ASSERT_TRUE(f.box(in({"paragraph", "full"}))->hidden);
    const ui::Id menu = in({"paragraph", "folded", "menu"});
    // The head is Bullets' split button: its arrow opens the menu.
    f.click(ui::Id::child(ui::Id::child(menu, "head"), "menu"));
    frame();
    frame();
    ASSERT_NE(f.ui.popup(ui::Id::child(menu, "popup")), nullptr);
    // The first row is "Bullets Options"; ArrowRight opens its submenu.
    key(ui::NamedKey::ArrowDown);
    key(ui::NamedKey::ArrowRight);
    frame();
    ASSERT_NE(f.ui.popup(popup_of("bullets")), nullptr);
    EXPECT_NE(f.box(cell(popup_of("bullets"), 0)), nullptr);
    // No list is current, so the first ArrowRight goes from "None" to cell 1, and Enter then
    // chooses bullet 0.
    key(ui::NamedKey::ArrowRight);
    key(ui::NamedKey::Enter);
    ASSERT_TRUE(pending);
    EXPECT_EQ(list_chosen(), (ListStyle{false, 0}));
}

// The head of the alignment menu takes the icon of the checked alignment and falls back to Left
// when none is checked.
TEST_F(Groups, AlignmentShowsTheCheckedAlignment) {
    const auto icon_shown = [&](Alignment a) {
        // Compares the icon's content with the command's artwork, so it does not matter whether
        // the box holds its own copy.
        const ui::Built* box = f.box(in({"paragraph", "full", "align", "head", "icon"}));
        return box && box->icon && *box->icon == *artwork(Id::align(a));
    };
    const Id left = Id::align(Alignment::Left), center = Id::align(Alignment::Center);
    table = testing::statuses({left, center});
    frame();
    EXPECT_TRUE(icon_shown(Alignment::Left));
    // The second list holds the checked commands; Left stays enabled but unchecked.
    table = testing::statuses({left, center}, {center});
    frame();
    EXPECT_TRUE(icon_shown(Alignment::Center));
    // A disabled Bullets draws the unavailable control: its popup cannot open.
    f.click(in({"paragraph", "full", "bullets"}));
    frame();
    frame();
    EXPECT_EQ(f.ui.popup(popup_of("bullets")), nullptr);
}

// A tag without a shape is drawn as a small card in its own colours: the highlight colour fills
// the paper and the font colour the lines, with white and black where they are unset. Cards are
// kept and reused per pair of colours, which the test follows by address and through
// swatches_built().
TEST(TagArt, CardsInTheTagsColoursOncePerPair) {
    NoteTag plain{"Plain", 0, std::nullopt, std::nullopt, std::nullopt};
    const Icon& card = tag_art(plain);
    ASSERT_EQ(card.size(), 1u);
    EXPECT_NE(card[0].find(R"(fill="#ffffff")"), std::string::npos);
    EXPECT_NE(card[0].find(R"(fill="#000000")"), std::string::npos);
    // An SVG read as a document of its own needs its namespace, so the art must carry it.
    EXPECT_NE(card[0].find(R"(xmlns="http://www.w3.org/2000/svg")"), std::string::npos);
    EXPECT_NE(card[0].find(R"(viewBox="0 0 16 16")"), std::string::npos);

    // Yellow: red 255, green 255, blue 0.
    NoteTag yellow{"Yellow", 0, std::nullopt, 0x0000FFFF, std::nullopt};
    NoteTag again{"Again", 0, std::nullopt, 0x0000FFFF, std::nullopt};
    const Icon& first = tag_art(yellow);
    EXPECT_NE(first[0].find(R"(fill="#ffff00")"), std::string::npos);
    EXPECT_NE(first[0].find(R"(fill="#000000")"), std::string::npos);
    // Taken after the yellow card exists. An equal count after the next call shows that nothing
    // new was drawn for `again`.
    const std::size_t built = swatches_built();
    // The labels differ and the colours agree, so the same object must come back: the label is no
    // part of the key.
    EXPECT_EQ(&tag_art(again), &first);
    EXPECT_EQ(swatches_built(), built);
    // A font colour alone, and a pair that differs only in which colour is set.
    NoteTag red_ink{"Red", 0, 0x000000FF, std::nullopt, std::nullopt};
    NoteTag red_paper{"Red paper", 0, std::nullopt, 0x000000FF, std::nullopt};
    // The whole path is matched along with the fill, so the red is proved to be on the lines and
    // not on the paper.
    EXPECT_NE(tag_art(red_ink)[0].find(R"(M3.5 6H12.5V7.25H3.5ZM3.5 8.75H10V10H3.5Z" fill="#ff0000")"),
              std::string::npos);
    // Both tags hold the number 0x000000FF, one as font colour and one as highlight. A key that
    // lost track of which field was set would give them the same card.
    EXPECT_NE(&tag_art(red_ink), &tag_art(red_paper));
    // A tag with a shape has its own art and never reaches the cards.
    const std::size_t cards = swatches_built();
    NoteTag shaped{"To Do", 3, std::nullopt, 0x0000FFFF, std::nullopt};
    ASSERT_NE(tags::artwork(shaped), nullptr);
    // The highlight colour on this tag has no effect, since a tag with a shape uses the art from
    // the table.
    EXPECT_EQ(&tag_art(shaped), tags::artwork(shaped));
    EXPECT_EQ(swatches_built(), cards);
    // Shape 0 has no art of its own and gives null; such a tag gets a card from tag_art.
    EXPECT_EQ(tags::artwork(plain), nullptr);
    // A shape past the built-in table draws the default tag icon.
    NoteTag unknown{"Unknown", 900, std::nullopt, std::nullopt, std::nullopt};
    ASSERT_NE(tags::artwork(unknown), nullptr);
    EXPECT_FALSE(tags::artwork(unknown)->empty());
}

// Covers the tag buttons with their pressed and disabled looks, the art and command of a button,
// and the group with no tags at all. Button i stands for Id::tag(i).
TEST_F(Groups, TagButtonsAndMoreTags) {
    const NoteTag a{"Important", 0, std::nullopt, 0x0000FFFF, std::nullopt};
    const NoteTag b{"Question", 0, 0x00FF0000, std::nullopt, std::nullopt};
    tags = {{a.label, &tag_art(a), std::nullopt, std::nullopt},
            {b.label, &tag_art(b), std::nullopt, std::nullopt}};
    // The function is asked for the status of each choice and gives enabled first, then checked.
    // Both tags are checked, so the difference between the buttons below comes from `enabled`
    // alone.
    table = StatusTable::build(2, [](const Choice& choice) {
        // Tag 0 checked and enabled, tag 1 checked and disabled.
        return Status{*choice.id() == Id::tag(0), choice.id()->kind == Kind::Tag
                                                       ? std::optional(true)
                                                       : std::nullopt};
    });
    // Buttons are keyed by the pair of "tag" and the index; the result is null for an index
    // without a button.
    const auto button = [&](std::uint64_t i) {
        return f.box(ui::Id::child(in({"tags", "full"}),
                                   std::pair<std::string_view, std::uint64_t>("tag", i)));
    };
    frame();
    ASSERT_NE(button(0), nullptr);
    ASSERT_NE(button(1), nullptr);
    EXPECT_EQ(button(2), nullptr);
    // A checked and enabled tag shows the hover colour as its pressed look, while `toggled`
    // reports the same state on the node.
    EXPECT_EQ(button(0)->spec.fill, theme.hover());
    EXPECT_EQ(button(0)->node->toggled, true);
    // Checked but disabled: no pressed look.
    EXPECT_EQ(button(1)->spec.fill, std::nullopt);
    EXPECT_TRUE(button(1)->node->disabled);
    ASSERT_TRUE(button(0)->icon);
    EXPECT_EQ(*button(0)->icon, tag_art(a));
    f.click(ui::Id::child(in({"tags", "full"}), std::pair<std::string_view, std::uint64_t>("tag", 0)));
    frame();
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending->id(), Id::tag(0));

    // No tags: no buttons, the menu starts with its separator, the folded head reads "Tags".
    tags.clear();
    frame();
    EXPECT_EQ(button(0), nullptr);
    const ui::Built* head = f.box(in({"tags", "folded", "menu", "head"}));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->spec.text, "Tags");
    // Without tags the menu keeps its five fixed entries, from a separator to Find Tags. Two tags
    // take indexes 0 and 1, and the same separator moves to index 2.
    const std::vector<Entry> none = tag_entries(0);
    ASSERT_EQ(none.size(), 5u);
    EXPECT_EQ(none.front().kind, Entry::Kind::Separator);
    EXPECT_EQ(none.back().id, Id(Kind::FindTags));
    const std::vector<Entry> two = tag_entries(2);
    EXPECT_EQ(two[1].id, Id::tag(1));
    EXPECT_EQ(two[2].kind, Entry::Kind::Separator);
}

// Recent symbols come first and the defaults fill the list up to twenty, leaving out those already
// shown.
TEST(Symbols, RecentThenTheDefaults) {
    const auto defaults = std::vector<char32_t>(symbol::DEFAULTS.begin(), symbol::DEFAULTS.end());
    std::vector<char32_t> arrow_first{U'\u2192'};
    // The arrow is not one of the defaults, so putting it first pushes the last default off the
    // end.
    arrow_first.insert(arrow_first.end(), defaults.begin(), defaults.end() - 1);
    std::vector<char32_t> tm_first{U'\u2122'};
    // The trade mark sign is already a default, so it moves to the front and nothing drops out.
    for (char32_t c : defaults)
        if (c != U'\u2122') tm_first.push_back(c);
    std::vector<char32_t> many;
    // 22 letters, from a to v, are two more than fit; the list stops at the twentieth and no
    // default is shown.
    for (char32_t c = U'a'; c < U'a' + 22; ++c) many.push_back(c);
    const struct {
        std::vector<char32_t> recent;
        std::vector<char32_t> shown;
    } cases[] = {
        {{}, defaults},
        {{U'\u2192'}, arrow_first},
        {{U'\u2122'}, tm_first},
        {many, std::vector<char32_t>(many.begin(), many.begin() + 20)},
    };
    for (const auto& c : cases) EXPECT_EQ(symbol::recent(c.recent), c.shown);
}

// The symbol grid has twenty cells in rows of five, with "More Symbols" as cell 20 in a row of its
// own. The arrow keys must reach that last cell and come back from it.
TEST_F(Groups, SymbolPopupKeysAndChoices) {
    table = testing::statuses({Id(Kind::Symbol), Id(Kind::Table)});
    const std::vector<std::string> stored{"\u2192", "not one", ""};
    inputs.recent_symbols = stored;
    const ui::Id popup = popup_of("symbol");
    open(popup);
    f.click(cell(popup, 0));
    frame();
    ASSERT_TRUE(pending);
    EXPECT_EQ(std::get<Choice::Symbol>(pending->value).character, U'\u2192');
    // Down from the last grid row reaches "More Symbols" and stays there.
    open(popup);
    // From 17 a step down would be 22, past the last cell, so it stops at 20. A second step down
    // stays there.
    f.ui.popup(popup)->highlighted = 17;
    key(ui::NamedKey::ArrowDown);
    EXPECT_EQ(highlighted(popup), 20u);
    key(ui::NamedKey::ArrowDown);
    EXPECT_EQ(highlighted(popup), 20u);
    key(ui::NamedKey::ArrowUp);
    // Up from "More Symbols" goes to the cell just before it, 19, and not five back to 15.
    EXPECT_EQ(highlighted(popup), 19u);
    key(ui::NamedKey::ArrowDown);
    key(ui::NamedKey::Enter);
    ASSERT_TRUE(pending);
    // "More Symbols" is sent as the same kind of choice as a symbol, but with no character in it.
    EXPECT_EQ(std::get<Choice::Symbol>(pending->value).character, std::nullopt);
    // The table picker gives rows and columns.
    open(popup_of("table"));
    // Cell 12 is the third cell of the second row in a grid ten cells wide: 12 is one full row of
    // ten plus 2, and both counts start at one.
    f.click(cell(popup_of("table"), 12));
    frame();
    // Asks for the kind first, so another choice, or none, is reported as a failure and not thrown
    // by std::get.
    if (pending && std::holds_alternative<Choice::Table>(pending->value)) {
        const auto size = std::get<Choice::Table>(pending->value);
        EXPECT_EQ(size.columns, 3u);
        EXPECT_EQ(size.rows, 2u);
    } else {
        ADD_FAILURE() << "no table size";
    }
}

// Screen Clipping is marked enabled here, so its absence from the buttons and the menu is not a
// matter of status. Record Video is not enabled and still has its button: a disabled tool is
// shown, not removed.
TEST_F(Groups, InsertWithoutScreenClippingAndADisabledTable) {
    table = testing::statuses({Id(Kind::Symbol), Id(Kind::ScreenClipping), Id(Kind::Attachment)});
    frame();
    const auto tool_of = [&](std::string_view group, Kind kind) {
        // Tool buttons are keyed by their command's row in the command table, so the lookup goes
        // through row_of and is not tied to a label.
        return f.box(ui::Id::child(in({group, "full"}),
                                   static_cast<std::uint64_t>(*commands::row_of(Id(kind)))));
    };
    EXPECT_NE(tool_of("files", Kind::Attachment), nullptr);
    EXPECT_EQ(tool_of("files", Kind::ScreenClipping), nullptr);
    EXPECT_NE(tool_of("recording", Kind::RecordVideo), nullptr);
    // The extras list it neither.
    const ui::Id more = in({"insert", "full", "more"});
    f.click(ui::Id::child(more, "head"));
    frame();
    frame();
    const ui::Id popup = ui::Id::child(more, "popup");
    ASSERT_NE(f.ui.popup(popup), nullptr);
    std::vector<std::string> labels;
    // Takes the labels of the menu items from all boxes of the last frame. Counting them shows at
    // once whether an entry is missing or listed twice.
    for (const ui::Built& b : f.ui.boxes) {
        if (b.node && b.spec.role == ui::widgets::role::MENU_ITEM && b.node->label) {
            labels.push_back(*b.node->label);
        }
    }
    EXPECT_EQ(std::ranges::count(labels, "Attach File"), 1);
    EXPECT_EQ(std::ranges::count(labels, "Screen Clipping"), 0);
    EXPECT_EQ(std::ranges::count(labels, "Pen"), 1);
    EXPECT_EQ(std::ranges::count(labels, "Snap To Grid"), 1);
    // Shut first, so that the click on Table meets the button and not an open menu.
    f.ui.close_popup(popup);
    // Table disabled: no picker opens.
    f.click(in({"insert", "full", "table"}));
    frame();
    frame();
    EXPECT_EQ(f.ui.popup(popup_of("table")), nullptr);
}

// The flag in the last field gives a thick bar: width 20 draws 10 with it and 1.5 without. For the
// other pens the bar grows far less than the width, so ten times the width, 200, draws 4.
TEST(Pens, BarThickness) {
    const struct {
        PenTip pen;
        float bar;
    } cases[] = {
        {{0, 0, 20, true}, 10}, {{0, 0, 20, false}, 1.5f}, {{0, 0, 200, false}, 4},
        {{0, 0, 50, false}, 2},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(pen_bar(c.pen), c.bar);
    const ui::Colour ink{0.1f, 0.2f, 0.3f, 1};
    // A first field of 0 makes the pen take the ink passed in, whatever colour is stored. With 1
    // the stored colour is used, changed to linear form.
    EXPECT_EQ(pen_colour({0, 0x0000FF, 20, false}, ink), ink);
    EXPECT_EQ(pen_colour({1, 0x0000FF, 20, false}, ink), font::linear(0x0000FF));
}

// Covers the tint on the pen button, the keys in the pens popup and the pressed look of Shapes.
// The popup has no "None" cell, so cell i is pen i.
TEST_F(Groups, PenChoiceAndShapes) {
    using onestore::page::ink::ShapeKind;
    table = testing::statuses({Id(Kind::Pen), Id::shape(ShapeKind::Line)},
                              {Id::shape(ShapeKind::Line)});
    inputs.pens = pen_set(DEFAULT_SECTION_COLOUR);
    // Gives the last of the fifteen pens a colour of its own, so the tint checked below can be
    // told apart as this pen's.
    inputs.pens[14] = PenTip{1, 0x00123456, 30, false};
    // A stored pen past the set tints as the last pen and marks no cell.
    inputs.pen = 20;
    frame();
    const ui::Built* icon = f.box(in({"draw", "full", "pen", "button", "icon"}));
    ASSERT_NE(icon, nullptr);
    // front() on an empty list of marks is undefined, so the test stops here if no tint was drawn.
    ASSERT_FALSE(icon->marks.empty());
    EXPECT_EQ(icon->marks.front().colour, font::linear(0x00123456));
    const ui::Id popup = popup_of("pen");
    open(popup);
    // The stored 20 is brought down to 14 for the tint, but cell 14 must not be marked as if it
    // had been chosen.
    for (std::uint64_t i = 0; i < 15; ++i) EXPECT_FALSE(selected(popup, i)) << i;
    const struct {
        std::size_t from;
        ui::NamedKey key;
        std::size_t to;
    } moves[] = {{12, ui::NamedKey::ArrowDown, 14}, {3, ui::NamedKey::ArrowUp, 0},
                 {14, ui::NamedKey::ArrowRight, 14}, {6, ui::NamedKey::ArrowLeft, 5}};
    // The grid is three rows of five. From 12, in the bottom row, down goes to the last cell, 14;
    // from 3, in the top row, up goes to 0; right from 14 stays; left from 6 is 5.
    for (const auto& m : moves) {
        f.ui.popup(popup)->highlighted = m.from;
        key(m.key);
        EXPECT_EQ(highlighted(popup), m.to) << m.from;
    }
    // The last move left the highlight on cell 5, so Enter gives pen 5.
    key(ui::NamedKey::Enter);
    ASSERT_TRUE(pending);
    EXPECT_EQ(std::get<Choice::Pen>(pending->value).index, 5u);
    // The chosen pen is marked; keys start from it.
    inputs.pen = 7;
    open(popup);
    EXPECT_TRUE(selected(popup, 7));
    key(ui::NamedKey::ArrowRight);
    EXPECT_EQ(highlighted(popup), 8u);
    // The Line tool presses "Shapes".
    EXPECT_EQ(f.box(in({"draw", "full", "shapes", "head"}))->node->toggled, true);
}

// Every status enabled, none checked, for two tags.
StatusTable all_enabled() {
    return StatusTable::build(2, [](const Choice&) { return Status{true, std::nullopt}; });
}

// Checks each gallery's make-up through the boxes that were built: its headings, the cells in each
// row, the cell sizes and the width of the popup. A second part looks at the text inside chosen
// cells.
TEST_F(Groups, GalleryHeadingsRowsCellSizesAndWidths) {
    table = all_enabled();
    inputs.pens = pen_set(DEFAULT_SECTION_COLOUR);
    // Read from the theme, so the expected widths follow a change of the menu padding.
    const float padding = theme.menu().padding;
    const std::vector<std::uint32_t> two{5, 0}, one{2};
    const struct {
        std::string_view popup;
        // Recent entries for the case. They view `two` and `one` above, which must therefore live
        // as long as the cases.
        std::span<const std::uint32_t> bullets, numbering;
        std::vector<std::string> headings;
        std::vector<std::size_t> rows;  // cells in each row, top to bottom
        // In the symbol popup the two differ: a symbol is 32 by 32, while "More Symbols" takes the
        // full width of 160 and is 28 high.
        std::vector<std::pair<float, float>> sizes;  // of the first and the last cell
        float inner;                                 // the width inside the menu's padding
    } cases[] = {
        {"bullets", two, {}, {"Recently Used Bullets", "Bullet Library"},
         {2, 5, 5, 5, 5, 5, 5, 5}, {{36, 36}, {36, 36}}, 180},
        {"bullets", {}, {}, {"Bullet Library"}, {5, 5, 5, 5, 5, 5, 5}, {{36, 36}, {36, 36}}, 180},
        {"numbering", {}, one, {"Recently Used Number Formats", "Numbering Library"},
         {1, 5, 5, 5, 5}, {{72, 56}, {72, 56}}, 360},
        {"symbol", {}, {}, {}, {5, 5, 5, 5, 1}, {{32, 32}, {160, 28}}, 160},
        {"pen", {}, {}, {"Pens"}, {5, 5, 5}, {{40, 24}, {40, 24}}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.popup) + " " + std::to_string(c.rows.size()));
        // Both recent lists are set in every case, empty ones too, so nothing is left over from
        // the case before.
        inputs.recent_bullets = c.bullets;
        inputs.recent_numbering = c.numbering;
        const ui::Id popup = popup_of(c.popup);
        open(popup);
        const ui::Built* surface = f.box(popup);
        ASSERT_NE(surface, nullptr);
        // Inside the padding the width is five cells: 5 times 36 is 180 for bullets, and 5 times
        // 72 is 360 for numbering.
        EXPECT_EQ(surface->spec.width, ui::Size::fixed(2 * padding + c.inner));
        std::vector<std::string> headings;
        std::vector<std::size_t> rows;
        // Children are stored as indexes into the frame's list of boxes, so they are looked up in
        // `boxes` and hold for this frame.
        for (const std::size_t child : surface->children) {
            const ui::Built& b = f.ui.boxes[child];
            if (b.spec.text && !b.spec.text->empty()) headings.push_back(*b.spec.text);
            std::size_t cells = 0;
            for (const std::size_t inner : b.children) {
                // Adds 1 for each child with the role of a menu item and 0 for the others.
                cells += f.ui.boxes[inner].spec.role == ui::widgets::role::MENU_ITEM;
            }
            // A heading or a rule holds no cells and is not counted as a row.
            if (cells) rows.push_back(cells);
        }
        EXPECT_EQ(headings, c.headings);
        EXPECT_EQ(rows, c.rows);
        std::size_t total = 0;
        for (std::size_t n : rows) total += n;
        const ui::Built* first = f.box(cell(popup, 0));
        // Cell indexes run on through the sections, so the last one is the total less one: 2 + 35
        // bullet cells end at cell 36.
        const ui::Built* last = f.box(cell(popup, total - 1));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(first->spec.width, ui::Size::fixed(c.sizes[0].first));
        EXPECT_EQ(first->spec.height, ui::Size::fixed(c.sizes[0].second));
        EXPECT_EQ(last->spec.width, ui::Size::fixed(c.sizes[1].first));
        EXPECT_EQ(last->spec.height, ui::Size::fixed(c.sizes[1].second));
        EXPECT_EQ(first->spec.padding.x, 4);
        f.ui.close_popup(popup);
    }
    // What the cells show: a bullet in its own face at 18 points, "None", three numbered lines
    // at 11 points, "More Symbols".
    inputs.recent_bullets = two;
    open(popup_of("bullets"));
    // Bullet 5 is first in the recent list, so it stands in cell 0 of the gallery just opened.
    const auto bullet = canvas::editor::format::bullet_rows()[5];
    const ui::Built* five = f.box(ui::Id::child(cell(popup_of("bullets"), 0), "bullet"));
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->spec.font_size, 18);
    EXPECT_EQ(five->spec.family, std::string(bullet.face));
    // The text depends on the face as well as on the character, so the expected value is made with
    // the same symbol_text call and not written out here.
    EXPECT_EQ(five->spec.text, canvas::outline::symbol_text(
                                   bullet.face, canvas::editor::format::bullet_character(bullet)));
    // The two recent bullets come first, which puts "None" at cell 2.
    const ui::Built* none = f.box(ui::Id::child(cell(popup_of("bullets"), 2), "none"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->spec.text, "None");
    f.ui.close_popup(popup_of("bullets"));
    open(popup_of("numbering"));
    // The last case left the recent numbering empty, so cell 1 is the first format, right after
    // "None".
    for (std::uint64_t n = 1; n <= 3; ++n) {
        const ui::Built* number = f.box(ui::Id::child(
            ui::Id::child(cell(popup_of("numbering"), 1),
                          std::pair<std::string_view, std::uint64_t>("line", n)),
            "number"));
        ASSERT_NE(number, nullptr) << n;
        EXPECT_EQ(number->spec.font_size, 11);
        EXPECT_EQ(number->spec.text, std::to_string(n) + ".") << "the first format is \"1.\"";
    }
    f.ui.close_popup(popup_of("numbering"));
    open(popup_of("symbol"));
    const ui::Built* more =
        f.box(ui::Id::child(ui::Id::child(cell(popup_of("symbol"), 20), "more"), "text"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->spec.text, "More Symbols");
    EXPECT_EQ(f.box(ui::Id::child(cell(popup_of("symbol"), 20), "more"))->spec.gap, 6);
}

// Opens each group's menu, in the full or the folded form, and compares the labels of its rows in
// order. The folded Insert menu is the group's own commands followed by the same rows as its full
// form's "more" menu.
TEST_F(Groups, MenusListTheirRowsInOrder) {
    table = all_enabled();
    const NoteTag a{"Important", 0, std::nullopt, 0x0000FFFF, std::nullopt};
    const NoteTag b{"Question", 0, 0x00FF0000, std::nullopt, std::nullopt};
    tags = {{a.label, &tag_art(a), std::nullopt, std::nullopt},
            {b.label, &tag_art(b), std::nullopt, std::nullopt}};
    inputs.pens = pen_set(DEFAULT_SECTION_COLOUR);
    using Lay = void (*)(Ribbon&, const RibbonInputs&);
    // These two lists appear in both Insert cases, so they are written once and put together with
    // joined().
    const std::vector<std::string> extras{"Attach File",  "Insert Space", "Time",
                                          "Date & Time",  "Record Audio", "Record Video"};
    const std::vector<std::string> drawing{"Select & Type", "Pen", "Eraser", "Lasso Select",
                                           "Line", "Arrow", "Rectangle", "Oval", "Snap To Grid"};
    const auto joined = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const struct {
        // A plain function pointer. The groups that take the Ribbon alone are wrapped in lambdas
        // without captures, which convert to it.
        Lay lay;
        // When set, the row is narrowed to 60 so that the group goes into its single menu.
        bool folded;
        std::vector<std::string_view> dropdown;  // under the group's form
        // A split head has a command of its own, so the menu opens from its arrow, the child
        // "menu", and not from the head itself.
        bool split_head;
        std::vector<std::string> rows;
    } cases[] = {
        {paragraph_group, false, {"paragraph", "full", "align"}, false,
         {"Align Left", "Center", "Align Right", "Decrease Indent", "Increase Indent"}},
        {paragraph_group, true, {"paragraph", "folded", "menu"}, true,
         {"Bullets Options", "Numbering", "Numbering Options", "Align Left", "Center",
          "Align Right", "Decrease Indent", "Increase Indent"}},
        {[](Ribbon& r, const RibbonInputs&) { tags_group(r); }, false, {"tags", "full", "tags"},
         false, {"Important", "Question", "Customize Tags", "Remove Tag", "Find Tags"}},
        {insert_groups, false, {"insert", "full", "more"}, false, joined({extras, drawing})},
        {insert_groups, true, {"insert", "folded", "menu"}, false,
         joined({{"Table", "Picture", "Link", "Date", "Equation", "Symbol"}, extras, drawing})},
        {draw_group, false, {"draw", "full", "shapes"}, false,
         {"Line", "Arrow", "Rectangle", "Oval", "Snap To Grid"}},
        {[](Ribbon& r, const RibbonInputs&) { view_group(r); }, false, {"view", "more"}, false,
         {"Zoom In", "Zoom Out", "Actual Size", "Page Color", "Notebook List", "Page List",
          "Pages Match UI Theme", "Full Page View", "Hide Spelling Errors", "Spelling",
          "Markdown Shortcuts"}},
    };
    for (const auto& c : cases) {
        ui::Id dropdown = row();
        std::string trace;
        for (std::string_view key : c.dropdown) {
            dropdown = ui::Id::child(dropdown, key);
            trace += std::string(key) + " ";
        }
        SCOPED_TRACE(trace);
        // Holds the case by reference and is replaced for each one, so frames may run only within
        // the same turn of the loop.
        build = [&](Ribbon& ribbon) {
            if (c.folded) ribbon.ui.boxes.back().spec.width = ui::Size::fixed(60);
            c.lay(ribbon, inputs);
        };
        // The rows are gathered from all boxes of the frame, so a menu left open by the case
        // before would add its rows to this one.
        f.ui.popups.clear();
        frame();
        frame();
        if (c.folded) {
            // Makes sure that the group did fold, or the case would not be testing the folded
            // menu.
            ASSERT_TRUE(f.box(in({c.dropdown[0], "full"}))->hidden);
        }
        const ui::Id head = ui::Id::child(dropdown, "head");
        f.click(c.split_head ? ui::Id::child(head, "menu") : head);
        frame();
        frame();
        ASSERT_NE(f.ui.popup(ui::Id::child(dropdown, "popup")), nullptr);
        std::vector<std::string> rows;
        // Boxes are read in the order they were built, which gives the rows from top to bottom.
        // Separators do not appear, as they have no menu item label.
        for (const ui::Built& box : f.ui.boxes) {
            if (box.node && box.spec.role == ui::widgets::role::MENU_ITEM && box.node->label) {
                rows.push_back(*box.node->label);
            }
        }
        EXPECT_EQ(rows, c.rows);
    }
}

// Opens a menu, goes to a submenu row and presses ArrowRight. The popup that opens must be the one
// popup_of names for the full form, with the same number of cells.
TEST_F(Groups, SubmenuRowsOpenTheFullFormsPopups) {
    table = all_enabled();
    inputs.pens = pen_set(DEFAULT_SECTION_COLOUR);
    using Lay = void (*)(Ribbon&, const RibbonInputs&);
    const struct {
        Lay lay;
        std::vector<std::string_view> dropdown;
        bool split_head;
        std::size_t row;  // of the submenu, separators not counted
        std::string_view popup;
        // Bullets and numbering count "None": 34 bullets make 35 cells. Symbol counts "More
        // Symbols" after its twenty symbols.
        std::uint64_t cells;
    } cases[] = {
        {paragraph_group, {"paragraph", "folded", "menu"}, true, 0, "bullets", 35},
        {paragraph_group, {"paragraph", "folded", "menu"}, true, 2, "numbering", 20},
        {insert_groups, {"insert", "folded", "menu"}, false, 0, "table", 80},
        {insert_groups, {"insert", "folded", "menu"}, false, 5, "symbol", 21},
        {insert_groups, {"insert", "folded", "menu"}, false, 13, "pen", 15},
        {insert_groups, {"insert", "full", "more"}, false, 7, "pen", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.popup) + " " + std::string(c.dropdown[1]));
        ui::Id dropdown = row();
        for (std::string_view key : c.dropdown) dropdown = ui::Id::child(dropdown, key);
        const bool folded = c.dropdown[1] == "folded";
        build = [&](Ribbon& ribbon) {
            // Narrows the row before any group is laid out. The case with the full form leaves the
            // width alone.
            if (folded) ribbon.ui.boxes.back().spec.width = ui::Size::fixed(60);
            c.lay(ribbon, inputs);
            // The pens popup is the Draw group's, whichever menu opened it.
            if (c.lay == insert_groups) draw_group(ribbon, inputs);
        };
        f.ui.popups.clear();
        frame();
        frame();
        const ui::Id head = ui::Id::child(dropdown, "head");
        f.click(c.split_head ? ui::Id::child(head, "menu") : head);
        frame();
        frame();
        const ui::Id menu = ui::Id::child(dropdown, "popup");
        ASSERT_NE(f.ui.popup(menu), nullptr);
        // Set directly, to avoid pressing the arrow once per row. In the folded Insert menu the
        // six commands are rows 0 to 5 and the extras 6 to 11, so Pen, second of the drawing rows,
        // is 13. The "more" menu lacks those six commands, which makes it 7.
        f.ui.popup(menu)->highlighted = c.row;
        key(ui::NamedKey::ArrowRight);
        frame();
        const ui::Id popup = popup_of(c.popup);
        ASSERT_NE(f.ui.popup(popup), nullptr);
        // The last cell is there and the one after it is not, so together the two lines fix the
        // exact count.
        EXPECT_NE(f.box(cell(popup, c.cells - 1)), nullptr);
        EXPECT_EQ(f.box(cell(popup, c.cells)), nullptr);
    }
}

}  // namespace
}  // namespace quillmere
