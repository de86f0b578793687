#pragma once

// Text helpers of the update code.

#include <string_view>

namespace quillmere::update {

// `text` without the Unicode white space at either end; bytes that are not UTF-8 count as text.
std::string_view trim_white(std::string_view text);
std::string_view trim_white_end(std::string_view text);

}  // namespace quillmere::update
