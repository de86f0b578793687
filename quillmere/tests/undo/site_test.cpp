// Pages taken out of a section and put back, rearranged and retitled through a site, on copies of
// the real notebooks and sections: every change undone by the change it yields leaves the listing
// and every page as they were (identity and creation time kept), the recycle bin holds exactly
// the pages taken out, and the files agree once synced. Then the edge cases, one table per change.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>

#include "onestore/op/op.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "quillmere/rename/retitled.hpp"
#include "quillmere/tests/undo/sites.hpp"

namespace quillmere::undo {
namespace {

using namespace testing;
using base::testing::ScratchFolder;

std::multiset<Guid> identities(const std::vector<Row>& rows, std::size_t from, std::size_t to) {
    std::multiset<Guid> found;
    for (std::size_t k = from; k < to; ++k) {
        if (rows[k].identity) found.insert(*rows[k].identity);
    }
    return found;
}

// Whether the store copies every page of the listing and its writer takes the copies back (pages
// holding outline groups refuse).
bool copyable(const notebook::Replica& replica, const std::vector<ExGuid>& pages) {
    return std::all_of(pages.begin(), pages.end(), [&](const ExGuid& id) {
        auto page = replica.page(id);
        if (!page) return false;
        auto import = notebook::session::moved(*page, AUTHOR);
        return import && notebook::session::importable(*import, AUTHOR).has_value();
    });
}

struct Tally {
    std::size_t sections = 0;
    std::size_t removes = 0;
    std::size_t refused = 0;
};

// Removes `from` to `to` (listing positions) and puts them back, checking the bin in between.
void remove_and_restore(Site& site, const fs::path& folder, bool bin, std::size_t from,
                        std::size_t to, Tally& tally) {
    const auto start = rows(*site.replica);
    const auto before = listing(*site.replica);
    const auto all = ids(before);
    ASSERT_LE(to, all.size());
    const std::vector<ExGuid> leaving(all.begin() + static_cast<std::ptrdiff_t>(from),
                                      all.begin() + static_cast<std::ptrdiff_t>(to));
    SCOPED_TRACE("removing " + std::to_string(from) + " to " + std::to_string(to));
    if (!copyable(*site.replica, leaving)) {
        // The bin takes copies first: a page the store cannot copy stays where it is.
        // A page that could not be put back is not taken out, bin or no bin.
        auto refused = site.change(Remove{leaving, std::nullopt, false}, before.front().space);
        EXPECT_FALSE(refused.has_value());
        ++tally.refused;
        EXPECT_EQ(rows(*site.replica), start);
        EXPECT_TRUE(binned(folder).empty() || bin);
        return;
    }
    const auto bin_before = binned(folder);
    auto removed = take(site, Remove{leaving, std::nullopt, false}, before.front().space);
    ASSERT_TRUE(removed.has_value());
    ++tally.removes;
    EXPECT_EQ(removed->gone, leaving);
    const auto during = listing(*site.replica);
    const bool emptied = leaving.size() == before.size();
    EXPECT_EQ(during.size(), before.size() - leaving.size() + (emptied ? 1 : 0));
    for (const auto& id : leaving) {
        EXPECT_TRUE(std::none_of(during.begin(), during.end(),
                                 [&](const auto& entry) { return entry.space == id; }));
    }
    if (emptied) {
        // A blank page made in the same edit, shown, and named for the way back.
        ASSERT_EQ(during.size(), 1U);
        EXPECT_EQ(removed->show, during.front().space);
        EXPECT_EQ(std::get<Restore>(inverse(*removed)).created, during.front().space);
    }
    if (bin) {
        auto expected = bin_before;
        for (const auto& identity : identities(start, from, to)) expected.insert(identity);
        EXPECT_EQ(binned(folder), expected);
    } else {
        EXPECT_EQ(binned(folder), bin_before);
    }
    auto back = site.change(inverse(*removed), removed->show);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    ASSERT_TRUE(back->has_value());
    auto restored = std::move(*back);
    EXPECT_EQ(rows(*site.replica), start);
    EXPECT_EQ(binned(folder), bin_before) << "the bin holds none of the pages put back";
    if (emptied) {
        EXPECT_EQ(restored->gone, std::vector<ExGuid>{during.front().space});
    }
}

void arrange_and_retitle(Site& site) {
    const auto start = rows(*site.replica);
    const auto before = listing(*site.replica);
    // Every page in reverse order.
    Arrange reversed;
    for (auto entry = before.rbegin(); entry != before.rend(); ++entry) {
        // The page put first takes level 1, as the first page of a section must.
        reversed.order.emplace_back(entry->space, reversed.order.empty() ? 1 : entry->level);
        reversed.moved.push_back(entry->space);
    }
    auto arranged = take(site, reversed);
    ASSERT_TRUE(arranged.has_value());
    auto turned = listing(*site.replica);
    ASSERT_EQ(turned.size(), before.size());
    for (std::size_t k = 0; k < turned.size(); ++k) {
        EXPECT_EQ(turned[k].space, reversed.order[k].first);
    }
    auto back = take(site, inverse(*arranged));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(listing(*site.replica), before);
    EXPECT_EQ(rows(*site.replica), start);

    const auto& first = before.front();
    auto page = site.replica->page(first.space);
    ASSERT_TRUE(page.has_value());
    if (!rename::retitled(page->objects, first.space, "x").has_value()) return;
    auto retitled = take(site, Retitle{first.title, "Renamed by undo", first.space});
    ASSERT_TRUE(retitled.has_value());
    EXPECT_EQ(listing(*site.replica).front().title, "Renamed by undo");
    auto again = take(site, inverse(*retitled));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(rows(*site.replica), start);
}

// The sections of `library` worth changing: readable, outside the bin, two pages or more.
std::vector<std::string> sections_of(const library::Library& library) {
    std::vector<std::string> paths;
    if (library.lone()) {
        for (const auto& tab : library.tabs("")) paths.push_back(tab.path);
        return paths;
    }
    for (const auto* section : library.session()->root().all_sections()) {
        if (section->readable() == nullptr || section->path.starts_with("OneNote_RecycleBin/")) {
            continue;
        }
        paths.push_back(section->path);
    }
    return paths;
}

void every_change(const LibraryHandle& library, const fs::path& folder, bool bin,
                  const std::vector<std::string>& paths, Tally& tally) {
    for (const auto& path : paths) {
        SCOPED_TRACE(folder.string() + " " + path);
        auto opened = open_section(library, path);
        if (!opened) continue;
        const auto count = listing(*opened->replica).size();
        if (count < 2) continue;
        ++tally.sections;
        Site site = site_on(*opened);
        const auto step = [&](std::size_t from, std::size_t to) {
            remove_and_restore(site, folder, bin, from, to, tally);
        };
        step(0, 1);
        const auto start = rows(*opened->replica);
        if (count >= 4) step(count / 2 - 1, count / 2 + 1);
        step(count - 1, count);
        step(0, count);
        arrange_and_retitle(site);
        EXPECT_EQ(rows(*opened->replica), start);
        ASSERT_TRUE(synced(*opened->section)) << "the edits reach the file";
        EXPECT_EQ(file_rows(opened->section->path()), start);
        EXPECT_TRUE(notebook::session::Section::close(std::move(*opened->section)).has_value());
    }
}

class UndoSiteReal : public ::testing::TestWithParam<quillmere::testing::RealSection> {};

TEST_P(UndoSiteReal, EveryChangeOfEveryRealSectionUndoesToTheStart) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto& where = GetParam();
    ScratchFolder scratch;
    Tally tally;
    if (!where.notebook.empty()) {
        const fs::path folder =
            quillmere::testing::writable_copy(where.notebook, scratch / "notebook");
        auto library = notebook_at(folder, scratch / "cache");
        ASSERT_NE(library->session(), nullptr) << where.notebook;
        const auto paths = sections_of(*library);
        const std::string path = where.file.generic_string();
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            GTEST_SKIP() << path << " is no readable section of its notebook's listing";
        }
        every_change(library, folder, true, {path}, tally);
    } else {
        // A format the reader refuses by name opens nowhere (its refusal is tested there).
        if (const auto refusal =
                onestore::testing::known_refusal(::base::testing::read_file(where.file))) {
            GTEST_SKIP() << "refused as " << *refusal;
        }
        // A lone section has no listing and no bin: the changes stay in the section.
        const fs::path copy = scratch / "lone" / where.file.filename();
        fs::create_directories(copy.parent_path());
        fs::copy_file(where.file, copy);
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
        auto library =
            std::make_shared<library::Library>(library::Library::section(copy, scratch / "cache"));
        every_change(library, copy.parent_path(), false, sections_of(*library), tally);
    }
    if (tally.sections == 0) GTEST_SKIP() << "fewer than two pages";
    EXPECT_GT(tally.removes, 0U) << "some page of the section is taken out and put back";
    std::cout << "undo sites: " << tally.removes << " removes undone, " << tally.refused
              << " refused (pages the store cannot copy or write back)\n";
}

INSTANTIATE_TEST_SUITE_P(Sections, UndoSiteReal,
                         ::testing::ValuesIn(quillmere::testing::real_sections()),
                         quillmere::testing::real_section_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UndoSiteReal);

}  // namespace
}  // namespace quillmere::undo

namespace quillmere::undo {
namespace {

using namespace testing;
using base::testing::ScratchFolder;

bool among_positions(const std::vector<std::size_t>& positions, std::size_t k) {
    return std::find(positions.begin(), positions.end(), k) != positions.end();
}

std::size_t position_of(const Listing& pages, const ExGuid& id) {
    return static_cast<std::size_t>(
        std::find_if(pages.begin(), pages.end(),
                     [&](const auto& entry) { return entry.space == id; }) -
        pages.begin());
}

// A copy of the study notes with a section of four pages or more that the store copies whole.
struct Study {
    ScratchFolder scratch;
    fs::path folder;
    LibraryHandle library;
    std::optional<Opened> opened;

    // The first such section that `wanted` also accepts.
    explicit Study(const std::function<bool(const Listing&)>& wanted = {}) {
        folder = quillmere::testing::study_notes(scratch.path());
        library = notebook_at(folder, scratch / "cache");
        for (const auto& path : sections_of(*library)) {
            auto candidate = open_section(library, path);
            if (!candidate) continue;
            const auto found = listing(*candidate->replica);
            const auto pages = ids(found);
            if (pages.size() >= 4 && copyable(*candidate->replica, pages) &&
                (!wanted || wanted(found))) {
                opened = std::move(candidate);
                return;
            }
            static_cast<void>(notebook::session::Section::close(std::move(*candidate->section)));
        }
    }
    ~Study() {
        if (opened && opened->section) {
            static_cast<void>(notebook::session::Section::close(std::move(*opened->section)));
        }
    }
    Site site(bool creation = true) const { return site_on(*opened, creation); }
    Listing pages() const { return listing(*opened->replica); }
};

TEST(UndoSite, RemovedPagesKeepTheFirstLaterPageThatStayed) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Study study;
    ASSERT_TRUE(study.opened.has_value());
    Site site = study.site();
    const auto before = study.pages();
    const auto n = before.size();
    struct Case {
        std::vector<std::size_t> removed;
        // The position of every removed page's next; none: absent.
        std::vector<std::optional<std::size_t>> next;
    };
    const std::vector<Case> cases{
        {{1, 2}, {3, 3}},
        {{n - 1}, {std::nullopt}},
        {{0, 2}, {1, 3}},
        {{n - 2, n - 1}, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // Pages put back are new pages of the section: their ids are read again each time.
        const auto current = study.pages();
        std::vector<ExGuid> leaving;
        for (auto k : c.removed) leaving.push_back(current[k].space);
        auto removed = take(site, Remove{leaving, std::nullopt, false});
        ASSERT_TRUE(removed.has_value());
        const auto restore = std::get<Restore>(inverse(*removed));
        ASSERT_EQ(restore.kept.size(), c.next.size());
        for (std::size_t k = 0; k < c.next.size(); ++k) {
            EXPECT_EQ(restore.kept[k].next,
                      c.next[k] ? std::optional<ExGuid>(current[*c.next[k]].space) : std::nullopt);
            EXPECT_EQ(restore.kept[k].level, current[c.removed[k]].level);
        }
        ASSERT_TRUE(take(site, restore).has_value());
        // Back in their places: the titles and levels in the order they had.
        const auto after = study.pages();
        ASSERT_EQ(after.size(), n);
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_EQ(after[k].title, before[k].title);
            EXPECT_EQ(after[k].level, before[k].level);
        }
    }
}

// The page after a removed first page becomes the first and so takes level 1; putting the
// removed pages back before it gives it its level again.
TEST(UndoSite, SubpagesAfterRemovedFirstPagesGetTheirLevelsBack) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Study study([](const Listing& pages) { return pages[1].level > 1; });
    ASSERT_TRUE(study.opened.has_value()) << "a section whose second page is a subpage";
    const auto start = rows(*study.opened->replica);
    const auto n = start.size();
    struct Case {
        std::string name;
        std::vector<std::size_t> removed;
    };
    const std::vector<Case> cases{
        {"the first page", {0}},
        {"the first page and the last", {0, n - 1}},
        {"the first page and its subpage", {0, 1}},
        {"the subpage alone", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Site site = study.site();
        const auto current = study.pages();
        std::vector<ExGuid> leaving;
        for (auto k : c.removed) leaving.push_back(current[k].space);
        auto removed = take(site, Remove{leaving, std::nullopt, false});
        ASSERT_TRUE(removed.has_value());
        EXPECT_EQ(study.pages().front().level, 1U) << "a section's first page has level 1";
        ASSERT_TRUE(take(site, inverse(*removed)).has_value());
        EXPECT_EQ(rows(*study.opened->replica), start);
        EXPECT_TRUE(binned(study.folder).empty());
    }
}

// An arrangement puts the pages in the order asked, and the arrangement it yields puts every page
// back, also when no moved page has a later page that stays to go before.
TEST(UndoSite, ArrangingAndItsInverseLeaveEveryPageWhereAsked) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Study study([](const Listing& pages) { return pages[1].level > 1; });
    ASSERT_TRUE(study.opened.has_value()) << "a section whose second page is a subpage";
    const auto start = rows(*study.opened->replica);
    const auto before = study.pages();
    const auto n = before.size();
    std::vector<std::size_t> all(n);
    for (std::size_t k = 0; k < n; ++k) all[k] = k;
    std::vector<std::size_t> reversed(all.rbegin(), all.rend());
    std::vector<std::size_t> to_end(all.begin() + 1, all.end());
    to_end.push_back(0);
    std::vector<std::size_t> two_to_end(all.begin() + 2, all.end());
    two_to_end.insert(two_to_end.end(), {0, 1});
    std::vector<std::size_t> to_start{n - 1};
    to_start.insert(to_start.end(), all.begin(), all.end() - 1);
    struct Case {
        std::string name;
        // Listing positions in the order wanted, and those moved.
        std::vector<std::size_t> order;
        std::vector<std::size_t> moved;
    };
    const std::vector<Case> cases{
        {"a full reversal", reversed, all},
        {"the first page to the end", to_end, {0}},
        {"the last page to the start", to_start, {n - 1}},
        {"the first two pages to the end", two_to_end, {0, 1}},
        {"the order as it is", all, {1}},
    };
    Site site = study.site();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Arrange change;
        for (auto k : c.order) {
            // The first page of a section has level 1.
            const std::uint32_t level = change.order.empty() ? 1 : before[k].level;
            change.order.emplace_back(before[k].space, level);
        }
        for (auto k : c.moved) change.moved.push_back(before[k].space);
        // The page that comes first takes level 1, so it is moved too.
        if (before[c.order.front()].level != 1 && !among_positions(c.moved, c.order.front())) {
            change.moved.push_back(before[c.order.front()].space);
        }
        auto arranged = take(site, change);
        ASSERT_TRUE(arranged.has_value());
        const auto turned = study.pages();
        std::vector<std::pair<ExGuid, std::uint32_t>> got;
        for (const auto& entry : turned) got.emplace_back(entry.space, entry.level);
        // Pages the order leaves out stay in front of those it places.
        std::vector<std::pair<ExGuid, std::uint32_t>> wanted;
        for (const auto& entry : before) {
            if (!among_positions(c.order, position_of(before, entry.space))) {
                wanted.emplace_back(entry.space, entry.level);
            }
        }
        wanted.insert(wanted.end(), change.order.begin(), change.order.end());
        EXPECT_EQ(got, wanted);
        ASSERT_TRUE(take(site, inverse(*arranged)).has_value());
        EXPECT_EQ(study.pages(), before);
        EXPECT_EQ(rows(*study.opened->replica), start);
    }
}

TEST(UndoSite, ChangesWithNothingToDoLeaveSectionAndBinAlone) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Study study;
    ASSERT_TRUE(study.opened.has_value());
    Site site = study.site();
    const auto before = study.pages();
    const ExGuid absent{onestore::revisions::Guid{1, 2, 3}, 1};
    const auto first = before.front();
    const std::string spaced = "  " + first.title + " \t";
    struct Case {
        std::string name;
        Change change;
    };
    const std::vector<Case> cases{
        {"remove of pages no longer listed", Remove{{absent}, std::nullopt, false}},
        {"removing a new page the user wrote in", Remove{{first.space}, std::nullopt, true}},
        {"retitle of a page retitled since", Retitle{first.title + " and more", "X", first.space}},
        {"retitle of a page no longer listed", Retitle{first.title, "X", absent}},
        {"arrange of pages no longer listed", Arrange{{{absent, 1}}, {absent}}},
        {"restore of pages already back",
         Restore{{Kept{study.opened->replica->page(first.space).value(), std::nullopt, 1}},
                 std::nullopt,
                 false}},
    };
    ASSERT_TRUE(study.opened->replica->page(first.space)->identity.has_value());
    const auto start = rows(*study.opened->replica);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = site.change(c.change, first.space);
        ASSERT_TRUE(result.has_value()) << result.error().to_string();
        EXPECT_FALSE(result->has_value());
        EXPECT_EQ(rows(*study.opened->replica), start);
        EXPECT_TRUE(binned(study.folder).empty());
        EXPECT_EQ(site.library, study.library) << "no bin work, no new library";
    }
    // Titles compare trimmed: a title that differs only by white space is the one expected.
    auto renamed = take(site, Retitle{spaced, "Renamed", first.space});
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(study.pages().front().title, "Renamed");
    EXPECT_EQ(std::get<Retitle>(inverse(*renamed)).to, spaced);
}

TEST(UndoSite, ARemoveSkipsPagesNoLongerListedAndARestoreThoseAlreadyBack) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Study study;
    ASSERT_TRUE(study.opened.has_value());
    Site site = study.site();
    const auto before = study.pages();
    const ExGuid absent{onestore::revisions::Guid{9}, 1};
    auto removed =
        take(site, Remove{{absent, before[1].space, before[2].space}, std::nullopt, false});
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->gone, (std::vector<ExGuid>{before[1].space, before[2].space}));
    EXPECT_NE(site.library, study.library) << "the site's library follows the bin's change";
    EXPECT_EQ(binned(study.folder).size(), 2U);
    auto restore = std::get<Restore>(inverse(*removed));
    // Another device put the first one back already: only the second returns.
    Restore first_only{{restore.kept[0]}, std::nullopt, false};
    ASSERT_TRUE(take(site, first_only).has_value());
    auto rest = take(site, restore);
    ASSERT_TRUE(rest.has_value());
    ASSERT_EQ(std::get<Remove>(inverse(*rest)).pages.size(), 1U);
    EXPECT_EQ(study.pages().size(), before.size());
    EXPECT_TRUE(binned(study.folder).empty());
}

TEST(UndoSite, ARestoreWhoseAnchorWentComesBackAtTheEnd) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Study study;
    ASSERT_TRUE(study.opened.has_value());
    Site site = study.site();
    const auto before = study.pages();
    auto removed = take(site, Remove{{before[0].space}, std::nullopt, false});
    ASSERT_TRUE(removed.has_value());
    // Its anchor leaves too, for good.
    ASSERT_TRUE(take(site, Remove{{before[1].space}, std::nullopt, false}).has_value());
    ASSERT_TRUE(take(site, inverse(*removed)).has_value());
    const auto after = study.pages();
    ASSERT_EQ(after.size(), before.size() - 1);
    EXPECT_EQ(after.back().title, before[0].title);
}

// Two pages deleted one after the other and put back newest first: the first one put back is a
// new page of the section, and the other still finds it by title and identity and goes before it.
TEST(UndoSite, ARestoreFindsItsAnchorPutBackUnderANewId) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Study study;
    ASSERT_TRUE(study.opened.has_value());
    Site site = study.site();
    const auto before = study.pages();
    auto first = take(site, Remove{{before[1].space}, std::nullopt, false});
    ASSERT_TRUE(first.has_value());
    auto second = take(site, Remove{{before[2].space}, std::nullopt, false});
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(take(site, inverse(*second)).has_value());
    ASSERT_TRUE(take(site, inverse(*first)).has_value());
    const auto after = study.pages();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < after.size(); ++k) {
        EXPECT_EQ(after[k].title, before[k].title) << k;
        EXPECT_EQ(after[k].level, before[k].level) << k;
    }
}

TEST(UndoSite, EmptyingASectionMakesABlankPageThatRestoreRemovesOnlyWhileBlank) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Study study;
    ASSERT_TRUE(study.opened.has_value());
    const auto before = study.pages();
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed into" : "blank");
        Site site = study.site();
        auto removed = take(site, Remove{ids(study.pages()), std::nullopt, false});
        ASSERT_TRUE(removed.has_value());
        const auto made = study.pages();
        ASSERT_EQ(made.size(), 1U);
        EXPECT_EQ(removed->show, made.front().space);
        if (typed) {
            // Typed into: the blank page gets a title.
            auto blank_page = study.opened->replica->page(made.front().space);
            ASSERT_TRUE(blank_page.has_value());
            ASSERT_TRUE(notebook::session::blank(*blank_page));
            auto op = rename::retitled(blank_page->objects, made.front().space, "Typed");
            ASSERT_TRUE(op.has_value()) << op.error().to_string();
            ASSERT_TRUE(site.apply({*op}).has_value());
            auto page = study.opened->replica->page(made.front().space);
            ASSERT_TRUE(page.has_value());
            ASSERT_FALSE(notebook::session::blank(*page));
        }
        auto restored = take(site, inverse(*removed));
        ASSERT_TRUE(restored.has_value());
        const auto after = study.pages();
        EXPECT_EQ(after.size(), before.size() + (typed ? 1 : 0));
        EXPECT_EQ(restored->gone.empty(), typed);
        if (typed) {
            // The page the user wrote in stays, and is no new page any more.
            EXPECT_EQ(after.front().title, "Typed");
            auto kept = site.change(Remove{{after.front().space}, std::nullopt, true}, {});
            ASSERT_TRUE(kept.has_value());
            EXPECT_FALSE(kept->has_value());
        }
    }
}

TEST(UndoSite, NewPagesAreTakenBackOnlyWhileBlankAndNeverThroughTheBin) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Study study;
    ASSERT_TRUE(study.opened.has_value());
    Site site = study.site();
    const auto before = study.pages();
    auto creation = onestore::pages::PageCreation::create(std::nullopt, std::nullopt, "Ann");
    ASSERT_TRUE(creation.has_value());
    const ExGuid fresh{creation->guid, 1};
    ASSERT_TRUE(site.apply({onestore::op::Op{onestore::op::Op::Section{onestore::op::SectionOp{
                               onestore::op::SectionOp::Create{*creation}}}}})
                    .has_value());
    auto removed = take(site, Remove{{fresh}, before.front().space, true});
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->show, before.front().space);
    EXPECT_TRUE(binned(study.folder).empty());
    EXPECT_EQ(site.library, study.library);
    const auto restore = std::get<Restore>(inverse(*removed));
    EXPECT_TRUE(restore.added);
    auto back = take(site, restore);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::get<Remove>(inverse(*back)).added);
    EXPECT_EQ(study.pages().size(), before.size() + 1);
    EXPECT_TRUE(binned(study.folder).empty());
}

TEST(UndoSite, EmptyingASectionWithoutACreationRecordShowsTheFirstRemovedPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Study study;
    ASSERT_TRUE(study.opened.has_value());
    Site site = study.site(false);
    const auto before = study.pages();
    Ops ops;
    const auto after = site.after(before, ids(before), std::nullopt, ops);
    EXPECT_EQ(after.show, before.front().space);
    EXPECT_FALSE(after.created.has_value());
    EXPECT_TRUE(ops.empty());
    // With a preferred page that stays, that page; else the next one that stays, else the one
    // before.
    struct Case {
        std::vector<std::size_t> leaving;
        std::optional<std::size_t> preferred;
        std::size_t shown;
    };
    const auto n = before.size();
    for (const Case& c : std::vector<Case>{{{1}, 3, 3},
                                           {{1}, 1, 2},
                                           {{1, 2}, std::nullopt, 3},
                                           {{n - 2, n - 1}, std::nullopt, n - 3},
                                           {{n - 1}, n - 1, n - 2}}) {
        std::vector<ExGuid> leaving;
        for (auto k : c.leaving) leaving.push_back(before[k].space);
        const std::optional<ExGuid> preferred =
            c.preferred ? std::optional<ExGuid>(before[*c.preferred].space) : std::nullopt;
        EXPECT_EQ(site.after(before, leaving, preferred, ops).show, before[c.shown].space);
    }
}

}  // namespace
}  // namespace quillmere::undo
