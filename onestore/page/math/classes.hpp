#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The Unicode character properties that the equation readers tell characters apart by.
namespace onestore::page::math {

// The Alphabetic property: letters of every script, letter numbers and the marks that belong to
// letters.
bool is_alphabetic(char32_t c);
// The White_Space property: tab, line feed, no-break space and the other spaces and breaks.
bool is_white_space(char32_t c);
// General category Number: decimal digits, letter numbers and other numbers.
bool is_number(char32_t c);

// The character that begins at byte `at` of UTF-8 text; moves `at` past it. A malformed byte reads
// as U+FFFD and is passed over alone.
char32_t decode_utf8(std::string_view text, std::size_t& at);
// Every character of UTF-8 text.
std::vector<char32_t> characters(std::string_view text);

}  // namespace onestore::page::math
