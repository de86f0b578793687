// The page title kept in step with the title paragraph, and the automatic title in reading order.

#include <gtest/gtest.h>

#include "onestore/op/model/titles.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::model {
namespace {

using namespace testing;

const std::string FIELD = "\xEF\xB7\x9F";

// A page with a title outline of `title_texts` and one body outline "Body".
Page titled(const std::vector<std::string>& title_texts) {
    std::vector<PageParagraph> paragraphs;
    for (std::size_t i = 0; i < title_texts.size(); ++i) {
        paragraphs.push_back(text_paragraph(static_cast<std::uint32_t>(3 + i), title_texts[i]));
    }
    Page page = page_of({title(1, {outline_of(2, std::move(paragraphs))}),
                         outline(10, {text_paragraph(11, "Body")})});
    page.title = "Kept";
    return page;
}

TEST(OpModelTitles, TheTitleFollowsOnlyTextEditsOfTheTitleParagraph) {
    const struct {
        const char* what;
        std::vector<std::string> texts;
        PageOp::Value op;
        const char* title;
    } cases[] = {
        {"a new first line", {"Old"}, PageOp::Text{text_id(3), {0, 3}, "  Hello\rWorld"}, "Hello"},
        {"a body edit", {"Old"}, PageOp::Text{text_id(11), {0, 0}, "x"}, "Kept"},
        {"an emptied title", {"Old"}, PageOp::Text{text_id(3), {0, 3}, ""}, "xBody"},
        {"only a field code",
         {"Old"},
         PageOp::Text{text_id(3), {0, 3}, FIELD + "HYPERLINK \"a\""},
         "xBody"},
        // The second text paragraph is the title paragraph; editing the first changes nothing.
        {"the first of two", {"One", "Two"}, PageOp::Text{text_id(3), {0, 3}, "Uno"}, "Kept"},
        {"the second of two", {"One", "Two"}, PageOp::Text{text_id(4), {0, 3}, "Dos "}, "Dos "},
    };
    for (const auto& c : cases) {
        Page page = titled(c.texts);
        std::get<page::Outline>(page.objects[1].value).paragraphs[0] = text_paragraph(11, "xBody");
        EXPECT_EQ(applied(page, c.op), "") << c.what;
        EXPECT_EQ(page.title, c.title) << c.what;
    }
    // The title's paragraphs are not deleted, as the store refuses to: the title stays.
    for (const auto& [texts, deleted] : {std::pair{std::vector<std::string>{"One", "Two"}, 4U},
                                         std::pair{std::vector<std::string>{"One"}, 3U}}) {
        Page page = titled(texts);
        EXPECT_EQ(applied(page, PageOp::Delete{id(deleted)}),
                  "Title or protected content cannot be moved or deleted here");
        EXPECT_EQ(page.title, "Kept");
    }
}

TEST(OpModelTitles, DateOutlinesAndDateFieldsNeverHoldTheTitleParagraph) {
    auto dated = text_paragraph(5, "Friday");
    std::get<page::TextObject>(dated.content.value).date_field = page::DateField::Date;
    // The date outline's paragraph has no date role, and is skipped all the same; the field in
    // the title outline is skipped too.
    Page page = page_of({title(1,
                               {outline_of(2, {text_paragraph(3, "Real"), dated}),
                                outline_of(6, {text_paragraph(7, "Monday")})},
                               6),
                         outline(10, {text_paragraph(11, "Body")})});
    ASSERT_EQ(applied(page, PageOp::Text{text_id(3), {4, 4}, "!"}), "");
    EXPECT_EQ(page.title, "Real!");
    ASSERT_EQ(applied(page, PageOp::Text{text_id(7), {0, 0}, "x"}), "");
    EXPECT_EQ(page.title, "Real!");
    // Without any title object, every retitle takes the automatic title.
    Page bare = page_of({outline(10, {text_paragraph(11, "Body")})});
    ASSERT_EQ(applied(bare, PageOp::Insert{id(10), std::nullopt, {}}), "");
    EXPECT_EQ(bare.title, "Body");
}

TEST(OpModelTitles, TheAutomaticTitleReadsTheOutlinesInReadingOrder) {
    const auto page_with = [](std::vector<PageObject> objects, bool rtl) {
        Page page = page_of(std::move(objects));
        page.rtl = rtl;
        automatic(page);
        return page.title;
    };
    // Equal heights: left first, or right first on a right-to-left page; an outline without a
    // position sorts as (0, 0), and -0 before +0.
    const auto right = outline(1, {text_paragraph(2, "Right")}, 300.0F, 100.0F);
    const auto left = outline(3, {text_paragraph(4, "Left")}, 50.0F, 100.0F);
    EXPECT_EQ(page_with({right, left}, false), "Left");
    EXPECT_EQ(page_with({left, right}, true), "Right");
    EXPECT_EQ(page_with({right, left, outline(5, {text_paragraph(6, "Origin")})}, false), "Origin");
    EXPECT_EQ(page_with({outline(5, {text_paragraph(6, "Plus")}, 0.0F, 0.0F),
                         outline(7, {text_paragraph(8, "Minus")}, -0.0F, 0.0F)},
                        false),
              "Minus");

    // Empty paragraphs give nothing; a table's second cell does, or its last first on a
    // right-to-left page.
    const auto grid = outline(
        1, {text_paragraph(2, "  "),
            table_paragraph(
                3, {row(4, {cell(5, {text_paragraph(6, "")}), cell(7, {text_paragraph(8, "Cell")}),
                            cell(9, {text_paragraph(10, "Last")})})})});
    EXPECT_EQ(page_with({grid}, false), "Cell");
    EXPECT_EQ(page_with({grid}, true), "Last");
    EXPECT_EQ(page_with({outline(1, {text_paragraph(2, ""), table_paragraph(3, {})})}, false), "");
    EXPECT_EQ(page_with({}, false), "");
}

TEST(OpModelTitles, TheTitleLineKeepsItsEndButNotItsStart) {
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {"\nText\nmore", "Text\nmore"},
        {" \t Title  \rrest", "Title  "},
        {FIELD + "HYPERLINK \"x\"label", "label"},
        {std::string(300, 'a'), std::string(300, 'a')},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(title_line(c.text), c.line) << c.text;
}

}  // namespace
}  // namespace onestore::op::model
