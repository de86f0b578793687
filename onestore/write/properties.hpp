#pragma once

// New property sets as the writer stores them: the encoder every writer of content calls, and the
// list form in which callers give properties to it and to the patcher.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "onestore/vocabulary/error.hpp"

namespace onestore::create {

using ByteVector = std::vector<std::uint8_t>;

// One property to write: its PropertyID (Boolean in bit 31) and its value bytes. Fixed-size
// values are given little-endian; length-prefixed data without its length; reference properties
// as their compact IDs, 4 bytes each; an array of sets as its complete encoding.
struct PropertyEntry {
    std::uint32_t id = 0;
    ByteVector value;

    friend bool operator==(const PropertyEntry&, const PropertyEntry&) = default;
};

// Properties in the order in which they are written; nothing is sorted.
using PropertyList = std::vector<PropertyEntry>;

// The encoded property set of `list`, checked by the reader before it is returned. Accepts the
// types NoData to ArrayOfContextIDs; a value of the wrong size or another type is a caller's bug
// and ends the program.
[[nodiscard]] std::expected<ByteVector, store::Error> properties(const PropertyList& list);

// A string value: the text as UTF-16LE with a terminating zero code unit.
ByteVector string(std::string_view text);

}  // namespace onestore::create
