// The text stage: typed, deleted and replaced characters of kept text paragraphs.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/tests/op/model/builders.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;

// U+1F600, two UTF-16 code units; U+00E9, one unit in two bytes.
const std::string GRIN = "\xF0\x9F\x98\x80";
const std::string E_ACUTE = "\xC3\xA9";

TEST(OpLowerText, TheChangeIsWhatLiesBetweenTheCommonPrefixAndSuffix) {
    const struct {
        std::string before;
        std::string after;
        std::uint64_t start;
        std::uint64_t removed;
        std::string with;
    } cases[] = {
        {"abc", "abXc", 2, 0, "X"},
        {"aaa", "aa", 2, 1, ""},
        {"aa", "aaa", 2, 0, "a"},
        {"abc", "", 0, 3, ""},
        {"", "new", 0, 0, "new"},
        {"abcdef", "abXYef", 2, 2, "XY"},
        // A character above U+FFFF counts two units before the change.
        {GRIN + "ab", GRIN + "aXb", 3, 0, "X"},
        {"a" + GRIN + "b", "ab", 1, 2, ""},
        // Characters sharing lead or trailing bytes are compared whole.
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", 0, 2, "\xF0\x9F\x98\x81"},
        {"x" + E_ACUTE, "x\xC3\xA8", 1, 1, "\xC3\xA8"},
        {"\xC3\xA9z", "\xC4\xA9z", 0, 1, "\xC4\xA9"},
    };
    for (const auto& c : cases) {
        const auto change = text_change(c.before, c.after);
        ASSERT_TRUE(change) << c.before << " -> " << c.after;
        EXPECT_EQ(*change, (TextChange{c.start, c.removed, c.with}))
            << c.before << " -> " << c.after;
    }
    EXPECT_EQ(text_change("same", "same"), std::nullopt);
}

Page text_page(std::vector<PageParagraph> paragraphs) {
    return page_of({outline(1, std::move(paragraphs))});
}

TEST(OpLowerText, TypedTextBecomesOneOperationPerChangedParagraph) {
    const Page before = text_page(
        {text_paragraph(2, "first"), text_paragraph(3, "second"), text_paragraph(4, "x")});
    // The edited page as the editor makes it: the model's own meaning of the typing.
    Page after = before;
    ASSERT_EQ(applied(after, PageOp::Text{text_id(2), {5, 5}, "s"}), "");
    ASSERT_EQ(applied(after, PageOp::Text{text_id(2), {0, 0}, "the "}), "");
    ASSERT_EQ(applied(after, PageOp::Text{text_id(4), {0, 1}, ""}), "");
    const auto ops = lower_page(before, after);
    ASSERT_TRUE(ops) << ops.error();
    // Two edits of one paragraph become one; paragraphs in identity order.
    const std::vector<PageOp> expected{
        PageOp{PageOp::Text{text_id(2), {0, 5}, "the firsts"}},
        PageOp{PageOp::Text{text_id(4), {0, 1}, ""}},
    };
    EXPECT_EQ(*ops, expected);
}

TEST(OpLowerText, TextTheStageCannotMatchIsRefused) {
    // A text object renamed to an identity the page gives another object: no operations name
    // one object twice.
    const Page before = text_page({text_paragraph(2, "a"), text_paragraph(3, "b")});
    Page renamed = before;
    paragraphs_of(renamed, 0)[0].content.get<page::TextObject>().id = id(3);
    EXPECT_EQ(lower_page(before, renamed).error().to_string(),
              "Text object identities cannot change");
}

// The edits a user types into a real paragraph, made as the editor makes them: through the page
// model's own meaning of a text operation.
TEST(OpLowerText, TypingIntoEveryRealParagraphLowersToTheEditedPage) {
    const auto pages = onestore::testing::real_pages();
    ASSERT_FALSE(pages.empty());
    std::size_t lowered = 0;
    for (const auto& [name, page] : pages) {
        std::vector<ExGuid> texts;
        for (const auto& location : model::lists(page.objects)) {
            for (const auto& p : *location.list) {
                if (const auto* t = p.content.get_if<page::TextObject>()) {
                    // The title's date and time fields are edited by date operations.
                    if (!t->date_field) texts.push_back(t->id);
                }
            }
        }
        if (texts.empty()) continue;
        // The first, the middle and the last text of the page, each with one edit of its own
        // (character formats of a text edited twice are the formatting stage's).
        const std::vector<std::pair<ExGuid, std::string>> edits{
            {texts.front(), "typed"}, {texts[texts.size() / 2], GRIN}, {texts.back(), ""}};
        Page after = page;
        std::set<ExGuid> edited;
        for (const auto& [text, with] : edits) {
            if (!edited.insert(text).second) continue;
            const auto found = model::text_mut(after.objects, text);
            ASSERT_TRUE(found.has_value()) << name << ": " << found.error();
            const auto* rich = *found;
            const auto length = static_cast<std::uint32_t>(page::text::utf16_length(rich->text));
            // Typing appends at the end; the empty edit deletes the first character, if any.
            const Range range =
                with.empty() ? Range{0, rich->text.empty() ? 0U : 1U} : Range{length, length};
            PageOp op{PageOp::Text{text, range, with}};
            if (with.empty() && !rich->text.empty() &&
                static_cast<unsigned char>(rich->text[0]) >= 0xF0) {
                op = PageOp{PageOp::Text{text, Range{0, 2}, ""}};
            }
            ASSERT_TRUE(model::apply(after, op)) << name;
        }
        const auto ops = lower_page(page, after);
        ASSERT_TRUE(ops) << name << ": " << ops.error();
        Page applied = page;
        for (const auto& op : *ops) ASSERT_TRUE(model::apply(applied, op)) << name;
        EXPECT_TRUE(applied == after) << name;
        ++lowered;
    }
    EXPECT_GT(lowered, 0U);
}

}  // namespace
}  // namespace onestore::op::lower
