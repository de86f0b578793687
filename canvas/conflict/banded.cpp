/*
 * Shades chosen text paragraphs in place and counts them. The page overload hands the paragraph
 * lists of outlines and of titles' outlines to the span overload, which calls itself for table
 * cells, so the counts add up through the nesting.
 */
#include "canvas/conflict/banded.hpp"

#include <algorithm>
#include <variant>

namespace canvas::conflict::banded {

namespace {

using onestore::revisions::ExGuid;

bool listed(std::span<const ExGuid> bands, const ExGuid& id) {
    return std::ranges::find(bands, id) != bands.end();
}

}  // namespace

std::size_t mark(std::span<onestore::page::PageParagraph> paragraphs, std::span<const ExGuid> bands,
                 std::uint32_t value) {
    // No identity can match an empty list, so the walk is skipped.
    if (bands.empty()) return 0;
    std::size_t marked = 0;
    for (auto& paragraph : paragraphs) {
        if (auto* table = paragraph.content.table()) {
            for (auto& row : table->rows) {
                for (auto& cell : row.cells) marked += mark(cell.paragraphs, bands, value);
            }
            // The table paragraph's own identity is not compared: a band naming it marks nothing,
            // while its cells were still searched above.
            continue;
        }
        const auto* text = paragraph.content.get_if<onestore::page::TextObject>();
        if (text == nullptr) continue;
        // `changes` reports text identities, so matching the paragraph's identity alone would miss
        // its results.
        if (!listed(bands, paragraph.id) && !listed(bands, text->id)) continue;
        // `edit` gives this paragraph a format of its own before the write.
        paragraph.format.edit().highlight = value;
        ++marked;
    }
    return marked;
}

std::size_t mark(onestore::page::Page& page, std::span<const ExGuid> bands, std::uint32_t value) {
    std::size_t marked = 0;
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
            marked += mark(outline->paragraphs, bands, value);
        } else if (auto* title = std::get_if<onestore::page::Title>(&object.value)) {
            for (auto& inner : title->outlines) marked += mark(inner.paragraphs, bands, value);
        }
    }
    return marked;
}

}  // namespace canvas::conflict::banded
