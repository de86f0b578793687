#pragma once

// Tables as the store holds them: a table object listing its rows, each row listing its cells.

#include <expected>
#include <map>
#include <optional>

#include "onestore/objects/object.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/op/table/structure.hpp"
#include "onestore/page/page.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/object_kinds.hpp"

namespace onestore::op::apply {

inline constexpr std::uint32_t TABLE_JCID = store::object_kind::TABLE;
inline constexpr std::uint32_t TABLE_ROW_JCID = store::object_kind::TABLE_ROW;
inline constexpr std::uint32_t TABLE_CELL_JCID = store::object_kind::TABLE_CELL;

// The changes that store `structure` as the table `table`: its rows and the new rows and cells,
// and, with `placement` (the paragraph taking a new table), the new table object and the
// paragraph's content link.
[[nodiscard]] std::expected<Changes, store::Error> table_changes(
    const std::map<ExGuid, objects::Object>& objects, const ExGuid& table,
    const std::optional<ExGuid>& placement, const table::Structure& structure);

// A new table as it is first written: every row and cell new, cells without indents given the
// default ones.
table::Structure new_structure(const page::Table& table);

// The bytes of TableColumnsLocked: the column count, then one bit per column.
std::vector<std::uint8_t> locked_bytes(std::span<const page::TableColumn> columns);

}  // namespace onestore::op::apply
