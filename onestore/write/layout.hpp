#pragma once

// Where the parts of a stored property set lie, for the writers that patch or rebuild it.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/property_encoding.hpp"

namespace onestore::write {

// The three leading streams, in their stored order.
inline constexpr std::size_t OBJECT_STREAM = 0;
inline constexpr std::size_t SPACE_STREAM = 1;
inline constexpr std::size_t CONTEXT_STREAM = 2;

inline constexpr std::uint32_t COUNT_MASK = 0xFFFFFF;
// A stream holds fewer IDs than this; a set at most MAX_PROPERTIES properties.
inline constexpr std::uint32_t FIRST_TOO_MANY_IDS = 0x1000000;
inline constexpr std::size_t MAX_PROPERTIES = 0xFFFF;
inline constexpr std::uint32_t BOOLEAN_BIT = 1u << 31;

// Whether two PropertyIDs name the same property: the Boolean bit aside.
constexpr bool same_property(std::uint32_t a, std::uint32_t b) {
    return (a & ~BOOLEAN_BIT) == (b & ~BOOLEAN_BIT);
}
constexpr std::uint32_t type_of(std::uint32_t id) {
    return (id >> 26) & 0x1F;
}
inline constexpr std::uint32_t EXTENDED_STREAMS = 1u << 30;
inline constexpr std::uint32_t NO_SPACE_STREAM = 1u << 31;

// Per stream: how many compact IDs.
using StreamCounts = std::array<std::uint64_t, 3>;

std::size_t stream_of(properties::ReferenceStream stream);

// One property of the root set.
struct RootProperty {
    std::uint32_t id = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t data_size = 0;
    // Its compact IDs, nested sets included: the index of the first in each stream, and the count.
    StreamCounts ids_first{};
    StreamCounts ids_count{};
};

struct SetLayout {
    properties::PropertySets sets;
    std::array<bool, 3> present{};
    // The stored stream headers (0 for an absent stream) and the offset of each stream's first ID.
    std::array<std::uint32_t, 3> headers{};
    std::array<std::uint64_t, 3> ids_offset{};
    std::uint64_t count_at = 0;  // cProperties
    std::uint64_t data_at = 0;   // the root set's first data byte
    std::uint64_t data_end = 0;  // past the root set's last data byte
    std::vector<RootProperty> root;

    std::uint64_t ids_at() const { return count_at + 2; }
    // The stored compact IDs of stream `stream` from ID `first`, `count` of them.
    Bytes ids(Bytes blob, std::size_t stream, std::uint64_t first, std::uint64_t count) const;
};

// Parses `blob` (the reader's errors pass through) and measures it.
[[nodiscard]] std::expected<SetLayout, store::Error> measure(Bytes blob);

// The size a property takes in its set's data, given the lengths of every set.
std::uint64_t data_size(const properties::Property& property,
                        const std::vector<std::uint64_t>& lengths);

// The compact IDs each set holds, its nested sets included, per stream.
std::vector<StreamCounts> reference_counts(
    const std::vector<std::vector<properties::Property>>& sets);

// The references of one property, nested sets included, per stream.
StreamCounts property_references(const properties::Property& property,
                                 const std::vector<StreamCounts>& per_set);

}  // namespace onestore::write
