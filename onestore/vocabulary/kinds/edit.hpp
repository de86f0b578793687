#pragma once

// The edit wing of the store's error kinds: how edits of sections, pages, paragraphs and their
// operations are refused. Only the users of this wing include it, so a new sentence here rebuilds
// only them.

#include "onestore/vocabulary/error.hpp"

#include <cstddef>
#include <cstdint>

namespace onestore::store {

enum class EditKind : std::uint16_t {
#define KIND(name, sentence) name,
#include "onestore/vocabulary/kinds/edit.def"
#undef KIND
};

// How many kinds this wing has.
inline constexpr std::size_t EDIT_KINDS = 0
#define KIND(name, sentence) +1
#include "onestore/vocabulary/kinds/edit.def"
#undef KIND
    ;

}  // namespace onestore::store
