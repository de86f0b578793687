#pragma once

// Quoted text as the debug prints show it.

#include <string>
#include <string_view>

namespace onestore::text {

// Appends `text` between `quote`s as a debug print shows it, so that empty and odd texts are
// visible: the quote and backslash escaped, control characters as \n, \t, \r or \u{..}.
void append_quoted(std::string& out, std::string_view text, char quote = '"');

}  // namespace onestore::text
