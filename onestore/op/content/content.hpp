#pragma once

// What page content names other stored things by.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "onestore/document/format.hpp"
#include "onestore/page/page.hpp"
#include "onestore/write/properties.hpp"

#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op::content {

// The file-data reference text of the payload stored under `guid`: "<ifndf>{GUID}", upper-case.
std::string payload_reference(const revisions::Guid& guid);

// Refuses, with "A stored picture keeps its payload, intrinsic size, background state, link and
// text", a new form of a stored picture that changes what a picture edit cannot: its identity,
// payload bytes, intrinsic size (a NaN never matches), background flag, link or recognised text.
[[nodiscard]] std::expected<void, store::Error> picture_fixed_fields(const page::Image& stored,
                                                                     const page::Image& fresh);

// A stored measurement array: `header` bytes (at least one) whose first holds the number of
// values, then each value, given in points, as half-inch units in an f32, little-endian.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> measurement_bytes(
    std::span<const float> values, std::size_t header);

// The stored character values of a style's format, in the order they are written: Booleans as
// the identifier with the value in bit 31, the font size in half points.
create::PropertyList style_values(const document::Format& format);

}  // namespace onestore::op::content
