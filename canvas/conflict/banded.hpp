#pragma once

// The bands of a conflict page: the paragraphs the other copy changed, shaded so that the reader
// sees at once what differs from the page it conflicts with.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/page/page.hpp"

namespace canvas::conflict::banded {

// The shading conflict pages mark their changed paragraphs with (0x00BBGGRR, as stored).
inline constexpr std::uint32_t HIGHLIGHT = 0xD6D6FF;

// Sets `value` as the shading of every text paragraph of `paragraphs`, and of the cells of their
// tables, whose identity or whose text's identity is in `bands`; how many were marked. A format
// the paragraph shares with others is copied first, so that unmarked paragraphs stay as they are.
std::size_t mark(std::span<onestore::page::PageParagraph> paragraphs,
                 std::span<const onestore::revisions::ExGuid> bands, std::uint32_t value);

// The same over every paragraph list of `page`: each outline's and each title's outlines'.
std::size_t mark(onestore::page::Page& page, std::span<const onestore::revisions::ExGuid> bands,
                 std::uint32_t value);

}  // namespace canvas::conflict::banded
