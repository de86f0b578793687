// The deletion and level stages: what the after page no longer holds, and indentation levels.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/tests/op/lower/lowered.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;

// A title, outline 10 with paragraph 11 and its indented 12, 13 beside them, a 1x1 table 14
// whose cell 16 holds 17, a page-level picture 20 and outline 30 with 31.
Page structured_page() {
    page::Image picture;
    picture.id = id(20);
    picture.size = page::Size{10, 10};
    return page_of({
        title(1, {outline_of(2, {text_paragraph(3, "Title")})}),
        outline(10,
                {text_paragraph(11, "parent"), text_paragraph(12, "child", 11, 2),
                 text_paragraph(13, "beside"),
                 table_paragraph(14, {row(15, {cell(16, {text_paragraph(17, "in cell")})})}, 1)}),
        PageObject{picture},
        outline(30, {text_paragraph(31, "other")}),
    });
}

std::vector<PageParagraph>& body(Page& page) {
    return paragraphs_of(page, 1);
}

TEST(OpLowerStructure, RemovalsAreDeletedOnceAndLevelsSetOnce) {
    const auto del = [](std::uint32_t n) { return PageOp{PageOp::Delete{id(n)}}; };
    const struct {
        const char* name;
        std::function<void(Page&)> edit;
        std::vector<PageOp> ops;
    } cases[] = {
        // The removed parent's deletion takes its removed child along.
        {"parent and child",
         [](Page& p) { body(p).erase(body(p).begin(), body(p).begin() + 2); },
         {del(11)}},
        {"child only", [](Page& p) { body(p).erase(body(p).begin() + 1); }, {del(12)}},
        {"paragraph in a cell",
         [](Page& p) { body(p)[3].content.table()->rows[0].cells[0].paragraphs.clear(); },
         {del(17)}},
        // Paragraphs first, then page-level pictures, then outlines; an outline takes its own.
        {"outline, picture and paragraph",
         [](Page& p) {
             p.objects.erase(p.objects.begin() + 2, p.objects.end());
             body(p).erase(body(p).begin() + 2);
         },
         {del(13), del(20), del(30)}},
        {"indented", [](Page& p) { body(p)[2].level = 2; }, {PageOp{PageOp::Level{id(13), 2}}}},
        // Indenting a parent moves its child along: one operation.
        {"parent indented with its child",
         [](Page& p) {
             body(p)[0].level = 2;
             body(p)[1].level = 3;
         },
         {PageOp{PageOp::Level{id(11), 2}}}},
    };
    for (const auto& c : cases) {
        const Page before = structured_page();
        Page after = before;
        c.edit(after);
        EXPECT_EQ(testing::lowered(before, after, c.name), c.ops) << c.name;
    }
}

TEST(OpLowerStructure, ATitleOutlineCannotBeRemoved) {
    const Page before = structured_page();
    Page after = before;
    std::get<page::Title>(after.objects[0].value).outlines.clear();
    const auto ops = lower_page(before, after);
    ASSERT_FALSE(ops);
    // The validation sees the title's outlines change first.
    EXPECT_EQ(ops.error().to_string(),
              "Titles and unsupported objects cannot be edited through the page model");
    const auto before_view = View::make(before, false).value();
    const auto after_view = View::make(after, false).value();
    Lowering lowering{before, {}, {}};
    EXPECT_EQ(lowering.deletion(before_view, after_view, {}).error().to_string(),
              "Title outlines cannot be removed");
}

TEST(OpLowerStructure, AParagraphJoinedAwayIsNotDeletedAgain) {
    const Page before = structured_page();
    Page after = before;
    body(after).erase(body(after).begin() + 2);
    const auto before_view = View::make(before, false).value();
    const auto after_view = View::make(after, false).value();
    Lowering lowering{before, {}, {}};
    ASSERT_TRUE(lowering.deletion(before_view, after_view, {id(13)}));
    EXPECT_TRUE(lowering.ops.empty());
}

}  // namespace
}  // namespace onestore::op::lower
