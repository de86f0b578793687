/*
 * Trims the empty halves a paste leaves around its paragraphs, editing the list in place; a half
 * goes only if it is text, empty and no listed paragraph's parent.
 */
#include "canvas/editor/clip.hpp"

#include <algorithm>

#include "base/invariant/invariant.hpp"

namespace canvas::editor::clip {

namespace {

using onestore::page::PageParagraph;

bool droppable(const std::vector<PageParagraph>& paragraphs, std::size_t i) {
    const auto* text = paragraphs[i].content.get_if<onestore::page::TextObject>();
    if (text == nullptr || !text->text.text.empty()) return false;
    return std::ranges::none_of(
        paragraphs, [&](const PageParagraph& p) { return p.parent == paragraphs[i].id; });
}

}  // namespace

bool drop_empty_halves(std::vector<PageParagraph>& paragraphs, std::size_t pasted,
                       bool last_is_text) {
    quillmere_invariant(paragraphs.size() >= pasted + 2, "a paste's edit holds both halves");
    // The second half must go first: erasing the front would shift it down from index `pasted +
    // 1`.
    if (last_is_text && droppable(paragraphs, pasted + 1))
        paragraphs.erase(paragraphs.begin() + static_cast<std::ptrdiff_t>(pasted + 1));
    if (!droppable(paragraphs, 0)) return false;
    paragraphs.erase(paragraphs.begin());
    return true;
}

}  // namespace canvas::editor::clip
