#pragma once

// Builders of stored property sets for the tests: PropertyIDs, CompactIDs and the laid-out
// properties.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "onestore/write/properties.hpp"

namespace onestore::testing {

using PropertyBytes = std::vector<std::uint8_t>;

// A PropertyID: number in bits 0-25, type in bits 26-30, the Boolean in bit 31.
constexpr std::uint32_t prid(std::uint32_t type, std::uint32_t number = 0, bool value = false) {
    return (number & 0x3FFFFFF) | (type & 0x1F) << 26 | (value ? 1u << 31 : 0u);
}

// A CompactID: global ID table index in bits 8-31, extension number in bits 0-7.
constexpr std::uint32_t compact_id(std::uint32_t index, std::uint32_t n) {
    return index << 8 | (n & 0xFF);
}

// One property as it is laid out: its PropertyID and the bytes it owns in rgData.
struct Prop {
    std::uint32_t id;
    PropertyBytes data;
};

// A property set: the count, the PropertyIDs, then the data in order.
PropertyBytes encode_set(std::span<const Prop> props);

// Helpers for the common property kinds; nesting is built from the inside out.
Prop flag(std::uint32_t number, bool value);
Prop u32_prop(std::uint32_t number, std::uint32_t value);
Prop blob_prop(std::uint32_t number, std::span<const std::uint8_t> bytes);
// ObjectID (0x8) and friends take nothing from rgData; the arrays take their count.
Prop reference(std::uint32_t type);
Prop reference_array(std::uint32_t type, std::uint32_t count);
Prop nested(std::uint32_t number, std::span<const Prop> props);
Prop set_array(std::uint32_t number, const std::vector<std::vector<Prop>>& elements);

// The leading streams. An absent space stream also means an absent context stream.
struct Streams {
    std::vector<std::uint32_t> objects;
    std::optional<std::vector<std::uint32_t>> spaces;
    std::optional<std::vector<std::uint32_t>> contexts;
};

// The stream headers with consistent flags, their IDs, then the top-level set and padding.
PropertyBytes property_blob(const Streams& streams, std::span<const Prop> top,
                            std::size_t padding = 0);

void append_u32(PropertyBytes& out, std::uint32_t value);

// Little-endian u32 values, one after another.
PropertyBytes words(std::initializer_list<std::uint32_t> values);
PropertyBytes concat(std::initializer_list<PropertyBytes> parts);
PropertyBytes u16_bytes(std::uint16_t value);
// Zero bytes up to the next multiple of 8, as the writer pads a property set.
PropertyBytes padded(PropertyBytes bytes);
// The writer's encoding of a property list; a list it refuses ends the test program.
PropertyBytes encoded(const create::PropertyList& list);

}  // namespace onestore::testing
