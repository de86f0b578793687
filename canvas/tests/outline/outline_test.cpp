// The outline walk: entry checks, spacing, indentation, hidden paragraphs, numbering across
// levels, object boxes, moving a layout, and every outline of the real pages.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/outline/measure.hpp"
#include "canvas/outline/outline.hpp"
#include "canvas/tests/support/outline.hpp"
#include "onestore/tests/support/sections.hpp"

namespace canvas::outline {
namespace {

using namespace canvas::testing;
using Kind = layout::LayoutError::Kind;
using onestore::page::Definitions;
using onestore::page::Outline;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// Minus infinity also serves as the right edge of something with no extent: it loses against every
// finite edge when the larger one is taken.
constexpr float INF = std::numeric_limits<float>::infinity();

// Runs every walk once per face of outline_faces(). Expected positions that depend on the font are
// computed from the laid-out lines; indents, object sizes and spacings are plain numbers that hold
// in every face.
class Walking : public ::testing::TestWithParam<Face> {
  protected:
    void SetUp() override { QUILLMERE_REQUIRE_TEST_FONTS(); }
    layout::TextEngine engine = outline_engine();
    // Tests that use lists add their definitions here before calling lay(), which hands the same
    // map to the layout.
    Definitions definitions;

    [[nodiscard]] std::expected<OutlineLayout, layout::LayoutError> lay(const Outline& outline,
                                                                        float width = 468) {
        return outline_layout(outline, engine, definitions, width);
    }
    PageParagraph text(std::uint32_t n, std::string content, std::uint32_t level = 1) {
        return text_paragraph(n, std::move(content), face(GetParam()), level);
    }
    // Leaves the other fields of the outline at their defaults, so a test sets only what it is
    // about, such as width_set_by_user.
    static Outline of(std::vector<PageParagraph> paragraphs, std::vector<float> indents = {}) {
        Outline outline;
        outline.paragraphs = std::move(paragraphs);
        outline.indents = indents;
        return outline;
    }
};

// Leaving out the size, or either limit, is a case of its own, so all three are optional. The
// fixed id lets a test see that the box takes its id from the image.
onestore::page::Image picture(std::optional<onestore::page::Size> size,
                              std::optional<float> max_width = {},
                              std::optional<float> max_height = {}) {
    onestore::page::Image image;
    image.id = id(500);
    image.size = size;
    image.layout.max_width = max_width;
    image.layout.max_height = max_height;
    return image;
}

// Covers the checks that come before any paragraph is placed: what an empty outline measures,
// which error wins when two apply, which widths are accepted and how deep the nesting may go.
TEST_P(Walking, EntryChecks) {
    // An empty outline: no blocks, 36 wide, or the given width when the user set it.
    const auto empty = lay(of({}), 300);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->blocks.empty());
    EXPECT_EQ(empty->height, 0.0F);
    EXPECT_EQ(empty->content_width, 36.0F);
    EXPECT_EQ(empty->width, 36.0F);
    // No block has set a right edge, so the running maximum is still at its starting value.
    EXPECT_EQ(empty->text_right, -INF);
    Outline user = of({});
    user.layout.width_set_by_user = true;
    EXPECT_EQ(lay(user, 300)->width, 300.0F);

    // Unsupported content is named before a bad width.
    Outline unsupported = of({text(1, "x")});
    // Both faults are present at once, so the error's kind tells which check comes first.
    unsupported.unsupported = {onestore::page::Unsupported{}};
    EXPECT_EQ(lay(unsupported, NaN).error().kind, Kind::UnsupportedContent);

    // Negative zero is refused along with zero, and NaN with the infinities: a width has to be
    // finite and greater than zero.
    for (const float width : {0.0F, -0.0F, -5.0F, NaN, INF, -INF}) {
        const auto laid = lay(of({text(1, "x")}), width);
        ASSERT_FALSE(laid.has_value()) << width;
        EXPECT_EQ(laid.error().kind, Kind::InvalidWidth) << width;
    }
    // The smallest positive float is still a valid width. The outline is empty, so nothing has to
    // fit into it.
    EXPECT_TRUE(lay(of({}), std::numeric_limits<float>::denorm_min()).has_value());

    // Depth is checked by the generic walk.
    Shaper shaper{engine, definitions};
    // With no paragraphs at all, 64 passes and 65 is refused, so the depth is checked on entry and
    // not when a paragraph is reached.
    const std::vector<PageParagraph> none;
    EXPECT_TRUE(OutlineLayout::flow(none, {}, 100, 64, shaper).has_value());
    EXPECT_EQ(OutlineLayout::flow(none, {}, 100, 65, shaper).error().kind,
              Kind::UnsupportedContent);
}

// The gap between two blocks is the larger of the space after the first and the space before the
// second: 10 against 4 gives 10, not 14. The space before the first block is dropped, so its
// origin stays at 0 in spite of the 30.
TEST_P(Walking, SpacingBetweenBlocks) {
    auto first = face(GetParam());
    first.space_before = 30.0F;  // the first block ignores it
    first.space_after = 10.0F;
    auto second = face(GetParam());
    second.space_before = 4.0F;
    const auto laid = lay(of({text_paragraph(1, "One", first), text_paragraph(2, "Two", second)}));
    ASSERT_TRUE(laid.has_value()) << laid.error();
    ASSERT_EQ(laid->paragraphs.size(), 2u);
    EXPECT_EQ(laid->paragraphs[0].origin[1], 0.0F);
    const float first_height = last_line_bottom(laid->paragraphs[0].text_layout);
    EXPECT_FLOAT_EQ(laid->paragraphs[1].origin[1], first_height + 10);
    // The space after a block is kept beside it and not added to its bottom, because the gap is
    // settled only once the next block's space before is known.
    EXPECT_EQ(laid->blocks[0].pending_space, 10.0F);
    EXPECT_EQ(laid->blocks[1].first_paragraph, 1u);
    EXPECT_DOUBLE_EQ(laid->blocks[1].bottom, laid->height);
    // Nothing is added below the last paragraph; the height ends where its last line does.
    EXPECT_FLOAT_EQ(laid->height,
                    first_height + 10 + last_line_bottom(laid->paragraphs[1].text_layout));
    EXPECT_EQ(laid->width, laid->content_width);
    EXPECT_FLOAT_EQ(laid->text_right, larger(laid->blocks[0].right, laid->blocks[1].right));

    for (const float bad : {-1.0F, NaN, INF}) {
        auto format = face(GetParam());
        format.space_after = bad;
        EXPECT_EQ(lay(of({text_paragraph(1, "x", format)})).error().kind, Kind::InvalidSpacing)
            << bad;
        // Object paragraphs go through the same check as text. The bad value is refused even
        // though this is the first block, where a valid space before would have no effect.
        PageParagraph image = object_paragraph(2, picture(onestore::page::Size{10, 10}));
        image.format.edit().space_before = bad;
        EXPECT_EQ(lay(of({image})).error().kind, Kind::InvalidSpacing) << bad;
    }
    // Negative zero is not below zero, so as a spacing it passes, unlike as a width. It stands on
    // the second paragraph, where the space before is really used.
    auto negative_zero = face(GetParam());
    negative_zero.space_before = -0.0F;
    EXPECT_TRUE(lay(of({text(1, "a"), text_paragraph(2, "b", negative_zero)})).has_value());
}

TEST_P(Walking, ObjectsAtEachLevel) {
    struct Case {
        std::vector<float> indents;
        std::uint32_t level;
        float width;
        std::expected<float, layout::LayoutError> left;
    };
    const auto refused = [](Kind kind) { return std::unexpected(layout::LayoutError{kind}); };
    // The left edge is the sum of entries 1 to the level, and 27 stands in for each one missing.
    // With {5, 20, 30}, level 2 gives 20 + 30 = 50, level 3 gives 50 + 27 = 77 and level 4 gives
    // 104. Level 0 is refused, and so is an edge that leaves no width, as 20 does in a width of
    // 20.
    const std::vector<Case> cases = {
        {{5, 20, 30}, 1, 468, 20.0F},
        {{5, 20, 30}, 2, 468, 50.0F},
        {{5, 20, 30}, 3, 468, 77.0F},
        {{5, 20, 30}, 4, 468, 104.0F},
        {{5}, 2, 468, 54.0F},
        {{}, 1, 468, 27.0F},
        // Objects need only finite entries; entry 0 never counts.
        {{NaN, -3}, 1, 468, -3.0F},
        {{5, INF}, 1, 468, refused(Kind::InvalidIndentation)},
        {{5, 20}, 0, 468, refused(Kind::InvalidIndentation)},
        {{5, 20}, 1, 20, refused(Kind::InvalidIndentation)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "level " << c.level << " indents " << ::testing::PrintToString(c.indents));
        const auto laid = lay(
            of({object_paragraph(1, picture(onestore::page::Size{100, 50}), c.level)}, c.indents),
            c.width);
        if (!c.left) {
            ASSERT_FALSE(laid.has_value());
            // Compares the whole error, not only its kind.
            EXPECT_EQ(laid.error(), c.left.error());
            continue;
        }
        ASSERT_TRUE(laid.has_value()) << laid.error();
        ASSERT_EQ(laid->objects.size(), 1u);
        EXPECT_EQ(laid->objects[0].rect, (std::array<float, 4>{*c.left, 0, *c.left + 100, 50}));
        EXPECT_EQ(laid->blocks[0].right, *c.left + 100);
    }
}

TEST_P(Walking, ObjectBoxes) {
    using onestore::page::Size;
    struct PictureCase {
        onestore::page::Image image;
        std::expected<std::array<float, 2>, layout::LayoutError> size;
    };
    const auto refused = std::unexpected(layout::LayoutError{Kind::UnsupportedContent});
    // Each limit acts on its own side: a maximum width of 40 turns 100 by 50 into 40 by 50,
    // without scaling the height. When no size is stored the two limits together stand in for it,
    // and one alone is not enough. Zero, NaN and negative values are refused.
    const std::vector<PictureCase> pictures = {
        {picture(Size{100, 50}), std::array<float, 2>{100, 50}},
        {picture(Size{100, 50}, 40.0F), std::array<float, 2>{40, 50}},
        {picture(Size{100, 50}, {}, 20.0F), std::array<float, 2>{100, 20}},
        {picture(std::nullopt, 30.0F, 20.0F), std::array<float, 2>{30, 20}},
        {picture(std::nullopt, 30.0F), refused},
        {picture(Size{0, 50}), refused},
        {picture(Size{100, NaN}), refused},
        {picture(Size{100, 50}, -1.0F), refused},
    };
    for (const auto& c : pictures) {
        const auto laid = lay(of({object_paragraph(1, c.image)}));
        if (!c.size) {
            EXPECT_EQ(laid.error(), c.size.error());
            continue;
        }
        ASSERT_TRUE(laid.has_value());
        const auto& box = laid->objects[0];
        EXPECT_TRUE(std::holds_alternative<PictureBox>(box.content));
        EXPECT_EQ(box.id, id(500));
        // Takes differences because the box starts at the default indent of 27, not at 0.
        EXPECT_EQ(box.rect[2] - box.rect[0], (*c.size)[0]);
        EXPECT_EQ(box.rect[3] - box.rect[1], (*c.size)[1]);
        EXPECT_EQ(laid->height, (*c.size)[1]);
    }

    // Ink keeps its own offset in the block; a spot at the origin is an empty block.
    struct InkCase {
        std::vector<onestore::page::Point> points;
        std::expected<std::array<float, 2>, layout::LayoutError> size;
    };
    // The size runs from the drawing's own origin to its farthest point, not between its points:
    // {2, 1} and {10, 6} give 10 by 6, not 8 by 5. A point left of the origin is refused, as is a
    // stroke without points.
    const std::vector<InkCase> inks = {
        {{{3, 4}}, std::array<float, 2>{3, 4}},
        {{{0, 0}}, std::array<float, 2>{0, 0}},
        {{{2, 1}, {10, 6}}, std::array<float, 2>{10, 6}},
        {{{-5, 1}}, refused},
        {{}, refused},
    };
    for (const auto& c : inks) {
        onestore::page::ink::Ink ink;
        ink.id = id(600);
        onestore::page::ink::InkStroke stroke;
        stroke.points = c.points;
        ink.strokes.push_back(stroke);
        const auto laid = lay(of({object_paragraph(1, ink)}));
        if (!c.size) {
            EXPECT_EQ(laid.error(), c.size.error());
            continue;
        }
        ASSERT_TRUE(laid.has_value());
        const auto& box = laid->objects[0];
        EXPECT_EQ(box.rect, (std::array<float, 4>{27, 0, 27 + (*c.size)[0], (*c.size)[1]}));
        // The strokes are kept unchanged, so whoever draws them has to add the box's origin.
        EXPECT_EQ(std::get<InkDrawing>(box.content).ink, ink);
    }

    // Unsupported content: 160 wide, the caption inset by 8, 8 below it.
    onestore::page::Unsupported unknown;
    unknown.id = id(700);
    // The text above gives the box a top other than 0, so the caption's offset is checked against
    // a real position.
    const auto laid = lay(of({text(1, "Above"), object_paragraph(2, unknown)}));
    ASSERT_TRUE(laid.has_value()) << laid.error();
    const auto& box = laid->objects[0];
    const auto& caption = std::get<Placeholder>(box.content).caption;
    const float top = laid->blocks[0].bottom;
    EXPECT_EQ(*caption.text_layout.text, "Unsupported content");
    EXPECT_EQ(box.rect[0], 27.0F);
    EXPECT_EQ(box.rect[2] - box.rect[0], 160.0F);
    EXPECT_EQ(box.rect[1], top);
    EXPECT_EQ(caption.origin, (std::array<float, 2>{27 + 8, top + 8}));
    // The 16 is the inset of 8 above the caption plus the 8 below it.
    EXPECT_FLOAT_EQ(box.rect[3] - box.rect[1], last_line_bottom(caption.text_layout) + 16);
    // For unknown content the stored limits replace the default 160 and the caption's height: 27 +
    // 300 = 327 across and 90 down.
    unknown.layout.max_width = 300.0F;
    unknown.layout.max_height = 90.0F;
    const auto stored = lay(of({object_paragraph(2, unknown)}));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->objects[0].rect, (std::array<float, 4>{27, 0, 327, 90}));
    EXPECT_EQ(stored->content_width, 327.0F);
}

// C's parent is B, which is not collapsed itself; C is hidden because A, further up the chain, is.
// D has no collapsed ancestor and shows again.
TEST_P(Walking, CollapsedParagraphsHideTheirDescendants) {
    auto a = text(1, "A");
    a.collapsed = true;
    auto b = text(2, "B", 2);
    b.parent = a.id;
    auto c = text(3, "C", 3);
    c.parent = b.id;
    auto d = text(4, "D");
    const std::vector<PageParagraph> paragraphs = {a, b, c, d};
    const auto laid = lay(of(paragraphs));
    ASSERT_TRUE(laid.has_value()) << laid.error();
    // Hidden paragraphs keep their block, so block indices match the outline's paragraphs, while
    // laid->paragraphs holds only the visible ones.
    ASSERT_EQ(laid->blocks.size(), 4u);
    EXPECT_EQ(laid->paragraphs.size(), 2u);
    const std::vector<bool> visible = {true, false, false, true};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(laid->blocks[i].visible, visible[i]) << i;
    // A hidden block takes no room: it repeats the bottom and height of the block before it and
    // has no right edge. D therefore starts right under A, and its first_paragraph is 1, the
    // second text laid out, although its block is number 3.
    EXPECT_EQ(laid->blocks[1].bottom, laid->blocks[0].bottom);
    EXPECT_EQ(laid->blocks[2].right, -INF);
    EXPECT_EQ(laid->blocks[2].height, laid->blocks[0].height);
    EXPECT_EQ(laid->blocks[3].first_paragraph, 1u);
    EXPECT_EQ(laid->paragraphs[1].origin[1], static_cast<float>(laid->blocks[0].bottom));

    // The same rule without a layout. The result points into `paragraphs`, which has to outlive
    // it.
    const auto shown = visible_paragraphs(paragraphs);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]->id, a.id);
    EXPECT_EQ(shown[1]->id, d.id);
}

TEST_P(Walking, NumberingAcrossLevels) {
    const ExGuid numbers = id(800);
    definitions.emplace(numbers, list_definition(decimal_format()));
    const auto item = [&](std::uint32_t n, std::string content, std::uint32_t level) {
        auto p = text(n, std::move(content), level);
        // Every item shares one list id, so the numbering depends only on the levels and on what
        // stands between the items.
        p.lists = {numbers};
        return p;
    };
    // 1. 2. (level 3 between) 3. ; empty keeps 3 ; 4. ; level 1 ends it ; 1.
    const auto laid =
        lay(of({item(1, "a", 2), item(2, "b", 2), text(3, "deeper", 3), item(4, "c", 2),
                text(5, "", 2), item(6, "d", 2), text(7, "top", 1), item(8, "e", 2)}));
    ASSERT_TRUE(laid.has_value()) << laid.error();
    // Paragraphs without a marker add an empty string, which keeps the list in step with the
    // paragraphs.
    std::vector<std::string> markers;
    for (const auto& paragraph : laid->paragraphs)
        markers.push_back(paragraph.markers.empty() ? "" : *paragraph.markers[0].layout.text);
    EXPECT_EQ(markers, (std::vector<std::string>{"1.", "2.", "", "3.", "", "4.", "", "1."}));
    // The empty paragraph shows no marker but its block still carries the number 3, and so the
    // next item counts on to 4. The level 1 paragraph ends the list, and the item after it starts
    // again at 1.
    EXPECT_EQ(laid->blocks[4].number->value, 3u);
}

TEST_P(Walking, AppendMovesEverything) {
    onestore::page::Unsupported unknown;
    auto part = lay(of({text(1, "moved"), object_paragraph(2, unknown)}));
    auto base = lay(of({text(3, "one"), text(4, "two")}));
    ASSERT_TRUE(part && base);
    // Copies taken before the call, since append changes `base` and moves `part` away.
    const auto before = *base;
    const auto paragraph = part->paragraphs[0];
    const auto object = part->objects[0];
    base->append(std::move(*part), 10, 100);
    // The placeholder's caption travels inside its object.
    ASSERT_EQ(base->paragraphs.size(), 3u);
    ASSERT_EQ(base->objects.size(), 1u);
    EXPECT_EQ(base->paragraphs[2].origin,
              (std::array<float, 2>{paragraph.origin[0] + 10, paragraph.origin[1] + 100}));
    EXPECT_EQ(base->objects[0].rect,
              (std::array<float, 4>{object.rect[0] + 10, object.rect[1] + 100, object.rect[2] + 10,
                                    object.rect[3] + 100}));
    EXPECT_EQ(base->objects[0].bottom, object.bottom + 100);
    const auto& caption = std::get<Placeholder>(base->objects[0].content).caption;
    EXPECT_EQ(caption.origin[0], std::get<Placeholder>(object.content).caption.origin[0] + 10);
    // Append only adds shifted content. The blocks, height and width of the target stay as they
    // were, so a caller who needs them to cover the new content has to update them itself.
    EXPECT_EQ(base->blocks.size(), before.blocks.size());
    EXPECT_EQ(base->height, before.height);
    EXPECT_EQ(base->width, before.width);

    // Moving down every vertical coordinate moves the layout as a whole.
    std::size_t count = 0;
    // Visits every y by reference. The count is one origin for each of the three paragraphs and
    // four for the placeholder: the top and bottom of its rect, its own bottom and its caption's
    // origin. A coordinate left out here would stay behind when the layout moves.
    verticals(base->paragraphs, base->tables, base->objects, [&](float& y) {
        y += 1;
        ++count;
    });
    EXPECT_EQ(count, 3u + 4u);
    EXPECT_EQ(base->paragraphs[0].origin[1], 1.0F);
}

INSTANTIATE_TEST_SUITE_P(Faces, Walking, ::testing::ValuesIn(outline_faces()),
                         [](const ::testing::TestParamInfo<Face>& face_info) {
                             return face_info.param.name;
                         });

// Lays out each outline with the definitions of its own page and at its stored width. Failures are
// gathered and reported at the end, so one bad outline does not hide the others.
TEST(RealOutlines, EveryOutlineLaysOutAtItsStoredWidth) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto engine = outline_engine();
    std::size_t outlines = 0, paragraphs = 0, tables = 0, objects = 0, tags = 0;
    // Grouped by the error's text, so a fault shared by many outlines is reported once, with its
    // count and the first page it was seen on.
    std::map<std::string, std::vector<std::string>> failures;
    for (const auto& real : onestore::testing::real_pages()) {
        for (const auto* outline : outlines_of(real.page)) {
            const auto laid =
                outline_layout(*outline, engine, real.page.definitions, stored_width(*outline));
            if (!laid) {
                failures[std::string(laid.error().debug())].push_back(real.name);
                continue;
            }
            ++outlines;
            paragraphs += laid->paragraphs.size();
            tables += laid->tables.size();
            objects += laid->objects.size();
            for (const auto& p : laid->paragraphs) tags += p.tags.size();
            // Tables and objects hold their tags in an optional, paragraphs in a plain list, hence
            // the two ways of counting.
            for (const auto& t : laid->tables) tags += t.tags ? t.tags->tags.size() : 0;
            for (const auto& o : laid->objects) tags += o.tags ? o.tags->tags.size() : 0;
            // Holds for hidden paragraphs too, since they keep their block.
            EXPECT_EQ(laid->blocks.size(), outline->paragraphs.size()) << real.name;
            EXPECT_TRUE(std::isfinite(laid->height) && std::isfinite(laid->width)) << real.name;
        }
    }
    std::cout << "outlines " << outlines << ", paragraphs " << paragraphs << ", tables " << tables
              << ", objects " << objects << ", tags " << tags << "\n";
    for (const auto& [error, pages] : failures)
        ADD_FAILURE() << error << " on " << pages.size() << " outlines, first " << pages.front();
    // Without this the test would pass when the fixtures yield no outline at all.
    EXPECT_GT(outlines, 0u);
}

}  // namespace
}  // namespace canvas::outline
