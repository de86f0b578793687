#pragma once
// Hyperlinks in the rich text of a paragraph. A link is formatting, not an object: a hidden
// field-code run ("\uFDDF" HYPERLINK "url") followed by its visible label, or visible hyperlink
// runs alone whose text is the address. Here: listing them, building field codes, the link at a
// position, the range the link dialog edits, and the one-paragraph edit that stores new runs.
// Also web addresses written as plain text: the recogniser of one word, and the addresses of a
// paragraph's plain runs that layout shows as links though no field code holds them.
//
// Offsets are UTF-16 units of the stored text, as the page model counts them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canvas/document/document.hpp"
#include "canvas/editor/error.hpp"
#include "canvas/editor/text_outline.hpp"
#include "onestore/page/text/text.hpp"

namespace canvas::editor::link {

using onestore::page::text::EditError;

// One link of one paragraph.
struct Link {
    std::string url;  // the field code's, or the visible text of a bare link
    std::uint64_t leaf = 0;
    std::uint32_t start = 0;  // the visible label
    std::uint32_t end = 0;
    // The field-code run, ending at `start`; none for a bare link.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> code_range;

    // Where the link begins: its field code's start, else its label's.
    std::uint32_t begin() const { return code_range ? code_range->first : start; }

    friend bool operator==(const Link&, const Link&) = default;
};

// What the link dialog edits: the range a new link replaces, its visible text, and the URL of
// the link that covers it exactly.
struct LinkTarget {
    std::string text;
    std::uint64_t leaf = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::optional<std::string> url;

    friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

// The links of a paragraph in text order, stamped with `leaf`.
std::vector<Link> links(const onestore::page::text::Paragraph& paragraph, std::uint64_t leaf);

// The field-code text of `url`: trimmed, without field marks or control characters, each
// double quotation mark written "%22".
std::string field_code(std::string_view url);

// The format of the character that begins at `offset`; none at the end of the text or off a
// character boundary.
std::optional<onestore::document::Format> format_after(
    const onestore::page::text::Paragraph& paragraph, std::uint32_t offset);

// The link at `offset` of leaf `leaf`: the first that the offset lies in (its field code
// included) or just after; none for a missing leaf.
std::optional<Link> link_at(const document::TextDocument& document, std::uint64_t leaf,
                            std::uint32_t offset);

// A collapsed caret between a field code and its label moved to the code's start, so that text
// typed there goes in front of the link instead of into its hidden code; else `selection`.
Selection leave_link_code(const document::TextDocument& document, const Selection& selection);

// The range, text and URL the link dialog starts from; none when the selection spans two
// paragraphs.
[[nodiscard]] std::expected<std::optional<LinkTarget>, EditError> link_range(
    const document::TextDocument& document, const Selection& selection);

// The edit that gives leaf `leaf` the rich text `text`, every other property of its paragraph
// kept; the editor commits it as one recorded change.
[[nodiscard]] std::expected<document::DocumentEdit, EditorError> rewrite(
    const document::TextDocument& document, std::uint64_t leaf,
    onestore::page::text::Paragraph text);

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

// The paragraph with the address that ends at UTF-16 `offset` marked as a bare link, its word
// running back to white space; none when the word holds no address or any of it is a link, a
// field code or an equation already. Refuses an offset off a character boundary.
[[nodiscard]] std::expected<std::optional<onestore::page::text::Paragraph>, EditError> typed_link(
    const onestore::page::text::Paragraph& paragraph, std::uint32_t offset);

}  // namespace canvas::editor::link
