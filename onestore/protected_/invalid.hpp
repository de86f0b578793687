#pragma once

// The failed result of a protected section whose bytes break a rule of the store format.

#include <cstdint>
#include <expected>

#include "onestore/protected_/error.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::protected_ {

// The failed result of store error `kind` at `offset`, for a function that returns
// std::expected<T, Error>. An object rather than a function, so that argument-dependent lookup
// never draws it in beside a file's own helper of that name.
inline constexpr struct Invalid {
    [[nodiscard]] std::unexpected<Error> operator()(store::Kind kind,
                                                    std::uint64_t offset = 0) const {
        return std::unexpected(Error::invalid(kind, offset));
    }
} invalid{};

}  // namespace onestore::protected_
