#pragma once

// The error of protected sections: wrong passwords, damaged key containers and refused payloads,
// kept apart from store damage.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "onestore/vocabulary/error.hpp"

namespace onestore::protected_ {

// Why opening, creating or reading protection failed. A plain value.
class Error {
  public:
    enum class Kind : std::uint8_t { PasswordMismatch, Unsupported, Limit, Invalid };

    [[nodiscard]] static Error password_mismatch() { return Error(Kind::PasswordMismatch, {}); }
    [[nodiscard]] static Error unsupported() { return Error(Kind::Unsupported, {}); }
    [[nodiscard]] static Error limit() { return Error(Kind::Limit, {}); }
    [[nodiscard]] static Error invalid(store::Error inner) { return Error(Kind::Invalid, inner); }
    [[nodiscard]] static Error invalid(store::Kind kind, std::uint64_t offset = 0) {
        return invalid(store::Error{kind, offset});
    }

    Kind kind() const { return kind_; }
    // The format error behind an Invalid; meaningless for the other kinds.
    const store::Error& inner() const { return inner_; }

    // What a reader that expects a store error sees: the inner error for Invalid, otherwise the
    // kind's sentence at offset 0.
    [[nodiscard]] store::Error to_store() const;
    // The text shown to the user.
    std::string to_string() const;
    // "PasswordMismatch", or "Invalid(Error { offset: 0, message: \"...\" })".
    std::string debug() const;

    friend bool operator==(const Error& a, const Error& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::Invalid || a.inner_ == b.inner_);
    }

  private:
    Error(Kind kind, store::Error inner) : kind_(kind), inner_(inner) {}

    Kind kind_;
    store::Error inner_;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace onestore::protected_
