#pragma once

// Page edits the editor sends, for the section thread's tests over real sections: text typed into
// a paragraph, paragraphs inserted into an outline and one deleted, each edit on one page.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"

namespace notebook::testing {

using onestore::revisions::ExGuid;

// A page with an outline whose first paragraph holds text (not a date field): the first such.
struct Typed {
    ExGuid space;
    ExGuid outline;
    ExGuid paragraph;
    // Where the paragraph lies in its outline, which a paragraph inserted beside it takes.
    std::optional<ExGuid> parent;
    std::uint32_t level = 0;
    ExGuid text;
    // The text's length in UTF-16 units.
    std::uint32_t length = 0;
};

// Where `page` (the page of `space`) takes typing; none when it has no such paragraph.
std::optional<Typed> typed(const ExGuid& space, const onestore::page::Page& page);
// Every page of the section image that takes typing, in page order.
std::vector<Typed> typed_pages(const std::vector<std::uint8_t>& image);

// An edit of page operations on `space` made at `at` (`notebook::now` when 0).
onestore::op::Edit page_edit(const ExGuid& space, std::vector<onestore::op::PageOp> ops,
                             std::uint64_t at = 0);

// `with` typed over the UTF-16 range `from`..`to` of the typed text.
onestore::op::PageOp typing(const Typed& at, std::uint32_t from, std::uint32_t to,
                            std::string with);
// A paragraph of plain text at the outline's top level, the text object's identity `text`.
onestore::page::PageParagraph text_paragraph(const ExGuid& id, const ExGuid& text,
                                             std::string content);

// A paragraph holding a picture (PNG bytes ending in `mark`) of identity `image`, as the editor
// inserts one: no position of its own, described by `alt`.
onestore::page::PageParagraph picture_paragraph(const ExGuid& id, const ExGuid& image,
                                                std::uint32_t mark, std::string alt);

// The text of the paragraph of `text` on `page`; none when it is not there.
std::optional<std::string> text_on(const onestore::page::Page& page, const ExGuid& text);
// Whether `page` holds a paragraph `id` in an outline.
bool holds_paragraph(const onestore::page::Page& page, const ExGuid& id);

// The page with what the store records of outline groups left out: page operations leave that
// record as it was, the store regroups.
onestore::page::Page ungrouped(onestore::page::Page page);

}  // namespace notebook::testing
