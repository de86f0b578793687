#pragma once

// The character format in effect at a UTF-16 offset of rich text: what text typed or inserted
// there takes.

#include <cstdint>
#include <expected>

#include "onestore/document/format.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/store/error.hpp"

namespace onestore::op::lower {

// The format of the first span that ends after `offset`, or at the end of the text the last
// span's. Refuses with "Text range is outside the paragraph or splits a surrogate pair" past the
// text or inside a surrogate pair. The text has at least one span.
[[nodiscard]] std::expected<document::Format, store::Error> format_in(
    const page::text::Paragraph& text, std::uint32_t offset);

}  // namespace onestore::op::lower
