#pragma once

// Word segments of a text, as the text layout flags its clusters: every segment starts a word,
// runs of white space and single punctuation marks included.

#include <cstddef>
#include <string_view>
#include <vector>

namespace draw::edit {

// Byte offsets where the word segments of a UTF-8 text start, ascending; empty for an empty
// text. Text that is not valid UTF-8 is segmented as ICU reads it (each bad byte one segment).
std::vector<std::size_t> word_starts(std::string_view text);

// White space as word movement skips it: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_word_space(char32_t c);

// A blank for the word cursor's stops: a space or a no-break space.
inline bool is_blank(char32_t c) {
    return c == U' ' || c == U'\u00A0';
}

}  // namespace draw::edit
