#include "onestore/op/lower/format.hpp"

#include <algorithm>

#include "base/invariant/invariant.hpp"

namespace onestore::op::lower {

std::expected<document::Format, store::Error> format_in(const page::text::Paragraph& text,
                                                        std::uint32_t offset) {
    const auto at = page::text::Paragraph::byte_offset(text.text, offset);
    if (!at) return std::unexpected(store::Error{store::Kind::TextRangeIsOutsideTheParagraph, 0});
    quillmere_invariant(!text.spans.empty(), "a paragraph has at least one span");
    // A span that ends exactly at the offset lies before it; the one that starts there counts.
    const auto found = std::upper_bound(
        text.spans.begin(), text.spans.end(), std::uint64_t{*at},
        [](std::uint64_t byte, const page::text::Span& span) { return byte < span.end; });
    if (found == text.spans.end()) return *text.spans.back().format;
    return *found->format;
}

}  // namespace onestore::op::lower
