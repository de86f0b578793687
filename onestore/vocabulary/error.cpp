/*
 * Turns error kinds into their sentences, choosing the wing's own table by the stored wing and
 * index, and formats errors with their offset, in hexadecimal for readers and decimal for
 * debugging.
 */
#include "onestore/vocabulary/error.hpp"

#include <cinttypes>
#include <cstdio>

namespace onestore::store {

std::string_view sentence(Kind kind) {
    switch (kind.wing) {
    case Wing::Format: return sentence(static_cast<FormatKind>(kind.index));
    case Wing::Model: return sentence(static_cast<ModelKind>(kind.index));
    case Wing::Write: return sentence(static_cast<WriteKind>(kind.index));
    case Wing::Edit: return sentence(static_cast<EditKind>(kind.index));
    }
    // Reached only by a wing value outside the enum; falls back to the format kind numbered 0.
    return sentence(FormatKind{});
}

std::ostream& operator<<(std::ostream& out, Kind kind) {
    return out << sentence(kind);
}

std::string Error::to_string() const {
    // Sixteen hexadecimal digits and the terminating NUL fit.
    char number[24];
    std::snprintf(number, sizeof number, "%" PRIx64, offset);
    std::string text{message()};
    text += " at byte 0x";
    text += number;
    return text;
}

std::string Error::debug() const {
    std::string text = "Error { offset: " + std::to_string(offset) + ", message: \"";
    text += message();
    text += "\" }";
    return text;
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.to_string();
}

}  // namespace onestore::store
