// Addresses typed as text become bare links when a space, a tab or Enter follows them: the runs
// they give, the words left alone, the refusals, and the keys that mark them as their own step.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/editor/link.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/tests/editor/one_outline.hpp"
#include "canvas/tests/support/editor_fixture.hpp"

namespace canvas::editor {
namespace {

using namespace canvas::testing::editing;
using onestore::page::TextObject;
using TextRun = onestore::page::text::Run;  // `Run` is also a member of a test

Format with_field(std::optional<bool> Format::*field) {
    Format f;
    f.*field = true;
    return f;
}

Format bold() {
    return with_field(&Format::bold);
}

// A link as typing one stores it: with a language where the text named none.
Format linked(Format f) {
    f.hyperlink = true;
    if (!f.language) f.language = 1033;
    return f;
}

TEST(TypedLink, TheAddressBeforeTheOffsetBecomesABareLink) {
    struct Row {
        const char* name;
        std::vector<TextRun> text;
        std::uint32_t offset;
        std::optional<std::vector<TextRun>> wanted;  // none: nothing to do
    };
    const std::vector<Row> rows = {
        {"after other words",
         {{"see www.example.com", {}}},
         19,
         {{{"see ", {}}, {"www.example.com", linked({})}}}},
        {"capitals are found, the text kept",
         {{"HTTPS://Example.com/A", {}}},
         21,
         {{{"HTTPS://Example.com/A", linked({})}}}},
        {"inside bold, the link keeps the bold",
         {{"go www.a.com", bold()}},
         12,
         {{{"go ", bold()}, {"www.a.com", linked(bold())}}}},
        {"brackets and the full stop stay outside",
         {{"(www.a.com).", {}}},
         12,
         {{{"(", {}}, {"www.a.com", linked({})}, {").", {}}}}},
        {"a word in the middle, before the offset only",
         {{"a www.b.com c", {}}},
         11,
         {{{"a ", {}}, {"www.b.com", linked({})}, {" c", {}}}}},
        {"across two runs, each keeping its format",
         {{"x www.exa", {}}, {"mple.com", bold()}},
         17,
         {{{"x ", {}}, {"www.exa", linked({})}, {"mple.com", linked(bold())}}}},
        {"a word without a prefix", {{"hello there", {}}}, 11, std::nullopt},
        {"letters before the prefix", {{"see:www.a.com", {}}}, 13, std::nullopt},
        {"a bare prefix", {{"www.", {}}}, 4, std::nullopt},
        {"already a link", {{"www.a.com", linked({})}}, 9, std::nullopt},
        {"part of it a link already",
         {{"www.a", {}}, {".com", linked({})}},
         9,
         std::nullopt},
        {"in an equation", {{"www.a.com", with_field(&Format::math)}}, 9, std::nullopt},
        {"an empty paragraph", {{"", {}}}, 0, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto paragraph = Paragraph::from_runs(row.text);
        const auto got = link::typed_link(paragraph, row.offset);
        ASSERT_TRUE(got) << got.error();
        ASSERT_EQ(got->has_value(), row.wanted.has_value());
        if (row.wanted) {
            EXPECT_EQ(**got, Paragraph::from_runs(*row.wanted));
        }
    }
}

TEST(TypedLink, RefusesAnOffsetOffTheText) {
    // "a😀": the emoji takes two UTF-16 units.
    const auto paragraph = Paragraph::create("a\xF0\x9F\x98\x80", {});
    for (const std::uint32_t offset : {2U, 4U}) {
        const auto got = link::typed_link(paragraph, offset);
        ASSERT_FALSE(got) << offset;
        EXPECT_EQ(got.error().kind, EditKind::InvalidRange) << offset;
    }
}

const Paragraph& text_at(const CanvasEditor& e, std::uint64_t leaf) {
    return *e.active_outline().document.paragraph(leaf);
}

// Text in a language, as the section keeps every run it writes.
CanvasEditor typed_at_end(std::string text) {
    const auto units = static_cast<std::uint32_t>(onestore::page::text::utf16_length(text));
    Format english;
    english.language = 1033;
    return canvas::testing::one_outline({text_paragraph(2, std::move(text), english)}, {},
                                        Selection::at({0, units}));
}

// The text of a paragraph's link runs, in order.
std::string linked_text(const Paragraph& p) {
    std::string out;
    std::size_t at = 0;
    for (const auto& span : p.spans) {
        if (span.format->hyperlink.value_or(false)) out += p.text.substr(at, span.end - at);
        at = span.end;
    }
    return out;
}

TEST(TypedLink, ASpaceATabOrEnterAfterAnAddressLinksItAsAStepOfItsOwn) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Row {
        const char* name;
        std::string text;
        std::string key;  // typed; "enter" for the Enter key
        std::size_t steps;
        std::string first;   // the first paragraph's text after the key
        std::string linked;  // its link
    };
    const std::vector<Row> rows = {
        {"a space", "see www.a.com", " ", 2, "see www.a.com ", "www.a.com"},
        {"a tab", "(www.a.com).", "\t", 2, "(www.a.com).\t", "www.a.com"},
        {"Enter", "see www.a.com", "enter", 2, "see www.a.com", "www.a.com"},
        {"a letter", "www.a.com", "x", 1, "www.a.comx", ""},
        {"a space after a plain word", "see this", " ", 1, "see this ", ""},
        {"Enter after a plain word", "see this", "enter", 1, "see this", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto e = typed_at_end(row.text);
        (void)ops::take_ops(e);
        const auto start = e.page();
        ASSERT_TRUE(start);
        const bool enter = row.key == "enter";
        const auto done = enter ? e.enter(engine(), false) : e.insert(engine(), row.key);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(e.history.size(), row.steps);
        EXPECT_EQ(text_at(e, 0).text, row.first);
        EXPECT_EQ(linked_text(text_at(e, 0)), row.linked);
        // The caret stays where the key left it.
        const auto caret = e.selection().positions;
        EXPECT_EQ(caret[0], caret[1]);
        const auto typed_end =
            static_cast<std::uint32_t>(onestore::page::text::utf16_length(row.first));
        const TextPosition wanted = enter ? TextPosition{1, 0} : TextPosition{0, typed_end};
        EXPECT_EQ(caret[1], wanted);
        const auto ops = ops::take_ops(e);
        EXPECT_TRUE(ops) << ops.error().to_string();
        // Typed keys link after the character went in, Enter before it splits: the first undo
        // takes back the later of the two.
        ASSERT_TRUE(e.undo(engine()));
        if (row.steps == 2) {
            EXPECT_EQ(text_at(e, 0).text, row.first);
            EXPECT_EQ(linked_text(text_at(e, 0)), enter ? row.linked : "");
            EXPECT_EQ(e.active_outline().document.leaf_count(), 1U);
            ASSERT_TRUE(e.undo(engine()));
        }
        const auto back = e.page();
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, *start);
    }
}

// "go www.a.com", the address a bare link already, with the caret at `offset`.
CanvasEditor with_link_at(std::uint32_t offset) {
    auto p = text_paragraph(2, "", {});
    p.content.get_if<TextObject>()->text =
        Paragraph::from_runs(std::vector<TextRun>{{"go ", {}}, {"www.a.com", linked({})}});
    return canvas::testing::one_outline({p}, {}, Selection::at({0, offset}));
}

TEST(TypedLink, EnterAtTheEndOfALinkOnlySplitsAndInsideItsLabelDoesNothing) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto at_end = with_link_at(12);
    ASSERT_TRUE(at_end.enter(engine(), false));
    EXPECT_EQ(at_end.history.size(), 1U);
    EXPECT_EQ(at_end.active_outline().document.leaf_count(), 2U);

    auto inside = with_link_at(6);
    ASSERT_TRUE(inside.enter(engine(), false));
    EXPECT_TRUE(inside.history.empty());
}

}  // namespace
}  // namespace canvas::editor
