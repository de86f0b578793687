// What a version changed against the one after it: pairs of text identity and plain text, in
// outlines, titles and table cells, formatting left out.

#include "canvas/conflict/changes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/conflict/banded.hpp"

namespace canvas::conflict {
namespace {

using onestore::page::Outline;
using onestore::page::Page;
using onestore::page::PageObject;
using onestore::page::PageParagraph;
using onestore::page::Table;
using onestore::page::TextObject;
using onestore::revisions::ExGuid;

// The GUID part stays zero, so two ids are equal exactly when their numbers are.
ExGuid id(std::uint32_t n) { return ExGuid{{}, n}; }

// A text paragraph `n` whose text object is 1000 + n unless given.
PageParagraph text(std::uint32_t n, std::string value, std::optional<std::uint32_t> text_id = {}) {
    // The paragraph and its text get separate ids, 3 and 1003 for n = 3, so an expected id tells
    // which of the two was reported.
    PageParagraph paragraph;
    paragraph.id = id(n);
    TextObject object;
    object.id = id(text_id.value_or(1000 + n));
    object.text = onestore::page::text::Paragraph::create(std::move(value), {});
    paragraph.content.value = std::move(object);
    return paragraph;
}

// The table's own id is n + 500, clear of the paragraph and text ids used here, so a table
// reported by mistake would show up as an extra entry.
PageParagraph table(std::uint32_t n, std::vector<PageParagraph> cell) {
    Table value;
    value.id = id(n + 500);
    value.rows.emplace_back();
    value.rows.back().cells.emplace_back();
    value.rows.back().cells.back().paragraphs = std::move(cell);
    PageParagraph paragraph;
    paragraph.id = id(n);
    paragraph.content.value = onestore::page::ParagraphContent::TableBox(std::move(value));
    return paragraph;
}

std::optional<std::uint32_t> shade(const PageParagraph& paragraph) {
    const auto& stored = paragraph.format->highlight;
    return stored.has_value() ? std::optional(*stored) : std::nullopt;
}

Page page(std::vector<std::vector<PageParagraph>> outlines) {
    Page out;
    for (auto& paragraphs : outlines) {
        Outline outline;
        outline.paragraphs = std::move(paragraphs);
        out.objects.push_back(PageObject{std::move(outline)});
    }
    return out;
}

// The expected lists name text ids, not paragraph ids, and are compared as vectors, so their order
// counts too. Text 3 changed to "old text!" gives 1003. Paragraph 9 repeats "same" but carries
// text id 77, which the next version lacks, so equal words alone don't make it unchanged.
TEST(VersionChanges, PairsOfIdentityAndTextAgainstTheNextVersion) {
    const Page next = page({{text(1, "same"), text(2, "moved"), text(3, "old text")},
                            {table(4, {text(5, "cell")})}});
    struct Case {
        const char* name;
        Page shown;
        bool with_next;
        std::vector<ExGuid> changed;
    };
    // The copy keeps text id 1001 and the same words, so formatting is its one difference from the
    // next version.
    PageParagraph bold = text(1, "same");
    bold.format.edit().bold = true;
    const std::vector<Case> cases = {
        {"the same page", next, true, {}},
        {"moved to another outline", page({{text(1, "same")}, {text(2, "moved")}}), true, {}},
        {"one character", page({{text(3, "old text!")}}), true, {id(1003)}},
        {"recreated with the same text", page({{text(9, "same", 77)}}), true, {id(77)}},
        {"a cell's text", page({{table(4, {text(5, "cell changed")})}}), true, {id(1005)}},
        {"formatting alone", page({{bold}}), true, {}},
        {"no next version", page({{text(1, "same"), table(4, {text(5, "cell")})}}), false,
         {id(1001), id(1005)}},
    };
    // A null next version makes each text count as changed, the cell's included: 1001, then 1005.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(changes(c.shown, c.with_next ? &next : nullptr), c.changed);
    }
}

// The changes marked in the shown copy: the changed cell's paragraph, no table, and a highlight
// the paragraph had before replaced.
TEST(VersionChanges, MarkedInTheVersionsColour) {
    // Against this version, "b!" differs under id 1005 and 1006 is new, so two paragraphs are
    // marked. Text 1 still matches and must keep the 0x00FFFF it had before.
    const Page next = page({{text(1, "a"), table(4, {text(5, "b")})}});
    PageParagraph shaded = text(1, "a");
    shaded.format.edit().highlight = 0x00FFFF;
    Page shown = page({{shaded, table(4, {text(5, "b!")}), text(6, "new")}});
    const auto changed = changes(shown, &next);
    EXPECT_EQ(banded::mark(shown, changed, 0xD6FFD6), 2u);
    const auto& paragraphs = std::get<Outline>(shown.objects[0].value).paragraphs;
    EXPECT_EQ(shade(paragraphs[0]), std::optional<std::uint32_t>(0x00FFFF));
    EXPECT_EQ(shade(paragraphs[1].content.table()->rows[0].cells[0].paragraphs[0]),
              std::optional<std::uint32_t>(0xD6FFD6));
    EXPECT_EQ(shade(paragraphs[2]), std::optional<std::uint32_t>(0xD6FFD6));

    // With nothing to compare against, the same shaded paragraph now counts as changed, and its
    // 0x00FFFF gives way to the version's colour.
    Page oldest = page({{shaded}});
    EXPECT_EQ(banded::mark(oldest, changes(oldest, nullptr), 0xD6FFD6), 1u);
    EXPECT_EQ(shade(std::get<Outline>(oldest.objects[0].value).paragraphs[0]),
              std::optional<std::uint32_t>(0xD6FFD6));
}

}  // namespace
}  // namespace canvas::conflict
