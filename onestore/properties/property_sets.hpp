#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/store/error.hpp"

namespace onestore::properties {

using Bytes = std::span<const std::uint8_t>;

// Property types as the PropertyID stores them in bits 26-30.
namespace type {
inline constexpr std::uint32_t NO_DATA = 0x1;
inline constexpr std::uint32_t BOOL = 0x2;
inline constexpr std::uint32_t ONE_BYTE = 0x3;
inline constexpr std::uint32_t TWO_BYTES = 0x4;
inline constexpr std::uint32_t FOUR_BYTES = 0x5;
inline constexpr std::uint32_t EIGHT_BYTES = 0x6;
inline constexpr std::uint32_t LENGTH_PREFIXED = 0x7;
inline constexpr std::uint32_t OBJECT_ID = 0x8;
inline constexpr std::uint32_t OBJECT_IDS = 0x9;
inline constexpr std::uint32_t SPACE_ID = 0xA;
inline constexpr std::uint32_t SPACE_IDS = 0xB;
inline constexpr std::uint32_t CONTEXT_ID = 0xC;
inline constexpr std::uint32_t CONTEXT_IDS = 0xD;
inline constexpr std::uint32_t SET_ARRAY = 0x10;
inline constexpr std::uint32_t SET = 0x11;
}  // namespace type

// Which leading stream of compact IDs a reference property draws from.
enum class ReferenceStream : std::uint8_t { Objects, Spaces, Contexts };

// NoData and Bool: the Boolean lives in the PropertyID.
struct NoValue {
    friend bool operator==(const NoValue&, const NoValue&) = default;
};
// The value's bytes (for length-prefixed data, the bytes after the length).
struct ByteValue {
    Bytes bytes;
};
// The compact IDs the property took from its stream, 4 bytes each, unresolved.
struct References {
    ReferenceStream stream = ReferenceStream::Objects;
    Bytes ids;

    std::size_t count() const { return ids.size() / 4; }
};
// Nested sets: indices [first, last) into PropertySets::sets.
struct SetRange {
    std::size_t first = 0;
    std::size_t last = 0;

    std::size_t size() const { return last - first; }
    friend bool operator==(const SetRange&, const SetRange&) = default;
};

using PropertyValue = std::variant<NoValue, ByteValue, References, SetRange>;

struct Property {
    // As stored, Boolean bit included.
    std::uint32_t id = 0;
    PropertyValue value;

    std::uint32_t number() const { return id & 0x3FFFFFF; }
    std::uint32_t kind() const { return (id >> 26) & 0x1F; }
    bool boolean() const { return (id >> 31) != 0; }
};

// One stream of compact IDs and the offset of its first ID; an absent stream is empty at 0.
struct IdStream {
    Bytes ids;
    std::uint64_t offset = 0;
};

struct ReferenceStreams {
    IdStream objects;
    IdStream spaces;
    IdStream contexts;
};

// Reads the leading reference streams and leaves the cursor on the top-level property set.
// Offsets, in the result and in errors, are the cursor's.
std::expected<ReferenceStreams, store::Error> reference_streams(bytes::Cursor& cursor);

// The blob's reference streams after the checks `PropertySets::parse` makes, in one pass that
// allocates nothing. Nothing when a check fails, or when a nested set's references are read before
// those of a set made earlier (the order `PropertySets::parse` lists them in is then not the
// streams' order): the full parse says which.
std::optional<ReferenceStreams> checked_streams(Bytes blob);

// A checked property-set blob as a flat list of sets; every span points into the blob, so the
// value lives no longer than it.
struct PropertySets {
    // Index 0 is the top-level set; nested sets follow in reading order.
    std::vector<std::vector<Property>> sets;
    // The 0 to 7 bytes after the top-level set.
    Bytes padding;
    // The top-level set's PropertyID array.
    Bytes top_ids;

    // Error offsets count from the blob's start.
    static std::expected<PropertySets, store::Error> parse(Bytes blob);
};

}  // namespace onestore::properties
