#pragma once
// Tables in the editor: the paragraphs, rows and cells Tab and Insert Table make, where a cell
// lies, and the text range of a cell.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "canvas/document/document.hpp"
#include "canvas/editor/text_outline.hpp"
#include "canvas/layout/engine.hpp"
#include "onestore/page/page.hpp"

namespace canvas::editor::table {

using onestore::page::text::EditError;

// The width of a new column, also the least a fitted column keeps.
inline constexpr float MIN_COLUMN_WIDTH = 37.11F;

// The level of a paragraph right in a cell, as the store keeps it: the cell's child level and
// the paragraph's own.
inline constexpr std::uint32_t CELL_LEVEL = 2;

// A new table paragraph of `columns` columns, each at the least width, and `rows`; at the level,
// with the paragraph format and the parent of `reference`.
[[nodiscard]] std::expected<onestore::page::PageParagraph, EditError> table_paragraph(
    const onestore::page::PageParagraph& reference, std::size_t columns,
    std::vector<onestore::page::TableRow> rows);
// A cell of `paragraphs` under a fresh identity, with no layout values.
[[nodiscard]] std::expected<onestore::page::TableCell, EditError> new_cell(
    std::vector<float> indents, std::optional<std::uint32_t> shading,
    std::vector<onestore::page::PageParagraph> paragraphs);
// An empty cell like `cell`: its indents and shading, one empty paragraph in the format its first
// text starts with.
[[nodiscard]] std::expected<onestore::page::TableCell, EditError> empty_cell(
    const onestore::page::TableCell& cell);
// Empty copies of every cell of `row` in a new row.
[[nodiscard]] std::expected<onestore::page::TableRow, EditError> empty_row(
    const onestore::page::TableRow& row);

// Where a cell is: the container of its table paragraph (none for the outline's top level), the
// table paragraph and its index there, and the cell's row and column.
struct CellLocation {
    std::optional<onestore::page::ExGuid> container;
    const onestore::page::PageParagraph* table = nullptr;
    std::size_t index = 0;
    std::size_t row = 0;
    std::size_t column = 0;
};
std::optional<CellLocation> locate(std::span<const onestore::page::PageParagraph> paragraphs,
                                   const onestore::page::ExGuid& cell);

// The selection over the whole text of the cell holding `paragraphs`.
[[nodiscard]] std::expected<Selection, EditError> cell_range(
    const document::TextDocument& document,
    std::span<const onestore::page::PageParagraph> paragraphs);

// A cell's content width as last measured, with what it was measured from.
struct MeasuredCell {
    std::vector<float> indents;
    std::vector<onestore::page::PageParagraph> paragraphs;
    float width = 0;
};
using CellWidths = std::map<onestore::page::ExGuid, MeasuredCell>;

// Fits every unlocked column of the tables among `paragraphs` (their container's `indents`, at
// table depth `depth`, 0 for an outline's top level) and in their cells, inner tables first, to
// the content and the room the outline's `width` leaves. A table whose indentation leaves it no
// room keeps its widths.
[[nodiscard]] std::expected<void, layout::LayoutError> fit_tables(
    std::span<onestore::page::PageParagraph> paragraphs, std::span<const float> indents,
    float width, CellWidths& measured, layout::TextEngine& engine,
    const onestore::page::Definitions& definitions, std::size_t depth = 0);

}  // namespace canvas::editor::table
