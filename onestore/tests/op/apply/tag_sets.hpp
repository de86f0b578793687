#pragma once

// The reader records where each note tag's unread properties lie in its element (`extra_set`),
// which depends on the sets the element stores before them; the page model cannot know it.

#include <vector>

#include "onestore/page/page.hpp"

namespace onestore::op::apply {

namespace tag_sets_detail {

template <class Tags>
void clear(Tags& tags) {
    std::vector<document::Tag> out(tags.begin(), tags.end());
    for (auto& tag : out) tag.extra_set = 0;
    tags = out;
}

inline void clear_paragraphs(std::vector<page::PageParagraph>& paragraphs) {
    for (auto& paragraph : paragraphs) {
        clear(paragraph.tags);
        auto& content = paragraph.content;
        if (auto* text = content.get_if<page::TextObject>()) clear(text->tags);
        if (auto* image = content.get_if<page::Image>()) clear(image->tags);
        if (auto* file = content.get_if<page::Attachment>()) clear(file->tags);
        if (auto* table = content.table()) {
            clear(table->tags);
            for (auto& row : table->rows) {
                for (auto& cell : row.cells) clear_paragraphs(cell.paragraphs);
            }
        }
    }
}

}  // namespace tag_sets_detail

// The page with every tag's `extra_set` at 0.
inline page::Page without_tag_sets(page::Page page) {
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<page::Outline>(&object.value)) {
            tag_sets_detail::clear_paragraphs(outline->paragraphs);
        } else if (auto* title = std::get_if<page::Title>(&object.value)) {
            for (auto& held : title->outlines) tag_sets_detail::clear_paragraphs(held.paragraphs);
        } else if (auto* image = std::get_if<page::Image>(&object.value)) {
            tag_sets_detail::clear(image->tags);
        } else if (auto* file = std::get_if<page::Attachment>(&object.value)) {
            tag_sets_detail::clear(file->tags);
        }
    }
    return page;
}

}  // namespace onestore::op::apply
