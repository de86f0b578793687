#include "onestore/op/table/validate.hpp"

#include "onestore/vocabulary/kinds/edit.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

namespace onestore::op::table {
namespace {

[[nodiscard]] std::unexpected<store::Error> refuse(store::Kind kind) {
    return std::unexpected(store::Error{kind, 0});
}

// The table's own shape, before any nested table.
[[nodiscard]] std::expected<void, store::Error> own_shape(const page::Table& table) {
    if (table.rows.empty() || table.columns.empty()) {
        return refuse(store::EditKind::TableNeedsARowAndAColumn);
    }
    for (const auto& column : table.columns) {
        if (!std::isfinite(column.width) || !(column.width >= 36.0F)) {
            return refuse(store::EditKind::TableColumnsAreAtLeast36Points);
        }
    }
    return {};
}

// Where the walk stands in one table: the next row, cell and paragraph to look at.
struct Frame {
    const page::Table* table = nullptr;
    std::size_t row = 0;
    std::size_t cell = 0;
    std::size_t paragraph = 0;
    // Whether the row `row` has had its cell count checked.
    bool row_checked = false;
};

}  // namespace

std::expected<void, store::Error> validate_table(const page::Table& table) {
    // Tables come from guests too (imported and conflict pages): nesting may be deep, so the walk
    // keeps its own stack.
    if (auto shape = own_shape(table); !shape) return shape;
    std::vector<Frame> stack{Frame{&table}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto& rows = top.table->rows;
        if (top.row == rows.size()) {
            stack.pop_back();
            continue;
        }
        const auto& row = rows[top.row];
        if (!top.row_checked) {
            if (row.cells.size() != top.table->columns.size()) {
                return refuse(store::EditKind::TableRowHasOneCellPerColumn);
            }
            top.row_checked = true;
        }
        if (top.cell == row.cells.size()) {
            ++top.row;
            top.cell = 0;
            top.paragraph = 0;
            top.row_checked = false;
            continue;
        }
        const auto& paragraphs = row.cells[top.cell].paragraphs;
        if (top.paragraph == paragraphs.size()) {
            ++top.cell;
            top.paragraph = 0;
            continue;
        }
        const page::Table* nested = paragraphs[top.paragraph].content.table();
        ++top.paragraph;
        if (nested != nullptr) {
            if (auto shape = own_shape(*nested); !shape) return shape;
            stack.push_back(Frame{nested});
        }
    }
    return {};
}

}  // namespace onestore::op::table
