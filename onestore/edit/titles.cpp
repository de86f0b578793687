/*
 * Derives a page title from paragraph text without changing the input. The title is built by
 * isolating the first line, dropping its hyperlink field codes, trimming both ends and cutting by
 * UTF-16 length. The line and trim helpers return views into their argument, so the text behind
 * them must outlive the result.
 */
#include "onestore/edit/titles.hpp"

#include "base/unicode/unicode.hpp"

namespace onestore::edit {

namespace {

// U+FDDF in UTF-8.
constexpr std::string_view FIELD_MARK = "\xEF\xB7\x9F";
constexpr std::string_view HYPERLINK_FIELD = "\xEF\xB7\x9FHYPERLINK \"";

// A title stops taking characters once this many UTF-16 code units are taken.
constexpr std::size_t TITLE_UNITS = 254;

// `text` without the white space at its start.
std::string_view trim_start(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        if (!base::unicode::is_white_space(base::unicode::decode_utf8(text, next))) break;
        at = next;
    }
    return text.substr(at);
}

// `text` without the white space at its end.
std::string_view trim_end(std::string_view text) {
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Decoding has already moved `at` past the character, so `end` lands just after the last
        // visible one and inner spaces survive.
        if (!base::unicode::is_white_space(base::unicode::decode_utf8(text, at))) end = at;
    }
    return text.substr(0, end);
}

}  // namespace

std::string without_fields(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    for (;;) {
        const auto mark = rest.find(FIELD_MARK);
        if (mark == std::string_view::npos) break;
        out += rest.substr(0, mark);
        rest.remove_prefix(mark);
        // Leaving the loop here keeps the mark at the front of `rest`, which is appended whole
        // below.
        if (!rest.starts_with(HYPERLINK_FIELD)) break;
        const auto quote = rest.find('"', HYPERLINK_FIELD.size());
        if (quote == std::string_view::npos) break;
        rest.remove_prefix(quote + 1);
    }
    out += rest;
    return out;
}

std::string_view first_line(std::string_view text) {
    const std::string_view line = trim_start(text);
    return line.substr(0, line.find('\r'));
}

std::string automatic_title(std::string_view text) {
    const std::string plain = without_fields(first_line(text));
    // Trimmed again at the start because removing a leading field code can expose white space
    // behind it.
    const std::string_view trimmed = trim_end(trim_start(plain));

    std::size_t units = 0;
    std::size_t at = 0;
    // The count is tested before each character: at 254 units one more is taken, giving 255 or
    // 256.
    while (at < trimmed.size() && units <= TITLE_UNITS) {
        units += base::unicode::decode_utf8(trimmed, at) > 0xFFFF ? 2 : 1;
    }
    if (at == trimmed.size()) return std::string(trimmed);
    return std::string(trim_end(trimmed.substr(0, at)));
}

}  // namespace onestore::edit
