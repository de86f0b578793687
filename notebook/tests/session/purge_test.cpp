// Emptying the recycle bin on a copy of the real study notebook, its bin filled by the program:
// binned pages and sections carry the time they went in, and the purge takes what lay there more
// than 60 days, never trusting a clock that runs ahead of the files.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>

#include "notebook/now.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/tests/session/books.hpp"

namespace notebook::session {
namespace {

namespace fs = std::filesystem;
using onestore::revisions::Guid;

constexpr std::string_view DELETED = "OneNote_RecycleBin/OneNote_DeletedPages.one";
// A day in ticks of 100 nanoseconds: 86,400 seconds of 10,000,000 ticks.
constexpr std::uint64_t DAY = 864'000'000'000ull;

// Reads the file's bytes from the book rather than asking the notebook, so the checks see what was
// written to disk. A file that cannot be read records a failure and gives an empty list.
std::vector<StoredPage> stored(const testing::Book& book, std::string_view path) {
    auto pages = stored_pages(book.bytes(std::string(path)));
    EXPECT_TRUE(pages.has_value()) << path;
    return pages ? std::move(*pages) : std::vector<StoredPage>{};
}

// Pages without an identity are left out, so the set can be smaller than the number of pages in
// the section.
std::set<Guid> held(const testing::Book& book) {
    std::set<Guid> found;
    for (const auto& page : stored(book, DELETED)) {
        if (page.page.identity) found.insert(*page.page.identity);
    }
    return found;
}

// The page space in the deleted-pages section of the page whose identity is `identity`.
ExGuid binned_space(const testing::Book& book, const Guid& identity) {
    // The page's space in the bin has to be looked up, because `mark_deleted` takes spaces while
    // the tests know pages by identity. An absent identity never equals the one sought.
    for (const auto& page : stored(book, DELETED)) {
        if (page.page.identity == identity) return page.id;
    }
    ADD_FAILURE() << "not in the bin";
    return {};
}

// Sends the section `name` of the folder "Notes" to the bin as the application does.
bool bin_section(Notebook& notebook, std::string_view name) {
    // The entry is fetched while the folder still lists the section, since its identity is needed
    // afterwards to remove that listing. Then come the file, the bin's table, the folder's table
    // and a refresh; the first step to fail stops the rest and returns false.
    auto entry = notebook.entry("Notes", name);
    if (!entry || !entry->identity) return false;
    auto binned = notebook.send_to_bin("Notes/" + std::string(name), entry->name, std::nullopt);
    if (!binned || !notebook.list_binned(*binned, *entry)) return false;
    const std::array remove = {TocEdit{TocEdit::Remove{*entry->identity}}};
    return notebook.edit_toc("Notes", remove).has_value() && notebook.refresh().has_value();
}

// Paths come in the order the notebook lists them, which a later test depends on. They come from
// the notebook's own view, so a file added from outside shows up after a refresh.
std::vector<std::string> bin_sections(const Notebook& notebook) {
    std::vector<std::string> paths;
    auto bin = notebook.folder("OneNote_RecycleBin");
    if (!bin) return paths;
    for (const auto& section : (*bin)->sections) paths.push_back(section.path);
    return paths;
}

TEST(Purge, TheBinKeepsWhatWentInWithinSixtyDaysAndWhatCarriesNoTime) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    testing::Book book;
    ASSERT_TRUE(testing::Book::study(book));
    Notebook notebook = book.open();
    // One page will be aged 61 days, one 59 days, and the third keeps the time it gets on going
    // in.
    const auto pages = testing::movable_pages(book, 3);
    ASSERT_EQ(pages.size(), 3U);

    // Rounded down to a whole second like the stamps: with the raw time, a page binned later in
    // the same second could seem to have gone in too early. The upper bound needs no rounding.
    const std::uint64_t before = bin_clock(notebook::now());
    ASSERT_TRUE(task::complete(notebook.recycle_pages_async(pages, "Ann")));
    ASSERT_TRUE(bin_section(notebook, "Javascript.one"));
    ASSERT_TRUE(bin_section(notebook, "Technical.one"));
    const std::uint64_t after = notebook::now();
    // Going in stamps every page, copied or in a whole section, with the time.
    for (const char* path : {DELETED.data(), "OneNote_RecycleBin/Javascript.one",
                             "OneNote_RecycleBin/Technical.one"}) {
        SCOPED_TRACE(path);
        const auto binned = stored(book, path);
        // An empty list would skip the loop and prove nothing about the stamps.
        ASSERT_FALSE(binned.empty());
        for (const auto& page : binned) {
            ASSERT_TRUE(page.deleted.has_value()) << page.page.title;
            EXPECT_GE(*page.deleted, before);
            EXPECT_LE(*page.deleted, after);
        }
    }
    // A section put in the bin by another program records no time; one page left without it
    // keeps the whole section.
    fs::copy_file(book.root / "Notes/Training.one", book.root / "OneNote_RecycleBin/Training.one");
    ASSERT_TRUE(notebook.refresh());
    const auto bins = bin_sections(notebook);
    ASSERT_EQ(std::count(bins.begin(), bins.end(), "OneNote_RecycleBin/Training.one"), 1);
    const auto untimed = stored(book, "OneNote_RecycleBin/Training.one");
    // With fewer than two pages `all_but_one` would be empty, and `mark_deleted` takes an empty
    // list to mean every page.
    ASSERT_GE(untimed.size(), 2U);
    for (const auto& page : untimed) ASSERT_FALSE(page.deleted.has_value());
    std::vector<ExGuid> all_but_one;
    // Stops one short of the end: of three pages the first two are taken, and the last is left
    // without a time.
    for (std::size_t i = 0; i + 1 < untimed.size(); ++i) all_but_one.push_back(untimed[i].id);

    // Taken once and used both for the stamps and for the purge, so the ages are exact however
    // long the test runs.
    const std::uint64_t now = bin_clock(notebook::now());
    ASSERT_TRUE(
        notebook.mark_deleted(DELETED, now - 61 * DAY, {binned_space(book, *pages[0].identity)}));
    ASSERT_TRUE(
        notebook.mark_deleted(DELETED, now - 59 * DAY, {binned_space(book, *pages[1].identity)}));
    ASSERT_TRUE(notebook.mark_deleted("OneNote_RecycleBin/Javascript.one", now - 61 * DAY, {}));
    ASSERT_TRUE(
        notebook.mark_deleted("OneNote_RecycleBin/Training.one", now - 61 * DAY, all_but_one));
    // A whole section goes only when every page has expired.
    const auto technical = stored(book, "OneNote_RecycleBin/Technical.one");
    ASSERT_GE(technical.size(), 2U);
    // The order matters: the first call ages the whole section 61 days, and the second brings the
    // last page back to 30. The other way round, every page would have expired and the section
    // would go.
    ASSERT_TRUE(notebook.mark_deleted("OneNote_RecycleBin/Technical.one", now - 61 * DAY, {}));
    ASSERT_TRUE(notebook.mark_deleted("OneNote_RecycleBin/Technical.one", now - 30 * DAY,
                                      {technical.back().id}));

    // Forgets the storage calls made while setting up, so the counts below belong to the purge.
    book.storage->calls.clear();
    auto purged = notebook.purge_bin(now);
    ASSERT_TRUE(purged.has_value()) << purged.error();
    // One expired page out of the deleted-pages section and one whole section, `Javascript.one`,
    // which counts as one however many pages it held.
    EXPECT_EQ(purged->removed, 2U);
    EXPECT_TRUE(purged->skipped.empty());
    EXPECT_EQ(held(book), (std::set<Guid>{*pages[1].identity, *pages[2].identity}));
    EXPECT_EQ(book.calls("commit " + std::string(DELETED)), 1U);
    EXPECT_EQ(book.calls("delete OneNote_RecycleBin/Javascript.one"), 1U);
    EXPECT_FALSE(fs::exists(book.root / "OneNote_RecycleBin/Javascript.one"));
    EXPECT_TRUE(fs::exists(book.root / "OneNote_RecycleBin/Technical.one"));
    EXPECT_TRUE(fs::exists(book.root / "OneNote_RecycleBin/Training.one"));
    // Listed again without the removed section.
    const auto listed = bin_sections(notebook);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "OneNote_RecycleBin/Javascript.one"), 0);

    // Nothing more is due: a second run writes nothing.
    book.storage->calls.clear();
    purged = notebook.purge_bin(now);
    ASSERT_TRUE(purged.has_value()) << purged.error();
    EXPECT_EQ(purged->removed, 0U);
    EXPECT_TRUE(book.storage->calls.empty());
}

TEST(Purge, TheClockCountsNoFurtherThanADayPastTheNewestFile) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    constexpr std::uint64_t YEAR = 365 * DAY;
    struct Case {
        const char* name;
        // Added to the system time for the purge's clock.
        std::uint64_t ahead;
        // How long before the system time each of two pages went in, and whether it goes.
        std::uint64_t first;
        bool first_goes;
        std::uint64_t second;
        bool second_goes;
    };
    // In the first case the clock counts as about a day past the files just written: the pages are
    // some 62 and 31 days old, and one goes. Taken at its word, the clock would make the second
    // over 3,600 days old. In the second case 10,000,000 ticks, one second, separate staying from
    // going.
    const Case cases[] = {
        {"ten years ahead", 10 * YEAR, 61 * DAY, true, 30 * DAY, false},
        {"exactly sixty days is not more", 0, 60 * DAY, false, 60 * DAY + 10'000'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Book book;
        ASSERT_TRUE(testing::Book::study(book));
        Notebook notebook = book.open();
        const auto pages = testing::movable_pages(book, 2);
        ASSERT_EQ(pages.size(), 2U);
        ASSERT_TRUE(task::complete(notebook.recycle_pages_async(pages, "Ann")));
        const std::uint64_t now = bin_clock(notebook::now());
        ASSERT_TRUE(notebook.mark_deleted(DELETED, now - c.first,
                                          {binned_space(book, *pages[0].identity)}));
        ASSERT_TRUE(notebook.mark_deleted(DELETED, now - c.second,
                                          {binned_space(book, *pages[1].identity)}));

        // The stamps were set from the real time and just the purge gets the shifted clock, so the
        // files themselves stay recent.
        auto purged = notebook.purge_bin(now + c.ahead);
        ASSERT_TRUE(purged.has_value()) << purged.error();
        std::set<Guid> kept;
        if (!c.first_goes) kept.insert(*pages[0].identity);
        if (!c.second_goes) kept.insert(*pages[1].identity);
        EXPECT_EQ(held(book), kept);
        EXPECT_EQ(purged->removed, 2U - kept.size());
    }
}

TEST(Purge, AnUnreadableDeletedPagesSectionIsPassedOverAndAFailedRemovalEndsTheRun) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    struct Case {
        const char* name;
        bool unreadable;
        // The removal of the first expired section fails.
        bool delete_fails;
        std::size_t removed;
    };
    const Case cases[] = {
        {"deleted pages unreadable", true, false, 2},
        {"a removal fails", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Book book;
        ASSERT_TRUE(testing::Book::study(book));
        Notebook notebook = book.open();
        const auto pages = testing::movable_pages(book, 1);
        ASSERT_EQ(pages.size(), 1U);
        ASSERT_TRUE(task::complete(notebook.recycle_pages_async(pages, "Ann")));
        ASSERT_TRUE(bin_section(notebook, "Javascript.one"));
        ASSERT_TRUE(bin_section(notebook, "Technical.one"));
        const auto listed = bin_sections(notebook);
        // Gives a path's position in the listing, or the listing's size when it is absent.
        const auto at = [&](std::string_view path) {
            return std::find(listed.begin(), listed.end(), path) - listed.begin();
        };
        // The three checks form a chain that ends below the size, so they prove the order and also
        // that all three sections are listed. The failing removal has to lie after the deleted
        // pages and before `Technical.one` for the outcomes below to mean anything.
        ASSERT_LT(at(DELETED), at("OneNote_RecycleBin/Javascript.one"));
        ASSERT_LT(at("OneNote_RecycleBin/Javascript.one"), at("OneNote_RecycleBin/Technical.one"));
        ASSERT_LT(at("OneNote_RecycleBin/Technical.one"), static_cast<long>(listed.size()));

        const std::uint64_t now = bin_clock(notebook::now());
        // `DELETED` views a string literal, so its data ends in a null and can serve as a C
        // string.
        for (const char* path : {DELETED.data(), "OneNote_RecycleBin/Javascript.one",
                                 "OneNote_RecycleBin/Technical.one"}) {
            ASSERT_TRUE(notebook.mark_deleted(path, now - 61 * DAY, {}));
        }
        // Done after the stamping, which needs a readable section. The temporary stream closes at
        // the end of the statement, so the new bytes are on disk before the purge.
        if (c.unreadable) {
            // As a protected section reads without its key: no pages to list.
            std::ofstream(book.root / DELETED, std::ios::binary | std::ios::trunc)
                << "not a section";
        }
        if (c.delete_fails) {
            // Makes the storage refuse the deletion of this one path; other paths are not
            // affected.
            book.storage->failures.emplace(
                "delete", std::pair{std::string("OneNote_RecycleBin/Javascript.one"),
                                    Error::io(IoError{IoKind::PermissionDenied, 0, {}})});
        }
        auto purged = notebook.purge_bin(now);
        if (c.delete_fails) {
            ASSERT_FALSE(purged.has_value());
            // This section had expired too and comes later in the listing, so its survival shows
            // that the run stopped at the failure.
            EXPECT_TRUE(fs::exists(book.root / "OneNote_RecycleBin/Technical.one"));
            // The deleted pages before it went.
            EXPECT_TRUE(held(book).empty());
            continue;
        }
        ASSERT_TRUE(purged.has_value()) << purged.error();
        // The two whole sections. The unreadable one is not counted as removed but reported in
        // `skipped` with its path, and its file stays in place.
        EXPECT_EQ(purged->removed, c.removed);
        ASSERT_EQ(purged->skipped.size(), 1U);
        EXPECT_EQ(purged->skipped.front().first, DELETED);
        EXPECT_FALSE(fs::exists(book.root / "OneNote_RecycleBin/Javascript.one"));
        EXPECT_FALSE(fs::exists(book.root / "OneNote_RecycleBin/Technical.one"));
        EXPECT_TRUE(fs::exists(book.root / DELETED));
    }
}

TEST(Purge, TheClockIsWholeSecondsWithinTheStoreTime) {
    constexpr std::uint64_t SECOND = 10'000'000ull;
    struct Case {
        std::uint64_t in;
        std::uint64_t out;
    };
    // Times before the epoch are raised to it, and a part of a second is dropped: 5 seconds and 7
    // ticks become 5 seconds. The end of the span is itself out of range, so 9 seconds beyond it
    // comes back as the last whole second before it.
    const Case cases[] = {
        {0, TIME32_EPOCH},
        {TIME32_EPOCH - 1, TIME32_EPOCH},
        {TIME32_EPOCH + 5 * SECOND + 7, TIME32_EPOCH + 5 * SECOND},
        {TIME32_EPOCH + TIME32_SPAN + 9 * SECOND, TIME32_EPOCH + TIME32_SPAN - SECOND},
    };
    for (const Case& c : cases) EXPECT_EQ(bin_clock(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace notebook::session
