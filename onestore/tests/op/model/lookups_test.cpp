// The frame of the operation model: paragraph lists and lookups in document order, the pruning of
// unnamed definitions after each successful operation, and the identities of a run of paragraphs.

#include <gtest/gtest.h>

#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::model {
namespace {

using namespace testing;

TEST(OpModelLookups, AnEmptyPageHasNoListsAndRefusesEveryLookup) {
    Page page;
    EXPECT_TRUE(lists(page.objects).empty());
    const struct {
        const char* lookup;
        std::string sentence;
    } cases[] = {
        {"paragraph_mut", std::string(paragraph_mut(page.objects, id(1)).error().message())},
        {"text_mut", std::string(text_mut(page.objects, id(1)).error().message())},
        {"image_mut", std::string(image_mut(page.objects, id(1)).error().message())},
        {"attachment_mut", std::string(attachment_mut(page.objects, id(1)).error().message())},
        {"table_mut", std::string(table_mut(page.objects, id(1)).error().message())},
    };
    const char* expected[] = {"Paragraph is not on the page", "Text is not on the page",
                              "The picture is not on the page", "The attachment is not on the page",
                              "Table is not on the page"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].sentence, expected[i]) << cases[i].lookup;
    }
    EXPECT_EQ(paragraph_mut(page.objects, id(1)).error().offset, 0U);
}

TEST(OpModelLookups, ListsNameEveryListOnceInDocumentOrder) {
    // An outline whose first paragraph holds a table of one row and two cells; cell 1 holds a
    // paragraph with a one-cell table, after one text paragraph.
    auto nested = table_paragraph(20, {row(21, {cell(22, {text_paragraph(23, "deep")})})});
    auto outer =
        table_paragraph(10, {row(11, {cell(12, {text_paragraph(13, "first"), nested}), cell(14)})});
    Page page = page_of({title(1, {}), outline(2, {outer}),
                         title(3, {outline_of(4, {}), outline_of(5, {text_paragraph(6, "t")})})});

    const auto found = lists(page.objects);
    std::vector<ExGuid> containers;
    for (const auto& l : found) containers.push_back(l.container);
    EXPECT_EQ(containers, (std::vector<ExGuid>{id(2), id(12), id(22), id(14), id(4), id(5)}));
    // The title without outlines gives none; empty lists still count.
    EXPECT_EQ(found[0].object, 1U);
    EXPECT_TRUE(found[3].list->empty());
    EXPECT_TRUE(found[4].list->empty());
    EXPECT_EQ(found[2].cells, (std::vector<CellStep>{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(found[3].cells, (std::vector<CellStep>{{0, 0, 1}}));
    EXPECT_EQ(found[5].owner, ListLocation::Owner::TitleOutline);
    EXPECT_EQ(found[5].title_outline, 1U);
    for (const auto& location : found) {
        EXPECT_EQ(&list_at(page.objects, location), location.list);
    }
    EXPECT_EQ(table_cells(page.objects), (std::set<ExGuid>{id(12), id(14), id(22)}));
}

TEST(OpModelLookups, LookupsFindTheFirstMatchInDocumentOrder) {
    auto first = text_paragraph(5, "first");
    auto second = text_paragraph(5, "second");
    auto in_cell =
        table_paragraph(7, {row(8, {cell(9, {table_paragraph(30, {row(31, {cell(32)})})})})});
    Page page = page_of({outline(1, {first, in_cell}), outline(2, {second})});

    ASSERT_TRUE(find(page.objects, id(5)).has_value());
    EXPECT_EQ(find(page.objects, id(5))->first.container, id(1));
    EXPECT_EQ(paragraph(page.objects, id(5))->content.get<page::TextObject>().text.text, "first");
    EXPECT_EQ((*paragraph_mut(page.objects, id(5)))->content.get<page::TextObject>().text.text,
              "first");
    EXPECT_EQ(paragraph(page.objects, id(99)), nullptr);

    // A table inside a cell of another table is found, for reading and for changing.
    ASSERT_TRUE(table_mut(page.objects, id(1030)).has_value());
    EXPECT_EQ((*table_mut(page.objects, id(1030)))->id, id(1030));
    EXPECT_EQ(table(page.objects, id(1030)), *table_mut(page.objects, id(1030)));
    EXPECT_EQ(table(page.objects, id(1)), nullptr);
    // Page objects are no tables.
    EXPECT_EQ(table_mut(page.objects, id(1)).error().message(), "Table is not on the page");

    // A text object is found by its own identity, not by its paragraph's.
    EXPECT_EQ(text_mut(page.objects, id(5)).error().message(), "Text is not on the page");
    EXPECT_EQ((*text_mut(page.objects, text_id(5)))->text, "first");
}

TEST(OpModelLookups, PicturesAndFilesAreSoughtAmongPageObjectsFirst) {
    page::Image picture;
    picture.id = id(40);
    page::Attachment file;
    file.id = id(41);
    page::ink::Ink ink;
    ink.id = id(42);
    PageParagraph picture_paragraph;
    picture_paragraph.id = id(50);
    picture_paragraph.content.value = document::Box<page::Image>(picture);
    PageParagraph file_paragraph;
    file_paragraph.id = id(51);
    file_paragraph.content.value = document::Box<page::Attachment>(file);
    // A page-level ink object bears the identity of the picture in the paragraph, and an outline
    // that of the file.
    ink.id = id(40);
    Page page = page_of({PageObject{ink}, outline(41, {picture_paragraph, file_paragraph})});

    const struct {
        ExGuid target;
        std::string image;
        std::string attachment;
    } cases[] = {
        {id(40), "Select a picture", "Select an attachment"},
        {id(41), "Select a picture", "Select an attachment"},
        {id(99), "The picture is not on the page", "The attachment is not on the page"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(image_mut(page.objects, c.target).error().message(), c.image);
        EXPECT_EQ(attachment_mut(page.objects, c.target).error().message(), c.attachment);
    }

    // Without the page objects in the way, the paragraphs' picture and file are found; an
    // attachment's identity is no picture's.
    page.objects.erase(page.objects.begin());
    std::get<page::Outline>(page.objects[0].value).id = id(60);
    EXPECT_EQ((*image_mut(page.objects, id(40)))->id, id(40));
    EXPECT_EQ((*attachment_mut(page.objects, id(41)))->id, id(41));
    EXPECT_EQ(image_mut(page.objects, id(41)).error().message(), "The picture is not on the page");
}

TEST(OpModelLookups, IdentitiesOfARunListEverythingItCarries) {
    PageParagraph drawing;
    drawing.id = id(1);
    page::ink::Ink ink;
    ink.id = id(2);
    ink.strokes.resize(2);
    ink.strokes[0].id = id(3);
    ink.strokes[1].id = id(4);
    drawing.content.value = document::Box<page::ink::Ink>(ink);
    drawing.lists = {id(5), id(5)};
    EXPECT_EQ(identities(std::vector{drawing}),
              (std::vector<ExGuid>{id(1), id(2), id(3), id(4), id(5), id(5)}));

    auto grid = table_paragraph(10, {row(11, {cell(12, {text_paragraph(13, "a")})}),
                                     row(14, {cell(15, {text_paragraph(16, "b")})})});
    EXPECT_EQ(identities(std::vector{grid}),
              (std::vector<ExGuid>{id(10), id(1010), id(11), id(12), id(13), text_id(13), id(14),
                                   id(15), id(16), text_id(16)}));
}

TEST(OpModelApply, ColourAndRuleLinesSetOrRemoveWithoutRefusing) {
    Page page;
    EXPECT_EQ(applied(page, PageOp::Color{0x00FF00}), "");
    EXPECT_EQ(page.color, 0x00FF00U);
    EXPECT_EQ(applied(page, PageOp::Color{std::nullopt}), "");
    EXPECT_FALSE(page.color.has_value());
    page::RuleLines lines{0.5F, 0x123456, page::Grid{0.25F, 0x654321}};
    EXPECT_EQ(applied(page, PageOp::RuleLines{lines}), "");
    EXPECT_EQ(page.rule_lines, lines);
    EXPECT_EQ(applied(page, PageOp::RuleLines{std::nullopt}), "");
    EXPECT_FALSE(page.rule_lines.has_value());
}

TEST(OpModelApply, DefinitionsNothingNamesAreRemovedAfterEverySuccess) {
    const page::Definition list = onestore::testing::sample_list_definition();
    const page::Definition tag = onestore::testing::sample_tag_definition();
    const page::Definition style = onestore::testing::sample_style_definition("Heading 1");

    auto listed = text_paragraph(2, "listed");
    listed.lists = {id(100)};
    auto styled = text_paragraph(3, "styled");
    styled.style = id(101);
    auto tagged_text = text_paragraph(4, "tagged text");
    document::Tag text_tag;
    text_tag.definition = id(102);
    std::get<page::TextObject>(tagged_text.content.value).tags = {text_tag};
    page::Image picture;
    picture.id = id(60);
    document::Tag picture_tag;
    picture_tag.definition = id(103);
    picture.tags = {picture_tag};

    Page page = page_of({outline(1, {listed, styled, tagged_text}), PageObject{picture}});
    for (std::uint32_t n = 100; n <= 105; ++n) {
        page.definitions.emplace(id(n), n == 101 ? style : n == 100 || n == 105 ? list : tag);
    }

    // Even a colour change removes the two that nothing names (104, and 105 that only a
    // definition could name).
    ASSERT_EQ(applied(page, PageOp::Color{7}), "");
    std::vector<ExGuid> kept;
    for (const auto& [key, value] : page.definitions) kept.push_back(key);
    EXPECT_EQ(kept, (std::vector<ExGuid>{id(100), id(101), id(102), id(103)}));

    // A refused operation prunes nothing: the list definition stays until the next success.
    std::get<page::Outline>(page.objects[0].value).paragraphs[0].lists.clear();
    EXPECT_EQ(applied(page, PageOp::Delete{id(99)}), "The object is not on the page");
    EXPECT_TRUE(page.definitions.contains(id(100)));
    EXPECT_EQ(applied(page, PageOp::Color{std::nullopt}), "");
    EXPECT_FALSE(page.definitions.contains(id(100)));

    // A page that names nothing loses them all.
    Page bare = page_of({outline(1, {text_paragraph(2, "x")})});
    bare.definitions.emplace(id(100), list);
    ASSERT_EQ(applied(bare, PageOp::Color{1}), "");
    EXPECT_TRUE(bare.definitions.empty());

    // An arm that adds a definition nobody names leaves no trace of it: a restyle of a style
    // that no paragraph uses.
    bare.definitions.emplace(id(101), style);
    ASSERT_EQ(applied(bare, PageOp::Restyle{id(101), id(108), style}), "");
    EXPECT_TRUE(bare.definitions.empty());
}

}  // namespace
}  // namespace onestore::op::model
