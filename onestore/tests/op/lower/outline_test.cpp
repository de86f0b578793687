// The editor's lowering of one outline: the operations of `lower`, applied to the whole outline,
// must give the edited outline, wherever in it the edit lies and whatever the other outlines of
// the page define.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/tests/op/lower/lowered.hpp"
#include "onestore/tests/op/model/builders.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;

// The outline's paragraphs after `ops`, applied on the whole page; none when one refuses.
std::optional<std::vector<PageParagraph>> edited(const Page& page, std::size_t object,
                                                 const std::vector<PageOp>& ops) {
    Page copy = page;
    for (const auto& op : ops) {
        if (!model::apply(copy, op)) return std::nullopt;
    }
    return paragraphs_of(copy, object);
}

// Lowers the change of outline `object` from `page` to `after` and applies the operations to
// the outline alone, on a page of its own with all of `page`'s definitions.
void lowers_exactly(const Page& page, std::size_t object, const std::vector<PageParagraph>& after,
                    const std::string& name) {
    const auto& o = std::get<page::Outline>(page.objects.at(object).value);
    const auto ops = lower(o.id, page.definitions, o.paragraphs, after);
    ASSERT_TRUE(ops) << name << ": " << ops.error();
    Page alone;
    alone.definitions = page.definitions;
    alone.objects.push_back(page::PageObject{o});
    const auto got = edited(alone, 0, *ops);
    ASSERT_TRUE(got) << name << ": an operation refused";
    EXPECT_TRUE(*got == after) << name;
}

// Outline 10: a, then b with c and d indented under it, then e; outline 20 names style 900.
Page two_outlines() {
    Page page = page_of({
        outline(10,
                {text_paragraph(11, "a"), text_paragraph(12, "b"), text_paragraph(13, "c", 12, 2),
                 text_paragraph(14, "d", 12, 2), text_paragraph(15, "e")}),
        outline(20, {text_paragraph(21, "styled elsewhere")}),
    });
    page.definitions.emplace(id(900), style("h1", bold()));
    paragraphs_of(page, 1)[0].style = id(900);
    return page;
}

TEST(OpLowerOutline, EditsAnywhereInAnOutlineLowerToTheEditedOutline) {
    const struct {
        const char* name;
        std::vector<PageOp> ops;
    } cases[] = {
        {"typing into the first", {PageOp{PageOp::Text{text_id(11), {0, 0}, "x"}}}},
        {"typing into the last", {PageOp{PageOp::Text{text_id(15), {1, 1}, "x"}}}},
        {"bold on a parent",
         {PageOp{PageOp::Format{text_id(12),
                                {0, 1},
                                {formatting::TextAttribute{formatting::TextAttribute::Bold{true}}},
                                {}}}}},
        // The model shifts the indented paragraphs along: they change too.
        {"a parent indented", {PageOp{PageOp::Level{id(12), 2}}}},
        // A child lies deeper than its parent, so it goes further in rather than out.
        {"a child indented further", {PageOp{PageOp::Level{id(14), 3}}}},
        {"collapsed",
         {PageOp{PageOp::Outline{id(12),
                                 outline::OutlineEdit{outline::OutlineEdit::Collapsed{true}}}}}},
        {"the last to the top", {PageOp{PageOp::Move{id(15), id(10), id(11)}}}},
        {"a new paragraph in the middle",
         {PageOp{PageOp::Insert{id(10), id(15), {text_paragraph(16, "new")}}}}},
        {"a child deleted", {PageOp{PageOp::Delete{id(13)}}}},
        {"nothing", {}},
    };
    const Page page = two_outlines();
    for (const auto& c : cases) {
        const auto after = edited(page, 0, c.ops);
        ASSERT_TRUE(after) << c.name;
        lowers_exactly(page, 0, *after, c.name);
    }
    // A parent's level changed alone, its indented paragraphs left as they were: the operation
    // that sets it shifts them, so they need theirs too.
    // The children lie two deeper, so that they stay deeper than their parent.
    Page deep = page;
    for (std::size_t i : {2U, 3U}) paragraphs_of(deep, 0)[i].level = 3;
    auto raw = paragraphs_of(deep, 0);
    raw[1].level = 2;
    lowers_exactly(deep, 0, raw, "a parent's level alone");
}

// What the views and the validation refuse is refused however little of the outline changed.
TEST(OpLowerOutline, ARefusalDoesNotDependOnWhereTheEditLies) {
    const auto typed = [](std::vector<PageParagraph> list) {
        auto& text = list.back().content.get<page::TextObject>().text;
        text = plain(text.text + "x");
        return list;
    };
    const struct {
        const char* name;
        std::vector<PageParagraph> before;
        const char* sentence;
    } cases[] = {
        {"a table without columns far from the edit",
         {table_paragraph(11, {row(12, {cell(13, {text_paragraph(14, "in cell")})})}, 0),
          text_paragraph(15, "a"), text_paragraph(16, "b")},
         "A table needs at least one row and one column"},
        {"an identity twice",
         {text_paragraph(11, "a"), text_paragraph(12, "b"), text_paragraph(11, "again")},
         "The page model repeats a paragraph identity"},
        {"a parent after its child",
         {text_paragraph(11, "a"), text_paragraph(12, "child", 13, 2), text_paragraph(13, "late"),
          text_paragraph(14, "typed")},
         "A paragraph's parent must precede it in its container"},
    };
    for (const auto& c : cases) {
        const auto result = lower(id(10), {}, c.before, typed(c.before));
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().to_string(), c.sentence) << c.name;
    }
}

// A whole page lowers as if every paragraph were compared, wherever the edit lies and whatever
// the paragraphs left out of the comparison hold: the page's automatic title, definitions only
// they name, an identity or a parent another outline shares.
TEST(OpLowerOutline, LeavingOutTheSharedEndsOfOutlinesChangesNoPageResult) {
    const auto typed = [](std::uint32_t n) {
        return [n](Page& page) {
            ASSERT_TRUE(model::apply(page, PageOp{PageOp::Text{text_id(n), {0, 0}, "x"}}));
        };
    };
    // Outline 10: an empty paragraph, "a" (the automatic title), b with c and d indented under
    // it, e, f; outline 20 "g" and "h".
    const auto long_page = [] {
        return page_of({
            outline(10, {text_paragraph(31, ""), text_paragraph(11, "a"), text_paragraph(12, "b"),
                         text_paragraph(13, "c", 12, 2), text_paragraph(14, "d", 12, 2),
                         text_paragraph(15, "e"), text_paragraph(16, "f")}),
            outline(20, {text_paragraph(21, "g"), text_paragraph(22, "h")}),
        });
    };
    const struct {
        const char* name;
        std::function<void(Page&)> before;
        std::function<void(Page&)> edit;
    } cases[] = {
        {"typing into the middle", {}, typed(14)},
        {"typing into the first", {}, typed(31)},
        {"typing into both outlines",
         {},
         [&](Page& page) {
             typed(14)(page);
             typed(22)(page);
         }},
        {"bold in the middle",
         {},
         [](Page& page) {
             ASSERT_TRUE(model::apply(
                 page, PageOp{PageOp::Format{
                           text_id(15),
                           {0, 1},
                           {formatting::TextAttribute{formatting::TextAttribute::Bold{true}}},
                           {}}}));
         }},
        // The title moves to b, which lies past the edit.
        {"the automatic title emptied",
         {},
         [](Page& page) {
             ASSERT_TRUE(model::apply(page, PageOp{PageOp::Text{text_id(11), {0, 1}, ""}}));
         }},
        {"a parent indented",
         {},
         [](Page& page) {
             ASSERT_TRUE(model::apply(page, PageOp{PageOp::Level{id(12), 2}}));
         }},
        {"a style only a paragraph left out names",
         [](Page& page) {
             page.definitions.emplace(id(900), style("h1", bold()));
             paragraphs_of(page, 0)[5].style = id(900);
         },
         typed(13)},
        {"an identity in both outlines",
         [](Page& page) { paragraphs_of(page, 1)[1] = text_paragraph(16, "again"); }, typed(13)},
        {"a parent in the other outline",
         [](Page& page) { paragraphs_of(page, 1)[1] = text_paragraph(22, "h", 11, 2); }, typed(13)},
        {"a table without columns far from the edit",
         [](Page& page) {
             paragraphs_of(page, 0)[6] =
                 table_paragraph(16, {row(17, {cell(18, {text_paragraph(19, "in cell")})})}, 0);
         },
         typed(13)},
        {"the page colour and a keystroke",
         {},
         [&](Page& page) {
             typed(13)(page);
             page.color = 0x00CCEEFFU;
         }},
        {"a change no operation expresses far from the edit",
         {},
         [&](Page& page) {
             typed(13)(page);
             paragraphs_of(page, 0)[6].level = 3;
         }},
    };
    for (const auto& c : cases) {
        Page before = long_page();
        model::retitle(before, std::nullopt);
        if (c.before) c.before(before);
        Page after = before;
        c.edit(after);
        testing::same_as_whole(before, after, c.name);
    }
}

TEST(OpLowerOutline, TypingIntoEveryRealOutlineLowersToTheEditedOutline) {
    const auto pages = onestore::testing::real_pages();
    ASSERT_FALSE(pages.empty());
    std::size_t lowered = 0;
    for (const auto& [name, page] : pages) {
        for (std::size_t object = 0; object < page.objects.size(); ++object) {
            const auto* o = std::get_if<page::Outline>(&page.objects[object].value);
            if (o == nullptr) continue;
            // The first, the middle and the last text paragraph of the outline.
            std::vector<ExGuid> texts;
            for (const auto& p : o->paragraphs) {
                if (const auto* t = p.content.get_if<page::TextObject>()) {
                    if (!t->date_field) texts.push_back(t->id);
                }
            }
            if (texts.empty()) continue;
            for (const std::size_t at : {std::size_t{0}, texts.size() / 2, texts.size() - 1}) {
                const auto after =
                    edited(page, object, {PageOp{PageOp::Text{texts[at], {0, 0}, "x"}}});
                if (!after) continue;
                lowers_exactly(page, object, *after, name + ", paragraph " + std::to_string(at));
                ++lowered;
            }
        }
    }
    EXPECT_GT(lowered, 0U);
}

}  // namespace
}  // namespace onestore::op::lower
