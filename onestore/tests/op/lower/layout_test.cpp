// The stages of what is not paragraph text: page colour, rule lines, the page date and the title's
// date fields; collapsed paragraphs and outline positions and widths.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/tests/op/lower/lowered.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;
using outline::OutlineEdit;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A dated page: the title's date outline 3 holds the date field 4; outline 10 sits at (10, 20),
// 300 points wide, with a paragraph 11 and its child 12.
Page dated_page() {
    auto field = text_paragraph(4, "Saturday");
    field.content.get<page::TextObject>().date_field = page::DateField::Date;
    auto page = page_of({
        title(1, {outline_of(2, {text_paragraph(5, "Title")}), outline_of(3, {field})}, 3),
        outline(10, {text_paragraph(11, "parent"), text_paragraph(12, "child", 11, 2)}, 10.0F,
                20.0F),
    });
    std::get<page::Outline>(page.objects[1].value).layout.max_width = 300.0F;
    page.created = 100;
    return page;
}

page::Outline& outline_10(Page& page) {
    return std::get<page::Outline>(page.objects.at(1).value);
}

std::string outcome_of(const std::expected<std::vector<PageOp>, OpError>& ops) {
    return ops ? std::string{} : ops.error().to_string();
}

TEST(OpLowerLayout, PageSettingsDatesAndLayoutBecomeOperations) {
    page::RuleLines lines;
    lines.spacing = 0.5F;
    lines.color = 0x00FF0000U;
    const struct {
        const char* name;
        std::function<void(Page&)> edit;
        std::vector<PageOp> ops;
    } cases[] = {
        {"colour", [](Page& p) { p.color = 0x00C0FFEEU; }, {PageOp{PageOp::Color{0x00C0FFEEU}}}},
        {"rule lines and colour",
         [&](Page& p) {
             p.rule_lines = lines;
             p.color = 0x00112233U;
         },
         {PageOp{PageOp::Color{0x00112233U}}, PageOp{PageOp::RuleLines{lines}}}},
        // The field's new text travels with the unchanged page date.
        {"date field",
         [](Page& p) {
             auto& title = std::get<page::Title>(p.objects[0].value);
             title.outlines[1].paragraphs[0].content.get<page::TextObject>().text = plain("Sunday");
         },
         {PageOp{PageOp::Date{100, {{text_id(4), "Sunday"}}}}}},
        // A field whose text stays is not written again.
        {"page date",
         [](Page& p) { p.created = 200; },
         {PageOp{PageOp::Date{200, {}}}}},
        // Moved down only: the unchanged x goes along.
        {"moved down",
         [](Page& p) { outline_10(p).layout.y = 50.0F; },
         {PageOp{PageOp::Outline{id(10), OutlineEdit{OutlineEdit::Position{10, 50}}}}}},
        {"wider, by the user",
         [](Page& p) {
             outline_10(p).layout.max_width = 400.0F;
             outline_10(p).layout.width_set_by_user = true;
         },
         {PageOp{PageOp::Outline{id(10), OutlineEdit{OutlineEdit::Width{400, true}}}}}},
        {"collapsed",
         [](Page& p) { outline_10(p).paragraphs[0].collapsed = true; },
         {PageOp{PageOp::Outline{id(11), OutlineEdit{OutlineEdit::Collapsed{true}}}}}},
    };
    for (const auto& c : cases) {
        const Page before = dated_page();
        Page after = before;
        c.edit(after);
        EXPECT_EQ(testing::lowered(before, after, c.name), c.ops) << c.name;
    }
}

TEST(OpLowerLayout, ChangesTheOperationsCannotExpressAreRefused) {
    const struct {
        const char* name;
        std::function<void(Page&)> edit;
        const char* sentence;
    } cases[] = {
        {"date removed", [](Page& p) { p.created.reset(); }, "A page date cannot be removed"},
        {"x without y",
         [](Page& p) {
             outline_10(p).layout.x = 30.0F;
             outline_10(p).layout.y.reset();
         },
         "An outline position needs both coordinates"},
        {"position removed", [](Page& p) { outline_10(p).layout.x.reset(); },
         "An outline position needs both coordinates"},
        {"width removed", [](Page& p) { outline_10(p).layout.max_width.reset(); },
         "An outline width cannot be removed"},
    };
    for (const auto& c : cases) {
        const Page before = dated_page();
        Page after = before;
        c.edit(after);
        EXPECT_EQ(outcome_of(lower_page(before, after)), c.sentence) << c.name;
    }
    // Only the user flag of an outline without a width.
    Page before = dated_page();
    outline_10(before).layout.max_width.reset();
    Page after = before;
    outline_10(after).layout.width_set_by_user = true;
    EXPECT_EQ(outcome_of(lower_page(before, after)), "An outline width cannot be removed");
    // A NaN coordinate never equals, so a page holding one cannot come out equal either.
    Page nan = dated_page();
    outline_10(nan).layout.y = NaN;
    EXPECT_FALSE(lower_page(dated_page(), nan));
}

TEST(OpLowerLayout, APageWithoutADateMayGainOne) {
    Page before = dated_page();
    before.created.reset();
    Page after = before;
    after.created = 5;
    const auto ops = lower_page(before, after);
    ASSERT_TRUE(ops) << ops.error();
    EXPECT_EQ(*ops, (std::vector<PageOp>{PageOp{PageOp::Date{5, {}}}}));
}

}  // namespace
}  // namespace onestore::op::lower
