/*
 * Wraps each kind of node in a `Math`, so that a test can nest calls into a whole tree in one
 * expression.
 */
#pragma once

// Short spellings of equation trees for the equation and linear-syntax tests.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "onestore/page/math/math.hpp"

namespace onestore::testing::math {

using page::math::Math;
using page::math::Sequence;

inline Math var(char32_t c) {
    return Math{page::math::Variable{c}};
}
inline Math txt(std::string s) {
    return Math{page::math::Text{std::move(s)}};
}
inline Math num(std::string s) {
    return Math{page::math::Number{std::move(s)}};
}
inline Math sym(char32_t c) {
    return Math{page::math::Symbol{c}};
}
// Takes `k` first, whereas `Object` is initialised with the symbols and arguments before it.
// `columns` stays empty unless given, which keeps it distinct from a stored 0.
inline Math obj(std::uint32_t k, std::vector<char32_t> symbols, std::vector<Sequence> arguments,
                std::optional<std::uint8_t> columns = std::nullopt) {
    return Math{page::math::Object{std::move(symbols), std::move(arguments), k, columns}};
}

}  // namespace onestore::testing::math
