#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/layout/fail.hpp"
#include "canvas/outline/measure.hpp"
#include "canvas/outline/outline.hpp"

namespace canvas::outline {

namespace {

using Kind = layout::LayoutError::Kind;

constexpr float MIN_COLUMN_WIDTH = 36.0F;
// Each column's box is this much wider than its content, each row's this much taller.
constexpr float CELL_GAP = 4.98F;
// Content sits this far right of its box's left edge and this far below the row's top.
constexpr float CELL_LEFT = -3.6F;
constexpr float CELL_RIGHT = 1.38F;
constexpr float CELL_BOX_TOP = 1.86F;
constexpr float TABLE_MARGIN = 3.54F;
constexpr float TABLE_WIDTH_END = -1.83F;
constexpr float LAST_CELL_TO_EDGE = 1.77F;

using layout::fail;

// Paragraph layouts and block icons at a cell's top level name the cell as their container.
void adopt(OutlineLayout& cell, const ExGuid& id) {
    for (auto& paragraph : cell.paragraphs)
        if (!paragraph.parent) paragraph.parent = id;
    for (auto& table : cell.tables)
        if (table.tags && !table.tags->parent) table.tags->parent = id;
    for (auto& object : cell.objects)
        if (object.tags && !object.tags->parent) object.tags->parent = id;
}

// A cell's text starts at the cell's own margin: the cell's top level, however deep the
// paragraph reader counts it (levels run on from the table's), gets no indent, and each level
// below it indents by the cell's stored indents from entry 2 on, else 27, as an outline's levels
// below its first do. Written as indents the walk reads like any others: zero up to the top
// level, then the stored ones.
std::vector<float> cell_indents(std::span<const onestore::page::PageParagraph> paragraphs,
                                std::span<const float> stored) {
    std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    for (const auto& paragraph : paragraphs) top = std::min(top, paragraph.level);
    if (top == 0 || top == std::numeric_limits<std::uint32_t>::max()) top = 1;
    std::vector<float> out(std::size_t{top} + 1, 0.0F);
    for (std::size_t j = 2; j < stored.size(); ++j) out.push_back(stored[j]);
    // A stored indent the outline would refuse is still refused.
    if (stored.size() > 1 && !std::isfinite(stored[1])) out[1] = stored[1];
    return out;
}

}  // namespace

float table_width(std::span<const TableLayout> tables) {
    float widest = 0;
    for (const auto& table : tables)
        if (!table.cells.empty())
            widest = larger(widest, table.cells.back().rect[2] + LAST_CELL_TO_EDGE);
    return widest;
}

std::expected<OutlineLayout, layout::LayoutError> OutlineLayout::lay_table(
    const onestore::page::Table& table, std::size_t depth, const ShapeParagraph& shape,
    const document::DocumentEdit* edit) {
    const std::size_t n = table.columns.size();
    // A pending edit shows the table with the widths it will have.
    std::vector<float> widths;
    if (edit != nullptr) {
        if (const auto swap = edit->column_swaps.find(table.id);
            swap != edit->column_swaps.end() && swap->second.size() == n)
            widths = swap->second;
    }
    if (widths.empty())
        for (const auto& column : table.columns) widths.push_back(column.width);

    if (n == 0 || table.rows.empty()) return fail(Kind::InvalidWidth);
    for (const float w : widths)
        if (!std::isfinite(w) || !(w >= MIN_COLUMN_WIDTH)) return fail(Kind::InvalidWidth);
    float total = -0.0F;
    for (const float w : widths) total = total + (w + CELL_GAP);
    total = total + TABLE_WIDTH_END;

    OutlineLayout out;
    out.tables.reserve(1);
    out.tables.push_back(TableLayout{{}, std::nullopt, table.id, table.borders.value_or(true)});
    out.width = total;
    out.height = TABLE_MARGIN;
    out.content_width = 0;
    out.text_right = 0;

    float y = 0;
    for (const auto& row : table.rows) {
        if (row.cells.size() != n) return fail(Kind::InvalidWidth);
        if (depth > MAX_TABLE_DEPTH) return fail(Kind::UnsupportedContent);
        const float top = y;
        const std::size_t first = out.tables.front().cells.size();
        float h = 0;
        float x = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const auto& cell = row.cells[j];
            if (cell.paragraphs.empty() || !cell.unsupported.empty())
                return fail(Kind::UnsupportedContent);
            std::span<const onestore::page::PageParagraph> paragraphs = cell.paragraphs;
            std::vector<onestore::page::PageParagraph> spliced;
            if (edit != nullptr && edit->container == cell.id) {
                quillmere_invariant(edit->start <= edit->end && edit->end <= cell.paragraphs.size(),
                                    "a validated edit lies within its cell");
                spliced.assign(cell.paragraphs.begin(),
                               cell.paragraphs.begin() + static_cast<std::ptrdiff_t>(edit->start));
                spliced.insert(spliced.end(), edit->paragraphs.begin(), edit->paragraphs.end());
                spliced.insert(spliced.end(),
                               cell.paragraphs.begin() + static_cast<std::ptrdiff_t>(edit->end),
                               cell.paragraphs.end());
                paragraphs = spliced;
            }
            const auto indents = cell_indents(paragraphs, cell.indents);
            ASSIGN_OR_RETURN(
                auto laid, walk(paragraphs, indents, widths[j], depth, std::nullopt, shape, edit));
            adopt(laid, cell.id);
            h = larger(h, laid.height);
            const std::size_t start = out.paragraphs.size();
            out.append(std::move(laid), x, top + TABLE_MARGIN);
            out.tables.front().cells.push_back(
                CellLayout{{x + CELL_LEFT, top + CELL_BOX_TOP, (x + widths[j]) + CELL_RIGHT, 0},
                           start,
                           out.paragraphs.size(),
                           cell.id});
            x = x + (widths[j] + CELL_GAP);
        }
        y = top + (h + CELL_GAP);
        auto& cells = out.tables.front().cells;
        for (std::size_t i = first; i < cells.size(); ++i) cells[i].rect[3] = y + CELL_BOX_TOP;
    }
    out.height = y + TABLE_MARGIN;
    if (!std::isfinite(out.width) || !std::isfinite(out.height)) return fail(Kind::InvalidSpacing);
    return out;
}

}  // namespace canvas::outline
