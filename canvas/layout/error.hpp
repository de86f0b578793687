#pragma once

// The error of the text engine and everything laid out with it.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

namespace canvas::layout {

// The one error of all text layout: a byte-sized value that can also end the start-up.
struct LayoutError {
    enum class Kind : std::uint8_t {
        InvalidWidth,
        InvalidFontSize,
        InvalidSourceRange,
        InvalidFontMetrics,
        InvalidIndentation,
        InvalidSpacing,
        InvalidList,
        UnsupportedContent,
        UnsupportedSubstituteFont,
    };

    Kind kind = Kind::InvalidWidth;

    // The sentence shown to the user.
    std::string message() const;
    // The variant name ("InvalidWidth").
    std::string_view debug() const;

    friend bool operator==(const LayoutError&, const LayoutError&) = default;
};

std::ostream& operator<<(std::ostream& out, const LayoutError& error);

// Why a substitute font file was not registered: the file could not be read (the system's error,
// unchanged), or a layout rule refused it.
struct SubstituteError {
    std::error_code file;
    LayoutError layout{LayoutError::Kind::UnsupportedSubstituteFont};
    bool read_failed = false;

    std::string message() const;

    friend bool operator==(const SubstituteError&, const SubstituteError&) = default;
};

std::ostream& operator<<(std::ostream& out, const SubstituteError& error);

}  // namespace canvas::layout
