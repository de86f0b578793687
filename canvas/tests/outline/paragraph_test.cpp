// Shaping one paragraph: its indent, list markers, note-tag icons, equations and line spacing,
// on the two faces the tests lay out with.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "canvas/outline/measure.hpp"
#include "canvas/outline/paragraph.hpp"
#include "canvas/tests/support/outline.hpp"

namespace canvas::outline {
namespace {

using namespace canvas::testing;
using Kind = layout::LayoutError::Kind;
using onestore::page::Definitions;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

class Shaping : public ::testing::TestWithParam<Face> {
  protected:
    void SetUp() override { QUILLMERE_REQUIRE_TEST_FONTS(); }
    layout::TextEngine engine = outline_engine();
    Definitions definitions;

    [[nodiscard]] std::expected<ParagraphLayout, layout::LayoutError> shape(
        const PageParagraph& paragraph, std::vector<float> indents = {}, float width = 468,
        const ListNumber* previous = nullptr) {
        return ParagraphLayout::shape(engine, paragraph, previous, width, indents, definitions);
    }
    PageParagraph text(std::string content, std::uint32_t level = 1,
                       std::optional<float> size = std::nullopt) {
        return text_paragraph(1, std::move(content), face(GetParam(), size), level);
    }
    // The width a marker text takes alone in the paragraph's face.
    float alone(const std::string& marker) {
        auto laid = engine.layout_with(
            onestore::page::text::Paragraph::create(marker, face(GetParam())), 468, {});
        EXPECT_TRUE(laid.has_value());
        return laid ? text_width(*laid) : NaN;
    }
};

TEST_P(Shaping, IndentOfEachLevel) {
    struct Case {
        std::vector<float> indents;
        std::uint32_t level;
        float width;
        std::expected<float, layout::LayoutError> indent;
    };
    const auto refused = [](Kind kind) { return std::unexpected(layout::LayoutError{kind}); };
    const std::vector<Case> cases = {
        {{5, 20, 30}, 1, 468, 20.0F},
        {{5, 20, 30}, 2, 468, 50.0F},
        {{5, 20, 30}, 3, 468, 77.0F},
        {{5, 20, 30}, 4, 468, 104.0F},
        {{5, 36}, 3, 468, 90.0F},
        {{5}, 1, 468, 27.0F},
        {{5}, 2, 468, 54.0F},
        {{}, 3, 468, 81.0F},
        // Entry 0 never counts, whatever OneNote left in it.
        {{NaN, 20}, 1, 468, 20.0F},
        {{-1e30F, 20}, 2, 468, 47.0F},
        {{0, NaN}, 1, 468, refused(Kind::InvalidIndentation)},
        {{0, -1}, 1, 468, refused(Kind::InvalidIndentation)},
        {{0, -0.0F}, 1, 468, 0.0F},
        {{0, 20, NaN}, 1, 468, 20.0F},  // level 1 does not use entry 2
        {{5, 20}, 0, 468, refused(Kind::InvalidIndentation)},
        {{5, 20}, 1, 20, refused(Kind::InvalidIndentation)},
        {{5, 20}, 1, 0, refused(Kind::InvalidWidth)},
        {{5, 20}, 1, -10, refused(Kind::InvalidWidth)},
        {{5, 20}, 1, NaN, refused(Kind::InvalidWidth)},
        {{5, 20}, 1, INF, refused(Kind::InvalidWidth)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << " width " << c.width
                                          << " indents " << ::testing::PrintToString(c.indents));
        const auto laid = shape(text("Indented text", c.level), c.indents, c.width);
        if (!c.indent) {
            ASSERT_FALSE(laid.has_value());
            EXPECT_EQ(laid.error(), c.indent.error());
            continue;
        }
        ASSERT_TRUE(laid.has_value()) << laid.error();
        EXPECT_EQ(laid->origin[0], *c.indent);
        EXPECT_EQ(laid->origin[1], 0.0F);
        EXPECT_NEAR(text_width(laid->text_layout), alone("Indented text"), 0.01);
    }
}

TEST_P(Shaping, NotTextOrUnreadable) {
    onestore::page::Image image;
    image.size = onestore::page::Size{10, 10};
    EXPECT_EQ(shape(object_paragraph(2, image)).error(),
              layout::LayoutError{Kind::UnsupportedContent});
    auto format = face(GetParam());
    format.list_spacing = -1.0F;
    const auto spaced = text_paragraph(1, "x", format);
    EXPECT_EQ(shape(spaced).error(), layout::LayoutError{Kind::InvalidSpacing});
}

TEST_P(Shaping, MarkersHangLeftOfTheText) {
    const ExGuid bullets = id(70);
    const ExGuid numbers = id(71);
    const ExGuid restarted = id(72);
    const ExGuid tag = id(73);
    Format grey;
    grey.color = 0x0000FFu;
    definitions.emplace(bullets, list_definition("\xE2\x80\xA2", {}, grey));
    definitions.emplace(numbers, list_definition(decimal_format()));
    definitions.emplace(restarted, list_definition(decimal_format(), 7));
    definitions.emplace(tag, tag_definition(3));

    // One bullet: right edge 3.9 + 7.2 left of the text, baselines on one line.
    auto bulleted = text("Item");
    bulleted.lists = {bullets};
    const auto one = shape(bulleted, {0, 40});
    ASSERT_TRUE(one.has_value()) << one.error();
    ASSERT_EQ(one->markers.size(), 1u);
    const float w1 = alone("\xE2\x80\xA2");
    EXPECT_NEAR(one->markers[0].position[0], 40 - 3.9F - w1 - 7.2F, 1e-4);
    EXPECT_NEAR(one->markers[0].position[1] + one->markers[0].layout.lines[0].baseline,
                one->text_layout.lines[0].baseline, 1e-4);
    EXPECT_FALSE(one->number.has_value());

    // Two lists, list spacing 5: the last list's marker nearest the text.
    auto format = face(GetParam());
    format.list_spacing = 5.0F;
    auto twice = text_paragraph(1, "Item", format);
    twice.lists = {numbers, bullets};
    const auto two = shape(twice, {0, 60});
    ASSERT_TRUE(two.has_value()) << two.error();
    ASSERT_EQ(two->markers.size(), 2u);
    const float w2 = alone("1.");
    EXPECT_NEAR(two->markers[0].position[0], 60 - 3.9F - w1 - 5, 1e-4);
    EXPECT_NEAR(two->markers[1].position[0], 60 - 3.9F - w1 - w2 - 10, 1e-4);
    ASSERT_TRUE(two->number.has_value());
    EXPECT_EQ(two->number->value, 1u);

    // Numbering: the next paragraph counts on, a stored restart wins and is marked.
    auto numbered_item = text("Second");
    numbered_item.lists = {numbers};
    const auto second = shape(numbered_item, {}, 468, &*two->number);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->number->value, 2u);
    EXPECT_EQ(second->number->format, two->number->format);  // shared, not copied
    numbered_item.lists = {restarted};
    const auto seventh = shape(numbered_item, {}, 468, &*second->number);
    ASSERT_TRUE(seventh.has_value());
    EXPECT_EQ(seventh->number->value, 7u);
    EXPECT_TRUE(seventh->number->restarted);

    // An empty item shows its number grey, its bullet in the list's colour.
    auto empty = text("");
    empty.lists = {numbers};
    const auto empty_number = shape(empty);
    ASSERT_TRUE(empty_number.has_value());
    EXPECT_EQ((*empty_number->markers[0].layout.paint)[0].brush.color, 0x808080u);
    empty.lists = {bullets};
    const auto empty_bullet = shape(empty);
    ASSERT_TRUE(empty_bullet.has_value());
    EXPECT_EQ((*empty_bullet->markers[0].layout.paint)[0].brush.color, 0x0000FFu);
}

TEST_P(Shaping, ListRefusals) {
    const ExGuid tag = id(80);
    const ExGuid formatless = id(81);
    const ExGuid long_bullet = id(82);
    const ExGuid unknown_style = id(83);
    definitions.emplace(tag, tag_definition(3));
    definitions.emplace(formatless, list_definition(std::nullopt));
    definitions.emplace(long_bullet, list_definition("many words that cannot fit on one line"));
    definitions.emplace(unknown_style, list_definition(std::string("\xEF\xBF\xBD") + '\x09'));
    struct Case {
        ExGuid list;
        float width;
        Kind error;
    };
    const std::vector<Case> cases = {
        {tag, 468, Kind::InvalidList},
        {formatless, 468, Kind::InvalidList},
        {id(99), 468, Kind::InvalidList},
        {long_bullet, 60, Kind::InvalidList},
        {unknown_style, 468, Kind::UnsupportedContent},
    };
    for (const auto& c : cases) {
        auto item = text("x");
        item.lists = {c.list};
        const auto laid = shape(item, {}, c.width);
        ASSERT_FALSE(laid.has_value()) << c.list;
        EXPECT_EQ(laid.error().kind, c.error) << c.list;
    }
    Definitions none;
    auto item = text("x");
    item.lists = {tag};
    EXPECT_EQ(ParagraphLayout::shape(engine, item, nullptr, 468, {}, none).error().kind,
              Kind::InvalidList);
}

TEST_P(Shaping, TagIconsBySizeAndOrder) {
    const ExGuid star = id(90);
    const ExGuid check = id(91);
    const ExGuid blank = id(92);
    const ExGuid list = id(93);
    definitions.emplace(star, tag_definition(13, "Important", 0x00FF00u));
    definitions.emplace(check, tag_definition(3, "To Do"));
    definitions.emplace(blank, tag_definition(0, "Nothing"));
    definitions.emplace(list, list_definition("-"));

    struct SizeCase {
        std::optional<float> font_size;
        float icon;
    };
    for (const auto& c : std::vector<SizeCase>{
             {9.99F, 9}, {10, 12}, {17.9F, 12}, {18, 18}, {24, 24}, {40, 24}, {std::nullopt, 12}}) {
        auto item = text("Tagged", 1, c.font_size);
        onestore::document::Tag starred;
        starred.definition = star;
        item.tags = {starred};
        const auto laid = shape(item, {0, 30});
        ASSERT_TRUE(laid.has_value()) << laid.error();
        ASSERT_EQ(laid->tags.size(), 1u);
        const auto& tag = laid->tags[0];
        EXPECT_EQ(tag.size, c.icon) << c.font_size.value_or(-1);
        const float f = c.font_size.value_or(11);
        EXPECT_NEAR(tag.origin[1],
                    laid->text_layout.lines[0].baseline - 0.357F * f + 0.2F - c.icon / 2, 1e-4);
        EXPECT_FLOAT_EQ(tag.origin[0], 30 - 20.25F + 12 - c.icon);
    }

    // Paragraph tags, then the text's own; last first. A completed check box is checked, a
    // completed star is not; shape 0 draws nothing; a task tag always draws, unlabelled.
    auto item = text("Tagged");
    onestore::document::Tag done_check;
    done_check.definition = check;
    done_check.status = 1;
    onestore::document::Tag done_star;
    done_star.definition = star;
    done_star.status = 1 | 2;
    onestore::document::Tag task;
    task.status = 4;
    task.shape = 5;
    onestore::document::Tag blank_tag;
    blank_tag.definition = blank;
    item.tags = {done_star, blank_tag, done_check};
    item.content.get<onestore::page::TextObject>().tags = {task};
    item.lists = {list};
    const auto laid = shape(item, {0, 60});
    ASSERT_TRUE(laid.has_value()) << laid.error();
    ASSERT_EQ(laid->tags.size(), 3u);
    EXPECT_EQ(laid->tags[0].icon, TagIcon::task(5));
    EXPECT_EQ(laid->tags[0].label, "");
    EXPECT_EQ(laid->tags[1].icon, (TagIcon{TagIcon::Type::Shape, true, 3}));
    EXPECT_EQ(laid->tags[1].label, "To Do");
    EXPECT_EQ(laid->tags[2].icon, (TagIcon{TagIcon::Type::Shape, false, 13}));
    EXPECT_TRUE(laid->tags[2].disabled);
    EXPECT_FALSE(laid->tags[1].disabled);
    // The row ends 0.9 left of the marker, icons side by side.
    const float right = std::min(60 - 20.25F + 12, laid->markers[0].position[0] - 0.9F);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(laid->tags[k].origin[0], right - 12 + static_cast<float>(k) * 12);
    // The star's colour is the first tag colour in tag order.
    EXPECT_EQ(laid->tag_color, 0x00FF00u);
    EXPECT_FALSE(laid->tag_highlight.has_value());
}

TEST(TagIcon, CheckBoxShapes) {
    for (std::uint16_t shape : {1, 12, 28, 30, 32, 48, 50, 52, 69, 71, 73, 89, 99})
        EXPECT_TRUE(TagIcon::of(shape, true)->checked) << shape;
    for (std::uint16_t shape : {13, 27, 29, 88, 100})
        EXPECT_FALSE(TagIcon::of(shape, true)->checked) << shape;
    EXPECT_FALSE(TagIcon::of(3, false)->checked);
    EXPECT_FALSE(TagIcon::of(0, true).has_value());
}

TEST_P(Shaping, EquationsAndLineSpacing) {
    // A math span without an equation run is plain text and reserves nothing; one that does not
    // parse is dropped and its source stays visible.
    Format math = face(GetParam());
    math.math = true;
    for (const std::string source : {"x+1", "\xEF\xB7\x90x"}) {
        auto with_math = text_paragraph(1, "", face(GetParam()));
        with_math.content.get<onestore::page::TextObject>().text =
            onestore::page::text::Paragraph::from_runs(
                std::vector<onestore::page::text::Run>{{"a ", face(GetParam())}, {source, math}});
        const auto laid = shape(with_math);
        ASSERT_TRUE(laid.has_value()) << laid.error();
        EXPECT_TRUE(laid->equations.empty());
        EXPECT_TRUE(laid->text_layout.placements.empty());
        EXPECT_EQ(*laid->text_layout.text, "a " + source);
    }

    auto format = face(GetParam());
    const auto plain = shape(text("Two\vlines"));
    ASSERT_TRUE(plain.has_value());
    ASSERT_EQ(plain->text_layout.lines.size(), 2u);
    format.line_spacing = 0.0F;
    const auto zero = shape(text_paragraph(1, "Two\vlines", format));
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(zero->text_layout.lines, plain->text_layout.lines);
    format.line_spacing = 40.0F;
    const auto tall = shape(text_paragraph(1, "Two\vlines", format));
    ASSERT_TRUE(tall.has_value());
    EXPECT_FLOAT_EQ(tall->text_layout.lines[1].top, 40.0F);
    format.line_spacing = -1.0F;
    EXPECT_EQ(shape(text_paragraph(1, "x", format)).error().kind, Kind::InvalidSpacing);
    format.line_spacing = NaN;
    EXPECT_EQ(shape(text_paragraph(1, "x", format)).error().kind, Kind::InvalidSpacing);
}

INSTANTIATE_TEST_SUITE_P(Faces, Shaping, ::testing::ValuesIn(outline_faces()),
                         [](const ::testing::TestParamInfo<Face>& face_info) {
                             return face_info.param.name;
                         });

}  // namespace
}  // namespace canvas::outline
