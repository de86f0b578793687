// The link builder: the text and format operations that put a link on a range or take it off.

#include <gtest/gtest.h>

#include "onestore/op/model/link.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::apply {
namespace {

using namespace model::testing;

const std::string FIELD = "\xEF\xB7\x9F";

// The operations as (kind, range, with or attribute names) for comparison.
std::vector<std::string> described(const std::vector<PageOp>& ops) {
    std::vector<std::string> out;
    for (const auto& op : ops) {
        std::string line{op.name()};
        if (const auto* text = std::get_if<PageOp::Text>(&op.value)) {
            line.append(" ").append(std::to_string(text->range.start)).append("..");
            line.append(std::to_string(text->range.end)).append(" ").append(text->with);
        } else if (const auto* format = std::get_if<PageOp::Format>(&op.value)) {
            line.append(" ").append(std::to_string(format->range.start)).append("..");
            line.append(std::to_string(format->range.end));
            for (const auto& a : format->set) line += " +" + std::string{a.name()};
            for (const auto p : format->clear) line += " -" + std::string{name(p)};
        }
        out.push_back(line);
    }
    return out;
}

TEST(OpApplyLinks, TheLinkBuilderWritesAndReplacesFieldCodes) {
    const std::string code = FIELD + "HYPERLINK \"a\"";
    document::Format hidden_link;
    hidden_link.hidden = true;
    hidden_link.hyperlink = true;
    hidden_link.hyperlink_label = true;
    document::Format label;
    label.hyperlink = true;
    label.hyperlink_label = true;
    document::Format hidden;
    hidden.hidden = true;
    // "x" + link "ab" to a + "y"; the code is 14 code units long, so the label starts at 15.
    const auto linked = rich({{"x", {}}, {code, hidden_link}, {"ab", label}, {"y", {}}});
    const std::string outside = "Text range is outside the paragraph or splits a surrogate pair";
    const std::string quotes = "Choose a link target without quotes or line breaks";

    using Lines = std::vector<std::string>;
    const struct {
        page::text::Paragraph text;
        std::uint32_t start, end;
        std::optional<std::string> target;
        std::string sentence;
        Lines ops;
    } cases[] = {
        {plain("text"),
         1,
         3,
         "b",
         "",
         {"Text 1..1 " + FIELD + "HYPERLINK \"b\"",
          "Format 1..15 +Hyperlink +HyperlinkLabel +Hidden",
          "Format 15..17 +Hyperlink +HyperlinkLabel"}},
        {plain("text"), 1, 1, "b", "A link needs a label", {}},
        {plain("text"), 2, 1, std::nullopt, "A link needs a label", {}},
        {plain("text"), 5, 6, "b", outside, {}},
        {plain("text"), 1, 3, std::nullopt, "The range is no link", {}},
        {plain("text"), 1, 3, "a\"b", quotes, {}},
        {plain("text"), 1, 3, "a\nb", quotes, {}},
        {plain("text"), 1, 3, "a\rb", quotes, {}},
        {plain("text"), 1, 3, std::string{"a\0b", 3}, quotes, {}},
        {plain("text"), 1, 3, "a" + FIELD, quotes, {}},
        // The empty target still gets its two quotation marks.
        {plain("text"),
         0,
         4,
         "",
         "",
         {"Text 0..0 " + FIELD + "HYPERLINK \"\"",
          "Format 0..13 +Hyperlink +HyperlinkLabel +Hidden",
          "Format 13..17 +Hyperlink +HyperlinkLabel"}},
        // Taking a link off deletes its code and clears the label, shifted back.
        {linked,
         15,
         17,
         std::nullopt,
         "",
         {"Text 1..15 ", "Format 1..3 -Hyperlink -HyperlinkLabel"}},
        // Another target: the old code goes, the new one comes at its place, and the label
        // lacks nothing.
        {linked,
         15,
         17,
         "bc",
         "",
         {"Text 1..15 ", "Text 1..1 " + FIELD + "HYPERLINK \"bc\"",
          "Format 1..16 +Hyperlink +HyperlinkLabel +Hidden"}},
        // A hidden label gets no attributes for the code.
        {rich({{"x", {}}, {"ab", hidden}}),
         1,
         3,
         "c",
         "",
         {"Text 1..1 " + FIELD + "HYPERLINK \"c\"", "Format 15..17 +Hyperlink +HyperlinkLabel"}},
    };
    for (const auto& c : cases) {
        const auto ops = link_ops(c.text, text_id(1), c.start, c.end, c.target);
        EXPECT_EQ(ops ? std::string{} : std::string{ops.error().message()}, c.sentence)
            << c.text.text << " " << c.start << ".." << c.end;
        if (ops) {
            EXPECT_EQ(described(*ops), c.ops) << c.text.text;
        }
    }
}

}  // namespace
}  // namespace onestore::op::apply
