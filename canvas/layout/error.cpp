/*
 * Turns layout and substitute-file errors into text, either the short variant name for streams or
 * the sentence shown to the user.
 */
#include "canvas/layout/error.hpp"

#include <array>

namespace canvas::layout {
namespace {

// Indexed by the numeric value of LayoutError::Kind, so the order must match the enumerators:
// InvalidSpacing is 5 and reads NAMES[5]. A new kind needs its name at the same position.
constexpr std::array<std::string_view, 9> NAMES = {
    "InvalidWidth",       "InvalidFontSize",    "InvalidSourceRange",
    "InvalidFontMetrics", "InvalidIndentation", "InvalidSpacing",
    "InvalidList",        "UnsupportedContent", "UnsupportedSubstituteFont",
};

constexpr std::string_view UNSUPPORTED_SUBSTITUTE =
    "Choose an Arimo, Carlito, Caladea, Tinos or Cousine font file.";
constexpr std::string_view FAILED = "Text layout failed: ";

}  // namespace

std::string_view LayoutError::debug() const {
    return NAMES[static_cast<std::size_t>(kind)];
}

std::string LayoutError::message() const {
    if (kind == Kind::UnsupportedSubstituteFont) return std::string(UNSUPPORTED_SUBSTITUTE);
    return std::string(FAILED) + std::string(debug());
}

std::ostream& operator<<(std::ostream& out, const LayoutError& error) {
    return out << error.debug();
}

// The flag decides, not the error code, so `file` counts only when read_failed is set.
std::string SubstituteError::message() const {
    return read_failed ? file.message() : layout.message();
}

std::ostream& operator<<(std::ostream& out, const SubstituteError& error) {
    return out << error.message();
}

}  // namespace canvas::layout
