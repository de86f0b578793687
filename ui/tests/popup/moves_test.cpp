// Gallery, colour-grid and table-picker moves, and the picker's colour arithmetic.

#include "ui/popup/moves.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ui::NamedKey;
using ui::popup::GallerySection;

// The page-background gallery's three sections.
const GallerySection BACKGROUNDS[] = {
    {"Page Color", 18, 9, 40, 32, false},
    {"Background", 9, 3, 120, 92, false},
    {"Rule Lines", 9, 9, 40, 40, false},
};

// Cells are numbered straight through the sections: 0 to 17, 18 to 26 and 27 to 35. Up and down
// step by the column count of the section the move starts in, so 12 goes down by 9 to 21 and 19
// goes up by 3 to 16. Results are held to 0 and 35: 30 + 9 = 39 becomes 35.
TEST(GalleryMove, Table) {
    constexpr auto L = NamedKey::ArrowLeft, R = NamedKey::ArrowRight, U = NamedKey::ArrowUp,
                   D = NamedKey::ArrowDown;
    struct Case {
        const char* name;
        NamedKey key;
        // The move starts here when set, otherwise from the first selected cell, otherwise from
        // cell 0.
        std::optional<std::size_t> highlighted;
        // Order matters: with {20, 4} the move starts from 20, the first entry, not from the
        // lowest.
        std::vector<std::size_t> selected;
        std::size_t expected;
    } cases[] = {
        {"first press moves one step from cell 0", R, std::nullopt, {}, 1},
        {"from the first current cell", R, std::nullopt, {20, 4}, 21},
        {"a highlight wins over current cells", L, 7, {20}, 6},
        {"left stops at 0", L, 0, {}, 0},
        {"up from the first row goes to 0", U, 5, {}, 0},
        {"down across into Background by 9", D, 12, {}, 21},
        {"Background steps by its 3 columns", D, 18, {}, 21},
        {"up from Background's first row into Page Color", U, 19, {}, 16},
        {"up from Rule Lines by 9", U, 27, {}, 18},
        {"down near the end stops at the last cell", D, 30, {}, 35},
        {"right stops at the last cell", R, 35, {}, 35},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::popup::gallery_move(BACKGROUNDS, c.key, c.highlighted, c.selected),
                  c.expected)
            << c.name;
}

TEST(GridMove, Table) {
    // Two text rows ("Automatic", "No Color") above 10 swatches in rows of 5.
    struct Case {
        NamedKey key;
        // Positions 0 and 1 are the text rows, 2 to 6 the first swatch row and 7 to 11 the second.
        // Left and right run on across a row's end, as from 6 to 7, while up from any swatch in
        // the first row, such as 4, goes to the last text row.
        std::size_t from, to;
    } cases[] = {
        {NamedKey::ArrowDown, 0, 1},  {NamedKey::ArrowDown, 1, 2},   // last text row to swatch
        {NamedKey::ArrowDown, 3, 8},  {NamedKey::ArrowDown, 8, 8},   // last swatch row stays
        {NamedKey::ArrowUp, 9, 4},    {NamedKey::ArrowUp, 4, 1},     // first swatch row up
        {NamedKey::ArrowUp, 2, 1},    {NamedKey::ArrowUp, 1, 0},  {NamedKey::ArrowUp, 0, 0},
        {NamedKey::ArrowLeft, 0, 0},  {NamedKey::ArrowRight, 11, 11}, {NamedKey::ArrowRight, 6, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::popup::grid_move(2, 10, 5, c.key, c.from), c.to) << c.from;
}

TEST(TablePicker, MovesSizeAndLabel) {
    // Cells are numbered across rows of 10, so 23 is column 3 of row 2. Counting from one gives 4
    // columns by 3 rows, columns first.
    EXPECT_EQ(ui::popup::table_size(23), (std::pair<std::size_t, std::size_t>{4, 3}));
    EXPECT_EQ(ui::popup::table_label(4, 3), "4x3 Table");
    EXPECT_EQ(ui::popup::table_size(79), (std::pair<std::size_t, std::size_t>{10, 8}));
    EXPECT_EQ(ui::popup::table_move(NamedKey::ArrowDown, 73), 73u);   // row 7
    // Adding one would give 30, the start of the next row; unlike the gallery, the picker stops at
    // the row's edge.
    EXPECT_EQ(ui::popup::table_move(NamedKey::ArrowRight, 29), 29u);  // column 9
    EXPECT_EQ(ui::popup::table_move(NamedKey::ArrowLeft, 30), 30u);   // column 0
    EXPECT_EQ(ui::popup::table_move(NamedKey::ArrowUp, 5), 5u);
    // Down adds a full row of 10.
    EXPECT_EQ(ui::popup::table_move(NamedKey::ArrowDown, 13), 23u);
    EXPECT_EQ(ui::popup::table_move(NamedKey::ArrowRight, 22), 23u);
}

TEST(Colours, FromHsl) {
    using ui::popup::from_hsl;
    // Colours are packed with red in the lowest byte, so hue 0 gives 0x000000FF. Hue wraps, making
    // -60 the same as 300, and has no effect at saturation 0. At hue 30 green is half of 255,
    // rounded up to 0x80.
    struct Case {
        ui::popup::Hsl hsl;
        std::uint32_t colour;
    } cases[] = {
        {{0, 1, 0.5f}, 0x000000FF},     {{120, 1, 0.5f}, 0x0000FF00},
        {{240, 1, 0.5f}, 0x00FF0000},   {{-60, 1, 0.5f}, 0x00FF00FF},
        {{360, 1, 0.5f}, 0x000000FF},   {{77, 0, 0.5f}, 0x00808080},
        {{300, 0, 0.5f}, 0x00808080},   {{0, 0, 1}, 0x00FFFFFF},
        {{0, 0, 0}, 0},                 {{30, 1, 0.5f}, 0x000080FF},
    };
    for (const Case& c : cases) EXPECT_EQ(from_hsl(c.hsl), c.colour) << c.hsl.hue;
}

TEST(Colours, PickerStartRoundTrips) {
    // The picker's default start colour, and a few others, come back through HSL unchanged.
    for (std::uint32_t colour : {0x00F8EEDDu, 0x000000FFu, 0x00123456u, 0x00808080u, 0u})
        EXPECT_EQ(ui::popup::from_hsl(ui::popup::to_hsl(colour)), colour) << std::hex << colour;
    // A grey has no hue of its own, so zero is the agreed answer for both hue and saturation.
    const ui::popup::Hsl grey = ui::popup::to_hsl(0x00808080);
    EXPECT_EQ(grey.hue, 0);
    EXPECT_EQ(grey.saturation, 0);
}

TEST(Colours, Hex) {
    // The components are linear light, so 0.5 is encoded for sRGB as BC, not 80.
    EXPECT_EQ(ui::popup::hex(draw::render::Color{1, 0.5f, 0, 1}), "#FFBC00");
    // The packed form has red lowest, while the text puts red first, so the bytes appear reversed.
    EXPECT_EQ(ui::popup::hex(0x00F8EEDDu), "#DDEEF8");
    // Values outside 0 to 1 are clamped. The blue value lies at the end of sRGB's linear part:
    // 0.0031308 * 12.92 * 255 is about 10.3, giving 0A.
    EXPECT_EQ(ui::popup::hex(draw::render::Color{-1, 2, 0.0031308f, 1}), "#00FF0A");
}

}  // namespace
