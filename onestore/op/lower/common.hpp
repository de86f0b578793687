#pragma once

// What the stages of the page lowering share: their refusals and their float comparison.

#include <expected>
#include <string_view>

#include "onestore/document/compact.hpp"
#include "onestore/op/error/error.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op::lower {

[[nodiscard]] inline std::unexpected<OpError> refuse(std::string_view sentence) {
    return std::unexpected(OpError::unsupported(sentence));
}

// A store-level refusal of a check the writer shares, as this stage's refusal.
[[nodiscard]] inline std::expected<void, OpError> as_op(
    const std::expected<void, store::Error>& result) {
    if (result) return {};
    return refuse(result.error().message());
}

// Both unset, or both set and equal; a NaN equals nothing.
inline bool same(const document::Compact<float>& a, const document::Compact<float>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
}

}  // namespace onestore::op::lower
