#pragma once

// The write wing of the store's error kinds: how the writer and the commit refuse what they build.
// Only the users of this wing include it, so a new sentence here rebuilds only them.

#include "onestore/vocabulary/error.hpp"

#include <cstddef>
#include <cstdint>

namespace onestore::store {

enum class WriteKind : std::uint16_t {
#define KIND(name, sentence) name,
#include "onestore/vocabulary/kinds/write.def"
#undef KIND
};

// How many kinds this wing has.
inline constexpr std::size_t WRITE_KINDS = 0
#define KIND(name, sentence) +1
#include "onestore/vocabulary/kinds/write.def"
#undef KIND
    ;

}  // namespace onestore::store
