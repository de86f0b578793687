// Each pane's trail of pages shown, the recent places, and visits found again among the notebooks
// open now.

#include "quillmere/navigation/trail.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/travel.hpp"

namespace quillmere::navigation {
namespace {

namespace fs = std::filesystem;
using onestore::revisions::ExGuid;
using onestore::revisions::Guid;

// All zeros apart from the first byte, so different numbers give different Guids.
Guid guid(std::uint8_t n) {
    Guid made{};
    made[0] = n;
    return made;
}

// Page `n` of section 1 in notebook "/n", without a page GUID.
Visit visit(std::uint32_t n, std::string notebook = "/n") {
    // Each page id is built on the same Guid, so visits in one notebook differ by n alone.
    return Visit{std::move(notebook), guid(1), ExGuid{guid(9), n}, std::nullopt, false};
}

// Keeps the order of the list. In a back list the oldest visit comes first and the next one to go
// back to comes last.
std::vector<std::uint32_t> pages(const std::vector<Visit>& list) {
    std::vector<std::uint32_t> out;
    for (const Visit& v : list) out.push_back(v.page.n);
    return out;
}

// Tells the trail that each visit still leads somewhere, so that a step drops nothing.
const auto EVERYWHERE = [](const Visit&) { return true; };

TEST(Trail, SamePlaceByPageGuidElseBySectionAndPage) {
    Visit a = visit(1);
    Visit moved = a;
    moved.section = guid(2);
    Visit binned = a;
    binned.binned = true;
    EXPECT_TRUE(a.same_place(binned)) << "the bin takes no part";
    EXPECT_FALSE(a.same_place(moved));
    // With the same GUID on both sides the differing sections no longer matter. The GUID is taken
    // away from one side below, and the comparison falls back to the section and page.
    a.page_guid = guid(5);
    moved.page_guid = guid(5);
    EXPECT_TRUE(a.same_place(moved)) << "one page moved to another section";
    moved.page_guid.reset();
    EXPECT_FALSE(a.same_place(moved)) << "one side without a GUID compares section and page";
    // Without GUIDs the notebook has to match as well, even when section and page are equal.
    EXPECT_FALSE(visit(1).same_place(visit(1, "/m")));
}

TEST(Trail, RecordingKeepsAHundredBackAndEmptiesForwardOnANewPlace) {
    Trail trail;
    // A visit enters the back list only when the next one replaces it as the current one. After
    // 101 visits the list holds pages 1 to 100, exactly full, and nothing has been dropped yet.
    for (std::uint32_t n = 1; n <= 101; ++n) trail.record(visit(n));
    ASSERT_EQ(trail.back.size(), 100u);
    EXPECT_EQ(trail.back.front().page.n, 1u);
    EXPECT_EQ(trail.current->page.n, 101u);
    // Page 101 moves into the full back list, so page 1 has to leave it.
    trail.record(visit(102));
    EXPECT_EQ(trail.back.size(), 100u);
    EXPECT_EQ(trail.back.front().page.n, 2u) << "the oldest dropped";

    // Page 101 is taken off the back list and becomes the current visit, while page 102 goes to
    // the forward list. Pages 2 to 100 remain behind, which makes the 99 expected below.
    ASSERT_TRUE(trail.step(false, EVERYWHERE));
    EXPECT_EQ(pages(trail.forward), std::vector<std::uint32_t>{102});
    // The page travelled to shown again changes neither list.
    trail.record(visit(101));
    EXPECT_EQ(trail.back.size(), 99u);
    EXPECT_EQ(pages(trail.forward), std::vector<std::uint32_t>{102});
    // A new place after going back: page 101 joins the back list and the way forward to page 102
    // is given up.
    trail.record(visit(7));
    EXPECT_TRUE(trail.forward.empty());
    EXPECT_EQ(trail.back.back().page.n, 101u);
}

TEST(Trail, BackThenForwardComesBackDroppingWhatLeadsNowhere) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> shown;
        std::set<std::uint32_t> gone;
        bool forward;
        std::optional<std::uint32_t> target;
        std::vector<std::uint32_t> back;
        std::vector<std::uint32_t> ahead;
    };
    // With page 3 gone, going back from 4 drops 3, lands on 2 and puts 4 ahead, so 3 is in neither
    // list afterwards. When page 1 is the only one behind and is gone, it is dropped too, but no
    // target is found and page 2 is not moved to the forward list.
    const std::vector<Case> cases = {
        {"back", {1, 2, 3}, {}, false, 2, {1}, {3}},
        {"back past a gone page", {1, 2, 3, 4}, {3}, false, 2, {1}, {4}},
        {"empty back", {1}, {}, false, std::nullopt, {}, {}},
        {"empty back still drops", {1, 2}, {1}, false, std::nullopt, {}, {}},
        {"forward with none", {1, 2}, {}, true, std::nullopt, {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trail trail;
        for (std::uint32_t n : c.shown) trail.record(visit(n));
        const auto resolves = [&](const Visit& v) { return !c.gone.contains(v.page.n); };
        const auto target = trail.step(c.forward, resolves);
        EXPECT_EQ(target ? std::optional(target->page.n) : std::nullopt, c.target);
        EXPECT_EQ(pages(trail.back), c.back);
        EXPECT_EQ(pages(trail.forward), c.ahead);
    }

    // A round trip from page 3 to page 2 and forward again. Page 2 is recorded in between, as
    // happens when a page travelled to is then shown, and that must not empty the forward list. At
    // the end pages 1 and 2 are behind once more.
    Trail trail;
    for (std::uint32_t n : {1, 2, 3}) trail.record(visit(n));
    const Trail before = trail;
    ASSERT_TRUE(trail.step(false, EVERYWHERE));
    trail.record(visit(2));
    const auto again = trail.step(true, EVERYWHERE);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->page.n, 3u);
    EXPECT_EQ(pages(trail.back), pages(before.back));
    EXPECT_TRUE(trail.forward.empty());
    EXPECT_EQ(trail.current->page.n, 3u);
}

TEST(Trail, PossibleOnlyWhereSomethingResolvesAndForgettingANotebook) {
    Trail trail;
    trail.record(visit(1, "/closed"));
    trail.record(visit(2));
    trail.record(visit(3, "/closed"));
    const auto open = [](const Visit& v) { return v.notebook != "/closed"; };
    // The pair is back first, then forward. Page 2 lies behind and its notebook is open; nothing
    // lies ahead yet.
    EXPECT_EQ(trail.possible(open), (std::pair{true, false}));
    (void)trail.step(false, open);
    // Page 1 is now behind and page 3 ahead, both in the closed notebook, so neither direction is
    // possible.
    EXPECT_EQ(trail.possible(open), (std::pair{false, false})) << "page 3's notebook is closed";
    // Asking what is possible removes nothing: page 3 stays in the list although it does not
    // resolve now.
    EXPECT_EQ(pages(trail.forward), std::vector<std::uint32_t>{3});

    // A deleted notebook's current visit goes: the next page starts afresh.
    Trail deleted;
    deleted.record(visit(1));
    deleted.record(visit(2, "/gone"));
    ASSERT_TRUE(deleted.step(false, EVERYWHERE));
    // Recorded after going back to page 1, so page 1 goes into the back list again, the way
    // forward to page 2 is emptied, and page 4 of the notebook about to be forgotten is the
    // current visit.
    deleted.record(visit(4, "/gone"));
    deleted.forget("/gone");
    EXPECT_FALSE(deleted.current);
    EXPECT_TRUE(deleted.forward.empty());
    deleted.record(visit(5));
    // Recording moves the current visit to the back list. Had forget left page 4 as the current
    // one, it would turn up here behind page 5.
    EXPECT_EQ(pages(deleted.back), std::vector<std::uint32_t>{1}) << "no back entry added";
    EXPECT_EQ(deleted.current->page.n, 5u);
}

TEST(RecentPlaces, FrontOnceAndEightAtMost) {
    std::vector<Place> recent;
    const auto place = [](std::uint32_t n) { return Place{"/n", "A.one", ExGuid{guid(9), n}}; };
    // Each place goes to the front, so the list now runs from 8 down to 1.
    for (std::uint32_t n = 1; n <= 8; ++n) remember(recent, place(n));
    // Page 3 is moved and not added a second time: the list becomes 3, 8, 7, 6, 5, 4, 2, 1 and its
    // size stays at eight.
    remember(recent, place(3));
    ASSERT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent[0], place(3));
    EXPECT_EQ(recent[1], place(8));
    // A ninth place pushes out the last one, which is page 1; page 3 is now second.
    remember(recent, place(9));
    EXPECT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent[0], place(9));
    EXPECT_EQ(std::ranges::count(recent, place(1)), 0) << "the oldest dropped";
    EXPECT_EQ(std::ranges::count(recent, place(3)), 1);
}

// On a copy of the study notes: a section found by its file identity, in the recycle bin or not
// as it was, a closed notebook's visit lost, and the shown section's missing page.
TEST(Resolve, SectionsByIdentityBinnedOrNotAndTheShownSectionsPages) {
    // A folder of its own, removed after the libraries below (and their cache threads) are gone.
    const base::testing::ScratchFolder scratch;
    const fs::path dir = scratch.path();
    const fs::path copy = testing::study_notes(dir);
    auto library = std::make_shared<library::Library>(
        library::Library::notebook(copy.string(), dir / "cache"));
    ASSERT_NE(library->session(), nullptr);
    const std::vector<std::shared_ptr<library::Library>> open{library};

    // A missing identity is reported with EXPECT, since ASSERT cannot be used in a function that
    // returns a value.
    const auto identity = [&](const std::string& path) {
        const auto id = library->section_identity(path);
        EXPECT_TRUE(id) << path;
        return id.value_or(Guid{});
    };
    std::string binned_path;
    // Any section in the recycle bin will do; the last one found is kept.
    for (const auto& section : library->session()->root().all_sections()) {
        if (section->path.starts_with("OneNote_RecycleBin/")) binned_path = section->path;
    }
    ASSERT_FALSE(binned_path.empty());
    // A made-up page id that Overview.one does not list. It still resolves while no section is
    // shown, because the page is then not checked.
    const ExGuid page{guid(7), 3};
    const Visit overview{copy.string(), identity("Overview.one"), page, std::nullopt, false};
    struct Case {
        const char* name;
        Visit visit;
        std::optional<std::string> section;
    };
    Visit in_bin{copy.string(), identity(binned_path), page, std::nullopt, true};
    // The same section as in_bin with only the flag changed. A visit resolves when the flag agrees
    // with where the section is now, so this one must not.
    Visit was_outside = in_bin;
    was_outside.binned = false;
    Visit unknown = overview;
    unknown.section = guid(200);
    // Keeps the identity of a section that is open, so only the differing notebook path can make
    // it fail.
    Visit closed = overview;
    closed.notebook = (dir / "elsewhere").string();
    const std::vector<Case> cases = {
        {"a section not shown", overview, "Overview.one"},
        {"in the bin as it was", in_bin, binned_path},
        {"moved into the bin since", was_outside, std::nullopt},
        {"no such section", unknown, std::nullopt},
        {"a closed notebook", closed, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No shown section is given, so these cases test only how the notebook and the section are
        // found.
        const auto found = resolve(open, std::nullopt, c.visit);
        EXPECT_EQ(found ? std::optional(found->section) : std::nullopt, c.section);
        if (found) {
            EXPECT_EQ(found->library, library);
            EXPECT_EQ(found->page, page);
        }
    }

    // Shown in the focused pane, the section must still list the page.
    const auto read = testing::read_section(library, "Overview.one");
    ASSERT_TRUE(read && !read->pages.empty());
    const std::optional<Shown> shown =
        Shown{library::Library::key(copy.string(), "Overview.one"), read->pages};
    // The very visit that resolved in the first case above; only the shown section and its list of
    // pages are new.
    EXPECT_FALSE(resolve(open, shown, overview)) << "a page the shown section lacks";
    Visit listed = overview;
    // A page taken from the list itself, which makes the same section resolve again.
    listed.page = read->pages.back().space;
    const auto found = resolve(open, shown, listed);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->section, "Overview.one");

    // A section file alone is its own path; shown, it must list the page too.
    const fs::path file = dir / "alone.one";
    fs::copy_file(base::testing::real_fixtures().parent_path() / "sections" / "page-versions.one",
                  file);
    auto alone =
        std::make_shared<library::Library>(library::Library::section(file, dir / "alone cache"));
    const std::vector<std::shared_ptr<library::Library>> both{library, alone};
    // The section Guid is made up and the notebook is the file's own address, so the visit can be
    // found only by that address.
    const Visit lone{alone->address(), guid(1), page, std::nullopt, false};
    const auto by_path = resolve(both, std::nullopt, lone);
    ASSERT_TRUE(by_path);
    EXPECT_EQ(by_path->section, alone->address());
    EXPECT_EQ(by_path->library, alone);
    const std::optional<Shown> shown_alone =
        Shown{library::Library::key(alone->address(), alone->address()), {}};
    // The key uses the address for both the notebook and the section, as a lone file is both, and
    // the empty list of pages makes the visit's page missing.
    EXPECT_FALSE(resolve(both, shown_alone, lone)) << "the shown file lacks the page";
    EXPECT_TRUE(resolve(both, shown, lone)) << "another section shown takes it on trust";
}

}  // namespace
}  // namespace quillmere::navigation
