/*
 * Checks how a replay carries one side's recorded section operations onto the section the other
 * side produced. Two tests build a Replay by hand over small synthetic orders, covering the anchor
 * search and the way record() updates working_order. The others open a real section through
 * TwoSides, let the other side apply its operations, call Replay::start on the old and new bases,
 * and pass local operations to form(). A formed result is read at three levels: an error, a
 * success with no op because nothing is left to do, or a success with the op adjusted to the new
 * base. The local operations are formed and inspected but not applied.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/merge/order.hpp"
#include "notebook/merge/replay.hpp"
#include "notebook/now.hpp"
#include "notebook/tests/support/two_sides.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/pages/edit.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/shapes.hpp"

namespace notebook::merge {
namespace {

using onestore::op::Op;
using onestore::op::SectionOp;
using onestore::pages::PageCreation;
using onestore::pages::PageEdit;
using onestore::pages::PagePosition;
using onestore::section::Arena;
using onestore::section::Section;
using Sides = notebook::testing::TwoSides;

// Builds a distinct page id for each n, kept in the second GUID byte so that pages_of can read it
// back. The other bytes that are set are the same for every id.
ExGuid page_id(std::uint8_t n) {
    ExGuid id;
    id.guid[0] = 0xB0;
    id.guid[1] = n;
    id.n = 1;
    return id;
}

// Reduces an order to its page numbers by reading guid[1], so it is meaningful only for ids built
// by page_id. A failed comparison then prints short numbers instead of GUIDs.
std::vector<std::uint8_t> pages_of(const Order& order) {
    std::vector<std::uint8_t> out;
    for (const auto& entry : order) out.push_back(entry.page.guid[1]);
    return out;
}

// Every entry gets level 1, so any other level seen after a replay step must have come from the
// operation under test.
Order listing(std::initializer_list<std::uint8_t> pages) {
    Order out;
    for (const auto n : pages) out.push_back({page_id(n), 1});
    return out;
}

// The series GUID is the page GUID with its third byte set to 0xFF, which keeps the two distinct
// while both still follow from n. With no value in before, the creation's own before stays unset,
// which stands for the end of the section.
PageCreation creation_before(std::uint8_t n, std::optional<std::uint8_t> before) {
    PageCreation creation;
    creation.guid = page_id(n).guid;
    creation.series_guid = page_id(n).guid;
    creation.series_guid[2] = 0xFF;
    if (before) creation.before = page_id(*before);
    return creation;
}

// The edited page is named by space; guid is the same for every edit built here and doesn't vary
// with the page.
PageEdit page_edit(std::uint8_t page, PagePosition position, std::uint32_t level = 1) {
    PageEdit edit;
    edit.guid = page_id(200).guid;
    edit.space = page_id(page);
    edit.level = level;
    edit.position = position;
    return edit;
}

// An empty n still yields a Before position, only with no page in it, which means a move to the
// end. That differs from Keep, which leaves the page where it is.
PagePosition before(std::optional<std::uint8_t> n) {
    return PagePosition{PagePosition::Before{n ? std::optional(page_id(*n)) : std::nullopt}};
}

TEST(Replay, AnchorSkipsPagesGoneOrMovedOnTheOtherSide) {
    // No sections are needed here: anchor() is driven by working_order and moved, both filled by
    // hand. The FormPlacesPages test shows Replay::start filling moved from the two bases.
    Replay replay;
    replay.working_order = listing({1, 2, 3, 4, 5});
    replay.moved = {page_id(3)};
    // now is the order on the other side, position the page the local side placed before, and page
    // the one being placed. An empty expected means the end of the section.
    struct Case {
        std::string name;
        Order now;
        std::optional<std::uint8_t> position;
        std::uint8_t page;
        std::optional<std::uint8_t> expected;
    };
    // The search walks the local working order from the wanted anchor, not the other side's order.
    // With 2 wanted and now = {1, 3, 4, 5}, page 2 is absent, 3 is present but in moved, and 4 is
    // the answer. Page 7 is in now but not in the working order, so there is no place to start
    // walking and the result is empty.
    const std::vector<Case> cases = {
        {"the anchor still stands", listing({1, 2, 3, 4, 5}), 2, 9, 2},
        {"the anchor deleted: the next page that stands", listing({1, 3, 4, 5}), 2, 9, 4},
        {"a moved page is passed over", listing({1, 4, 3, 5}), 3, 9, 4},
        {"every later page gone or moved", listing({1, 3}), 4, 9, std::nullopt},
        {"the page itself is never its anchor", listing({1, 2, 3, 4, 5}), 4, 4, 5},
        {"no anchor", listing({1, 2}), std::nullopt, 9, std::nullopt},
        {"an anchor the local side never listed", listing({1, 2, 7}), 7, 9, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto position = c.position ? std::optional(page_id(*c.position)) : std::nullopt;
        const auto found = replay.anchor(c.now, page_id(c.page), position);
        EXPECT_EQ(found, c.expected ? std::optional(page_id(*c.expected)) : std::nullopt);
    }
    // With an empty working order even a page that stands in now gives no anchor.
    Replay empty;
    EXPECT_EQ(empty.anchor(listing({1}), page_id(9), page_id(1)), std::nullopt);
}

TEST(Replay, TheWorkingOrderFollowsTheLocalSide) {
    // expected and levels are parallel: entry i of each describes the same page after the
    // operation.
    struct Case {
        std::string name;
        SectionOp op;
        std::vector<std::uint8_t> expected;
        std::vector<std::uint32_t> levels;
    };
    // Each case starts from pages 1, 2, 3 at level 1. Moving 3 before 1 at level 2 takes it out
    // and puts it first, giving {3, 1, 2} with levels {2, 1, 1}. An unknown page is tolerated in
    // every role: a creation before 7 goes to the end, a move of 8 changes nothing, and deleting
    // {2, 8} removes just 2.
    const std::vector<Case> cases = {
        {"a creation before a listed page",
         {SectionOp::Create{creation_before(9, 2)}},
         {1, 9, 2, 3},
         {1, 1, 1, 1}},
        {"a creation before a page it never had",
         {SectionOp::Create{creation_before(9, 7)}},
         {1, 2, 3, 9},
         {1, 1, 1, 1}},
        {"an import at the end",
         {SectionOp::Import{creation_before(9, std::nullopt), {}}},
         {1, 2, 3, 9},
         {1, 1, 1, 1}},
        {"a move before another page",
         {SectionOp::Pages{{page_edit(3, before(1), 2)}}},
         {3, 1, 2},
         {2, 1, 1}},
        {"a move to the end",
         {SectionOp::Pages{{page_edit(1, before(std::nullopt))}}},
         {2, 3, 1},
         {1, 1, 1}},
        {"a level change keeps the place",
         {SectionOp::Pages{{page_edit(2, PagePosition{PagePosition::Keep{}}, 3)}}},
         {1, 2, 3},
         {1, 3, 1}},
        {"a move of a page it never had",
         {SectionOp::Pages{{page_edit(8, before(1))}}},
         {1, 2, 3},
         {1, 1, 1}},
        {"a deletion", {SectionOp::Delete{{page_id(2), page_id(8)}}}, {1, 3}, {1, 1}},
        {"a colour", {SectionOp::Color{5}}, {1, 2, 3}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new replay for each case, because record() changes working_order in place and the
        // cases must not build on one another.
        Replay replay;
        replay.working_order = listing({1, 2, 3});
        replay.record(c.op);
        EXPECT_EQ(pages_of(replay.working_order), c.expected);
        std::vector<std::uint32_t> levels;
        for (const auto& entry : replay.working_order) levels.push_back(entry.level);
        EXPECT_EQ(levels, c.levels);
    }
}

// The first text object of the page's outlines.
std::optional<ExGuid> first_text(const onestore::page::Page& page) {
    // Objects that aren't outlines and paragraphs that hold no text are passed over, so the result
    // may come from a later outline. A page without any text gives an empty result, which the
    // caller has to check before typing into it.
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            if (const auto* text = paragraph.content.get_if<onestore::page::TextObject>()) {
                return text->id;
            }
        }
    }
    return std::nullopt;
}

Op deleting(std::vector<ExGuid> pages) {
    return Op{Op::Section{SectionOp{SectionOp::Delete{std::move(pages)}}}};
}

TEST(Replay, FormPlacesPagesWhereTheLocalSideHadThem) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides v("sections/many-pages.one");
    // The ids are read from the old base because the other side's operations, built below, have to
    // name real pages of the fixture.
    const Order old_order = merge::order(*v.old_base).value();
    ASSERT_GE(old_order.size(), 6U);
    const ExGuid second = old_order[1].page;
    const ExGuid third = old_order[2].page;
    const ExGuid fourth = old_order[3].page;
    // The other side deletes the second page and moves the fourth to the end.
    auto moving = PageEdit::move_to(fourth, before(std::nullopt), 1).value();
    Section& new_base =
        v.other_side({deleting({second}), Op{Op::Section{SectionOp{SectionOp::Pages{{moving}}}}}});
    auto replay = Replay::start(*v.old_base, new_base);
    ASSERT_TRUE(replay.has_value()) << replay.error();
    EXPECT_TRUE(replay->moved.contains(fourth));
    // snapshot and new_base are the same section here, so form() sees the state before any
    // replayed operation has changed it.
    const Section& snapshot = new_base;

    const auto created = [&](std::optional<ExGuid> anchor) {
        auto creation = PageCreation::create(anchor, "New", "Ada").value();
        return SectionOp{SectionOp::Create{creation}};
    };
    // Callers must first assert that op holds a value; std::get throws if the formed operation is
    // anything but a Create.
    const auto before_of = [](const Formed& formed) {
        return std::get<SectionOp::Create>(formed.op->value).creation.before;
    };
    {
        SCOPED_TRACE("before a page the other side deleted: the next that stands");
        auto formed = replay->form(created(second), *v.old_base, snapshot, new_base);
        ASSERT_TRUE(formed.has_value()) << formed.error();
        ASSERT_TRUE(formed->op.has_value());
        // A series start at or after the third page.
        const auto anchor = before_of(*formed);
        ASSERT_TRUE(anchor.has_value());
        const auto order = merge::order(new_base).value();
        const auto at = std::ranges::find_if(order, [&](auto& e) { return e.page == *anchor; });
        const auto third_at = std::ranges::find_if(order, [&](auto& e) { return e.page == third; });
        // Positions are compared instead of ids, since the anchor may be the third page itself or
        // a series start further on.
        EXPECT_GE(at - order.begin(), third_at - order.begin());
    }
    {
        SCOPED_TRACE("before a page the other side moved: not before it");
        auto formed = replay->form(created(fourth), *v.old_base, snapshot, new_base);
        ASSERT_TRUE(formed.has_value() && formed->op.has_value());
        // An empty before passes as well, because an empty optional never equals a page id; being
        // placed at the end is an acceptable outcome.
        EXPECT_NE(before_of(*formed), fourth);
    }
    {
        SCOPED_TRACE("a page move of a moved page is given up; a level change alone is kept");
        auto mine = PageEdit::move_to(fourth, before(std::nullopt), 1).value();
        // The 0 is only a placeholder: space is overwritten on the next line with a page from the
        // fixture.
        auto level = page_edit(0, PagePosition{PagePosition::Keep{}}, 7);
        level.space = third;
        auto formed = replay->form(SectionOp{SectionOp::Pages{{mine, level}}}, *v.old_base,
                                   snapshot, new_base);
        ASSERT_TRUE(formed.has_value() && formed->op.has_value());
        // One edit of the list is dropped and the other survives unchanged, so edits are judged
        // one by one. When mine is the only edit, the whole operation disappears instead of
        // becoming an empty Pages.
        EXPECT_EQ(std::get<SectionOp::Pages>(formed->op->value).edits,
                  std::vector<PageEdit>{level});
        auto none =
            replay->form(SectionOp{SectionOp::Pages{{mine}}}, *v.old_base, snapshot, new_base);
        ASSERT_TRUE(none.has_value());
        EXPECT_FALSE(none->op.has_value());
    }
    {
        SCOPED_TRACE("a move that no longer validates leaves its page a conflict");
        auto bad = page_edit(0, before(std::nullopt), 5);
        bad.space = third;
        auto formed =
            replay->form(SectionOp{SectionOp::Pages{{bad}}}, *v.old_base, snapshot, new_base);
        ASSERT_TRUE(formed.has_value()) << formed.error();
        EXPECT_FALSE(formed->op.has_value());
        // This is not reported as an error: form() succeeds without an op and names the page in
        // unformed, so the caller can tell it from an operation that simply had nothing left to
        // do.
        EXPECT_EQ(formed->unformed, std::vector<ExGuid>{third});
    }
    {
        SCOPED_TRACE("a conflict copy of a page gone becomes an ordinary page");
        auto copy_creation = PageCreation::create(std::nullopt, "Copy", "Ada").value();
        onestore::page::Page content;
        const SectionOp copy{SectionOp::Conflict{second, copy_creation, content, {}}};
        auto formed = replay->form(copy, *v.old_base, snapshot, new_base);
        ASSERT_TRUE(formed.has_value() && formed->op.has_value());
        const auto* import = std::get_if<SectionOp::Import>(&formed->op->value);
        ASSERT_NE(import, nullptr);
        // The creation is carried over unchanged into the Import. The contrast below uses the
        // third page, which still stands, and there the Conflict comes back equal to what went in.
        EXPECT_EQ(import->creation, copy_creation);
        const SectionOp kept{SectionOp::Conflict{third, copy_creation, content, {}}};
        EXPECT_EQ(replay->form(kept, *v.old_base, snapshot, new_base)->op, kept);
    }
}

TEST(Replay, DeletionsStandOnlyWhereTheOtherSideLeftThePage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides v("sections/many-pages.one");
    const Order order = merge::order(*v.old_base).value();
    ASSERT_GE(order.size(), 4U);
    const ExGuid kept = order[0].page;
    const ExGuid edited = order[1].page;
    const ExGuid gone = order[2].page;
    // The other side types into one page and deletes another.
    const auto text = first_text(v.old_base->page(edited).value());
    ASSERT_TRUE(text.has_value());
    const Op typing{Op::Page{edited, {onestore::op::PageOp::Text{*text, {0, 0}, "Z"}}}};
    Section& new_base = v.other_side({typing, deleting({gone})});
    auto replay = Replay::start(*v.old_base, new_base);
    ASSERT_TRUE(replay.has_value()) << replay.error();
    const ExGuid made{page_id(50).guid, 1};
    // Entered by hand, since no creation is replayed in this test. Membership in created is what
    // lets the deletion of this page through, although the test never adds the page to either
    // section.
    replay->created.insert(made);

    auto formed = replay->form(SectionOp{SectionOp::Delete{{kept, edited, gone, made}}},
                               *v.old_base, new_base, new_base);
    ASSERT_TRUE(formed.has_value()) << formed.error();
    ASSERT_TRUE(formed->op.has_value());
    // The untouched page and the page made by the replay go; the edited one stays, and the one
    // deleted already is not deleted again.
    EXPECT_EQ(std::get<SectionOp::Delete>(formed->op->value).pages,
              (std::vector<ExGuid>{kept, made}));
    auto none = replay->form(SectionOp{SectionOp::Delete{{gone}}}, *v.old_base, new_base, new_base);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->op.has_value());
}

TEST(Replay, VersionListsFilterRestoresAndVersionDeletions) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides v("sections/page-versions.one");
    // The other side applies no operations, so the outcomes below depend on which versions the
    // section lists and not on a change between the bases.
    Section& new_base = v.other_side({});
    // This local hides the listing() helper for the rest of the test. Each entry pairs a page with
    // its versions.
    auto listing = new_base.versions();
    ASSERT_TRUE(listing.has_value()) << listing.error();
    const auto with_versions =
        std::ranges::find_if(*listing, [](const auto& entry) { return !entry.second.empty(); });
    ASSERT_NE(with_versions, listing->end());
    const ExGuid page = with_versions->first;
    auto versions = listed_versions(new_base, page);
    ASSERT_TRUE(versions.has_value()) << versions.error();
    ASSERT_EQ(versions->size(), with_versions->second.size());
    // The order matters as well as the contents: listed_versions must return the ids in the
    // sequence the section lists them.
    for (std::size_t i = 0; i < versions->size(); ++i) {
        EXPECT_EQ((*versions)[i], with_versions->second[i].version);
    }
    // A page the section doesn't have gives an empty list, not an error.
    EXPECT_TRUE(listed_versions(new_base, page_id(1)).value().empty());

    auto replay = Replay::start(*v.old_base, new_base);
    ASSERT_TRUE(replay.has_value());
    const ExGuid real = versions->front();
    const ExGuid unknown = page_id(77);
    // An empty expected means that form() succeeds and leaves no operation; the loop asserts
    // success first, so an error can't pass for a dropped operation.
    struct Case {
        std::string name;
        SectionOp op;
        std::optional<SectionOp> expected;
    };
    // Restores need both the page and the version to be listed, so a real version on page_id(3) is
    // dropped. Deletions are filtered by version: {unknown, real} shrinks to {real}, and {unknown}
    // alone leaves nothing.
    const std::vector<Case> cases = {
        {"a restore of a listed version",
         {SectionOp::RestoreVersion{page, real, {}}},
         SectionOp{SectionOp::RestoreVersion{page, real, {}}}},
        {"a restore of a version the page no longer lists",
         {SectionOp::RestoreVersion{page, unknown, {}}},
         std::nullopt},
        {"a restore on a page the new version lacks",
         {SectionOp::RestoreVersion{page_id(3), real, {}}},
         std::nullopt},
        {"a deletion of versions keeps those that exist",
         {SectionOp::DeleteVersions{page, {unknown, real}}},
         SectionOp{SectionOp::DeleteVersions{page, {real}}}},
        {"a deletion of none that exist is dropped",
         {SectionOp::DeleteVersions{page, {unknown}}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto formed = replay->form(c.op, *v.old_base, new_base, new_base);
        ASSERT_TRUE(formed.has_value()) << formed.error();
        EXPECT_EQ(formed->op, c.expected);
    }
}

}  // namespace
}  // namespace notebook::merge
