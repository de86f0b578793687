// The bands of conflict pages on real pages: the paragraphs named, by their own identity or their
// text's, in outlines, titles and table cells, and nothing else.

#include "canvas/conflict/banded.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "onestore/tests/support/sections.hpp"

namespace canvas::conflict::banded {
namespace {

using onestore::page::Page;
using onestore::page::PageParagraph;
using onestore::page::TextObject;
using onestore::revisions::ExGuid;

// Each text paragraph of `page` in document order, table cells' within their paragraph's place.
void each_text(Page& page, const std::function<void(PageParagraph&, bool in_cell)>& visit) {
    const std::function<void(std::vector<PageParagraph>&, bool)> walk =
        [&](std::vector<PageParagraph>& paragraphs, bool in_cell) {
            for (auto& paragraph : paragraphs) {
                if (auto* table = paragraph.content.table()) {
                    for (auto& row : table->rows) {
                        for (auto& cell : row.cells) walk(cell.paragraphs, true);
                    }
                } else if (paragraph.content.get_if<TextObject>() != nullptr) {
                    visit(paragraph, in_cell);
                }
            }
        };
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
            walk(outline->paragraphs, false);
        } else if (auto* title = std::get_if<onestore::page::Title>(&object.value)) {
            for (auto& inner : title->outlines) walk(inner.paragraphs, false);
        }
    }
}

std::vector<std::optional<std::uint32_t>> highlights(Page& page) {
    std::vector<std::optional<std::uint32_t>> out;
    each_text(page, [&](PageParagraph& paragraph, bool) {
        const auto& stored = paragraph.format->highlight;
        out.push_back(stored.has_value() ? std::optional(*stored) : std::nullopt);
    });
    return out;
}

// On every real page with text outside and inside tables: a paragraph named by its own identity,
// one by its text's and one in a table cell are marked, every other paragraph keeps its shading,
// and the page it was copied from is untouched though the copies shared their formats.
TEST(ConflictBands, OnlyTheNamedParagraphsAreMarkedAndSharedFormatsStayShared) {
    std::size_t pages_checked = 0;
    for (const auto& real : onestore::testing::real_pages()) {
        Page page = real.page;
        std::vector<ExGuid> bands;
        std::vector<std::size_t> named;
        std::size_t index = 0;
        bool own = false, by_text = false, in_table = false;
        each_text(page, [&](PageParagraph& paragraph, bool in_cell) {
            const auto* text = paragraph.content.get_if<TextObject>();
            if (in_cell && !in_table) {
                bands.push_back(paragraph.id);
                named.push_back(index);
                in_table = true;
            } else if (!in_cell && !own) {
                bands.push_back(paragraph.id);
                named.push_back(index);
                own = true;
            } else if (!in_cell && !by_text && text->id != paragraph.id) {
                bands.push_back(text->id);
                named.push_back(index);
                by_text = true;
            }
            ++index;
        });
        if (!own || !by_text || !in_table) continue;
        SCOPED_TRACE(real.name);
        Page original = real.page;
        const auto before = highlights(page);
        // An identity no paragraph has changes nothing.
        bands.push_back(ExGuid{});

        EXPECT_EQ(mark(page, bands, HIGHLIGHT), 3u);
        const auto after = highlights(page);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool is_named = std::ranges::find(named, i) != named.end();
            EXPECT_EQ(after[i], is_named ? std::optional(HIGHLIGHT) : before[i])
                << "paragraph " << i;
        }
        EXPECT_EQ(highlights(original), before) << "the page copied from was marked too";
        EXPECT_EQ(mark(page, {}, HIGHLIGHT), 0u);
        ++pages_checked;
    }
    EXPECT_GT(pages_checked, 0u) << "no real page has text both outside and inside tables";
}

}  // namespace
}  // namespace canvas::conflict::banded
