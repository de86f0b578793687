#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/merge/order.hpp"
#include "notebook/now.hpp"
#include "notebook/resolve/bases.hpp"
#include "notebook/resolve/merge.hpp"
#include "notebook/tests/support/page_texts.hpp"
#include "notebook/tests/support/two_sides.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/pages/edit.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/shapes.hpp"

namespace notebook::resolve {
namespace {

using onestore::op::Op;
using onestore::op::PageOp;
using onestore::op::SectionOp;
using onestore::page::Page;
using onestore::section::Arena;
using onestore::section::Section;
using Bytes = std::vector<std::uint8_t>;

using notebook::testing::after;
using notebook::testing::choose;
using notebook::testing::section_op;
using notebook::testing::texts;
using notebook::testing::typing;

// How often `marker` occurs in the page's texts.
std::size_t count(const Page& page, const std::string& marker) {
    std::size_t n = 0;
    for (const auto& [id, text] : texts(page)) {
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
            ++n;
    }
    return n;
}

// The remote image with the merge's transaction appended; empty when the merge wrote nothing.
Bytes merged_into(const Bytes& remote, const Bytes& version) {
    auto resolution = merge(remote, version, "Another device");
    EXPECT_TRUE(resolution.has_value()) << resolution.error();
    if (!resolution) return {};
    const auto* write = std::get_if<Write>(&*resolution);
    EXPECT_NE(write, nullptr) << "the merge wrote nothing";
    if (write == nullptr) return {};
    Bytes out = remote;
    auto applied = write->transaction.apply(out);
    EXPECT_TRUE(applied.has_value());
    return out;
}

std::vector<ExGuid> listing(Section& section) {
    std::vector<ExGuid> out;
    const auto pages = section.pages().value();
    for (const auto& entry : pages) out.push_back(entry.space);
    return out;
}

const char* outcome(const Resolution& resolution) {
    constexpr const char* NAMES[] = {"NothingToWrite", "Write", "OtherSection"};
    return NAMES[resolution.index()];
}

TEST(MergeOutcomes, ImagesWithNothingToBringOrOfAnotherSection) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes original = onestore::testing::fixture("sections/long-text.one");
    const Bytes other = onestore::testing::fixture("sections/tables.one");
    Arena arena;
    auto section = Section::open(arena, original).value();
    const auto chosen = choose(section);
    ASSERT_FALSE(chosen.empty());
    const Bytes ahead = after(original, {typing(chosen[0].page, chosen[0].a, 0, 0, "Ahead ")});

    struct Case {
        std::string name;
        Bytes remote;
        Bytes version;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"the same image twice", original, original, "NothingToWrite"},
        {"a remote that only added revisions since", ahead, original, "NothingToWrite"},
        {"two different sections", original, other, "OtherSection"},
        {"two different sections, the other way", other, original, "OtherSection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto resolution = merge(c.remote, c.version, "Another device");
        ASSERT_TRUE(resolution.has_value()) << resolution.error();
        EXPECT_STREQ(outcome(*resolution), c.outcome.c_str());
    }
}

TEST(MergeOutcomes, BrokenImagesFailAsDocumentErrors) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes original = onestore::testing::fixture("sections/long-text.one");
    const Bytes garbage(4096, 0x5A);
    const Bytes cut(original.begin(),
                    original.begin() + static_cast<std::ptrdiff_t>(original.size() / 2));
    struct Case {
        std::string name;
        Bytes remote;
        Bytes version;
    };
    const std::vector<Case> cases = {
        {"a remote that is no section", garbage, original},
        {"a version that is no section", original, garbage},
        {"a version cut in half", original, cut},
        {"an empty remote", {}, original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes remote = c.remote;
        auto resolution = merge(c.remote, c.version, "Another device");
        ASSERT_FALSE(resolution.has_value());
        EXPECT_EQ(resolution.error().kind(), Error::Kind::Document);
        EXPECT_NE(resolution.error().document_error(), nullptr);
        EXPECT_EQ(c.remote, remote);
    }
}

// With both images broken, each its own way, the remote's failure is the one reported: the
// remote is read to its revisions before the version is opened.
TEST(MergeOutcomes, TheRemoteFailsBeforeTheVersion) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes original = onestore::testing::fixture("sections/long-text.one");
    const Bytes garbage(4096, 0x5A);
    const Bytes empty;
    const auto remote_broken = merge(garbage, original, "Another device");
    const auto version_broken = merge(original, empty, "Another device");
    ASSERT_FALSE(remote_broken.has_value());
    ASSERT_FALSE(version_broken.has_value());
    ASSERT_NE(remote_broken.error(), version_broken.error());
    const auto both = merge(garbage, empty, "Another device");
    ASSERT_FALSE(both.has_value());
    EXPECT_EQ(both.error(), remote_broken.error());
}

// Two copies of a real section edited apart: other paragraphs of one page and another page merge
// without conflict, each marker once; merged once, the same version brings nothing more.
TEST(MergeRealSections, ChangesApartMergeParagraphByParagraph) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes original = onestore::testing::fixture("sections/long-text.one");
    Arena arena;
    auto section = Section::open(arena, original).value();
    const auto chosen = choose(section);
    ASSERT_GE(chosen.size(), 2U);
    const auto& p = chosen[0];
    const auto& q = chosen[1];

    const Bytes version = after(original, {typing(p.page, p.a, 0, 0, "VERSION-1 "),
                                           typing(q.page, q.b, 0, 0, "VERSION-2 ")});
    const Bytes remote = after(original, {typing(p.page, p.b, 0, 0, "REMOTE-1 ")});
    const Bytes result = merged_into(remote, version);
    ASSERT_FALSE(result.empty());

    Arena out_arena;
    auto out = Section::open(out_arena, result);
    ASSERT_TRUE(out.has_value()) << out.error();
    const Page first = out->page(p.page).value();
    EXPECT_EQ(count(first, "VERSION-1 "), 1U);
    EXPECT_EQ(count(first, "REMOTE-1 "), 1U);
    EXPECT_EQ(count(out->page(q.page).value(), "VERSION-2 "), 1U);
    EXPECT_TRUE(out->conflicts().value().empty());
    EXPECT_EQ(listing(*out), listing(section));

    auto again = merge(result, version, "Another device");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_STREQ(outcome(*again), "NothingToWrite");
}

// The same paragraph changed on both sides: the remote's text stays in the page, the version's
// goes into one conflict page whose identity every device derives alike, as they derive the
// revision ids; merged once, the version brings nothing more.
TEST(MergeRealSections, CollidingChangesGiveOneConflictPageNamedAlikeEverywhere) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes original = onestore::testing::fixture("sections/long-text.one");
    Arena arena;
    auto section = Section::open(arena, original).value();
    const auto chosen = choose(section);
    ASSERT_FALSE(chosen.empty());
    const auto& p = chosen[0];

    const Bytes version = after(original, {typing(p.page, p.a, 0, 8, "VERSION-1 ")});
    const Bytes remote = after(original, {typing(p.page, p.a, 0, 8, "REMOTE-1 ")});
    Arena version_arena;
    const ExGuid head = Section::open(version_arena, version).value().revisions().at(p.page);
    const ExGuid copy = named(head, "conflict");

    std::vector<std::map<ExGuid, ExGuid>> revisions;
    for (const char* device : {"first device", "second device"}) {
        SCOPED_TRACE(device);
        const Bytes result = merged_into(remote, version);
        ASSERT_FALSE(result.empty());
        Arena out_arena;
        auto out = Section::open(out_arena, result);
        ASSERT_TRUE(out.has_value()) << out.error();
        const auto conflicts = out->conflicts().value();
        ASSERT_EQ(conflicts.size(), 1U);
        EXPECT_EQ(conflicts[0].first, p.page);
        ASSERT_EQ(conflicts[0].second.size(), 1U);
        EXPECT_EQ(conflicts[0].second[0].space, copy);
        EXPECT_EQ(conflicts[0].second[0].author, "Another device");

        const Page kept = out->page(p.page).value();
        EXPECT_EQ(count(kept, "REMOTE-1 "), 1U);
        EXPECT_EQ(count(kept, "VERSION-1 "), 0U);
        EXPECT_EQ(count(out->page(copy).value(), "VERSION-1 "), 1U);
        // The copy stays off the page list.
        const auto listed = listing(*out);
        EXPECT_EQ(std::ranges::count(listed, copy), 0);

        const auto all = out->revisions();
        revisions.push_back({{p.page, all.at(p.page)}, {copy, all.at(copy)}});

        auto again = merge(result, version, "Another device");
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_STREQ(outcome(*again), "NothingToWrite");
    }
    ASSERT_EQ(revisions.size(), 2U);
    EXPECT_EQ(revisions[0], revisions[1]);
    Arena remote_arena;
    const ExGuid remote_head = Section::open(remote_arena, remote).value().revisions().at(p.page);
    EXPECT_EQ(revisions[0].at(p.page), merged(head, remote_head));
    EXPECT_EQ(revisions[0].at(copy), merged(head, remote_head));
}

// The version's page list, with `restored` made again at its place in `merged`. The remote still
// holds a deleted page's object space, so the page comes back as a copy that keeps its identity,
// creation time, title and text.
void expect_version_list(Section& merged, Section& version, const ExGuid& restored,
                         const Page& original) {
    const auto got = listing(merged);
    const auto want = listing(version);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] != restored) {
            EXPECT_EQ(got[i], want[i]) << "at " << i;
            continue;
        }
        EXPECT_NE(got[i], restored);
        const Page back = merged.page(got[i]).value();
        EXPECT_EQ(back.identity, original.identity);
        EXPECT_EQ(back.created, original.created);
        EXPECT_EQ(back.title, original.title);
        std::vector<std::string> back_words;
        std::vector<std::string> original_words;
        for (auto& [id, text] : texts(back)) back_words.push_back(text);
        for (auto& [id, text] : texts(original)) original_words.push_back(text);
        EXPECT_EQ(back_words, original_words);
    }
}

// Page-list changes on real copies: the version deletes one page, moves another to the front and
// adds a page in a page space of its own; the remote deletes a page (a subpage when there is one)
// the version keeps. The merge deletes, moves, brings the new page in its own space and restores
// the deleted one, giving the version's page list; then the same with a page in a space of its
// own as the one the remote deleted.
TEST(MergeRealSections, PagesDeletedMovedAddedAndRestored) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes fixture = onestore::testing::fixture("sections/many-pages.one");
    const auto in_space = [](std::uint8_t fill, const std::string& title) {
        onestore::revisions::Guid space{};
        space.fill(fill);
        auto creation = onestore::pages::PageCreation::create(std::nullopt, title, "Bob");
        EXPECT_TRUE(creation.has_value());
        auto placed = std::move(*creation).in_space(space);
        EXPECT_TRUE(placed.has_value());
        return *placed;
    };
    const auto own = in_space(0x4D, "Own space");
    const Bytes with_own = after(fixture, {section_op(SectionOp{SectionOp::Create{own}})});

    for (const bool own_space : {false, true}) {
        SCOPED_TRACE(own_space ? "a page in its own space" : "a page of the real section");
        const Bytes& original = own_space ? with_own : fixture;
        Arena arena;
        auto section = Section::open(arena, original).value();
        const auto pages = section.pages().value();
        std::vector<ExGuid> top;
        std::optional<ExGuid> subpage;
        for (const auto& entry : pages) {
            if (entry.level == 1) top.push_back(entry.space);
            if (entry.level >= 2 && !subpage) subpage = entry.space;
        }
        ASSERT_GE(top.size(), 4U);
        const ExGuid deleted = top[1];
        const ExGuid moved = top[3];
        const ExGuid restored = own_space ? ExGuid{own.guid, 1} : subpage.value_or(top[2]);
        ASSERT_NE(restored, deleted);
        ASSERT_NE(restored, moved);

        auto move = onestore::pages::PageEdit::move_to(
            moved, onestore::pages::PagePosition{onestore::pages::PagePosition::Before{top[0]}}, 1);
        ASSERT_TRUE(move.has_value());
        const auto added = in_space(own_space ? 0x5E : 0x6F, "Added");
        const Bytes version = after(original, {section_op(SectionOp{SectionOp::Delete{{deleted}}}),
                                               section_op(SectionOp{SectionOp::Pages{{*move}}}),
                                               section_op(SectionOp{SectionOp::Create{added}})});
        const Bytes remote =
            after(original, {section_op(SectionOp{SectionOp::Delete{{restored}}})});

        const Bytes result = merged_into(remote, version);
        ASSERT_FALSE(result.empty());
        Arena out_arena;
        auto out = Section::open(out_arena, result);
        ASSERT_TRUE(out.has_value()) << out.error();
        Arena version_arena;
        auto expected = Section::open(version_arena, version).value();
        expect_version_list(*out, expected, restored, section.page(restored).value());
        EXPECT_TRUE(out->page(ExGuid{added.guid, 1}).has_value());
        // Levels come over with the pages.
        const auto got = out->pages().value();
        const auto want = expected.pages().value();
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].level, want[i].level);
        EXPECT_TRUE(out->conflicts().value().empty());
    }
}

// Where the version's side of a page ended up in the merged section.
enum class Kept : std::uint8_t { Nowhere, InTheCopy, InAListedPage };

// Conflict pages follow the version: one it made since the state both share is made again under
// its page (its title lives in its record, not in the page), or as a page of its own when the
// remote deleted that page; one it deleted is deleted, whatever the remote did to its page.
TEST(MergeRealSections, ConflictPagesComeAndGoWithTheVersion) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes original = onestore::testing::fixture("sections/long-text.one");
    Arena arena;
    auto section = Section::open(arena, original).value();
    const auto chosen = choose(section);
    ASSERT_GE(chosen.size(), 2U);
    const auto& p = chosen[0];
    const auto& q = chosen[1];
    // A section whose page p has a conflict page, made by a merge of colliding edits.
    const Bytes before_copy = after(original, {typing(p.page, p.a, 0, 8, "REMOTE-1 ")});
    const Bytes with_copy =
        merged_into(before_copy, after(original, {typing(p.page, p.a, 0, 8, "VERSION-1 ")}));
    ASSERT_FALSE(with_copy.empty());
    Arena copy_arena;
    auto copied = Section::open(copy_arena, with_copy).value();
    const auto listed = copied.conflicts().value();
    ASSERT_EQ(listed.size(), 1U);
    ASSERT_EQ(listed[0].second.size(), 1U);
    const ExGuid copy = listed[0].second[0].space;
    const Op other = typing(q.page, q.b, 0, 0, "OTHER ");
    const Op deleting = section_op(SectionOp{SectionOp::Delete{{copy}}});

    struct Case {
        std::string name;
        Bytes remote;
        Bytes version;
        std::size_t copies;
        Kept kept;
        // Pages the merge adds to the remote's list.
        std::size_t added = 0;
        // The version's text that must be kept, and whether a copy is the version's own.
        std::string marker = "VERSION-1 ";
        bool its_copy = true;
    };
    const std::vector<Case> cases = {
        {"a conflict page the version deleted", after(with_copy, {other}),
         after(with_copy, {deleting}), 0, Kept::Nowhere},
        {"a conflict page the version deleted, its paragraph edited on the remote",
         after(with_copy, {other, typing(p.page, p.a, 0, 0, "PA ")}), after(with_copy, {deleting}),
         0, Kept::Nowhere},
        {"a conflict page the remote lacks", after(before_copy, {other}), with_copy, 1,
         Kept::InTheCopy},
        {"a conflict page the remote lacks, whose page the remote deleted",
         after(before_copy, {other, section_op(SectionOp{SectionOp::Delete{{p.page}}})}), with_copy,
         0, Kept::InAListedPage, 2},
        {"a conflict page the version deleted before colliding again on its page",
         after(with_copy, {other, typing(p.page, p.b, 0, 4, "REMOTE-2 ")}),
         after(with_copy, {deleting, typing(p.page, p.b, 0, 4, "VERSION-2 ")}), 1, Kept::InTheCopy,
         0, "VERSION-2 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes result = merged_into(c.remote, c.version);
        ASSERT_FALSE(result.empty());
        Arena out_arena;
        auto out = Section::open(out_arena, result);
        ASSERT_TRUE(out.has_value()) << out.error();
        const auto conflicts = out->conflicts().value();
        std::vector<onestore::pages::ConflictPage> copies;
        for (const auto& [of, list] : conflicts) {
            EXPECT_EQ(of, p.page);
            copies.insert(copies.end(), list.begin(), list.end());
        }
        ASSERT_EQ(copies.size(), c.copies);
        // A new collision's copy is named after the version's revision of the page.
        Arena version_arena;
        const ExGuid head = Section::open(version_arena, c.version).value().revisions().at(p.page);
        std::size_t in_copies = 0;
        for (const auto& made : copies) {
            EXPECT_EQ(made.space, c.its_copy ? copy : named(head, "conflict"));
            EXPECT_EQ(made.author, "Another device");
            in_copies += count(out->page(made.space).value(), c.marker);
        }
        std::size_t in_pages = 0;
        const auto pages = listing(*out);
        for (const ExGuid& page : pages) in_pages += count(out->page(page).value(), c.marker);
        EXPECT_EQ(in_copies, c.kept == Kept::InTheCopy ? 1U : 0U);
        EXPECT_EQ(in_pages, c.kept == Kept::InAListedPage ? 1U : 0U);

        Arena remote_arena;
        auto before = Section::open(remote_arena, c.remote).value();
        EXPECT_EQ(pages.size(), listing(before).size() + c.added);
        // The other page keeps the remote's edit, and p, where it stands, the text the remote
        // gave it.
        EXPECT_EQ(count(out->page(q.page).value(), "OTHER "), 1U);
        if (std::ranges::count(pages, p.page) == 1) {
            EXPECT_EQ(count(out->page(p.page).value(), "REMOTE-1 "), 1U);
        }
    }
}

// A page made in the same page space on both sides has no shared history: equal on both sides it
// is left alone, different it gets one conflict copy.
TEST(MergeBuiltPages, APageWithoutSharedHistory) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes original = onestore::testing::fixture("sections/long-text.one");
    onestore::revisions::Guid space{};
    space.fill(0x3C);
    const auto made = [&](const std::string& title) {
        auto creation = onestore::pages::PageCreation::create(std::nullopt, title, "Bob");
        EXPECT_TRUE(creation.has_value());
        auto placed = std::move(*creation).in_space(space);
        EXPECT_TRUE(placed.has_value());
        return *placed;
    };
    const auto shared = made("Both sides");
    const auto remote_only = made("Remote side");
    const auto version_only = made("Version side");
    const ExGuid page{space, 1};
    struct Case {
        std::string name;
        onestore::pages::PageCreation remote;
        onestore::pages::PageCreation version;
        std::size_t conflicts;
    };
    const std::vector<Case> cases = {
        {"equal on both sides", shared, shared, 0},
        {"different on the two sides", remote_only, version_only, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes remote = after(original, {section_op(SectionOp{SectionOp::Create{c.remote}})});
        const Bytes version =
            after(original, {section_op(SectionOp{SectionOp::Create{c.version}})});
        auto resolution = merge(remote, version, "Another device");
        ASSERT_TRUE(resolution.has_value()) << resolution.error();
        const auto* write = std::get_if<Write>(&*resolution);
        if (c.conflicts == 0) {
            // Only the version's root revision may come over; no page is added.
            if (write == nullptr) continue;
        }
        ASSERT_NE(write, nullptr) << outcome(*resolution);
        Bytes result = remote;
        ASSERT_TRUE(write->transaction.apply(result).has_value());
        Arena out_arena;
        auto out = Section::open(out_arena, result);
        ASSERT_TRUE(out.has_value()) << out.error();
        const auto conflicts = out->conflicts().value();
        std::vector<ExGuid> copies;
        for (const auto& [of, list] : conflicts) {
            EXPECT_EQ(of, page);
            for (const auto& copy : list) copies.push_back(copy.space);
        }
        ASSERT_EQ(copies.size(), c.conflicts);
        EXPECT_EQ(out->page(page).value().title, c.remote.title.value());
        if (c.conflicts == 1) {
            Arena version_arena;
            const ExGuid head = Section::open(version_arena, version).value().revisions().at(page);
            EXPECT_EQ(copies[0], named(head, "conflict"));
            EXPECT_TRUE(out->page(copies[0]).has_value());
        }
    }
}

}  // namespace
}  // namespace notebook::resolve
