/*
 * Gathers text from real sections for tests that need natural input. real_paragraphs opens each
 * section's pages through their active revisions and hands the outlines' paragraphs to collect,
 * which flattens them, table cells included, into one list in reading order of the model.
 * Sections, revisions or pages that can't be read are passed over without failing a test.
 */
#pragma once

// The text paragraphs of the real sections, read through the page model.

#include <filesystem>
#include <string>
#include <vector>

#include "onestore/page/page.hpp"
#include "onestore/tests/support/sections.hpp"

namespace canvas::testing {

// Each entry keeps its file and page title, so a failing test can say where the text came from.
struct RealParagraph {
    std::filesystem::path file;
    std::string page;
    onestore::page::text::Paragraph text;
};

// Goes down into tables within tables by calling itself on each cell. Only the file and page of
// `where` are used; text without spans is skipped.
inline void collect(const std::vector<onestore::page::PageParagraph>& paragraphs,
                    const RealParagraph& where, std::vector<RealParagraph>& out) {
    for (const auto& paragraph : paragraphs) {
        const auto& value = paragraph.content.value;
        if (const auto* text = std::get_if<onestore::page::TextObject>(&value)) {
            if (!text->text.spans.empty()) out.push_back({where.file, where.page, text->text});
        } else if (const auto* table = paragraph.content.table()) {
            for (const auto& row : table->rows)
                for (const auto& cell : row.cells) collect(cell.paragraphs, where, out);
        }
    }
}

// Every text paragraph of every page of every section that reads, titles included.
inline std::vector<RealParagraph> real_paragraphs() {
    std::vector<RealParagraph> out;
    for (const auto& section : onestore::testing::section_documents()) {
        if (!section.document) continue;
        const auto pages = section.document->pages();
        if (!pages) continue;
        for (const auto& [space, element] : *pages) {
            const auto* revision = section.document->spaces.at(space).active();
            if (revision == nullptr) continue;
            const auto page = onestore::page::Page::from_revision(*revision, element);
            if (!page) continue;
            // The text stays empty: this value only carries the origin into collect.
            const RealParagraph where{section.path, page->title, {}};
            for (const auto& object : page->objects) {
                if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
                    collect(outline->paragraphs, where, out);
                } else if (const auto* title = std::get_if<onestore::page::Title>(&object.value)) {
                    for (const auto& inner : title->outlines) collect(inner.paragraphs, where, out);
                }
            }
        }
    }
    return out;
}

}  // namespace canvas::testing
