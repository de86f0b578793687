#pragma once

// The failed result of a store error, for the many functions that refuse with one.

#include <cstdint>
#include <expected>

#include "onestore/vocabulary/error.hpp"

namespace onestore::store {

// The failed result of `kind` at `offset`, for a function that returns std::expected<T, Error>.
// An object rather than a function, so that argument-dependent lookup never draws it in beside a
// file's own `fail` for another error.
inline constexpr struct Fail {
    [[nodiscard]] std::unexpected<Error> operator()(Kind kind, std::uint64_t offset = 0) const {
        return std::unexpected(Error{kind, offset});
    }
} fail{};

}  // namespace onestore::store
