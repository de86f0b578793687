#pragma once

// The paragraph tree of a list and what the structural operations share. A list holds its
// paragraphs flat, in document order; a paragraph's subtree is the run of paragraphs after it
// whose parents lie in the run, so it is always contiguous and starts with the paragraph.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/page/page.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op::model {

// What a container identity names: a list, and the paragraph of that list it matched, if any.
struct Container {
    ListLocation location;
    std::optional<std::size_t> paragraph;
};

// The rich text of a text coming onto a page: paragraph fields common to the runs, the language
// 0x409 where none is set. Editors make new paragraphs in this form so that they show what is
// stored.
page::text::Paragraph inserted_text(const page::text::Paragraph& text);

// `text` with the language an insertion gives, 0x409, on every span that sets none; the other
// spans as they are.
page::text::Paragraph with_inserted_language(const page::text::Paragraph& text);

// The subtree of the paragraph at `index` (which lies in the list): [index, end).
std::pair<std::size_t, std::size_t> subtree(const Paragraphs& list, std::size_t index);

// Shifts the levels of the subtree at `index` so that its first paragraph gets `level`; the
// others keep their distance to it. Levels wrap modulo 2^32.
void relevel(Paragraphs& list, std::size_t index, std::uint32_t level);

// An outline, title outline or table cell by its own identity, or a paragraph by its identity,
// list by list in document order.
std::optional<Container> container(const Objects& objects, const revisions::ExGuid& id);

// Places `paragraphs` in the list of `container`: before the first paragraph `before` of that
// list, else at the end of a paragraph container's subtree, else at the list's end.
[[nodiscard]] std::expected<void, store::Error> insert(
    Objects& objects, const revisions::ExGuid& container,
    const std::optional<revisions::ExGuid>& before, Paragraphs paragraphs);

// Copies of paragraphs coming onto a page, in the form the stored page reads back in: their
// text's paragraph-level fields made common, languages given, table cells given indents, ink
// quantised. Refuses texts, at any depth, whose spans do not partition them: they come from
// outside, and every arm relies on the partition.
[[nodiscard]] std::expected<Paragraphs, store::Error> insertion(const Paragraphs& paragraphs);

// Refuses identities coming onto the page that one of them repeats, that the page already gives
// an object or definition, or that are null, as the store cannot declare one object twice.
[[nodiscard]] std::expected<void, store::Error> unused_identities(
    const page::Page& page, std::span<const revisions::ExGuid> incoming);

// Whether every text among `paragraphs` and in their tables' cells has spans that partition it.
bool partitioned(std::span<const page::PageParagraph> paragraphs);

// The identities of every table cell on the page, at any depth.
std::set<revisions::ExGuid> table_cells(const Objects& objects);

// Removes every outline object left without paragraphs.
void drop_emptied(page::Page& page);

// A page object coming onto a page in the form the stored page reads it back in, as `Add`
// writes it.
[[nodiscard]] std::expected<void, store::Error> added_form(page::PageObject& object);

// Where a page object goes: before the first object `before`, else before the first title, else
// last.
[[nodiscard]] std::expected<std::size_t, store::Error> page_position(
    const Objects& objects, const std::optional<revisions::ExGuid>& before);

// v through the stored half-inch form: (v / 36) * 36 in 32-bit arithmetic, no rounding to whole
// numbers.
float half_inch(float value);

// A new picture's or file's size and layout box as the store keeps them: in half-inch units, and
// a box whose width is given always says whether the user set it.
void stored_box(document::Layout& layout, std::optional<page::Size>& size);

// The indents a cell takes when it comes onto a page without any.
inline constexpr float DEFAULT_CELL_INDENTS[4] = {18.0F, 0.0F, 27.0F, 27.0F};

}  // namespace onestore::op::model
