/*
 * Checks how texts become shaped labels: caching and ageing, shared handles, line breaks, glyph
 * positions, writing direction, font choice and the labels that boxes carry. Tests that need fonts
 * build a fresh Texts or Ui over test_fonts(), ask it for labels, and then look at the label or
 * walk its glyph runs. Where a Texts is used alone the frame number is passed by hand, so calling
 * trim() with a later number plays out ageing. Fonts are told apart by their file bytes, taken
 * from the runs by fonts_of() and from disk by read().
 */
#include "ui/text/label.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "ui/lib/ui.hpp"

namespace {

using ui::text::Label;
using ui::text::Texts;

const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::filesystem::path CROSCORE = "/usr/share/fonts/truetype/croscore";

// DejaVu Sans first: the generic sans-serif family of these tests.
std::shared_ptr<const draw::text::FontSystem> test_fonts() {
    return draw::text::file_fonts(
        {DEJAVU, CROSCORE / "Arimo-Regular.ttf", CROSCORE / "Arimo-Bold.ttf"});
}

// Gives a separate copy of the file's bytes, so tests must compare contents, not pointers. A file
// that cannot be opened gives an empty vector and no error.
draw::text::FontBytes read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
}

// The font bytes of every run, in order.
std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> fonts_of(const Label& label) {
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> out;
    label.runs([&](const draw::render::text::GlyphRun& run) { out.push_back(run.font.bytes); });
    return out;
}

class Labels : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(DEJAVU) || !std::filesystem::exists(CROSCORE))
            GTEST_SKIP() << "the fonts ./setup installs are missing";
    }
};

TEST_F(Labels, EachStyleIsShapedOnceAndServedFromTheCache) {
    Texts texts(test_fonts());
    const auto a = texts.styled("Notes", 13, false, false, {}, 1);
    EXPECT_EQ(texts.styled("Notes", 13, false, false, {}, 1), a);
    // The next float above 13 must count as another size: the cache compares sizes exactly and
    // does not round them.
    EXPECT_NE(texts.styled("Notes", std::nextafter(13.0f, 14.0f), false, false, {}, 1), a);
    EXPECT_NE(texts.styled("Notes", 13, false, false, std::string("Arimo"), 1), a);
    EXPECT_NE(texts.styled("Notes", 13, true, false, {}, 1), a);
    EXPECT_NE(texts.styled("Notes", 13, false, true, {}, 1), a);
    // Six requests gave five entries: the plain label, then one each for size, family, bold and
    // italic. The repeated request added none.
    EXPECT_EQ(texts.cached(), 5u);
    EXPECT_EQ(a->text(), "Notes");
    EXPECT_EQ(a->size(), 13.0f);
    EXPECT_GT(a->width(), 20.0f);
    EXPECT_GT(a->height(), 13.0f);
}

TEST_F(Labels, UnaskedLabelsLeaveAfterAFrameButLiveWhileShown) {
    Texts texts(test_fonts());
    const auto kept = texts.styled("kept", 13, false, false, {}, 1);
    texts.styled("dropped", 13, false, false, {}, 1);
    // Both labels were last asked for in frame 1. At frame 2 that is one frame ago and they stay.
    // At frame 3 it is two, so "dropped" goes while "kept", just asked for again, stays. Frame 5
    // is two past frame 3, and "kept" goes too.
    texts.trim(2);
    EXPECT_EQ(texts.cached(), 2u) << "a frame of grace";
    texts.styled("kept", 13, false, false, {}, 3);
    texts.trim(3);
    EXPECT_EQ(texts.cached(), 1u);
    texts.trim(5);
    EXPECT_EQ(texts.cached(), 0u);
    // A box or display entry still showing it keeps it whole.
    EXPECT_FALSE(fonts_of(*kept).empty());
    // Handles compare by identity, so a new label with the same text is unequal. The old one is
    // still held, so the new one cannot land on its address and pass for it.
    EXPECT_NE(texts.styled("kept", 13, false, false, {}, 5), kept) << "made again";
}

// Boxes, states and display entries share a label by a plain count: each copy counts once,
// moves and self-assignment change nothing, and the label lives until its last handle goes.
TEST_F(Labels, HandlesCountEveryHolder) {
    Texts texts(test_fonts());
    ui::text::SharedLabel held = texts.styled("held", 13, false, false, {}, 1);
    EXPECT_EQ(held.use_count(), 2u) << "the cache's and this";
    {
        ui::text::SharedLabel copy = held;
        ui::text::SharedLabel assigned;
        assigned = copy;
        // The four are the cache, held, copy and assigned. The move below hands copy's share to
        // moved, so the count stays.
        EXPECT_EQ(held.use_count(), 4u);
        ui::text::SharedLabel moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(held.use_count(), 4u);
        // Through the reference both lines below assign moved to itself. A handle that let go of
        // its label before taking the new one would miscount here.
        auto& alias = moved;
        moved = alias;
        moved = std::move(alias);
        EXPECT_EQ(moved, held);
        EXPECT_EQ(held.use_count(), 4u);
        assigned = nullptr;
        EXPECT_EQ(held.use_count(), 3u);
    }
    EXPECT_EQ(held.use_count(), 2u);
    // Last asked for in frame 1, the label leaves the cache, and held is its last holder.
    texts.trim(5);
    ASSERT_EQ(texts.cached(), 0u);
    EXPECT_EQ(held.use_count(), 1u);
    EXPECT_EQ(held->text(), "held") << "still whole";
    const Label copied = *held;
    const ui::text::SharedLabel again = texts.styled("held", 13, false, false, {}, 5);
    EXPECT_NE(again, held);
    EXPECT_EQ(copied.text(), "held");
    EXPECT_EQ(held.use_count(), 1u) << "a copied label counts no handle";
}

TEST_F(Labels, LinesEndOnlyAtTheTextsOwnBreaks) {
    Texts texts(test_fonts());
    const auto one = texts.styled("first", 13, false, false, {}, 1);
    const auto two = texts.styled("first\nsecond", 13, false, false, {}, 1);
    ASSERT_TRUE(two->layout());
    EXPECT_EQ(two->layout()->lines().size(), 2u);
    EXPECT_NEAR(two->height(), 2 * one->height(), 0.01f);
    // 300 words of five characters make 1500 characters without a line break. styled() is given no
    // width to wrap at, so they must stay on one line.
    std::string words;
    for (int i = 0; i < 300; ++i) words += "word ";
    const auto wide = texts.styled(words, 13, false, false, {}, 1);
    EXPECT_EQ(wide->layout()->lines().size(), 1u);
    EXPECT_GT(wide->width(), 100 * one->width());
}

TEST_F(Labels, GlyphRunsStartAtTheTopLeftCornerOnTheBaseline) {
    Texts texts(test_fonts());
    const auto label = texts.styled("Ab\ncd", 20, false, false, {}, 1);
    std::vector<draw::render::text::GlyphRun> runs;
    std::vector<std::vector<draw::render::text::Glyph>> glyphs;
    label->runs([&](const draw::render::text::GlyphRun& run) {
        runs.push_back(run);
        glyphs.emplace_back(run.glyphs.begin(), run.glyphs.end());
    });
    ASSERT_EQ(runs.size(), 2u);
    const auto& lines = label->layout()->lines();
    // Positions count from the label's top left corner: x starts at 0, and y is the line's
    // baseline, not its top.
    EXPECT_EQ(glyphs[0][0].x, 0.0f);
    EXPECT_EQ(glyphs[0][0].y, lines[0].baseline);
    EXPECT_GT(glyphs[0][1].x, 0.0f);
    EXPECT_EQ(glyphs[1][0].y, lines[1].baseline);
    EXPECT_GT(lines[1].baseline, lines[0].baseline);
    for (const auto& run : runs) {
        EXPECT_FALSE(run.color) << "the display entry gives the colour";
        EXPECT_TRUE(run.decorations.empty());
        EXPECT_EQ(run.font_size, 20.0f);
    }
    EXPECT_EQ(runs[0].text, "Ab");
}

// The left and right edges of a label's visible clusters (white space hangs past the edges).
std::pair<float, float> ink_span(const Label& label) {
    // The span starts inside out, so the first visible cluster sets both ends. Without one it
    // comes back as (infinity, -infinity), so callers must check for ink first.
    float left = INFINITY, right = -INFINITY;
    for (const auto& c : label.layout()->clusters()) {
        if (c.whitespace) continue;
        left = std::min(left, c.x);
        right = std::max(right, c.x + c.advance);
    }
    return {left, right};
}

TEST_F(Labels, RightToLeftMixedAndEmptyTextsLieWithinTheirOwnWidth) {
    // Lines align within the room they have: a label alone has its widest line, a wrapped one
    // the width it was given. Right-to-left text sits at the right edge of that room.
    Texts texts(test_fonts());
    const char* const samples[] = {
        "\u0645\u0644\u0627\u062d\u0638\u0627\u062a",         // Arabic
        "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",  // Hebrew with a space
        "\u05e9\u05dc\u05d5\u05dd Notes 12",                  // Hebrew, then Latin and digits
        "Notes \u0645\u0644\u0627\u062d\u0638\u0627\u062a",   // Latin, then Arabic
        "\u0645\u0644\u0627\u062d\u0638 \n\u05e9\u05dc",      // two lines, a trailing space
        "\u05e9 ",
        " ",
        "",
    };
    for (const std::string sample : samples) {
        const auto label = texts.styled(sample, 13, false, false, {}, 1);
        ASSERT_TRUE(label->layout()) << sample;
        const auto& layout = *label->layout();
        EXPECT_TRUE(std::isfinite(label->width())) << sample;
        EXPECT_TRUE(std::isfinite(layout.width())) << sample;
        label->runs([&](const draw::render::text::GlyphRun& run) {
            for (const auto& glyph : run.glyphs)
                EXPECT_TRUE(std::isfinite(glyph.x) && std::isfinite(glyph.y)) << sample;
        });
        for (const auto& line : layout.lines()) EXPECT_TRUE(std::isfinite(line.offset)) << sample;

        const bool rtl = layout.right_to_left();
        const bool ink =
            std::ranges::any_of(layout.clusters(), [](const auto& c) { return !c.whitespace; });
        // White space alone or an empty text has no ink to measure, but has still been through the
        // finite checks above.
        if (!ink) continue;
        const auto [left, right] = ink_span(*label);
        EXPECT_GE(left, -0.01f) << sample;
        EXPECT_LE(right, label->width() + 0.01f) << sample;
        // Alone, a label's room is its own width: right-to-left ink must reach that width, and
        // left-to-right ink must begin at 0.
        if (rtl)
            EXPECT_NEAR(right, label->width(), 0.01f) << sample;
        else
            EXPECT_NEAR(left, 0, 0.01f) << sample;

        for (const bool centred : {false, true}) {
            // The room is now 200, more than these samples fill. Centred text has half the spare
            // room on its left: ink 100 wide would begin near 50, so a left edge above 1 shows
            // that it moved.
            const auto wrapped = texts.wrapped(*label, 200, centred, 1);
            const auto [l, r] = ink_span(*wrapped);
            EXPECT_GE(l, -0.01f) << sample;
            EXPECT_LE(r, 200.01f) << sample;
            if (rtl && !centred) {
                EXPECT_NEAR(r, 200, 0.01f) << sample << ": flush right";
            }
            if (centred) {
                EXPECT_GT(l, 1.0f) << sample << ": centred in its room";
            }
        }
    }
}

TEST_F(Labels, FamiliesWeightsAndSizesNoFontTakes) {
    Texts texts(test_fonts());
    const auto arimo_bold = read(CROSCORE / "Arimo-Bold.ttf");
    const auto bold = texts.styled("Bold", 13, true, false, std::string("Arimo"), 1);
    ASSERT_EQ(fonts_of(*bold).size(), 1u);
    // The bytes must be those of the bold file itself, which rules out the regular face made
    // heavier.
    EXPECT_EQ(*fonts_of(*bold)[0], *arimo_bold) << "the family's own bold face";
    // An unknown family is no error: the text falls back to DejaVu Sans, the first file in
    // test_fonts().
    const auto plain = texts.styled("Plain", 13, false, false, std::string("No Such Family"), 1);
    EXPECT_EQ(*fonts_of(*plain)[0], *read(DEJAVU)) << "through the stack to sans-serif";

    // Zero, negative, NaN and infinite sizes still give a label, but one with width 0 and no runs.
    for (const float size : {0.0f, -3.0f, std::nanf(""), INFINITY}) {
        const auto none = texts.styled("x", size, false, false, {}, 1);
        EXPECT_EQ(none->width(), 0.0f);
        EXPECT_TRUE(fonts_of(*none).empty());
    }
}

TEST_F(Labels, RegisteredFontsAreFoundAndEveryLabelIsMadeAgain) {
    ui::Ui ui(ui::Instant{}, std::chrono::milliseconds(500), test_fonts());
    ui.begin(800, 600, 1, ui::Instant{} + std::chrono::seconds(1));
    const std::optional<std::string> family = "Quillmere Preview";
    const auto before = ui.texts.styled("Aa", 13, false, false, family, ui.frame);
    const auto tinos = read(CROSCORE / "Tinos-Regular.ttf");
    ui.preview_font(tinos, *family);
    // A cached label may have been shaped in a fallback font because the family was missing. If
    // registering did not empty the cache, the next request with the same key would get that old
    // label back.
    EXPECT_EQ(ui.texts.cached(), 0u);
    const auto after = ui.texts.styled("Aa", 13, false, false, family, ui.frame);
    EXPECT_NE(after, before);
    EXPECT_EQ(*fonts_of(*after)[0], *tinos);
    EXPECT_NE(*fonts_of(*before)[0], *tinos);
}

TEST_F(Labels, ShowsOnlyWhatRealFontsDraw) {
    ui::Ui ui(ui::Instant{}, std::chrono::milliseconds(500), test_fonts());
    ui.begin(800, 600, 1, ui::Instant{} + std::chrono::seconds(1));
    EXPECT_TRUE(ui.shows("Hello"));
    EXPECT_TRUE(ui.shows("Ωμέγα"));
    EXPECT_FALSE(ui.shows(""));
    EXPECT_FALSE(ui.shows("\U00017000")) << "Tangut: no test font has it";
    EXPECT_FALSE(ui.shows("ab\U00017000")) << "one missing glyph is enough";
    EXPECT_FALSE(ui.texts.last_resort()) << "an Apple family, never installed here";
}

TEST_F(Labels, BoxesCarryTheLabelOfTheirTextInTheThemesSize) {
    ui::Ui ui(ui::Instant{}, std::chrono::milliseconds(500), test_fonts());
    ui.begin(800, 600, 1, ui::Instant{} + std::chrono::seconds(1));
    ui::BoxSpec spec;
    spec.text = "Save";
    ui.leaf("save", spec);
    spec.strong = true;
    spec.font_size = 20;
    ui.leaf("big", spec);
    ui.leaf("none", {});
    // The three leaves follow a box that is already there, so they sit at indices 1 to 3.
    ASSERT_EQ(ui.boxes.size(), 4u);
    ASSERT_TRUE(ui.boxes[1].label);
    EXPECT_EQ(ui.boxes[1].label->size(), ui.theme.text_size);
    EXPECT_EQ(ui.boxes[1].label->width(), ui.measure("Save"));
    EXPECT_EQ(ui.boxes[2].label->size(), 20.0f);
    EXPECT_TRUE(ui.boxes[2].label->bold());
    EXPECT_FALSE(ui.boxes[3].label);
    // The entries are "Save" in the theme's size and "Save" in bold at 20. The box without text
    // asked for none.
    EXPECT_EQ(ui.texts.cached(), 2u) << "measuring reused the box's label";
}

// Texts of every length up to past the short forms, each compared with an equal copy and with
// a copy differing in any one byte, each held in a buffer exactly as long as it is (a read past
// either end shows under the address sanitizer).
TEST(SameText, EveryByteOfEveryLengthCounts) {
    for (std::size_t n = 0; n <= 40; ++n) {
        // Two separate buffers, so equal addresses cannot stand in for equal bytes. The views look
        // into them, so a change to b shows through y at once.
        std::vector<char> a(n), b(n);
        for (std::size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<char>('a' + i % 26);
        const std::string_view x(a.data(), n), y(b.data(), n);
        EXPECT_TRUE(ui::text::same_text(x, y)) << n;
        for (std::size_t i = 0; i < n; ++i) {
            // '#' is not among the letters that fill the buffers, so this byte surely differs. It
            // is put back below, so one byte differs at a time.
            b[i] = '#';
            EXPECT_FALSE(ui::text::same_text(x, y)) << "length " << n << ", byte " << i;
            EXPECT_FALSE(ui::text::same_text(y, x)) << "length " << n << ", byte " << i;
            b[i] = a[i];
        }
        if (n > 0) {
            EXPECT_FALSE(ui::text::same_text(x, y.substr(0, n - 1))) << n;
        }
    }
}

}  // namespace
