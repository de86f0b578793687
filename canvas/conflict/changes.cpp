/*
 * Compares two pages as lists of identity and text pairs. Both lists come from the same walk; the
 * older one is sorted for lookup, and a shown pair without an exact match yields its identity.
 */
#include "canvas/conflict/changes.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "canvas/document/document.hpp"

namespace canvas::conflict {

namespace {

using onestore::page::Page;
using onestore::page::PageParagraph;
using onestore::page::TextObject;
using onestore::revisions::ExGuid;

using Pair = std::pair<ExGuid, std::string_view>;

void add_pairs(std::span<const PageParagraph> paragraphs, std::vector<Pair>& out) {
    document::Walk walk = document::descendants(paragraphs);
    walk.leaves_only();
    while (const auto entry = walk.next()) {
        const auto* text = entry->paragraph->content.get_if<TextObject>();
        if (text != nullptr) out.emplace_back(text->id, text->text.text);
    }
}

// Views into `page`, which outlives them.
std::vector<Pair> pairs(const Page& page) {
    std::vector<Pair> out;
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
            add_pairs(outline->paragraphs, out);
        } else if (const auto* title = std::get_if<onestore::page::Title>(&object.value)) {
            for (const auto& inner : title->outlines) add_pairs(inner.paragraphs, out);
        }
    }
    return out;
}

}  // namespace

std::vector<ExGuid> changes(const Page& shown, const Page* older) {
    std::vector<Pair> before = older != nullptr ? pairs(*older) : std::vector<Pair>{};
    // `binary_search` below needs this order, which compares identities first and then texts.
    std::ranges::sort(before);
    std::vector<ExGuid> changed;
    // The shown pairs stay unsorted, so the result keeps document order.
    for (const Pair& pair : pairs(shown)) {
        // With (A, "cat") before and (A, "cart") shown, no equal pair exists and A is reported.
        // Text found only in `older` is not.
        if (!std::ranges::binary_search(before, pair)) changed.push_back(pair.first);
    }
    return changed;
}

}  // namespace canvas::conflict
