#pragma once

// Small paragraph trees for the document and editor tests: text paragraphs under parents,
// tables of cells and pictures, every id distinct, and the outlines of the real pages.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/document/document.hpp"
#include "canvas/tests/support/outline.hpp"
#include "onestore/page/page.hpp"
#include "onestore/tests/support/sections.hpp"

namespace canvas::testing {

using onestore::page::Table;
using onestore::page::TableCell;

// Paragraph n has id n and a text object n + 1000; tables use n + 1000 for the table, n + 2000
// + r for row r and n + 3000 + 100 r + c for its cells, so keep numbers of one tree 5000 apart.
inline PageParagraph para(std::uint32_t n, std::string text, std::uint32_t level = 1,
                          std::optional<std::uint32_t> parent = std::nullopt) {
    auto out = text_paragraph(n, std::move(text), {}, level);
    if (parent) out.parent = id(*parent);
    return out;
}

inline PageParagraph table_node(std::uint32_t n,
                                std::vector<std::vector<std::vector<PageParagraph>>> rows,
                                float width = 120) {
    Table table;
    table.id = id(n + 1000);
    const std::size_t columns = rows.empty() ? 1 : rows.front().size();
    for (std::size_t c = 0; c < columns; ++c) table.columns.push_back({width, false});
    for (std::size_t r = 0; r < rows.size(); ++r) {
        onestore::page::TableRow row;
        row.id = id(n + 2000 + static_cast<std::uint32_t>(r));
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            TableCell cell;
            cell.id = id(n + 3000 + static_cast<std::uint32_t>(100 * r + c));
            cell.paragraphs = std::move(rows[r][c]);
            row.cells.push_back(std::move(cell));
        }
        table.rows.push_back(std::move(row));
    }
    PageParagraph out;
    out.id = id(n);
    out.level = 1;
    out.content.value = onestore::page::ParagraphContent::TableBox(std::move(table));
    return out;
}

inline ExGuid cell_id(std::uint32_t table, std::uint32_t row, std::uint32_t column) {
    return id(table + 3000 + 100 * row + column);
}

inline PageParagraph picture_node(std::uint32_t n, std::optional<onestore::page::Size> size,
                                  std::optional<float> max_width = std::nullopt,
                                  std::optional<float> max_height = std::nullopt) {
    onestore::page::Image image;
    image.id = id(n + 1000);
    image.size = size;
    if (max_width) image.layout.max_width = *max_width;
    if (max_height) image.layout.max_height = *max_height;
    return object_paragraph(n, image);
}

inline onestore::page::text::Paragraph rich(std::string text) {
    return onestore::page::text::Paragraph::create(std::move(text), {});
}

inline const std::string& text_at(const PageParagraph& p) {
    return p.content.get_if<onestore::page::TextObject>()->text.text;
}

// One real outline: the page's name and which outline of it.
struct RealOutline {
    std::string name;
    onestore::page::Outline outline;
    onestore::page::Definitions definitions;
};

// Every outline of every real page: body outlines, then those of titles, in page order.
inline std::vector<RealOutline> real_outlines() {
    std::vector<RealOutline> out;
    for (auto& real : onestore::testing::real_pages()) {
        std::size_t n = 0;
        for (auto& object : real.page.objects) {
            if (auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
                out.push_back({real.name + " outline " + std::to_string(n++), *outline,
                               real.page.definitions});
            } else if (auto* title = std::get_if<onestore::page::Title>(&object.value)) {
                for (auto& held : title->outlines)
                    out.push_back({real.name + " title outline " + std::to_string(n++), held,
                                   real.page.definitions});
            }
        }
    }
    return out;
}

}  // namespace canvas::testing
