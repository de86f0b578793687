#pragma once

// One change of a table, as a page operation carries it. Rows and cells are named by identity,
// columns by index.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/page/page.hpp"

namespace onestore::op {

using revisions::ExGuid;

struct TableEdit {
    // Inserts `rows` before the row `before`; none: at the end.
    struct Rows {
        std::optional<ExGuid> before;
        std::vector<page::TableRow> rows;
        friend bool operator==(const Rows&, const Rows&) = default;
    };
    // Inserts a column at index `at`, `width` points wide, with one cell per row in row order.
    struct Column {
        std::uint32_t at = 0;
        float width = 0;
        std::vector<page::TableCell> cells;
        friend bool operator==(const Column&, const Column&) = default;
    };
    struct DeleteRow {
        ExGuid row;
        friend bool operator==(const DeleteRow&, const DeleteRow&) = default;
    };
    struct DeleteColumn {
        std::uint32_t index = 0;
        friend bool operator==(const DeleteColumn&, const DeleteColumn&) = default;
    };
    // The table's columns as a whole.
    struct Columns {
        std::vector<page::TableColumn> columns;
        friend bool operator==(const Columns&, const Columns&) = default;
    };
    // Whether the table shows its borders.
    struct Borders {
        bool shown = false;
        friend bool operator==(const Borders&, const Borders&) = default;
    };
    // A cell's shading colour (none: no shading) and its indents in points.
    struct Cell {
        ExGuid cell;
        std::optional<std::uint32_t> shading;
        std::vector<float> indents;
        friend bool operator==(const Cell&, const Cell&) = default;
    };

    // The order is the variants' order everywhere, their JSON form included.
    using Value = std::variant<Rows, Column, DeleteRow, DeleteColumn, Columns, Borders, Cell>;
    Value value;

    static constexpr std::size_t COUNT = std::variant_size_v<Value>;
    static constexpr std::array<std::string_view, COUNT> NAMES{
        "Rows", "Column", "DeleteRow", "DeleteColumn", "Columns", "Borders", "Cell"};
    std::string_view name() const { return NAMES[value.index()]; }

    // One table edit from JSON text or bytes, strictly (op_json.cpp).
    [[nodiscard]] static std::expected<TableEdit, json::Error> deserialize(json::Reader& in);

    // Same variant, fields equal in declared order; floats as numbers (NaN never equals).
    friend bool operator==(const TableEdit&, const TableEdit&) = default;
};

}  // namespace onestore::op
