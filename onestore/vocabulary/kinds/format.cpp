/*
 * Looks up the text of a FormatKind by its numeric value, in a table that format.def fills in enum
 * order.
 */
#include "onestore/vocabulary/kinds/format.hpp"

#include "onestore/vocabulary/kinds/sentences.hpp"

namespace onestore::store {

std::string_view sentence(FormatKind kind) {
    static constexpr kinds::Sentences SENTENCES{std::array{
#define KIND(name, sentence) std::string_view{sentence},
#include "onestore/vocabulary/kinds/format.def"
#undef KIND
    }};
    return SENTENCES[kind];
}

}  // namespace onestore::store
