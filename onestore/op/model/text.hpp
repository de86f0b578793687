#pragma once

// The rich-text work of the text operations. Each routine builds a new rich text and leaves its
// input alone; offsets count UTF-16 code units of the text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "onestore/document/format.hpp"
#include "onestore/formatting/attribute/text_attribute.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op::model {

// Windows language identifier given to spans that name none (English, United States).
inline constexpr std::uint32_t DEFAULT_LANGUAGE = 1033;

// `text` with [start, end) replaced by plain `with`, which takes the format of the first
// character it replaces (for an insertion, of the one that follows; at the end, of the last
// span). Deleting the whole text keeps the last span's format on the empty text.
[[nodiscard]] std::expected<page::text::Paragraph, store::Error> replace_text(
    const page::text::Paragraph& text, std::uint32_t start, std::uint32_t end,
    std::string_view with);

// The handwritten words of the UTF-8 `text`, one per object character, left once bytes
// [from, to) are replaced by `with`: those whose characters go, go with them. None is kept when
// the count no longer matches, as the store reads such a text.
[[nodiscard]] document::VectorBox<page::InlineInk> words_kept(
    std::string_view text, const document::VectorBox<page::InlineInk>& words, std::size_t from,
    std::size_t to, std::string_view with);

// `text` with `set` and then `clear` applied over [start, end), each reformatted span laid over
// `style` and given a language; equal neighbours merge. An empty text takes any range.
[[nodiscard]] std::expected<page::text::Paragraph, store::Error> format_text(
    const page::text::Paragraph& text, std::uint32_t start, std::uint32_t end,
    std::span<const formatting::TextAttribute> set, std::span<const TextProperty> clear,
    const document::Format& style);

// `text` with the paragraph-level fields of `format` (alignment, direction, spacing before and
// after, line spacing) on every span, unset where `format` leaves them unset. With
// `own_direction` each span keeps its reading order, or reads left to right where it names none
// and `format` names one: the store keeps that with the characters of a joined text.
page::text::Paragraph paragraph_formatted(const page::text::Paragraph& text,
                                          const document::Format& format,
                                          bool own_direction = false);

// The text objects of every title's date outline, in page order.
std::vector<const page::TextObject*> date_fields(const std::vector<page::PageObject>& objects);

// The format of the paragraph's style on `page`; the empty format without one.
document::Format style_format(const page::Page& page, const page::PageParagraph& paragraph);

// One attribute set on a format.
void set_attribute(document::Format& format, const formatting::TextAttribute& attribute);
// One property made unset.
void clear_property(document::Format& format, TextProperty property);

}  // namespace onestore::op::model
