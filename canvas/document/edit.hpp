#pragma once
// A pending edit of an outline's paragraph tree, as layout reads it before the editor's document
// changes: which container's paragraphs it replaces, by what, and the column widths it swaps in.

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "onestore/page/page.hpp"

namespace canvas::document {

struct DocumentEdit {
    // The table cell whose paragraphs the edit replaces; none on the outline's top level.
    std::optional<onestore::page::ExGuid> container;
    // The replaced range of the container's paragraphs, never beyond their count once validated.
    std::size_t start = 0;
    std::size_t end = 0;
    std::vector<onestore::page::PageParagraph> paragraphs;
    // Per table, the column widths it has once the edit is applied.
    std::map<onestore::page::ExGuid, std::vector<float>> column_swaps;
};

}  // namespace canvas::document
