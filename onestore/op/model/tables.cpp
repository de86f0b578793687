// Table edits. Rows and cells are named by identity, columns by index; widths and indents that an
// edit sets pass through the stored half-inch form. Every refusal comes before the first change,
// the column limits too, which keep an edit from indexing past a row's cells.

#include <algorithm>
#include <iterator>
#include <optional>
#include <variant>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/op/model/arms.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace onestore::op::model::arms {

using store::EditKind;

namespace {

// The indents of the first cell of the first row, which new cells without indents take; a
// first cell without any gives none.
std::optional<std::vector<float>> template_indents(const page::Table& table) {
    // Both levels are tested before the first cell is touched, as a table without rows or a first
    // row without cells has no template to offer.
    if (table.rows.empty() || table.rows.front().cells.empty() ||
        table.rows.front().cells.front().indents.empty()) {
        return std::nullopt;
    }
    // Returned as a copy, so the values stay good while rows or cells are inserted into the table.
    return table.rows.front().cells.front().indents.vector();
}

// Brings one new cell into the form the page keeps. Callers pass cells of their own working copy,
// so a refusal halfway leaves the table as it was.
[[nodiscard]] Result prepare_cell(page::TableCell& cell,
                                  const std::optional<std::vector<float>>& indents) {
    // Indents the cell brings are kept. Otherwise the table's first cell decides, and the fixed
    // defaults apply only when that has none either.
    if (cell.indents.empty()) {
        if (indents) {
            cell.indents = *indents;
        } else {
            cell.indents.assign(std::begin(DEFAULT_CELL_INDENTS), std::end(DEFAULT_CELL_INDENTS));
        }
    }
    // Can refuse, as the cell's text comes from outside and its spans may not cover it.
    ASSIGN_OR_RETURN(auto prepared, insertion(cell.paragraphs));
    cell.paragraphs = std::move(prepared);
    return {};
}

[[nodiscard]] Result edit(page::Table& table, const TableEdit::Rows& edit) {
    // Without an anchor row the new rows go to the end. The iterator is used only in the insertion
    // below, and nothing may add or remove table rows before that.
    auto at = table.rows.end();
    if (edit.before) {
        at = std::ranges::find_if(table.rows, [&](const auto& r) { return r.id == *edit.before; });
        if (at == table.rows.end()) return refuse(EditKind::AnchorRowIsNotInTheTable);
    }
    const auto indents = template_indents(table);
    // The operation is read-only, so its rows are copied, prepared in full and then moved into the
    // table in their given order.
    std::vector<page::TableRow> rows = edit.rows;
    for (auto& row : rows) {
        for (auto& cell : row.cells) {
            if (auto prepared = prepare_cell(cell, indents); !prepared) return prepared;
        }
    }
    table.rows.insert(at, std::make_move_iterator(rows.begin()),
                      std::make_move_iterator(rows.end()));
    return {};
}

[[nodiscard]] Result edit(page::Table& table, const TableEdit::Column& edit) {
    const std::size_t n = table.rows.size();
    const std::size_t at = edit.at;
    // An index equal to the column count is allowed and appends: with 3 columns, 3 adds a fourth
    // and 4 is refused.
    if (at > table.columns.size()) return refuse(EditKind::ColumnIsOutsideTheTable);
    if (edit.cells.size() != n) return refuse(EditKind::NewColumnHasOneCellPerRow);
    for (std::size_t i = 0; i < n; ++i) {
        // Each row is checked by itself, because its cell count can differ from the number of
        // columns and the insertion below needs a position within that row.
        if (at > table.rows[i].cells.size()) return refuse(EditKind::ColumnIsOutsideTheTable);
    }
    const auto indents = template_indents(table);
    std::vector<page::TableCell> added(edit.cells.begin(),
                                       edit.cells.begin() + static_cast<std::ptrdiff_t>(n));
    for (auto& cell : added) {
        // All cells are prepared before the first one goes in, so no row is left longer than the
        // others by a refusal.
        if (auto prepared = prepare_cell(cell, indents); !prepared) return prepared;
    }
    for (std::size_t i = 0; i < n; ++i) {
        auto& cells = table.rows[i].cells;
        // Cell i of the operation belongs to row i of the table, which the size check above makes
        // sure exists.
        cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(at), std::move(added[i]));
    }
    // The new column starts out unlocked.
    table.columns.insert(table.columns.begin() + static_cast<std::ptrdiff_t>(at),
                         page::TableColumn{half_inch(edit.width), false});
    return {};
}

[[nodiscard]] Result edit(page::Table& table, const TableEdit::DeleteRow& edit) {
    // Counts every row with this identity, since the removal below takes them all. Rows A, A, B
    // lose both A rows and keep B, whereas a table of only A rows is refused.
    const auto named = std::ranges::count(table.rows, edit.row, &page::TableRow::id);
    if (named == 0) return refuse(EditKind::ObjectIsNotOnThePage);
    // A table without rows is no table the file can hold.
    if (static_cast<std::size_t>(named) == table.rows.size())
        return refuse(EditKind::TableKeepsARow);
    std::erase_if(table.rows, [&](const auto& row) { return row.id == edit.row; });
    return {};
}

[[nodiscard]] Result edit(page::Table& table, const TableEdit::DeleteColumn& edit) {
    const std::size_t index = edit.index;
    // The index has to lie within the columns and within every row, or the erasures below would
    // run past the end of a shorter row.
    const bool inside =
        index < table.columns.size() &&
        std::ranges::all_of(table.rows, [&](const auto& row) { return index < row.cells.size(); });
    if (!inside) return refuse(EditKind::ColumnIsOutsideTheTable);
    // Comes after the range check, so in a table of one column index 0 is refused for emptying the
    // table and index 1 for lying outside it.
    if (table.columns.size() == 1) return refuse(EditKind::TableKeepsAColumn);
    table.columns.erase(table.columns.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto& row : table.rows)
        row.cells.erase(row.cells.begin() + static_cast<std::ptrdiff_t>(index));
    return {};
}

[[nodiscard]] Result edit(page::Table& table, const TableEdit::Columns& edit) {
    // The given list replaces widths and lock flags as a whole; nothing is merged with the old
    // columns.
    table.columns.clear();
    table.columns.reserve(edit.columns.size());
    for (const auto& column : edit.columns) {
        table.columns.push_back(page::TableColumn{half_inch(column.width), column.locked});
    }
    return {};
}

[[nodiscard]] Result edit(page::Table& table, const TableEdit::Borders& edit) {
    table.borders = edit.shown;
    return {};
}

[[nodiscard]] Result edit(page::Table& table, const TableEdit::Cell& edit) {
    for (auto& row : table.rows) {
        for (auto& cell : row.cells) {
            // Only this table's own cells are compared. A cell of a table nested in one of them
            // has to be edited through that table.
            if (cell.id != edit.cell) continue;
            // A stored cell's indents are replaced, never taken away.
            if (edit.indents.empty() && !cell.indents.empty()) {
                return refuse(EditKind::CellNeedsIndents);
            }
            // Shading and indents are both replaced by what the operation carries, so an edit
            // meant to change one has to repeat the other.
            cell.shading = edit.shading;
            std::vector<float> indents;
            indents.reserve(edit.indents.size());
            for (const float value : edit.indents) indents.push_back(half_inch(value));
            cell.indents = std::move(indents);
            return {};
        }
    }
    return refuse(EditKind::CellIsNotInTheTable);
}

}  // namespace

Result run(page::Page& page, const PageOp::Table& op) {
    ASSIGN_OR_RETURN(auto table, table_mut(page.objects, op.table));
    // New rows and cells, and what their paragraphs name, are new to the page.
    std::vector<ExGuid> incoming;
    // Collects a cell's own identity and those its paragraphs name, so that one check covers the
    // whole content.
    const auto bring = [&](const page::TableCell& cell) {
        incoming.push_back(cell.id);
        const auto held = identities(cell.paragraphs);
        incoming.insert(incoming.end(), held.begin(), held.end());
    };
    if (const auto* rows = std::get_if<TableEdit::Rows>(&op.edit.value)) {
        for (const auto& row : rows->rows) {
            incoming.push_back(row.id);
            for (const auto& cell : row.cells) bring(cell);
        }
    } else if (const auto* column = std::get_if<TableEdit::Column>(&op.edit.value)) {
        for (const auto& cell : column->cells) bring(cell);
    }
    // Has to run before the edit: afterwards the new identities would be on the page and would
    // clash with themselves. For the other kinds of edit the list is empty.
    if (auto unused = unused_identities(page, incoming); !unused) return unused;
    if (auto done =
            std::visit([&](const auto& held) { return edit(*table, held); }, op.edit.value);
        !done) {
        return done;
    }
    // New rows and columns bring text, which an automatic title may start with.
    if (std::holds_alternative<TableEdit::Rows>(op.edit.value) ||
        std::holds_alternative<TableEdit::Column>(op.edit.value)) {
        // Runs after the edit, so that the title is worked out from the table's new text.
        retitle(page, std::nullopt);
    }
    return {};
}

}  // namespace onestore::op::model::arms
