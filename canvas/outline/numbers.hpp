#pragma once
// The texts of list markers: a list's number format and a number become the marker ("(b)",
// "XIV.", "Twenty-first"), the number of a paragraph follows from the one before it, and the
// bullets of the two symbol fonts become the characters they show.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "canvas/layout/error.hpp"

namespace canvas::outline {

using layout::LayoutError;

// The list number a paragraph hands to the next one at its level.
struct ListNumber {
    // The list's number format; shared by the paragraphs of one list, compared by content.
    std::shared_ptr<const std::string> format;
    std::uint32_t value = 0;
    // The value is the list definition's stored restart number.
    bool restarted = false;
};

// The marker text: the format's prefix, the value in the style its code names, the suffix.
// A format without U+FFFD is `InvalidList`; a missing or unknown code, or a value the style
// cannot show, is `UnsupportedContent`.
[[nodiscard]] std::expected<std::string, LayoutError> numbered(std::string_view format,
                                                               std::uint32_t value);

// The number of a paragraph whose list stores no restart number: one more than the previous
// one in the same format, else 1.
std::uint32_t next(const ListNumber* previous, std::string_view format);

// The text as it shows in `font`: Symbol and the Wingdings fonts draw other characters than the
// codes they are stored as.
std::string symbol_text(std::string_view font, std::string_view text);
// The text `symbol_text` gave, for when no installed face has the symbol fonts' private-use
// characters: Wingdings' bullets as the Unicode characters that look like them, any other
// private-use character as a plain bullet (U+2022).
std::string unicode_symbols(std::string_view font, std::string_view text);

namespace cardinal {
// The English words of 0 to 999, lower case, without "and" (the empty text for 0).
std::string below_thousand(std::uint32_t n);
}  // namespace cardinal

}  // namespace canvas::outline
