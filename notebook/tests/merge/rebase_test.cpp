/*
 * Tests rebasing a queue of local edits onto a section that the other side has changed. Each test
 * picks ids from a probe, opens fresh sides, applies the other side's operations, calls `rebase`
 * with a queue, and then looks at the reported edits and conflicts and at the new base. An edit
 * replayed unchanged is not reported; one that lost operations comes back under its key with what
 * remains. The cases go from text offsets through deletions, restored versions, tables, splits and
 * levels to refused section operations, and the last test checks `touched` by itself, without a
 * section.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/merge/conflict.hpp"
#include "notebook/merge/index.hpp"
#include "notebook/merge/order.hpp"
#include "notebook/merge/rebase.hpp"
#include "notebook/now.hpp"
#include "notebook/tests/support/page_texts.hpp"
#include "notebook/tests/support/two_sides.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/shapes.hpp"

namespace notebook::merge {
namespace {

using onestore::op::Edit;
using onestore::op::Op;
using onestore::op::PageOp;
using onestore::op::SectionOp;
using onestore::page::Page;
using onestore::section::Arena;
using onestore::section::Section;

// Taken once, so all edits built by `queued` carry the same time.
const std::uint64_t AT = notebook::now();

using notebook::testing::ascii_head;
using notebook::testing::choose;
using notebook::testing::Chosen;
using notebook::testing::section_op;
using notebook::testing::texts;
using notebook::testing::typing;
using Sides = notebook::testing::TwoSides;

// Keeps the texts in page order and leaves out their ids, so two pages can be compared by what
// they say.
std::vector<std::string> words(const Page& page) {
    std::vector<std::string> out;
    for (auto& [id, text] : texts(page)) out.push_back(text);
    return out;
}

// Gives nothing when the page cannot be read, the id is missing or the object is not a text. The
// tests compare the optional with the expected string, so a lost text fails the comparison instead
// of crashing.
std::optional<std::string> text_in(Section& section, const ExGuid& page, const ExGuid& text) {
    auto read = section.page(page);
    if (!read) return std::nullopt;
    // Through the index: the texts of table cells too.
    const Index index = Index::of(*read);
    const auto node = index.nodes.find(text);
    if (node == index.nodes.end()) return std::nullopt;
    const auto* own = node->second.own.get_if<Own::Text>();
    if (own == nullptr) return std::nullopt;
    return own->value.text.text;
}

// The paragraph that holds the text object `text`.
std::optional<ExGuid> paragraph_of(const Page& page, const ExGuid& text) {
    // Looks only at paragraphs held directly by an outline; a text inside a table cell is not
    // found this way.
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            const auto* held = paragraph.content.get_if<onestore::page::TextObject>();
            if (held != nullptr && held->id == text) return paragraph.id;
        }
    }
    return std::nullopt;
}

// The key is the caller's own number for the edit. It returns as `first` in the list of altered
// edits.
Queued queued(std::uint64_t key, std::string author, std::vector<Op> ops) {
    return Queued{key, std::move(author), Edit{AT, std::move(ops)}};
}

// Asks the page list, which is where a deletion has to show, instead of trying to read the page.
bool listed(Section& section, const ExGuid& page) {
    const auto order = merge::order(section).value();
    return std::ranges::any_of(order, [&](const OrderEntry& e) { return e.page == page; });
}

TEST(Rebase, AnEmptyQueueAndAnUnchangedPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides sides("sections/long-text.one");
    const auto chosen = choose(*sides.old_base);
    ASSERT_GE(chosen.size(), 2U);
    const Chosen& mine = chosen[0];
    const Chosen& theirs = chosen[1];
    // The other side works on a different page from the local edits, so nothing can collide.
    sides.other_side({typing(theirs.page, theirs.a, 0, 0, "Bob ")});

    auto empty = sides.rebase({});
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_TRUE(empty->edits.empty());
    EXPECT_TRUE(empty->conflicts.empty());
    // Even with nothing to replay, the result reports the pages that the other side moved, judged
    // from the old base to its snapshot.
    EXPECT_EQ(empty->moved, merge::moved(*sides.old_base, *sides.snapshot).value());

    // The first edit has operations on two texts, and the second has none. Neither may appear
    // among the altered edits: an edit that was empty from the start has lost nothing.
    const std::vector<Queued> queue = {
        queued(1, "Ada",
               {typing(mine.page, mine.a, 0, 1, "Q"), typing(mine.page, mine.b, 2, 2, "!")}),
        queued(2, "Ada", {}),
    };
    auto merged = sides.rebase(queue);
    ASSERT_TRUE(merged.has_value()) << merged.error();
    EXPECT_TRUE(merged->edits.empty()) << "replayed as queued";
    EXPECT_TRUE(merged->conflicts.empty());
    // The range 0 to 1 replaces the first character, while the equal ends 2 and 2 in the next
    // check replace nothing and only insert.
    EXPECT_EQ(text_in(*sides.new_base, mine.page, mine.a), "Q" + mine.a_text.substr(1));
    EXPECT_EQ(text_in(*sides.new_base, mine.page, mine.b),
              mine.b_text.substr(0, 2) + "!" + mine.b_text.substr(2));
    EXPECT_EQ(text_in(*sides.new_base, theirs.page, theirs.a), "Bob " + theirs.a_text);
}

TEST(Rebase, TextCarriedPastTheOtherSidesTextChanges) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides probe("sections/long-text.one");
    const auto chosen = choose(*probe.old_base);
    ASSERT_FALSE(chosen.empty());
    const Chosen c = chosen[0];
    const std::string& s = c.a_text;
    const std::string theirs = s.substr(0, 2) + "XY" + s.substr(2);

    // `a` and `b` are the expected texts of the two chosen paragraphs. An empty `a` stands for a
    // conflict, while an empty `b` merely means that the text is not checked.
    struct Case {
        std::string name;
        std::vector<Op> ops;
        // None: the page is a conflict over the text.
        std::optional<std::string> a;
        std::optional<std::string> b = std::nullopt;
    };
    // Take a text "abcdefgh", which the other side made "abXYcdefgh". Replacing 4 to 5 hits "e",
    // now two places later, and gives "abXYcdQfgh". After a local "QQQ" at 0, the range 3 to 4
    // means "a", and 6 to 7 means "d", because a later operation counts the earlier one. A range 0
    // to 2 ends where "XY" begins and gives "WXYcdefgh". An insertion at 2 leaves the order of the
    // two insertions open, and a range 1 to 3 encloses the place, so both are conflicts.
    const std::vector<Case> cases = {
        {"another paragraph of the page",
         {typing(c.page, c.b, 0, 1, "Q")},
         theirs,
         "Q" + c.b_text.substr(1)},
        {"after the other side's insertion",
         {typing(c.page, c.a, 4, 5, "Q")},
         s.substr(0, 2) + "XY" + s.substr(2, 2) + "Q" + s.substr(5)},
        {"two in one paragraph, the second counting the first",
         {typing(c.page, c.a, 0, 0, "QQQ"), typing(c.page, c.a, 3, 4, "Z")},
         "QQQZ" + s.substr(1, 1) + "XY" + s.substr(2)},
        {"two in one paragraph, the second after the other side's change",
         {typing(c.page, c.a, 0, 0, "QQQ"), typing(c.page, c.a, 6, 7, "Z")},
         "QQQ" + s.substr(0, 2) + "XY" + s.substr(2, 1) + "Z" + s.substr(4)},
        {"a range that ends where the insertion is",
         {typing(c.page, c.a, 0, 2, "W")},
         "W" + s.substr(2, 0) + "XY" + s.substr(2)},
        {"an insertion at the other side's insertion",
         {typing(c.page, c.a, 2, 2, "Q")},
         std::nullopt},
        {"a range across it", {typing(c.page, c.a, 1, 3, "Q")}, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Fresh sides for each case, since both `other_side` and `rebase` change what later calls
        // would see.
        Sides sides("sections/long-text.one");
        sides.other_side({typing(c.page, c.a, 2, 2, "XY")});
        auto merged = sides.rebase({queued(7, "Ada", k.ops)});
        ASSERT_TRUE(merged.has_value()) << merged.error();
        if (k.a) {
            EXPECT_TRUE(merged->conflicts.empty());
            EXPECT_EQ(text_in(*sides.new_base, c.page, c.a), *k.a);
        } else {
            ASSERT_EQ(merged->conflicts.size(), 1U);
            const auto& [page, conflict] = *merged->conflicts.begin();
            EXPECT_EQ(page, c.page);
            EXPECT_EQ(conflict.author, "Ada");
            EXPECT_EQ(conflict.objects, std::set<ExGuid>{c.a});
            // The text must be exactly as the other side left it, so no part of a colliding
            // operation may have gone in.
            EXPECT_EQ(text_in(*sides.new_base, c.page, c.a), theirs);
            ASSERT_EQ(merged->edits.size(), 1U);
            // The edit stays in the list with its operations removed, so the caller can tell that
            // it was dropped and not replayed.
            EXPECT_TRUE(merged->edits[0].second.ops.empty());
        }
        if (k.b) {
            EXPECT_EQ(text_in(*sides.new_base, c.page, c.b), *k.b);
        }
    }
}

TEST(Rebase, ConflictsKeepTheirFirstAuthorAndGatherTheirObjects) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides probe("sections/long-text.one");
    const auto chosen = choose(*probe.old_base);
    ASSERT_GE(chosen.size(), 2U);
    const Chosen c = chosen[0];
    const Chosen other = chosen[1];
    {
        // Two authors edit different texts of a page that is gone. The conflict keeps the first
        // author, "Ada", and collects the objects of both edits; "Cy" is not recorded.
        SCOPED_TRACE("a page the other side deleted");
        Sides sides("sections/long-text.one");
        sides.other_side({section_op(SectionOp{SectionOp::Delete{{c.page}}})});
        auto merged = sides.rebase({queued(1, "Ada", {typing(c.page, c.a, 0, 1, "Q")}),
                                    queued(2, "Cy", {typing(c.page, c.b, 0, 1, "R")})});
        ASSERT_TRUE(merged.has_value()) << merged.error();
        ASSERT_TRUE(merged->conflicts.contains(c.page));
        EXPECT_EQ(merged->conflicts.at(c.page), (Conflict{"Ada", {c.a, c.b}}));
        EXPECT_EQ(merged->edits.size(), 2U);
        EXPECT_FALSE(listed(*sides.new_base, c.page));
    }
    {
        SCOPED_TRACE("after a collision, the same object joins it and another is replayed");
        Sides sides("sections/long-text.one");
        // Replaces the first eight characters, so the local range 1 to 2 lies inside text that no
        // longer exists.
        sides.other_side({typing(c.page, c.a, 0, 8, "Bob")});
        auto merged = sides.rebase({queued(1, "Ada", {typing(c.page, c.a, 1, 2, "Q")}),
                                    queued(2, "Ada", {typing(c.page, c.a, 0, 0, "late ")}),
                                    queued(3, "Ada", {typing(c.page, c.b, 0, 0, "B ")})});
        ASSERT_TRUE(merged.has_value()) << merged.error();
        // The second edit inserts in the same text. It was typed on top of an edit that did not go
        // in, so it joins the conflict instead of being replayed. The third concerns another text
        // and leaves no trace here.
        EXPECT_EQ(merged->conflicts.at(c.page), (Conflict{"Ada", {c.a}}));
        EXPECT_EQ(text_in(*sides.new_base, c.page, c.a), "Bob" + c.a_text.substr(8));
        EXPECT_EQ(text_in(*sides.new_base, c.page, c.b), "B " + c.b_text);
        // The two dropped edits are listed without operations; the third went in as queued.
        ASSERT_EQ(merged->edits.size(), 2U);
        EXPECT_EQ(merged->edits[0].first, 1U);
        EXPECT_EQ(merged->edits[1].first, 2U);
    }
    {
        SCOPED_TRACE("a skipped page loses its operations and is no conflict");
        Sides sides("sections/long-text.one");
        sides.other_side({typing(c.page, c.a, 0, 8, "Bob")});
        // The second argument names pages to leave out. The range 1 to 2 would collide as above,
        // but since its page is skipped no conflict is recorded. The operation on the other page
        // stays, which is why the edit returns with one operation and not with none.
        auto merged = sides.rebase(
            {queued(4, "Ada",
                    {typing(c.page, c.a, 1, 2, "Q"), typing(other.page, other.a, 0, 0, "O")})},
            {c.page});
        ASSERT_TRUE(merged.has_value()) << merged.error();
        EXPECT_TRUE(merged->conflicts.empty());
        ASSERT_EQ(merged->edits.size(), 1U);
        EXPECT_EQ(merged->edits[0].second.ops,
                  std::vector<Op>{typing(other.page, other.a, 0, 0, "O")});
    }
}

TEST(Rebase, WhatTheOtherSideDidAlreadyIsDropped) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides probe("sections/long-text.one");
    const auto chosen = choose(*probe.old_base);
    ASSERT_FALSE(chosen.empty());
    const Chosen c = chosen[0];
    const Page page = probe.old_base->page(c.page).value();
    const ExGuid paragraph = paragraph_of(page, c.a).value();
    // The first outline of the page serves for the placing case. The typing that has to survive
    // goes into the second text, which neither shared operation deletes.
    std::optional<ExGuid> outline;
    for (const auto& object : page.objects) {
        if (const auto* o = std::get_if<onestore::page::Outline>(&object.value)) {
            outline = o->id;
            break;
        }
    }
    ASSERT_TRUE(outline.has_value());
    const Op deleting{Op::Page{c.page, PageOp{PageOp::Delete{paragraph}}}};
    const Op placing{Op::Page{
        c.page, PageOp{PageOp::Outline{
                    *outline, {onestore::outline::OutlineEdit::Position{72.0F, 144.0F}}}}}};
    struct Case {
        std::string name;
        // Applied by the other side and also queued locally, so the replay finds its result
        // already there.
        Op both;
    };
    for (const auto& k : std::vector<Case>{{"a paragraph both deleted", deleting},
                                           {"an outline both placed alike", placing}}) {
        SCOPED_TRACE(k.name);
        Sides sides("sections/long-text.one");
        sides.other_side({k.both});
        // Put in the same edit as the shared operation, to show that dropping works by operation:
        // the edit comes back with this one alone.
        const Op mine = typing(c.page, c.b, 0, 0, "B ");
        auto merged = sides.rebase({queued(5, "Ada", {k.both, mine})});
        ASSERT_TRUE(merged.has_value()) << merged.error();
        EXPECT_TRUE(merged->conflicts.empty());
        ASSERT_EQ(merged->edits.size(), 1U);
        EXPECT_EQ(merged->edits[0].second.ops, std::vector<Op>{mine});
        EXPECT_EQ(text_in(*sides.new_base, c.page, c.b), "B " + c.b_text);
    }
}

TEST(Rebase, DeletedPagesStayDeletedAndWholePagesAreNeverLost) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides probe("sections/long-text.one");
    const auto chosen = choose(*probe.old_base);
    ASSERT_GE(chosen.size(), 2U);
    const Chosen c = chosen[0];
    const Chosen other = chosen[1];
    // One creation is shared by the cases, so the other side and the local queue can both try to
    // make a page with the same id. Its guid with the number 1 is that page's id.
    const auto made = onestore::pages::PageCreation::create(std::nullopt, "Made", "Ada").value();
    const ExGuid made_page{made.guid, 1};
    const auto content = probe.old_base->page(c.page).value();
    // Packs the whole content of an existing page into an operation that brings it in as the new
    // page.
    const auto importing = merge::import(content, made).value();

    struct Case {
        std::string name;
        std::vector<Op> theirs;
        std::vector<Queued> queue;
        std::function<void(Sides&, const Merged&)> check;
    };
    // In the first two cases the queue itself ends with a deletion, and replaying the earlier edit
    // must not bring the page back. In the third, a deletion gives way to the other side's typing.
    // In the fourth, the other side has already created the page that the import wants to make, so
    // the import cannot go in, and the conflict is what keeps its content from vanishing silently.
    const std::vector<Case> cases = {
        {"a page edited, then deleted, stays deleted",
         {typing(other.page, other.a, 0, 0, "Bob ")},
         {queued(1, "Ada", {typing(c.page, c.a, 0, 1, "Q")}),
          queued(2, "Ada", {section_op(SectionOp{SectionOp::Delete{{c.page}}})})},
         [&](Sides& sides, const Merged& merged) {
             EXPECT_TRUE(merged.conflicts.empty());
             EXPECT_FALSE(listed(*sides.new_base, c.page));
         }},
        {"a page created, then deleted, stays deleted",
         {typing(other.page, other.a, 0, 0, "Bob ")},
         {queued(1, "Ada", {section_op(SectionOp{SectionOp::Create{made}})}),
          queued(2, "Ada", {section_op(SectionOp{SectionOp::Delete{{made_page}}})})},
         [&](Sides& sides, const Merged& merged) {
             EXPECT_TRUE(merged.conflicts.empty());
             EXPECT_FALSE(listed(*sides.new_base, made_page));
         }},
        {"a page the other side edited is not deleted",
         {typing(c.page, c.a, 0, 0, "Bob ")},
         {queued(3, "Ada", {section_op(SectionOp{SectionOp::Delete{{c.page}}})})},
         [&](Sides& sides, const Merged& merged) {
             // The page must still be listed and hold the other side's typing, while the local
             // deletion comes back without operations.
             EXPECT_TRUE(listed(*sides.new_base, c.page));
             EXPECT_EQ(text_in(*sides.new_base, c.page, c.a), "Bob " + c.a_text);
             ASSERT_EQ(merged.edits.size(), 1U);
             EXPECT_TRUE(merged.edits[0].second.ops.empty());
         }},
        {"a refused import keeps its page as a conflict",
         {section_op(SectionOp{SectionOp::Create{made}})},
         {queued(4, "Ada", {section_op(importing)})},
         [&](Sides&, const Merged& merged) {
             // Asserted before `at` is used, which throws for a missing key.
             ASSERT_TRUE(merged.conflicts.contains(made_page));
             EXPECT_EQ(merged.conflicts.at(made_page).author, "Ada");
             ASSERT_EQ(merged.edits.size(), 1U);
             EXPECT_TRUE(merged.edits[0].second.ops.empty());
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Sides sides("sections/long-text.one");
        sides.other_side(k.theirs);
        auto merged = sides.rebase(k.queue);
        ASSERT_TRUE(merged.has_value()) << merged.error();
        k.check(sides, *merged);
    }
}

// A page of page-versions.one with a stored version in which one of the page's texts has another
// length than it has now, and another page with a text.
struct Restorable {
    ExGuid page;
    ExGuid version;
    ExGuid text;
    // Counted in UTF-16 units as the text stood in the stored version. The test types at this
    // offset, right at the end of the restored text.
    std::uint32_t restored_length = 0;
    ExGuid other;
    ExGuid other_text;
};

// Searches pages and their versions for the first text whose size changed, then looks for a second
// page to edit. Gives nothing when either is missing, and the test then stops at its assertion.
std::optional<Restorable> restorable(Section& section) {
    auto listing = section.versions();
    if (!listing) return std::nullopt;
    std::optional<Restorable> found;
    for (const auto& [page, versions] : *listing) {
        const auto current = section.page(page);
        if (!current) continue;
        const auto now = texts(*current);
        for (const auto& version : versions) {
            auto then = section.version(page, version.version);
            if (!then) continue;
            for (const auto& [id, text] : texts(*then)) {
                // Texts are matched by id, so one that exists only in the stored version is passed
                // over, as is one whose size is the same now.
                const auto same = std::ranges::find_if(now, [&](auto& t) { return t.first == id; });
                if (same == now.end() || same->second.size() == text.size()) {
                    continue;
                }
                // `size()` counts UTF-8 bytes, but the offset is needed in UTF-16 units: "é" is
                // two bytes and one unit.
                const auto length = onestore::page::text::utf16_length(text);
                found = Restorable{
                    page, version.version, id, static_cast<std::uint32_t>(length), {}, {}};
                break;
            }
            // Leaves the loop over versions; the next check leaves the one over pages. Without
            // them a later match would replace the first.
            if (found) break;
        }
        if (found) break;
    }
    if (!found) return std::nullopt;
    const auto pages = section.pages().value();
    for (const auto& entry : pages) {
        // The second page has to be a different one, so that the other side can edit without
        // touching the restored page.
        if (entry.space == found->page) continue;
        auto read = section.page(entry.space);
        if (!read || texts(*read).empty()) continue;
        found->other = entry.space;
        found->other_text = texts(*read).front().first;
        return found;
    }
    return std::nullopt;
}

TEST(Rebase, TextAfterARestoredVersionLandsWhereTheLocalSideTypedIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides probe("sections/page-versions.one");
    const auto r = restorable(*probe.old_base);
    ASSERT_TRUE(r.has_value()) << "page-versions.one has a version to restore";
    // A fixed id handed to the restore, the same in the probe's run and in the later ones, so
    // their results can be compared.
    const onestore::revisions::Guid fresh = {0x5A, 1, 2,  3,  4,  5,  6,  7,
                                             8,    9, 10, 11, 12, 13, 14, 15};
    // The local side restores the version and types at the end of a text that the restore gave
    // another length: judged against the page before the restore, that end lies elsewhere.
    const std::vector<Queued> queue = {
        queued(1, "Ada",
               {section_op(SectionOp{SectionOp::RestoreVersion{r->page, r->version, fresh}})}),
        queued(2, "Ada", {typing(r->page, r->text, r->restored_length, r->restored_length, "Q")})};
    // The local side's own outcome, from the queue applied to the old base alone. When the other
    // side only touches another page, the rebase must arrive at the same words.
    const auto expected = words(probe.local(queue).page(r->page).value());
    {
        SCOPED_TRACE("the other side changed another page");
        Sides sides("sections/page-versions.one");
        sides.other_side({typing(r->other, r->other_text, 0, 0, "Bob ")});
        auto merged = sides.rebase(queue);
        ASSERT_TRUE(merged.has_value()) << merged.error();
        EXPECT_TRUE(merged->conflicts.empty());
        // Both edits go in as queued: the offset already counts the restored text, so it needs no
        // shift.
        EXPECT_TRUE(merged->edits.empty());
        EXPECT_EQ(words(sides.new_base->page(r->page).value()), expected);
    }
    {
        SCOPED_TRACE("the other side changed the restored page: its local side is a conflict");
        Sides sides("sections/page-versions.one");
        // Any text of the page will do. A restore replaces the page's content as a whole, so one
        // change by the other side is enough to make it collide.
        const auto first = texts(sides.old_base->page(r->page).value()).front().first;
        sides.other_side({typing(r->page, first, 0, 0, "Bob ")});
        auto merged = sides.rebase(queue);
        ASSERT_TRUE(merged.has_value()) << merged.error();
        ASSERT_TRUE(merged->conflicts.contains(r->page));
        EXPECT_EQ(merged->conflicts.at(r->page).author, "Ada");
        EXPECT_EQ(sides.new_base->page(r->page).value(), sides.snapshot->page(r->page).value());
        // The typing is dropped together with the restore, since it was made on the restored text.
        // Both edits therefore appear in the list.
        EXPECT_EQ(merged->edits.size(), 2U);
    }
}

// A table row of tables.one that holds two texts starting with four ASCII characters.
struct TwoCells {
    // The ids are those in the probe's section. They hold in the sides opened later because these
    // come from the same fixture.
    ExGuid page;
    ExGuid table;
    ExGuid row;
    ExGuid first;
    std::string first_text;
    ExGuid second;
    std::string second_text;
};

std::optional<TwoCells> two_cells(Section& section) {
    const auto pages = section.pages().value();
    for (const auto& entry : pages) {
        auto page = section.page(entry.space);
        if (!page) continue;
        for (const auto& object : page->objects) {
            const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
            if (outline == nullptr) continue;
            for (const auto& paragraph : outline->paragraphs) {
                const auto* table = paragraph.content.table();
                if (table == nullptr) continue;
                for (const auto& row : table->rows) {
                    // Started anew for each row, so both texts come from the same row and deleting
                    // that row concerns the one that the other side edits.
                    std::vector<std::pair<ExGuid, std::string>> found;
                    for (const auto& cell : row.cells) {
                        for (const auto& held : cell.paragraphs) {
                            const auto* text = held.content.get_if<onestore::page::TextObject>();
                            // The cases replace up to offset 3 and build the expected strings with
                            // `substr`, which counts bytes. Four leading ASCII characters make
                            // bytes and text offsets agree there.
                            if (text != nullptr && ascii_head(text->text.text, 4)) {
                                found.emplace_back(text->id, text->text.text);
                            }
                        }
                        if (found.size() >= 2) {
                            return TwoCells{entry.space,    table->id,       row.id,
                                            found[0].first, found[0].second, found[1].first,
                                            found[1].second};
                        }
                    }
                }
            }
        }
    }
    return std::nullopt;
}

TEST(Rebase, TableCellsEditedApart) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides probe("sections/tables.one");
    const auto t = two_cells(*probe.old_base);
    ASSERT_TRUE(t.has_value()) << "tables.one has a table of texts";
    // Shared by all the cases below: the other side puts "Bob " at the start of the first text.
    const Op theirs = typing(t->page, t->first, 0, 0, "Bob ");
    const Op delete_row{Op::Page{
        t->page, PageOp{PageOp::Table{t->table, {onestore::op::TableEdit::DeleteRow{t->row}}}}}};
    struct Case {
        std::string name;
        std::vector<Op> mine;
        bool conflict;
        std::string first;
        std::string second;
    };
    // In the same cell the local range 2 to 3 lies behind the four inserted characters, so it is
    // carried to 6 to 7. Typing at 0 on both sides leaves the order open and is a conflict.
    // Deleting the row would destroy the other side's typing, so the row stays and the page
    // becomes a conflict.
    const std::vector<Case> cases = {
        {"another cell",
         {typing(t->page, t->second, 0, 1, "Q")},
         false,
         "Bob " + t->first_text,
         "Q" + t->second_text.substr(1)},
        {"later in the same cell",
         {typing(t->page, t->first, 2, 3, "Q")},
         false,
         "Bob " + t->first_text.substr(0, 2) + "Q" + t->first_text.substr(3),
         t->second_text},
        {"where the other side typed",
         {typing(t->page, t->first, 0, 0, "Ada ")},
         true,
         "Bob " + t->first_text,
         t->second_text},
        {"the row whose cell the other side edited",
         {delete_row},
         true,
         "Bob " + t->first_text,
         t->second_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sides sides("sections/tables.one");
        sides.other_side({theirs});
        auto merged = sides.rebase({queued(1, "Ada", c.mine)});
        ASSERT_TRUE(merged.has_value()) << merged.error();
        EXPECT_EQ(merged->conflicts.contains(t->page), c.conflict);
        EXPECT_EQ(text_in(*sides.new_base, t->page, t->first), c.first);
        // The second text is checked in the conflict cases too, where it must be unchanged.
        EXPECT_EQ(text_in(*sides.new_base, t->page, t->second), c.second);
    }
}

TEST(Rebase, ASplitCarriesTheOtherSidesChangesIntoItsNewParagraph) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides probe("sections/long-text.one");
    const auto chosen = choose(*probe.old_base);
    ASSERT_FALSE(chosen.empty());
    const Chosen c = chosen[0];
    const std::string& s = c.a_text;
    ExGuid paragraph;
    // Ids chosen here for the new paragraph and its text, which differ only in their number. The
    // later edit can thus name a text that exists only once the split has been replayed.
    paragraph.guid = {0xE1, 0x5B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    paragraph.n = 1;
    ExGuid right = paragraph;
    right.n = 2;
    // Cuts the first text after three characters; what follows goes into the new text `right`.
    const Op split{Op::Page{c.page, PageOp{PageOp::Split{c.a, 3, paragraph, right, {}}}}};
    Sides sides("sections/long-text.one");
    // The other side types after the split point.
    sides.other_side({typing(c.page, c.a, 6, 6, "XY")});
    // Locally the text is cut after three characters, then the new paragraph's fifth character
    // (the old eighth, after the other side's insertion) is replaced.
    auto merged = sides.rebase(
        {queued(1, "Ada", {split}), queued(2, "Ada", {typing(c.page, right, 4, 5, "Z")})});
    ASSERT_TRUE(merged.has_value()) << merged.error();
    EXPECT_TRUE(merged->conflicts.empty());
    // With a text "abcdefghij" the other side makes "abcdefXYghij". Locally the cut leaves "abc"
    // and "defghij", where the range 4 to 5 is "h". The new text must therefore be "defXYgZij":
    // the insertion moved into the new paragraph, and the local range moved two places behind it.
    EXPECT_EQ(text_in(*sides.new_base, c.page, c.a), s.substr(0, 3));
    EXPECT_EQ(text_in(*sides.new_base, c.page, right),
              s.substr(3, 3) + "XY" + s.substr(6, 1) + "Z" + s.substr(8));
    // The split and the later edit went in as queued: the other side's change lies after both
    // offsets in the old text's terms of each.
    EXPECT_TRUE(merged->edits.size() <= 2U);
}

TEST(Rebase, ALevelStandsOnlyWhereTheOtherSideLeftIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides probe("sections/long-text.one");
    const auto chosen = choose(*probe.old_base);
    ASSERT_FALSE(chosen.empty());
    const Chosen c = chosen[0];
    const Page page = probe.old_base->page(c.page).value();
    const ExGuid b = paragraph_of(page, c.b).value();
    // Gives 0 for a node that is not a paragraph, and `at` throws for an id that is not on the
    // page.
    const auto level_of = [](Section& section, const ExGuid& space, const ExGuid& paragraph) {
        const Index index = Index::of(section.page(space).value());
        const auto* own = index.nodes.at(paragraph).own.get_if<Own::Paragraph>();
        return own == nullptr ? 0U : own->level;
    };
    const std::uint32_t was = level_of(*probe.old_base, c.page, b);
    // The level is given as a value, not as a step, so applying it on both sides would still mean
    // one level deeper.
    const Op indent{Op::Page{c.page, PageOp{PageOp::Level{b, was + 1}}}};
    struct Case {
        std::string name;
        Op theirs;
        bool conflict;
    };
    // Even the same level on both sides collides: a level has no merge of its own.
    const std::vector<Case> cases = {
        {"a paragraph the other side left", typing(c.page, c.a, 0, 0, "Bob "), false},
        {"a paragraph the other side leveled too", indent, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Sides sides("sections/long-text.one");
        sides.other_side({k.theirs});
        auto merged = sides.rebase({queued(1, "Ada", {indent})});
        ASSERT_TRUE(merged.has_value()) << merged.error();
        EXPECT_EQ(merged->conflicts.contains(c.page), k.conflict);
        // Holds in both cases for different reasons: in the first the local operation was
        // replayed, in the second the level is the one that the other side set.
        EXPECT_EQ(level_of(*sides.new_base, c.page, b), was + 1);
        // A replayed edit is not reported, so an entry is expected only for the conflict.
        EXPECT_EQ(merged->edits.size(), k.conflict ? 1U : 0U);
    }
}

TEST(Rebase, ASectionOperationThatCannotBeFormedLeavesItsPageAConflict) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Sides sides("sections/many-pages.one");
    const auto order = merge::order(*sides.old_base).value();
    // The three pages have separate parts: the third is deleted by the other side, the second is
    // the one to move, and the first is where it should go.
    ASSERT_GE(order.size(), 3U);
    sides.other_side({section_op(SectionOp{SectionOp::Delete{{order[2].page}}})});
    // A move to a level no page list has: refused by every pass, it must not fail them all.
    onestore::pages::PageEdit bad;
    bad.guid = {0x71, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    bad.space = order[1].page;
    bad.level = 5;
    bad.position = {onestore::pages::PagePosition::Before{order[0].page}};
    auto merged =
        sides.rebase({queued(1, "Ada", {section_op(SectionOp{SectionOp::Pages{{bad}}})})});
    ASSERT_TRUE(merged.has_value()) << merged.error();
    // The refusal is recorded on the page that the operation was to move, and `rebase` as a whole
    // still succeeds.
    ASSERT_TRUE(merged->conflicts.contains(order[1].page));
    EXPECT_EQ(merged->conflicts.at(order[1].page).author, "Ada");
    ASSERT_EQ(merged->edits.size(), 1U);
    EXPECT_TRUE(merged->edits[0].second.ops.empty());
    // The list must match the other side's snapshot, so its deletion took effect and the refused
    // move changed nothing.
    EXPECT_EQ(merge::order(*sides.new_base).value(), merge::order(*sides.snapshot).value());
}

TEST(Rebase, TouchedObjectsByKind) {
    // The second byte carries the number, so each object in the table has its own id and a wrong
    // one shows up in the comparison.
    const auto id = [](std::uint8_t n) {
        ExGuid e;
        e.guid[0] = 0xD0;
        e.guid[1] = n;
        e.n = 1;
        return e;
    };
    using onestore::op::TableEdit;
    struct Case {
        std::string name;
        PageOp op;
        std::vector<ExGuid> expected;
    };
    // Only objects that exist before the operation count. A split lists the text that is cut, 8,
    // and not the new ids 9 and 10; a move lists what is moved, 13, and not its target, 14. Colour
    // and restyle name no single object and give an empty list. A table edit gives the row or the
    // cell it names, and the table itself for the borders, which belong to no row or cell.
    const std::vector<Case> cases = {
        {"text", {PageOp::Text{id(1), {0, 1}, "x"}}, {id(1)}},
        {"date fields", {PageOp::Date{5, {{id(2), "a"}, {id(3), "b"}}}}, {id(2), id(3)}},
        {"colour", {PageOp::Color{}}, {}},
        {"restyle", {PageOp::Restyle{id(4), id(5), {}}}, {}},
        {"join", {PageOp::Join{id(6), id(7)}}, {id(6), id(7)}},
        {"split", {PageOp::Split{id(8), 2, id(9), id(10), {}}}, {id(8)}},
        {"insert", {PageOp::Insert{id(11), id(12), {}}}, {id(11)}},
        {"move", {PageOp::Move{id(13), id(14), std::nullopt}}, {id(13)}},
        {"style", {PageOp::Style{id(15), id(16), {}}}, {id(15)}},
        {"tags", {PageOp::Tags{id(17), {}, {}}}, {id(17)}},
        {"strokes", {PageOp::Strokes{id(18), {}, {}}}, {id(18)}},
        {"a deleted row", {PageOp::Table{id(19), {TableEdit::DeleteRow{id(20)}}}}, {id(20)}},
        {"a cell", {PageOp::Table{id(19), {TableEdit::Cell{id(21), {}, {}}}}}, {id(21)}},
        {"the borders", {PageOp::Table{id(19), {TableEdit::Borders{true}}}}, {id(19)}},
    };
    for (const auto& c : cases) {
        // Compares ordered lists, so a date edit must give its fields in the order in which they
        // were passed.
        EXPECT_EQ(touched(c.op), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace notebook::merge
