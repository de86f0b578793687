#pragma once

// The character format in effect at a UTF-16 offset of rich text, whether a cut there divides a
// link, and the format edits that turn the formatting of one rich text into that of another with
// the same characters.

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "onestore/document/format.hpp"
#include "onestore/formatting/attribute/text_attribute.hpp"
#include "onestore/op/error/error.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op::lower {

// The format of the first span that ends after `offset`, or at the end of the text the last
// span's. Refuses with "Text range is outside the paragraph or splits a surrogate pair" past the
// text or inside a surrogate pair. The text has at least one span.
[[nodiscard]] std::expected<document::Format, store::Error> format_in(
    const page::text::Paragraph& text, std::uint32_t offset);

// What a format operation sets and clears.
struct FormatChange {
    std::vector<formatting::TextAttribute> set;
    std::vector<TextProperty> clear;
    friend bool operator==(const FormatChange&, const FormatChange&) = default;
};

// The attributes to set and the properties to clear that turn `before` into `after`, in the
// order of the format's fields. A language cannot be cleared: on a text object that is new to the
// page (`new_object`) its loss is passed over, elsewhere refused. Fields and paragraph spacing
// are not character formats and must already agree.
[[nodiscard]] std::expected<FormatChange, store::Error> attributes(const document::Format& before,
                                                                   const document::Format& after,
                                                                   bool new_object);

// One format edit: a UTF-16 range and what changes on it, never nothing.
struct FormatEdit {
    Range range;
    FormatChange change;
    friend bool operator==(const FormatEdit&, const FormatEdit&) = default;
};

// The format edits, ascending and merged where neighbours change alike, that turn the formatting
// of `before` into that of `after`; both hold the same characters. An empty text gives at most
// one edit, of the empty range, for the format typing there would take.
[[nodiscard]] std::expected<std::vector<FormatEdit>, store::Error> format_edits(
    const page::text::Paragraph& before, const page::text::Paragraph& after, bool new_object);

// Whether cutting `text` at the UTF-16 offset `at` would divide a hyperlink. Refuses an offset
// past the text or inside a surrogate pair.
[[nodiscard]] std::expected<bool, OpError> divides_link(const page::text::Paragraph& text,
                                                        std::uint32_t at);

}  // namespace onestore::op::lower
