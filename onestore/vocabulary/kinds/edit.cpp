/*
 * Maps an EditKind to its text through a table expanded from edit.def, the list that also numbers
 * the enum.
 */
#include "onestore/vocabulary/kinds/edit.hpp"

#include "onestore/vocabulary/kinds/sentences.hpp"

namespace onestore::store {

std::string_view sentence(EditKind kind) {
    static constexpr kinds::Sentences SENTENCES{std::array{
#define KIND(name, sentence) std::string_view{sentence},
#include "onestore/vocabulary/kinds/edit.def"
#undef KIND
    }};
    return SENTENCES[kind];
}

}  // namespace onestore::store
