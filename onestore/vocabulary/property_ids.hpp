#pragma once

// The stored property identifiers, one table for every reader, writer and test: each is named
// once, in property_ids.def, and its type is checked against the bits the id keeps it in.

#include <cstdint>

namespace onestore::store::property {

// Property types as a PropertyID stores them in bits 26-30.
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

constexpr std::uint32_t type_of(std::uint32_t id) {
    return (id >> 26) & 0x1F;
}

#define ONESTORE_PROPERTY(name, id, kind)     \
    inline constexpr std::uint32_t name = id; \
    static_assert(type_of(id) == type::kind, #name " is not of its type");
#include "onestore/vocabulary/property_ids.def"
#undef ONESTORE_PROPERTY

}  // namespace onestore::store::property
