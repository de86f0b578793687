#pragma once
// What the formatting commands and the format state both read of the covered paragraphs: which
// text paragraphs a selection covers and how much of each, which list a paragraph is in, and
// whether it carries a note tag.

#include <cstddef>
#include <vector>

#include "canvas/editor/format.hpp"
#include "onestore/page/page.hpp"

namespace canvas::editor::format {

enum class ListKind : std::uint8_t { None, Bulleted, Numbered };

// The kind of the list a paragraph's last list identity names on the page.
ListKind list_kind(const onestore::page::Definitions& definitions,
                   const onestore::page::PageParagraph& paragraph);
// The built-in look of that list; none outside a list or for a look of the file's own.
std::optional<ListStyle> list_style(const onestore::page::Definitions& definitions,
                                    const onestore::page::PageParagraph& paragraph);

// Whether one of the paragraph's own tags or its text's names a definition of kind `tag`.
bool carries(const onestore::page::Definitions& definitions,
             const onestore::page::PageParagraph& paragraph, const onestore::document::Kind& tag);

// One covered text paragraph with its covered bytes.
template <class P>
struct CoveredParagraph {
    P* paragraph = nullptr;
    std::size_t start = 0;
    std::size_t end = 0;
};

// The text paragraphs of `nodes` (tables walked into) from the selection's start paragraph
// through its end paragraph, in document order.
template <class P>
std::vector<CoveredParagraph<P>> covered(std::span<P> nodes, const Selected& range) {
    std::vector<CoveredParagraph<P>> out;
    bool in = false;
    bool done = false;
    const auto walk = [&](auto& self, std::span<P> list) -> void {
        for (auto& p : list) {
            if (done) return;
            if (const auto* text = p.content.template get_if<onestore::page::TextObject>()) {
                if (p.id == range.start.paragraph) in = true;
                if (!in) continue;
                out.push_back({&p, p.id == range.start.paragraph ? range.start.byte : 0,
                               p.id == range.end.paragraph ? range.end.byte : text->text.text.size()});
                if (p.id == range.end.paragraph) done = true;
            } else if (auto* table = p.content.table()) {
                for (auto& row : table->rows)
                    for (auto& cell : row.cells) self(self, std::span<P>(cell.paragraphs));
            }
        }
    };
    walk(walk, nodes);
    return out;
}

template <class P>
std::vector<CoveredText> texts_of(const std::vector<CoveredParagraph<P>>& paragraphs) {
    std::vector<CoveredText> out;
    out.reserve(paragraphs.size());
    for (const auto& c : paragraphs)
        out.push_back({&c.paragraph->content.template get_if<onestore::page::TextObject>()->text,
                       c.start, c.end});
    return out;
}

}  // namespace canvas::editor::format
