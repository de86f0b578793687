#pragma once

// The stored property identifiers, one table for every reader, writer and test: each is named
// once, in property_ids.def, and its type is checked against the bits the id keeps it in.

#include <cstdint>

namespace onestore::store::property {

// Property types as a PropertyID stores them in bits 26-30.
enum class Type : std::uint8_t {
    NO_DATA = 0x1,
    BOOL = 0x2,
    ONE_BYTE = 0x3,
    TWO_BYTES = 0x4,
    FOUR_BYTES = 0x5,
    EIGHT_BYTES = 0x6,
    LENGTH_PREFIXED = 0x7,
    OBJECT_ID = 0x8,
    OBJECT_IDS = 0x9,
    SPACE_ID = 0xA,
    SPACE_IDS = 0xB,
    CONTEXT_ID = 0xC,
    CONTEXT_IDS = 0xD,
    SET_ARRAY = 0x10,
    SET = 0x11,
};

constexpr Type type_of(std::uint32_t id) {
    return static_cast<Type>((id >> 26) & 0x1F);
}

#define ONESTORE_PROPERTY(name, id, type)     \
    inline constexpr std::uint32_t name = id; \
    static_assert(type_of(id) == Type::type, #name " is not of its type");
#include "onestore/store/property_ids.def"
#undef ONESTORE_PROPERTY

}  // namespace onestore::store::property
