/*
 * Gives a WriteKind its text from a compile-time table whose order matches the enum, as both
 * expand the same write.def.
 */
#include "onestore/vocabulary/kinds/write.hpp"

#include "onestore/vocabulary/kinds/sentences.hpp"

namespace onestore::store {

std::string_view sentence(WriteKind kind) {
    static constexpr kinds::Sentences SENTENCES{std::array{
#define KIND(name, sentence) std::string_view{sentence},
#include "onestore/vocabulary/kinds/write.def"
#undef KIND
    }};
    return SENTENCES[kind];
}

}  // namespace onestore::store
