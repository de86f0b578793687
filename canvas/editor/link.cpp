#include "canvas/editor/link.hpp"

#include <array>
#include <string>

#include "base/unicode/unicode.hpp"

namespace canvas::editor::link {

namespace {

constexpr std::array<std::string_view, 9> PREFIXES = {
    "http://", "https://", "ftp://", "file://", "mailto:", "news:", "onenote:", "www.", "\\\\"};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool alphanumeric(char32_t c) {
    return base::unicode::is_alphabetic(c) || base::unicode::is_number(c);
}

bool trailing_punctuation(char c) {
    switch (c) {
        case '!':
        case '"':
        case '\'':
        case ',':
        case '.':
        case ':':
        case ';':
        case '?':
            return true;
        default:
            return false;
    }
}

// A closing bracket is dropped while the candidate closes more than it opens.
bool unmatched_close(std::string_view candidate, char open, char close) {
    std::size_t opens = 0;
    std::size_t closes = 0;
    for (const char c : candidate) {
        if (c == open) ++opens;
        if (c == close) ++closes;
    }
    return closes > opens;
}

}  // namespace

std::optional<ByteRange> typed_url(std::string_view word) {
    const std::string low = lowered(word);
    std::size_t start = std::string::npos;
    std::size_t prefix = 0;
    for (const std::string_view candidate : PREFIXES) {
        const std::size_t at = low.find(candidate);
        if (at == std::string::npos) continue;
        if (at < start || (at == start && candidate.size() < prefix)) {
            start = at;
            prefix = candidate.size();
        }
    }
    if (start == std::string::npos) return std::nullopt;

    std::size_t at = 0;
    while (at < start) {
        if (alphanumeric(base::unicode::decode_utf8(word, at))) return std::nullopt;
    }

    std::size_t end = word.size();
    while (end > start + prefix) {
        const char last = word[end - 1];
        const std::string_view candidate = word.substr(start, end - start);
        if (trailing_punctuation(last) || (last == ')' && unmatched_close(candidate, '(', ')')) ||
            (last == ']' && unmatched_close(candidate, '[', ']')) ||
            (last == '}' && unmatched_close(candidate, '{', '}'))) {
            --end;
            continue;
        }
        break;
    }
    if (end <= start + prefix) return std::nullopt;
    return ByteRange{start, end};
}

std::vector<ByteRange> shown_urls(const onestore::page::text::Paragraph& paragraph) {
    std::vector<ByteRange> out;
    const std::string_view text = paragraph.text;
    std::size_t span_start = 0;
    for (const auto& span : paragraph.spans) {
        const std::size_t span_end = std::min<std::size_t>(span.end, text.size());
        const auto& format = *span.format;
        const bool plain = !format.hyperlink.value_or(false) && !format.hidden.value_or(false) &&
                           !format.math.value_or(false);
        if (plain && span_start < span_end) {
            std::size_t at = span_start;
            std::size_t word_start = at;
            const auto flush = [&](std::size_t word_end) {
                const std::string_view word = text.substr(word_start, word_end - word_start);
                const bool worth =
                    word.find(':') != std::string_view::npos ||
                    word.find('\\') != std::string_view::npos ||
                    (word.size() >= 4 && lowered(word).find("www.") != std::string::npos);
                if (!worth) return;
                if (const auto url = typed_url(word))
                    out.push_back({word_start + url->start, word_start + url->end});
            };
            while (at < span_end) {
                const std::size_t here = at;
                const char32_t c = base::unicode::decode_utf8(text, at);
                if (base::unicode::is_white_space(c)) {
                    if (word_start < here) flush(here);
                    word_start = at;
                }
            }
            if (word_start < span_end) flush(span_end);
        }
        span_start = std::max(span_start, span_end);
    }
    return out;
}

}  // namespace canvas::editor::link
