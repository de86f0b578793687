#pragma once

// The failed result of a layout error, for the many functions that refuse with one.

#include <expected>

#include "canvas/layout/error.hpp"

namespace canvas::layout {

// The failed result of `kind`, for a function that returns std::expected<T, LayoutError>. An
// object rather than a function, so that argument-dependent lookup never draws it in beside a
// file's own `fail` for another error.
inline constexpr struct Fail {
    [[nodiscard]] std::unexpected<LayoutError> operator()(LayoutError::Kind kind) const {
        return std::unexpected(LayoutError{kind});
    }
} fail{};

}  // namespace canvas::layout
