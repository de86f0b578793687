/*
 * Builds pages from the inside out: paragraphs go into cells or outlines, cells into rows, rows
 * into a table paragraph, and outlines or titles into the objects of a page. Each builder takes a
 * number that becomes an identity, so a test can name the same thing again later or repeat a
 * number to make a duplicate. Nothing is checked here, which lets tests build malformed pages as
 * easily as good ones. The remaining helpers apply one operation, turn its result into a sentence,
 * and read back texts, levels and paragraph lists.
 */
#pragma once

// Small pages for the tests of the operation model: identities by number, text paragraphs,
// tables, outlines and titles put together in a line each.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "onestore/op/model/model.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/tests/support/op_samples.hpp"

namespace onestore::op::model::testing {

using page::Page;
using page::PageObject;
using page::PageParagraph;
using revisions::ExGuid;

// The same number must give the same identity on each call, because tests build a page with it and
// then look things up by number.
inline ExGuid id(std::uint32_t n) {
    return onestore::testing::sample_id(n);
}

// A text paragraph `n` whose text object is `n + 1000`.
inline ExGuid text_id(std::uint32_t n) {
    // Paragraph 13 gets text 1013. Table paragraphs use the same offset for their table, so one
    // number should not serve both a text and a table paragraph on a page unless a clash is
    // wanted.
    return id(n + 1000);
}

inline document::Format bold() {
    document::Format f;
    f.bold = true;
    return f;
}

// A named paragraph style.
inline page::Definition style(const std::string& name, document::Format format) {
    document::Kind::Style kind;
    kind.name = name;
    return page::Definition{document::Kind{kind}, page::SharedFormat{std::move(format)}};
}

inline document::Format with_size(float size) {
    document::Format f;
    f.font_size = size;
    return f;
}

// Positions follow from the run lengths: {"x", "ab", "y"} puts "ab" at 1..3, counted in UTF-16
// code units.
inline page::text::Paragraph rich(
    const std::vector<std::pair<std::string, document::Format>>& runs) {
    std::vector<page::text::Run> out;
    for (const auto& [text, format] : runs) out.push_back(page::text::Run{text, format});
    return page::text::Paragraph::from_runs(std::move(out));
}

inline page::text::Paragraph plain(const std::string& text, document::Format format = {}) {
    return page::text::Paragraph::create(text, std::move(format));
}

// `level` is not derived from `parent`: a child has to be given both, as in `text_paragraph(12,
// "b", 11, 2)`. Without a parent number the field stays unset, and the paragraph belongs to the
// list that holds it.
inline PageParagraph text_paragraph(std::uint32_t n, page::text::Paragraph text,
                                    std::optional<std::uint32_t> parent = std::nullopt,
                                    std::uint32_t level = 1) {
    PageParagraph p;
    p.id = id(n);
    if (parent) p.parent = id(*parent);
    p.level = level;
    p.content.value = page::TextObject{text_id(n), std::nullopt, std::move(text), {}};
    return p;
}

inline PageParagraph text_paragraph(std::uint32_t n, const std::string& text,
                                    std::optional<std::uint32_t> parent = std::nullopt,
                                    std::uint32_t level = 1) {
    return text_paragraph(n, plain(text), parent, level);
}

// Called with a number alone, it gives a cell without any paragraph, a case that lookups and
// indexes must handle.
inline page::TableCell cell(std::uint32_t n, std::vector<PageParagraph> paragraphs = {}) {
    page::TableCell c;
    c.id = id(n);
    c.paragraphs = std::move(paragraphs);
    return c;
}

inline page::TableRow row(std::uint32_t n, std::vector<page::TableCell> cells) {
    return page::TableRow{id(n), std::move(cells)};
}

// A paragraph `n` holding the table `n + 1000`.
inline PageParagraph table_paragraph(std::uint32_t n, std::vector<page::TableRow> rows,
                                     std::size_t columns = 0) {
    page::Table table;
    table.id = id(n + 1000);
    table.rows = std::move(rows);
    // The column count is the caller's and is not taken from the rows; by default the table has
    // cells but no column entries.
    table.columns.assign(columns, page::TableColumn{72.0F, false});
    PageParagraph p;
    p.id = id(n);
    p.level = 1;
    p.content.value = page::ParagraphContent::TableBox(std::move(table));
    return p;
}

// Gives the bare outline, which is what `title` takes; `outline` wraps the same thing as a page
// object.
inline page::Outline outline_of(std::uint32_t n, std::vector<PageParagraph> paragraphs) {
    page::Outline o;
    o.id = id(n);
    o.paragraphs = std::move(paragraphs);
    return o;
}

// `o` placed on the page, as a new outline must be.
inline page::Outline placed(page::Outline o, float x = 36.0F, float y = 72.0F) {
    o.layout.x = x;
    o.layout.y = y;
    return o;
}

// The position stays unset unless given, in contrast to `placed`, which fills in both coordinates.
inline PageObject outline(std::uint32_t n, std::vector<PageParagraph> paragraphs,
                          std::optional<float> x = std::nullopt,
                          std::optional<float> y = std::nullopt) {
    auto o = outline_of(n, std::move(paragraphs));
    o.layout.x = x;
    o.layout.y = y;
    return PageObject{std::move(o)};
}

inline PageObject title(std::uint32_t n, std::vector<page::Outline> outlines,
                        std::optional<std::uint32_t> date = std::nullopt) {
    page::Title t;
    t.id = id(n);
    if (date) t.date = id(*date);
    t.outlines = std::move(outlines);
    return PageObject{std::move(t)};
}

// Only the objects are set. A test that needs definitions or a colour adds them to the returned
// page.
inline Page page_of(std::vector<PageObject> objects) {
    Page page;
    page.objects = std::move(objects);
    return page;
}

// The sentence of a refusal, or "" for success.
inline std::string outcome(const std::expected<void, store::Error>& result) {
    return result ? std::string{} : std::string{result.error().message()};
}

// Takes an alternative directly, such as `PageOp::Color{7}`, and changes `page` in place.
inline std::string applied(Page& page, PageOp::Value op) {
    return outcome(apply(page, PageOp{std::move(op)}));
}

// The rich text of the text object `n + 1000`.
inline const page::text::Paragraph& text_of(const Page& page, std::uint32_t n) {
    const auto found = text_holder(page.objects, text_id(n));
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and the function goes on.
    EXPECT_TRUE(found.has_value()) << "text of paragraph " << n;
    if (!found) {
        // Static, so that the reference returned after a failed lookup stays valid.
        static const page::text::Paragraph none;
        return none;
    }
    // The lookup gives a list and an index into it. The reference points into the page, so fetch
    // it again after an operation that may move paragraphs.
    return (*found->first.list)[found->second].content.get<page::TextObject>().text;
}

// The levels of a list's paragraphs, in order.
inline std::vector<std::uint32_t> levels(const std::vector<PageParagraph>& list) {
    std::vector<std::uint32_t> out;
    for (const auto& p : list) out.push_back(p.level);
    return out;
}

// `object` counts the page's objects from zero, titles included. An index past the end, or an
// object that is no outline, throws.
inline std::vector<PageParagraph>& paragraphs_of(Page& page, std::size_t object) {
    return std::get<page::Outline>(page.objects.at(object).value).paragraphs;
}

}  // namespace onestore::op::model::testing
