// An outline's plain text as saving's refused changes put it on the clipboard: every text
// paragraph, cells included, hidden text left out, one per line; nothing for blank outlines.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "canvas/tests/support/editor_fixture.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "canvas/tests/support/outline.hpp"
#include "quillmere/pane/view.hpp"

namespace quillmere {
namespace {

using canvas::testing::cell;
using canvas::testing::id;
using canvas::testing::text_paragraph;

// Takes id 1 for the outline itself, so the rows below number their paragraphs, tables and cells
// from 2 up and no id repeats within an outline. The width of 300 leaves room for the table row's
// two columns of 100.
onestore::page::Outline outline_of(std::vector<onestore::page::PageParagraph> paragraphs) {
    onestore::page::Outline o;
    o.id = id(1);
    o.layout.max_width = 300;
    o.paragraphs = std::move(paragraphs);
    return o;
}

// "seen" followed by a hidden run.
onestore::page::PageParagraph half_hidden(std::uint32_t n) {
    onestore::document::Format hidden;
    hidden.hidden = true;
    auto out = text_paragraph(n, "", {});
    // A reference into the paragraph's own content, so assigning to it below replaces the empty
    // text that text_paragraph made. The paragraph must hold a TextObject, as the pointer is
    // dereferenced unchecked.
    auto& text = out.content.get_if<onestore::page::TextObject>()->text;
    // The space belongs to the hidden run, so the text expected is "seen" with nothing trailing.
    const std::vector<onestore::page::text::Run> runs{{"seen", {}}, {" secret", hidden}};
    text = onestore::page::text::Paragraph::from_runs(runs);
    return out;
}

TEST(PageText, GivesEachTextParagraphOnItsOwnLine) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Row {
        const char* what;
        std::vector<onestore::page::PageParagraph> paragraphs;
        // Empty when the outline has no text to give, which is distinct from an empty string.
        std::optional<std::string> text;
    };
    std::vector<Row> rows;
    rows.push_back({"two paragraphs",
                    {text_paragraph(2, "a", {}), text_paragraph(3, "b", {})},
                    "a\nb"});
    rows.push_back({"hidden text left out", {half_hidden(2)}, "seen"});
    // Here the hidden format is given for the whole paragraph, not for one run beside visible
    // text.
    rows.push_back({"only hidden text", {[] {
                        onestore::document::Format hidden;
                        hidden.hidden = true;
                        return text_paragraph(2, "secret", hidden);
                    }()},
                    std::nullopt});
    // Two paragraphs, yet the result is no text at all, not blank lines joined by "\n".
    rows.push_back({"spaces and line breaks",
                    {text_paragraph(2, "  ", {}), text_paragraph(3, "\v", {})},
                    std::nullopt});
    // One table row of two cells: the cells come out left to right, each on its own line like
    // ordinary paragraphs.
    rows.push_back(
        {"a table alone",
         {canvas::testing::holding(
             2, canvas::testing::table(3, {100, 100},
                                       {{cell(4, {text_paragraph(5, "left", {})}),
                                         cell(6, {text_paragraph(7, "right", {})})}}))},
         "left\nright"});
    // Not const, since each row's paragraphs are moved into its outline.
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto o = canvas::testing::laid(outline_of(std::move(row.paragraphs)));
        EXPECT_EQ(page_text(o), row.text);
    }
}

// The fields that keep the keys when a page is shown, and boxes that do not.
TEST(InField, OnlyTheSearchFindAndPaneFieldsKeepTheKeys) {
    // An id depends on its parent as well as its name, which is why the last row's "search-field"
    // under "body" does not match the one under the root.
    const auto under_root = [](const char* name) { return ui::Id::child(ui::Id{0}, name); };
    const struct {
        std::optional<ui::Id> focused;
        bool kept;
    } rows[] = {
        {under_root("search-field"), true},
        {under_root("find-field"), true},
        {under_root("pane-field"), true},
        {std::nullopt, false},
        {under_root("body"), false},
        {ui::Id::child(under_root("body"), "search-field"), false},
    };
    for (const auto& row : rows) EXPECT_EQ(in_field(row.focused), row.kept);
}

}  // namespace
}  // namespace quillmere
