#pragma once
// Web addresses written as plain text: the recogniser of one word, and the addresses of a
// paragraph's plain runs that layout shows as links though no field code holds them.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "onestore/page/text/text.hpp"

namespace canvas::editor::link {

// A byte range [start, end).
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The address inside one word (text without white space): from its earliest known prefix,
// without trailing punctuation or unmatched closing brackets; nothing when a letter or digit
// stands before the prefix or nothing follows it.
std::optional<ByteRange> typed_url(std::string_view word);

// The addresses in the paragraph's runs that are not links, hidden or equations, in text order,
// as byte ranges of its text. A word never crosses a run.
std::vector<ByteRange> shown_urls(const onestore::page::text::Paragraph& paragraph);

}  // namespace canvas::editor::link
