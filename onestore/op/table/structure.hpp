#pragma once

// A table as its edits change it before it is written: columns, rows by identity with their
// cells, the borders flag, and what the edit brings that the page does not hold yet.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/page/page.hpp"

namespace onestore::op::table {

// What a new cell is made with: indents in points, an optional shading colour and the layout
// box the cell keeps (OneNote gives a cell its maximum width).
struct NewCell {
    std::vector<float> indents;
    std::optional<std::uint32_t> shading;
    document::Layout layout;
    friend bool operator==(const NewCell&, const NewCell&) = default;
};

struct Structure {
    std::vector<page::TableColumn> columns;
    // Each row's identity with its cells' identities, in order.
    std::vector<std::pair<revisions::ExGuid, std::vector<revisions::ExGuid>>> rows;
    std::optional<bool> borders;
    std::set<revisions::ExGuid> new_rows;
    std::map<revisions::ExGuid, NewCell> new_cells;
    friend bool operator==(const Structure&, const Structure&) = default;
};

// The indents a new cell takes when neither it nor the table's first cell gives any.
inline constexpr float DEFAULT_INDENTS[4] = {18.0F, 0.0F, 27.0F, 27.0F};

}  // namespace onestore::op::table
