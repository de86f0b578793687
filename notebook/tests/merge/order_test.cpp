/*
 * Checks how page moves are found between two versions of a section's page list. The first test
 * feeds hand-written lists and series maps to `moved`; the later ones open sections, apply page
 * operations to one copy and compare it with an untouched copy. A page counts as moved when it
 * left the longest run that kept its order, or when its level or series changed, while a page on
 * one side only does not count. The last test checks that an unreadable page list comes back as an
 * error from `order` and from `moved`, whichever side lacks it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/merge/order.hpp"
#include "notebook/now.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/pages/edit.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/shapes.hpp"

namespace notebook::merge {
namespace {

using onestore::op::Op;
using onestore::op::SectionOp;
using onestore::pages::PageEdit;
using onestore::pages::PagePosition;
using onestore::section::Arena;
using onestore::section::Section;

// The letter becomes the first byte of the id, so equal letters give equal ids and different
// letters different ones. Pages use capitals and series small letters, which keeps the two kinds
// of id apart.
ExGuid page(char name) {
    ExGuid id;
    id.guid[0] = static_cast<std::uint8_t>(name);
    id.n = 1;
    return id;
}

// "ABC" as pages A, B, C at level 1; a digit after a name is that page's level ("AB2C").
Order order_of(const std::string& text) {
    Order out;
    for (const char c : text) {
        if (c >= '1' && c <= '3') {
            // A digit changes the entry pushed just before it, so the text must not begin with
            // one: `back()` on an empty list is undefined.
            out.back().level = static_cast<std::uint32_t>(c - '0');
        } else {
            out.push_back({page(c), 1});
        }
    }
    return out;
}

std::set<ExGuid> pages_of(const std::string& names) {
    std::set<ExGuid> out;
    for (const char c : names) out.insert(page(c));
    return out;
}

// Every page in series S unless `series` names it with another series letter ("B:T" puts B in
// series T); "-" lists none for the page.
SeriesMap series_of(const std::string& old_pages, const std::vector<std::string>& own) {
    SeriesMap out;
    for (const char c : old_pages) {
        // The capital-letter test skips level digits, since the caller passes the same text that
        // `order_of` reads, such as "AB2C".
        if (c >= 'A' && c <= 'Z') out[page(c)] = page('s');
    }
    // Rules run after the default is filled in, so they override it. In "B:t" index 0 is the page
    // and index 2 the series; "B:-" erases B's entry instead.
    for (const auto& rule : own) {
        if (rule[2] == '-') {
            out.erase(page(rule[0]));
        } else {
            out[page(rule[0])] = page(rule[2]);
        }
    }
    return out;
}

TEST(PageMoves, TheLongestRunThatKeptItsOrderStays) {
    struct Case {
        std::string older;
        std::string newer;
        std::vector<std::string> newer_series;
        std::string moved;
    };
    // Where several runs are equally long, the expected sets fix which one stays. "BAC" could keep
    // A and C or B and C, and B is expected to move. "BADCFE" has three swapped pairs, so a run
    // holds one page of each pair, and A, C and E stay. In "AB2C" the order is unchanged, yet B
    // counts because its level went from 1 to 2.
    const std::vector<Case> cases = {
        {"ABC", "ABC", {}, ""},
        {"ABC", "BAC", {}, "B"},
        {"ABCD", "DABC", {}, "D"},
        {"ABCDE", "EDCBA", {}, "EDCB"},
        {"ABCDEF", "BADCFE", {}, "BDF"},
        // Levels and series
        {"ABC", "AB2C", {}, "B"},
        {"ABC", "ABC", {"B:t"}, "B"},
        {"ABC", "ABC", {"B:-"}, "B"},
        // Pages on one side only never count.
        {"ABC", "AXBC", {}, ""},
        {"ABC", "AC", {}, ""},
        {"ABC", "XCA", {}, "C"},
        {"", "ABC", {}, ""},
        {"ABC", "", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.older + " -> " + c.newer);
        const auto older = order_of(c.older);
        const auto newer = order_of(c.newer);
        const auto found = moved(older, series_of(c.older, {}), newer,
                                 series_of(c.older + c.newer, c.newer_series));
        EXPECT_EQ(found, pages_of(c.moved));
        // As few as can be: every page of both lists not moved keeps its relative order.
        std::vector<std::size_t> kept;
        // Walks the newer list and notes where each unmoved page stood in the older one. For
        // "ABCD" to "DABC", D is skipped and the positions are 0, 1, 2. A page new to this list
        // matches nothing and adds nothing.
        for (const auto& entry : newer) {
            if (found.contains(entry.page)) continue;
            for (std::size_t i = 0; i < older.size(); ++i) {
                if (older[i].page == entry.page) kept.push_back(i);
            }
        }
        // Sorted positions show that the unmoved pages kept their order, but would also pass if
        // too many pages were reported. The comparison with the expected set above is what catches
        // that.
        EXPECT_TRUE(std::ranges::is_sorted(kept));
    }
}

TEST(PageMoves, OnTheOrderOfSectionFiles) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::set<ExGuid> none;
    for (const std::string name : {"many-pages.one", "page-versions.one"}) {
        SCOPED_TRACE(name);
        const auto bytes = onestore::testing::fixture("sections/" + name);
        // Declared ahead of the sections opened with it, so it is destroyed after them.
        Arena arena;
        auto older = Section::open(arena, bytes);
        ASSERT_TRUE(older.has_value()) << older.error();
        auto listing = older->pages();
        ASSERT_TRUE(listing.has_value());
        // The cases below address pages 0, 2, 3 and the last one. With six pages the last index is
        // at least 5, so these are four different pages.
        ASSERT_GE(listing->size(), 6U);
        auto read = order(*older);
        ASSERT_TRUE(read.has_value()) << read.error();
        ASSERT_EQ(read->size(), listing->size());
        for (std::size_t i = 0; i < read->size(); ++i) {
            EXPECT_EQ((*read)[i], (OrderEntry{(*listing)[i].space, (*listing)[i].level}));
        }
        // Reads the listing taken before any edit, so an index keeps meaning the same page in each
        // case.
        const auto at = [&](std::size_t i) { return (*listing)[i].space; };
        const auto last = listing->size() - 1;

        struct Case {
            std::string name;
            std::function<std::vector<Op>()> edit;
            std::set<ExGuid> moved;
        };
        const auto pages_op = [](PageEdit edit) {
            return Op{Op::Section{SectionOp{SectionOp::Pages{{std::move(edit)}}}}};
        };
        const std::vector<Case> cases = {
            {"nothing changed", [] { return std::vector<Op>{}; }, none},
            {"the last page moved first",
             [&] {
                 // The page keeps its own level, so its changed place is the only reason for it to
                 // count as moved.
                 return std::vector<Op>{
                     pages_op(PageEdit::move_to(at(last), PagePosition{PagePosition::Before{at(0)}},
                                                (*listing)[last].level)
                                  .value())};
             },
             {at(last)}},
            {"a page indented where it stands",
             [&] { return std::vector<Op>{pages_op(PageEdit::set_level(at(3), 2).value())}; },
             {at(3)}},
            {"a page deleted and one created",
             [&] {
                 // The deleted page is only in the older list and the created one only in the
                 // newer, so neither is expected in the result.
                 return std::vector<Op>{
                     Op{Op::Section{SectionOp{SectionOp::Delete{{at(2)}}}}},
                     Op{Op::Section{SectionOp{SectionOp::Create{
                         onestore::pages::PageCreation::create(std::nullopt, "New", "Ada")
                             .value()}}}}};
             },
             none},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Opened again from the same bytes for each case, so that edits do not pile up.
            // `older` is shared by the cases and stays unedited.
            auto newer = Section::open(arena, bytes);
            ASSERT_TRUE(newer.has_value());
            const auto ops = c.edit();
            if (!ops.empty()) {
                auto applied = onestore::op::apply::apply(*newer, "Ada", {notebook::now(), ops});
                ASSERT_TRUE(applied.has_value()) << applied.error();
            }
            auto found = moved(*older, *newer);
            ASSERT_TRUE(found.has_value()) << found.error();
            EXPECT_EQ(*found, c.moved);
        }
    }
}

// Over every real section: against itself nothing moved; with its last page put first, only
// that page did.
TEST(PageMovesRealFiles, OnlyThePageMovedFirstIsMoved) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // Counts the sections in which a move was really tried; those with fewer than two pages are
    // passed over.
    std::size_t moved_first = 0;
    for (const auto& [path, bytes] : onestore::testing::open_sections()) {
        SCOPED_TRACE(path.string());
        Arena arena;
        auto older = Section::open(arena, bytes);
        auto newer = Section::open(arena, bytes);
        ASSERT_TRUE(older.has_value() && newer.has_value());
        auto same = moved(*older, *newer);
        ASSERT_TRUE(same.has_value()) << same.error();
        EXPECT_TRUE(same->empty());
        const auto listed = older->pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        const auto& listing = *listed;
        if (listing.size() < 2) continue;
        const ExGuid last = listing.back().space;
        // The new level is 1 whatever the page had before. A change of level adds no second page
        // to the expected result, since place and level are judged for the same page.
        auto edit =
            PageEdit::move_to(last, PagePosition{PagePosition::Before{listing[0].space}}, 1);
        ASSERT_TRUE(edit.has_value());
        const onestore::op::Edit move{
            notebook::now(), {Op{Op::Section{SectionOp{SectionOp::Pages{{std::move(*edit)}}}}}}};
        auto applied = onestore::op::apply::apply(*newer, "Ada", move);
        ASSERT_TRUE(applied.has_value()) << applied.error();
        auto found = moved(*older, *newer);
        ASSERT_TRUE(found.has_value()) << found.error();
        // With only two pages, "AB" becomes "BA" and either could be called the moved one. The
        // page that was first in the older list is expected to stay, as in the hand-written cases.
        EXPECT_EQ(*found, std::set<ExGuid>{last});
        ++moved_first;
    }
    // Without this the test would pass even if no section had two pages to reorder.
    EXPECT_GT(moved_first, 0U);
}

// A section opened without its root space cannot answer for its page list: the error is the
// section's own, whichever side lacks it.
TEST(PageMoves, ASectionWithoutItsPageListFails) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = onestore::testing::fixture("sections/many-pages.one");
    Arena arena;
    auto good = Section::open(arena, bytes);
    ASSERT_TRUE(good.has_value());
    const ExGuid root = good->root();
    // The callback picks the revision for each object space. It gives none for the root space and
    // the current one for the others, so opening succeeds and the failure shows only when the page
    // list is asked for.
    auto bad = Section::open_with(
        arena, {bytes}, std::nullopt,
        [&](const ExGuid& space,
            const onestore::revisions::ObjectSpace& of) -> std::optional<ExGuid> {
            if (space == root) return std::nullopt;
            return onestore::section::current(of);
        });
    ASSERT_TRUE(bad.has_value());
    const auto expected = bad->pages();
    ASSERT_FALSE(expected.has_value());
    // Puts the broken section on each side in turn, so an implementation that checks only its
    // first argument fails here.
    for (const bool bad_first : {true, false}) {
        auto found = bad_first ? moved(*bad, *good) : moved(*good, *bad);
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error().kind(), Error::Kind::Document);
    }
    auto listed = order(*bad);
    ASSERT_FALSE(listed.has_value());
    // The pointer is null-checked before the comparison dereferences it, and the comparison then
    // requires the very error that `pages()` gave.
    ASSERT_NE(listed.error().document_error(), nullptr);
    EXPECT_EQ(*listed.error().document_error(), expected.error());
}

}  // namespace
}  // namespace notebook::merge
