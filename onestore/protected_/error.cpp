/*
 * Turns the error of a protected section into three forms: a store error, the sentence for the
 * user and a debug string. The kind decides in each of them. Only Invalid carries a store error of
 * its own; the other kinds get one made here at offset 0.
 */
#include "onestore/protected_/error.hpp"

#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::protected_ {

store::Error Error::to_store() const {
    switch (kind_) {
        case Kind::PasswordMismatch:
            return store::Error{store::FormatKind::PasswordDidNotMatchTheSectionVerifier, 0};
        case Kind::Unsupported:
            return store::Error{store::FormatKind::ProtectionFormatIsNotSupported, 0};
        case Kind::Limit:
            return store::Error{store::FormatKind::ProtectedSectionExceededItsWorkLimit, 0};
        case Kind::Invalid:
            break;
    }
    // Invalid leaves the switch by its break, so its inner kind and offset pass through unchanged.
    return inner_;
}

std::string Error::to_string() const {
    if (kind_ == Kind::Invalid) return inner_.to_string();
    return std::string(to_store().message());
}

std::string Error::debug() const {
    switch (kind_) {
        case Kind::PasswordMismatch:
            return "PasswordMismatch";
        case Kind::Unsupported:
            return "Unsupported";
        case Kind::Limit:
            return "Limit";
        case Kind::Invalid:
            break;
    }
    return "Invalid(" + inner_.debug() + ")";
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.debug();
}

}  // namespace onestore::protected_
