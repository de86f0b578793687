// The note-tag column: icons of object blocks, one column for sibling rows, the column offset of
// rows with several icons, and the icons of page objects outside outlines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/outline/outline.hpp"
#include "canvas/outline/tags.hpp"
#include "canvas/tests/support/outline.hpp"

namespace canvas::outline {
namespace {

using namespace canvas::testing;
using onestore::document::Tag;
using onestore::page::Outline;

// Checks where note-tag icons land beside outline rows and beside free-standing page objects. The
// fixture registers a few tag definitions, builds text and picture paragraphs that refer to them
// by id, and lays them out; the tests then read the positions of the resulting icons. Icons are 12
// wide, and a row's first icon sits at -20.25 unless a list marker pushes the column left. A
// separate column offset, added when drawing, makes room for the row with the most icons.
Tag tag_of(const ExGuid& definition, std::uint16_t status = 0) {
    Tag tag;
    tag.definition = definition;
    tag.status = status;
    return tag;
}

class TagColumn : public ::testing::TestWithParam<Face> {
  protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_TEST_FONTS();
        definitions.emplace(star, tag_definition(13, "Important"));
        definitions.emplace(check, tag_definition(3, "To Do"));
        definitions.emplace(question, tag_definition(6, "Question"));
        // The map knows this id, but its definition has no shape, so it yields no icon. That
        // differs from an object that has no tags at all.
        definitions.emplace(shapeless, tag_definition(std::nullopt, "Nothing"));
        definitions.emplace(numbers, list_definition(decimal_format()));
    }
    layout::TextEngine engine = outline_engine();
    onestore::page::Definitions definitions;
    const ExGuid star = id(900), check = id(901), question = id(902), shapeless = id(903),
                 numbers = id(904);

    // Lays the paragraphs out as one outline against the fixture's engine and definitions. Failure
    // comes back as a value, so callers assert success before they dereference, unless the error
    // is what they test.
    [[nodiscard]] std::expected<OutlineLayout, layout::LayoutError> lay(
        std::vector<PageParagraph> paragraphs, std::vector<float> indents = {0, 0}) {
        Outline outline;
        outline.paragraphs = std::move(paragraphs);
        outline.indents = indents;
        return outline_layout(outline, engine, definitions, 468);
    }
    PageParagraph text(std::uint32_t n, std::string content, std::vector<Tag> tags) {
        auto out = text_paragraph(n, std::move(content), face(GetParam()));
        out.tags = tags;
        return out;
    }
    // The own tags go on the image, paragraph_tags on the paragraph that holds it. The layout
    // merges both lists into one row of icons.
    static PageParagraph picture(std::uint32_t n, float height, std::vector<Tag> own,
                                 std::vector<Tag> paragraph_tags = {}) {
        onestore::page::Image image;
        image.size = onestore::page::Size{50, height};
        image.tags = own;
        auto out = object_paragraph(n, image);
        out.tags = paragraph_tags;
        return out;
    }
};

std::vector<float> xs(const std::vector<ParagraphTag>& tags) {
    std::vector<float> out;
    for (const auto& tag : tags) out.push_back(tag.origin[0]);
    return out;
}

TEST_P(TagColumn, SiblingRowsShareOneColumn) {
    const auto laid = lay({text(1, "three", {tag_of(star), tag_of(check), tag_of(question)}),
                           text(2, "one", {tag_of(star)}), text(3, "none", {})});
    ASSERT_TRUE(laid.has_value()) << laid.error();
    // Icons advance by 12 from the shared first x: -20.25, -8.25, 3.75. The column offset is -(3 -
    // 1) * 12 = -24, which brings the three to -44.25, -32.25 and -20.25 as drawn, so the last one
    // ends at -8.25.
    EXPECT_EQ(xs(laid->paragraphs[0].tags), (std::vector<float>{-20.25F, -8.25F, 3.75F}));
    EXPECT_EQ(xs(laid->paragraphs[1].tags), (std::vector<float>{-20.25F}));
    EXPECT_EQ(laid->tag_column_offset(), -24.0F);
    // As drawn: each x plus the offset.
    EXPECT_EQ(laid->paragraphs[0].tags[0].origin[0] + laid->tag_column_offset(), -44.25F);
    EXPECT_EQ(laid->paragraphs[1].tags[0].origin[0] + laid->tag_column_offset(), -44.25F);

    // Placing again changes nothing.
    auto again = *laid;
    again.place_tags();
    EXPECT_EQ(xs(again.paragraphs[0].tags), xs(laid->paragraphs[0].tags));

    // One icon a row: no offset.
    const auto single = lay({text(1, "a", {tag_of(star)}), picture(2, 40, {tag_of(check)})});
    ASSERT_TRUE(single.has_value()) << single.error();
    EXPECT_EQ(single->tag_column_offset(), 0.0F);
    EXPECT_EQ(xs(single->objects[0].tags->tags), (std::vector<float>{-20.25F}));
}

TEST_P(TagColumn, AListMarkerMovesTheGroupsColumn) {
    auto numbered = text(1, "first", {tag_of(star)});
    numbered.lists = {numbers};
    const auto laid =
        lay({numbered, text(2, "plain", {tag_of(check)}), picture(3, 20, {tag_of(question)})});
    ASSERT_TRUE(laid.has_value()) << laid.error();
    const float marker = laid->paragraphs[0].markers[0].position[0];
    // The column ends at -8.25 unless a marker, less a clearance of 0.9, reaches further left. The
    // positions below are meaningful only if this marker does, hence the fatal check.
    ASSERT_LT(marker - 0.9F, -8.25F);
    const float end = marker - 0.9F;
    EXPECT_FLOAT_EQ(laid->paragraphs[0].tags[0].origin[0], end - 12);
    // The second text and the picture have no marker of their own; as siblings of the numbered row
    // they take its column all the same.
    EXPECT_FLOAT_EQ(laid->paragraphs[1].tags[0].origin[0], end - 12);
    EXPECT_FLOAT_EQ(laid->objects[0].tags->tags[0].origin[0], end - 12);

    // Children form their own group: the parent's marker does not reach them.
    auto child = text(4, "child", {tag_of(check)});
    child.parent = numbered.id;
    const auto nested = lay({numbered, child});
    ASSERT_TRUE(nested.has_value());
    EXPECT_FLOAT_EQ(nested->paragraphs[1].tags[0].origin[0], -8.25F - 12);
}

TEST_P(TagColumn, ObjectBlocksCarryTheirIcons) {
    // Paragraph tags and content tags: the last content tag first.
    const auto laid = lay({picture(1, 100, {}), picture(2, 40, {tag_of(check)}, {tag_of(star)}),
                           picture(3, 10, {}), picture(4, 10, {tag_of(shapeless)})});
    ASSERT_TRUE(laid.has_value()) << laid.error();
    EXPECT_FALSE(laid->objects[0].tags.has_value());
    EXPECT_FALSE(laid->objects[2].tags.has_value());
    const auto& tags = *laid->objects[1].tags;
    ASSERT_EQ(tags.tags.size(), 2u);
    EXPECT_EQ(tags.tags[0].label, "To Do");
    EXPECT_EQ(tags.tags[1].label, "Important");
    EXPECT_EQ(tags.id, id(2));
    EXPECT_EQ(tags.x, 0.0F);
    // Centred on the block: (100 + 140 - 12) / 2.
    EXPECT_EQ(tags.tags[0].origin[1], 114.0F);
    EXPECT_EQ(laid->tag_column_offset(), -12.0F);
    // Tags without an icon still make a block's (empty) icons.
    ASSERT_TRUE(laid->objects[3].tags.has_value());
    EXPECT_TRUE(laid->objects[3].tags->tags.empty());

    // Moving the block moves its icons and their column.
    OutlineLayout moved;
    // append consumes its argument, and tags still refers into laid, so a copy is moved in and the
    // original stays for comparison.
    auto copy = *laid;
    moved.append(std::move(copy), 10, 5);
    EXPECT_EQ(moved.objects[1].tags->x, 10.0F);
    EXPECT_EQ(moved.objects[1].tags->tags[0].origin,
              (std::array<float, 2>{tags.tags[0].origin[0] + 10, 119.0F}));
    // A bad font size on the block paragraph fails the walk.
    auto bad = picture(5, 10, {tag_of(star)});
    bad.format.edit().font_size = -1.0F;
    EXPECT_EQ(lay({bad}).error().kind, layout::LayoutError::Kind::InvalidFontSize);
}

TEST_P(TagColumn, IconsOfPageObjects) {
    Tag task;
    // This tag keeps its default definition id and is resolved against an empty map below, so its
    // icon has to come from the status.
    task.status = 4;
    const ExGuid list = numbers;
    // Four tags give two icons: the list definition and the unknown id 999 are dropped, and the
    // rest is reversed, so check precedes star. Status 1 | 2 sets both the second field of the
    // icon and the disabled flag.
    const auto tags = object_tags(
        std::vector<Tag>{tag_of(star), tag_of(list), tag_of(id(999)), tag_of(check, 1 | 2)},
        definitions, {100, 50, 300, 80});
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].label, "To Do");
    EXPECT_EQ(tags[0].icon, (TagIcon{TagIcon::Type::Shape, true, 3}));
    EXPECT_TRUE(tags[0].disabled);
    EXPECT_EQ(tags[1].label, "Important");
    // Centred on the rectangle from 50 to 80: (50 + 80 - 12) / 2 = 59. The pair spans 63.25 to
    // 87.25, left of the object's edge at 100.
    EXPECT_EQ(tags[0].origin, (std::array<float, 2>{63.25F, 59}));
    EXPECT_EQ(tags[1].origin, (std::array<float, 2>{75.25F, 59}));
    EXPECT_EQ(tags[1].size, 12.0F);

    const auto tasks = object_tags(std::vector<Tag>{task}, {}, {0, 0, 10, 12});
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].icon, TagIcon::task(0));
    EXPECT_EQ(tasks[0].label, "");
}

INSTANTIATE_TEST_SUITE_P(Faces, TagColumn, ::testing::ValuesIn(outline_faces()),
                         [](const ::testing::TestParamInfo<Face>& face_info) {
                             return face_info.param.name;
                         });

}  // namespace
}  // namespace canvas::outline
