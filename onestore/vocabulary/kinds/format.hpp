#pragma once

// The format wing of the store's error kinds: how the store format refuses a file (its header,
// chunks, file-node lists, manifests, objects and protected sections). Only the users of this wing
// include it, so a new sentence here rebuilds only them.

#include "onestore/vocabulary/error.hpp"

#include <cstddef>
#include <cstdint>

namespace onestore::store {

enum class FormatKind : std::uint16_t {
#define KIND(name, sentence) name,
#include "onestore/vocabulary/kinds/format.def"
#undef KIND
};

// How many kinds this wing has.
inline constexpr std::size_t FORMAT_KINDS = 0
#define KIND(name, sentence) +1
#include "onestore/vocabulary/kinds/format.def"
#undef KIND
    ;

}  // namespace onestore::store
