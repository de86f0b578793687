#pragma once

// The model wing of the store's error kinds: how the document and page model refuse what they read.
// Only the users of this wing include it, so a new sentence here rebuilds only them.

#include "onestore/vocabulary/error.hpp"

#include <cstddef>
#include <cstdint>

namespace onestore::store {

enum class ModelKind : std::uint16_t {
#define KIND(name, sentence) name,
#include "onestore/vocabulary/kinds/model.def"
#undef KIND
};

// How many kinds this wing has.
inline constexpr std::size_t MODEL_KINDS = 0
#define KIND(name, sentence) +1
#include "onestore/vocabulary/kinds/model.def"
#undef KIND
    ;

}  // namespace onestore::store
