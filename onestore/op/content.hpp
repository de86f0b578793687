#pragma once

// What page content names other stored things by.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "onestore/revisions/exguid.hpp"
#include "onestore/store/error.hpp"

namespace onestore::op::content {

// The file-data reference text of the payload stored under `guid`: "<ifndf>{GUID}", upper-case.
std::string payload_reference(const revisions::Guid& guid);

// A stored measurement array: `header` bytes (at least one) whose first holds the number of
// values, then each value, given in points, as half-inch units in an f32, little-endian.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> measurement_bytes(
    std::span<const float> values, std::size_t header);

}  // namespace onestore::op::content
