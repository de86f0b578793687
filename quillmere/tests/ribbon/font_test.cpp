// The Font group: the sizes offered for what is typed, the face rows, the colour grids giving the
// chosen cell's own COLORREF and the Font Color bar, and the style gallery.

#include <gtest/gtest.h>

#include "quillmere/commands/table.hpp"
#include "quillmere/ribbon/ribbon.hpp"
#include "quillmere/tests/ribbon/harness.hpp"
#include "ui/popup/pickers.hpp"

namespace quillmere {
namespace {

using commands::Id;
using commands::Kind;
using testing::Frames;

// Each case gives a text and what size_rows must return. A size between halves goes down to the
// half below: 11.3 gives 11, not the nearer 11.5, and 11.75 gives 11.5. The range test comes after
// a plain number is read: 5 and 131 give no rows, 6 and 130.4 (as 130) give one. Text that is no
// plain number, such as "-7" or "1e1", gets the standard list with the hint.
TEST(FontSizes, RowsForWhatIsTyped) {
    const struct {
        std::string_view typed;
        std::vector<float> rows;  // empty with `standard`: the seventeen
        // True when the rows must equal STANDARD_SIZES in its order; `rows` is then not looked at.
        bool standard;
        // Independent of `standard`: empty text has the standard list without the hint, "big" has
        // the list with it, and "5" has the hint with no rows at all.
        bool hint;
    } cases[] = {
        {"", {}, true, false},
        {"11.3", {11}, false, false},
        {"11.75", {11.5f}, false, false},
        {"5", {}, false, true},
        {"131", {}, false, true},
        {"big", {}, true, true},
        {" 12 ", {12}, false, false},
        {"6", {6}, false, false},
        {"130.4", {130}, false, false},
        {"-7", {}, true, true},
        {"1e1", {}, true, true},
        {".", {}, true, true},
    };
    for (const auto& c : cases) {
        // The quotes make the empty text and the spaces round " 12 " visible in a failure message.
        SCOPED_TRACE(std::string("typed \"") + std::string(c.typed) + "\"");
        const font::SizeRows rows = font::size_rows(c.typed);
        EXPECT_EQ(rows.hint, c.hint);
        std::vector<float> sizes;
        for (const font::SizeRow& row : rows.rows) sizes.push_back(row.size);
        if (c.standard) {
            EXPECT_EQ(sizes,
                      std::vector<float>(font::STANDARD_SIZES.begin(), font::STANDARD_SIZES.end()));
        } else {
            // Exact comparison of floats works because whole and half sizes have exact binary
            // values.
            EXPECT_EQ(sizes, c.rows);
            // A row made from the text carries the `typed` flag. For "5" and "131" there are no
            // rows, so this loop checks nothing.
            for (const font::SizeRow& row : rows.rows) EXPECT_TRUE(row.typed);
        }
    }
    // A whole size is written without a decimal part, and a half keeps one digit.
    EXPECT_EQ(font::size_text(11), "11");
    EXPECT_EQ(font::size_text(10.5f), "10.5");
}

// With nothing filtered the rows come in three parts: the four defaults at 0 to 3, the "Recent"
// heading at 4 with its two faces at 5 and 6, and the families at 7 and 8. The expected lists of
// texts, rules and headings are read side by side by these indexes.
TEST(FontFaces, DefaultsRecentThenFamiliesWithSubstitutes) {
    const std::vector<std::string> recent{"Georgia", "Calibri"};
    const std::vector<std::string> families{"Carlito", "DejaVu Sans"};
    // The map goes from the face asked for to the family that stands in for it, so Calibri is
    // shown as "Carlito (Calibri)" while its row still stands for Calibri.
    const std::map<std::string, std::string> substitutes{{"Calibri", "Carlito"}};
    const auto rows = font::face_rows(false, recent, families, &substitutes);
    std::vector<std::string> texts;
    std::vector<bool> rules, headings;
    for (const auto& row : rows) {
        texts.push_back(row.text);
        rules.push_back(row.rule_before);
        headings.push_back(row.heading);
    }
    // Repeats across the parts are kept: Calibri is both a default and a recent face, and Carlito
    // also has a plain row of its own as a family.
    EXPECT_EQ(texts, (std::vector<std::string>{"Carlito (Calibri)", "Arial", "Times New Roman",
                                               "Courier New", "Recent", "Georgia",
                                               "Carlito (Calibri)", "Carlito", "DejaVu Sans"}));
    // Rules stand before index 4, the heading, and index 7, the first family, and so divide the
    // three parts.
    EXPECT_EQ(rules, (std::vector<bool>{0, 0, 0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(headings, (std::vector<bool>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // Typing leaves the defaults and recent faces out and keeps every row's index.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].unfiltered_only, i < 7) << i;
    // "S (F)" stands for F.
    EXPECT_EQ(rows[0].face, "Calibri");
    // The recent row must give back the name asked for, not the substitute, or choosing it would
    // change the face to Carlito.
    EXPECT_EQ(rows[6].face, "Calibri");

    // Filtered: the families alone, the first without a rule; no recent faces: no heading.
    const auto filtered = font::face_rows(true, recent, families, nullptr);
    // Stops here on a wrong count, since the next line reads the first element.
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_FALSE(filtered[0].rule_before);
    // Four defaults and two families make 6; a heading left without recent faces would make 7.
    EXPECT_EQ(font::face_rows(false, {}, families, nullptr).size(), 6u);
}

// The Font group laid out alone with every command enabled.
struct FontGroup : ::testing::Test {
    // Lives as long as the test, so popups, clicks and laid out boxes carry over from one frame to
    // the next.
    Frames f;
    // Passed to a new Ribbon in every frame, so a test can replace the table and see the effect at
    // its next frame().
    StatusTable table =
        testing::statuses({Id(Kind::Styles), Id(Kind::Highlight), Id(Kind::FontColor),
                           Id(Kind::FormatPainter), Id(Kind::ClearFormatting)});
    ui::theme::Theme theme = ui::theme::Theme::light({0, 0, 0});
    RibbonInputs inputs;
    // Holds the choice made in the latest frame and is overwritten by the next one, so it has to
    // be read straight after the frame that handles the click or key.
    std::optional<Invocation> pending;

    // Builds one frame with the group inside a "tools" row. A click or key given between calls
    // shows its result in `pending` after the next call.
    void frame() {
        f.frame([&] {
            // The Ribbon lives for one frame, which is why its pending choice is copied out before
            // the lambda ends.
            Ribbon ribbon{f.ui, theme, table};
            ui::BoxSpec row;
            row.width = ui::Size::share(1);
            row.height = ui::Size::fixed(34);
            (void)f.ui.open("tools", std::move(row));
            font_group(ribbon, inputs);
            f.ui.pop();
            pending = ribbon.pending;
        });
    }
    // Ids are paths of keys from the root, so this must follow the nesting that frame() builds:
    // "tools", then "font", then the control's key.
    ui::Id in_font(std::string_view key) const {
        return ui::Id::child(ui::Id::child(ui::Id::child(ui::Id{0}, "tools"), "font"), key);
    }
    // A cell's key is the pair of "cell" and its index, directly under the popup, whatever row the
    // cell is drawn in.
    static ui::Id cell(ui::Id popup, std::uint64_t i) {
        return ui::Id::child(popup, std::tuple<std::string_view, std::uint64_t>("cell", i));
    }
};

// Goes through both palettes entry by entry. The popup is opened and a frame run so that the cell
// has a box to click, then a second frame turns the click into a choice.
TEST_F(FontGroup, ChosenCellGivesItsOwnColorref) {
    frame();
    const struct {
        std::string_view key;
        std::span<const font::PaletteEntry> palette;
    } grids[] = {{"highlight", font::HIGHLIGHT_PALETTE}, {"color", font::FONT_COLOR_PALETTE}};
    for (const auto& grid : grids) {
        for (std::size_t i = 0; i < grid.palette.size(); ++i) {
            f.ui.open_popup(popup_of(grid.key));
            frame();
            // Cell 0 is the "none" cell, so palette entry i stands in cell i + 1: entry 0 is
            // clicked at cell 1.
            f.click(cell(popup_of(grid.key), i + 1));
            frame();
            ASSERT_TRUE(pending) << grid.key << " " << i;
            // std::get throws if the choice is of the other kind, so this also proves that each
            // grid gives its own kind of choice.
            const std::optional<std::uint32_t> colour =
                grid.key == "color" ? std::get<Choice::FontColor>(pending->value).colour
                                    : std::get<Choice::Highlight>(pending->value).colour;
            EXPECT_EQ(colour, grid.palette[i].colorref) << grid.palette[i].name;
        }
        // The "none" cell takes the colour off.
        f.ui.open_popup(popup_of(grid.key));
        frame();
        f.click(cell(popup_of(grid.key), 0));
        frame();
        ASSERT_TRUE(pending);
        const std::optional<std::uint32_t> colour =
            grid.key == "color" ? std::get<Choice::FontColor>(pending->value).colour
                                : std::get<Choice::Highlight>(pending->value).colour;
        // Taking the colour off is an empty optional, which stays distinct from black, whose
        // COLORREF is 0.
        EXPECT_EQ(colour, std::nullopt);
    }
}

TEST_F(FontGroup, FontColorBarFollowsTheLastColour) {
    // Reads the colour of the first mark drawn over the Font Color icon. It gives nullopt both
    // when the icon has no box and when it has no marks, so neither can equal an expected colour.
    const auto bar = [&]() -> std::optional<ui::Colour> {
        const ui::Id icon = ui::Id::child(
            ui::Id::child(ui::Id::child(ui::Id::child(in_font("character"), "full"), "color"),
                          "button"),
            "icon");
        const ui::Built* box = f.box(icon);
        if (!box || box->marks.empty()) return std::nullopt;
        return box->marks.front().colour;
    };
    frame();
    EXPECT_EQ(bar(), theme.text);          // "Automatic"
    // A COLORREF keeps red in its lowest byte, so 0x000000FF is full red. The bar holds the linear
    // form, hence font::linear in the check below.
    inputs.last_font_colour = 0x000000FF;  // "Red"
    frame();
    EXPECT_EQ(bar(), font::linear(0x000000FF));
    // The Highlight button never shows one.
    const ui::Id highlight = ui::Id::child(
        ui::Id::child(ui::Id::child(ui::Id::child(in_font("character"), "full"), "highlight"),
                      "button"),
        "icon");
    // Needed before the check for no marks: a wrong path would otherwise be followed through a
    // null pointer.
    ASSERT_NE(f.box(highlight), nullptr);
    EXPECT_TRUE(f.box(highlight)->marks.empty());
}

// Shows that cell heights follow the sheet's own sizes, that the current style is marked by its
// border, and that cell 11, past the styles, opens the way to the themes.
TEST_F(FontGroup, StyleGallery) {
    // Works on a local sheet so that two sizes can be set far apart, one large and one small.
    // `inputs` keeps a pointer to it, so it must outlive the frames below.
    themes::Sheet sheet = themes::onenote();
    sheet.styles[0].size = 20;
    sheet.styles[1].size = 7;
    inputs.sheet = &sheet;
    inputs.format.style = "blockquote";
    const ui::Id popup = popup_of("styles");
    // Half points stand on the pixel grid at twice the scale.
    f.scale = 2;
    f.ui.open_popup(popup);
    frame();
    const auto height = [&](std::uint64_t i) {
        // value() throws when the cell was not laid out, so a missing cell cannot pass as a height
        // of zero.
        const ui::Rect r = f.ui.laid_out(cell(popup, i)).value();
        return r.y1 - r.y0;
    };
    EXPECT_FLOAT_EQ(height(0), 38);
    // At scale 2 a height of 20.5 is 41 whole pixels; at scale 1 it would fall between two.
    EXPECT_FLOAT_EQ(height(1), 20.5f);
    EXPECT_FLOAT_EQ(height(11), 24);
    // The Quote cell is the selected one.
    const ui::Built* quote = f.box(cell(popup, 8));
    ASSERT_NE(quote, nullptr);
    EXPECT_EQ(quote->spec.border, theme.accent);
    EXPECT_EQ(f.box(cell(popup, 0))->spec.border, std::nullopt);

    // Cell i gives style i, with no "none" cell in front as in the colour grids.
    f.click(cell(popup, 2));
    frame();
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending->id(), Id::style(2));
    f.ui.open_popup(popup);
    frame();
    f.click(cell(popup, 11));
    frame();
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending->id(), Id(Kind::Themes));

    // An unknown style selects nothing.
    inputs.format.style = "unknown";
    f.ui.open_popup(popup);
    frame();
    // Cells 0 to 11 are the whole gallery used here, the themes cell included.
    for (std::uint64_t i = 0; i < 12; ++i)
        EXPECT_EQ(f.box(cell(popup, i))->spec.border, std::nullopt);
}

// An empty status table leaves Styles disabled. The click is followed by two frames, as in the
// tests where a dropdown does open, so a late opening would be seen too.
TEST_F(FontGroup, DisabledStylesCannotOpen) {
    table = testing::statuses({});
    const ui::Id popup = popup_of("styles");
    frame();
    f.click(in_font("styles"));
    frame();
    frame();
    EXPECT_EQ(f.ui.popup(popup), nullptr);
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// First chooses a face by typing and Enter, then opens the popup again and leaves it with Escape,
// which must close it without a choice.
TEST_F(FontGroup, FacePopupFiltersByTypingAndClosesWithEscape) {
    const std::vector<std::string> families{"DejaVu Sans", "Georgia"};
    inputs.families = families;
    // The font and size dropdowns open under this flag, not through the status table, which has no
    // entry for them here.
    inputs.font_controls = true;
    inputs.format.font = "Arial";
    frame();
    f.click(in_font("font"));
    frame();
    frame();
    ASSERT_NE(f.ui.popup(popup_of("font")), nullptr);
    // The text goes to the open popup as its filter. "Georg" fits Georgia and not DejaVu Sans, so
    // Enter takes Georgia without an arrow key.
    f.ui.event(ui::Event{ui::Event::Text{ui::Event::Text::Typed{"Georg"}}});
    frame();
    EXPECT_EQ(f.ui.popup(popup_of("font"))->filter, "Georg");
    frame();
    f.key(ui::NamedKey::Enter);
    frame();
    ASSERT_TRUE(pending);
    EXPECT_EQ(std::get<Choice::Font>(pending->value).face, "Georgia");

    f.click(in_font("font"));
    frame();
    frame();
    ASSERT_NE(f.ui.popup(popup_of("font")), nullptr);
    f.key(ui::NamedKey::Escape);
    frame();
    frame();
    EXPECT_EQ(f.ui.popup(popup_of("font")), nullptr);
    // Also shows that Georgia, chosen earlier, is not reported a second time.
    EXPECT_FALSE(pending);
}

// A typed size follows the same rounding as size_rows: 13.7 is offered as 13.5, and Enter gives
// that number, not the text as typed.
TEST_F(FontGroup, SizePopupTakesATypedSize) {
    inputs.font_controls = true;
    inputs.format.size = 11;
    frame();
    f.click(in_font("size"));
    frame();
    frame();
    ASSERT_NE(f.ui.popup(popup_of("size")), nullptr);
    f.ui.event(ui::Event{ui::Event::Text{ui::Event::Text::Typed{"13.7"}}});
    frame();
    f.key(ui::NamedKey::Enter);
    frame();
    ASSERT_TRUE(pending);
    EXPECT_FLOAT_EQ(std::get<Choice::Size>(pending->value).points, 13.5f);
}

// Clicks both dropdowns with the flag off. The font button is still built, but its node is marked
// disabled.
TEST_F(FontGroup, WithoutFontControlsTheDropdownsStayShut) {
    inputs.font_controls = false;
    frame();
    f.click(in_font("font"));
    frame();
    f.click(in_font("size"));
    frame();
    frame();
    EXPECT_EQ(f.ui.popup(popup_of("font")), nullptr);
    EXPECT_EQ(f.ui.popup(popup_of("size")), nullptr);
    EXPECT_TRUE(f.box(in_font("font"))->node->disabled);
}

}  // namespace
}  // namespace quillmere
