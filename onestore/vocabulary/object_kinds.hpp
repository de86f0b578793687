#pragma once

// The stored object kinds (JCIDs), one table for every reader, writer and test: each is named
// once, in object_kinds.def, and kept to the bits a JCID may set.

#include <cstdint>

namespace onestore::store::object_kind {

#define ONESTORE_OBJECT_KIND(name, id)        \
    inline constexpr std::uint32_t name = id; \
    static_assert((id & ~0x1FFFFFU) == 0, #name " sets bits a JCID keeps clear");
#include "onestore/vocabulary/object_kinds.def"
#undef ONESTORE_OBJECT_KIND

}  // namespace onestore::store::object_kind
