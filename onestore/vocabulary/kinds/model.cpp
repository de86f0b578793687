/*
 * Turns a ModelKind into its sentence from a checked table; here at() throws std::out_of_range for
 * a number cast past the end of the enum.
 */
#include "onestore/vocabulary/kinds/model.hpp"

#include <algorithm>
#include <array>

namespace onestore::store {

namespace {

constexpr std::array SENTENCES = {
#define KIND(name, sentence) std::string_view{sentence},
#include "onestore/vocabulary/kinds/model.def"
#undef KIND
};
static_assert(std::ranges::none_of(SENTENCES, [](std::string_view s) { return s.empty(); }),
              "every error kind has its sentence");

}  // namespace

std::string_view sentence(ModelKind kind) {
    return SENTENCES.at(static_cast<std::size_t>(kind));
}

}  // namespace onestore::store
