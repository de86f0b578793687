// Operations come from outside: texts whose spans do not partition them are refused by every arm
// that brings text onto a page, before anything changes, and never stop the program.

#include <gtest/gtest.h>

#include <functional>

#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::model {
namespace {

using namespace testing;

// One sentence serves every carrier below, so an arm that words its refusal differently fails
// here.
constexpr const char* REFUSED =
    "The formatting of new text must cover it in order, on character boundaries";

// Fills the spans by hand so that they can be wrong. Each end is a byte offset, and a span runs
// from the previous end to its own: "\xC3\xA9x" with {2, 3} gives the two-byte character and then
// "x".
page::text::Paragraph spanned(std::string text, std::initializer_list<std::uint64_t> ends) {
    page::text::Paragraph p;
    p.text = std::move(text);
    for (const auto end : ends)
        p.spans.push_back(page::text::Span{end, page::SharedFormat{bold()}});
    return p;
}

// Outline 1 with paragraph 2, a table 3 (content 1003) of one row 4 with one cell 5, and a title
// 7 whose outline 8 holds the text paragraph 9.
Page sample() {
    auto table = table_paragraph(3, {row(4, {cell(5, {text_paragraph(6, "in a cell")})})}, 1);
    return page_of({outline(1, {text_paragraph(2, "body"), table}),
                    title(7, {outline_of(8, {text_paragraph(9, "Title")})})});
}

TEST(OpModelMalformed, TextsWhoseSpansDoNotPartitionThemAreRefused) {
    // Several rows break just one rule. "abcd" with {3, 1, 4} does end at 4, so only the order
    // gives it away; "\xC3\xA9x" with {1, 3} does end at 3, so only the cut after byte 1 does.
    const struct {
        const char* what;
        page::text::Paragraph text;
    } texts[] = {
        {"no span", spanned("ab", {})},
        {"the last span stops short", spanned("abc", {2})},
        {"a span past the text", spanned("ab", {1, 5})},
        {"only a span past the text", spanned("ab", {7})},
        {"ends running backwards", spanned("abcd", {3, 1, 4})},
        {"an end inside a character", spanned("\xC3\xA9x", {1, 3})},
        {"an empty text with a span past it", spanned("", {1})},
    };
    using Make = std::function<PageOp::Value(const page::text::Paragraph&)>;
    // New objects take identities from 20 up, which the sample page does not use, so a clash of
    // identities cannot be what refuses them.
    const struct {
        const char* what;
        Make op;
    } carriers[] = {
        {"an inserted paragraph",
         [](const auto& t) {
             return PageOp::Insert{id(1), std::nullopt, {text_paragraph(20, t)}};
         }},
        {"a paragraph after a good one",
         [](const auto& t) {
             // The good paragraph comes first: an arm that checked each paragraph just before
             // inserting it would leave 21 behind, and the page comparison would show it.
             return PageOp::Insert{
                 id(1), id(2), {text_paragraph(21, "fine"), text_paragraph(20, t)}};
         }},
        {"a cell of an inserted table",
         [](const auto& t) {
             // The bad text lies inside a cell, so the check has to descend into tables.
             return PageOp::Insert{
                 id(1),
                 std::nullopt,
                 {table_paragraph(20, {row(22, {cell(23, {text_paragraph(24, t)})})}, 1)}};
         }},
        {"an added outline",
         [](const auto& t) {
             return PageOp::Add{outline(30, {text_paragraph(20, t)}, 36.0F, 72.0F), std::nullopt};
         }},
        {"an added title",
         [](const auto& t) {
             return PageOp::Add{title(31, {outline_of(32, {text_paragraph(20, t)})}), std::nullopt};
         }},
        {"an added row",
         [](const auto& t) {
             return PageOp::Table{
                 id(1003), TableEdit{TableEdit::Rows{
                               std::nullopt, {row(40, {cell(41, {text_paragraph(20, t)})})}}}};
         }},
        {"an added column",
         [](const auto& t) {
             // Index 1 lies just past the table's only column, and the one cell serves its one
             // row.
             return PageOp::Table{id(1003), TableEdit{TableEdit::Column{
                                                1, 72.0F, {cell(42, {text_paragraph(20, t)})}}}};
         }},
        {"an equation",
         [](const auto& t) {
             return PageOp::Equation{text_id(2), t};
         }},
    };
    for (const auto& carrier : carriers) {
        for (const auto& text : texts) {
            Page page = sample();
            const Page before = page;
            EXPECT_EQ(applied(page, carrier.op(text.text)), REFUSED)
                << carrier.what << ", " << text.what;
            EXPECT_EQ(page, before) << carrier.what << ", " << text.what;
        }
        // The same operation with a text that holds together goes through.
        Page page = sample();
        // Proves that the carrier itself is sound, so the refusals above come from the spans
        // alone.
        EXPECT_EQ(applied(page, carrier.op(spanned("\xC3\xA9x", {2, 3}))), "") << carrier.what;
    }
}

}  // namespace
}  // namespace onestore::op::model
