/*
 * Builds constant PropertyIDs at compile time through prid, which joins a value type with a
 * property number, so that a test can ask for a property of a certain kind by a short name and the
 * kind stays readable where the constant is defined.
 */
#pragma once

// PropertyIDs of every patchable kind and a few that are not, for the writer's tests.

#include <cstdint>

#include "onestore/properties/property_sets.hpp"
#include "onestore/tests/support/property_builder.hpp"

namespace onestore::testing::sample {

namespace type = properties::type;

inline constexpr std::uint32_t LINK = prid(type::OBJECT_ID, 0x1D79);
inline constexpr std::uint32_t CHILDREN = prid(type::OBJECT_IDS, 0x1C20);
inline constexpr std::uint32_t TIME = prid(type::FOUR_BYTES, 0x1D7A);
inline constexpr std::uint32_t NAME = prid(type::LENGTH_PREFIXED, 0x1D75);
inline constexpr std::uint32_t FLAG = prid(type::BOOL, 0x1C31);
inline constexpr std::uint32_t SIZE = prid(type::TWO_BYTES, 0x1C0B);
inline constexpr std::uint32_t SPACE = prid(type::SPACE_ID, 0x1C21);
inline constexpr std::uint32_t CONTEXT = prid(type::CONTEXT_ID, 0x1C22);
inline constexpr std::uint32_t SETS = prid(type::SET_ARRAY, 0x2C00);

}  // namespace onestore::testing::sample
