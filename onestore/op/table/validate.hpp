#pragma once

// The shape every table of a page must have before it is compared or written.

#include <expected>

#include "onestore/page/page.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op::table {

// Refuses a table without rows or columns, a column narrower than 36 points (or not finite), or
// a row whose cell count is not the column count; tables nested in cells are checked the same
// way, in document order, and the first failure is the result.
[[nodiscard]] std::expected<void, store::Error> validate_table(const page::Table& table);

}  // namespace onestore::op::table
