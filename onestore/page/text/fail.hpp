#pragma once

// The failed result of a refused text edit, for the many functions that refuse with one.

#include <expected>

#include "onestore/page/text/text.hpp"

namespace onestore::page::text {

// The failed result of `kind`, for a function that returns std::expected<T, EditError>. An
// object rather than a function, so that argument-dependent lookup never draws it in beside a
// file's own `fail` for another error.
inline constexpr struct Fail {
    [[nodiscard]] std::unexpected<EditError> operator()(EditError::Kind kind) const {
        return std::unexpected(EditError{kind});
    }
} fail{};

}  // namespace onestore::page::text
