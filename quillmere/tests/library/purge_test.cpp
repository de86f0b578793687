// The recycle bin's purge as the library runs it: over a fresh session of the notebook, a page that
// lay in the bin more than 60 days goes, and a notebook that cannot be opened again is told in one
// line naming it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/now.hpp"
#include "notebook/session/notebook.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere::library {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;

constexpr std::string_view DELETED = "OneNote_RecycleBin/OneNote_DeletedPages.one";
constexpr std::uint64_t DAY = 864'000'000'000ull;

TEST(Purge, TheLibraryEmptiesTheBinThroughAFreshSessionAndNamesItselfWhenItFails) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder home;
    const fs::path folder = testing::study_notes(home.path());
    const Library library = Library::notebook(folder.string(), home / "cache");
    ASSERT_EQ(library.failure(), nullptr) << *library.failure();

    // A page of the notebook binned, and its time in the bin set back 61 days.
    auto session = library.reopen();
    ASSERT_TRUE(session) << session.error().to_string();
    auto quick =
        notebook::session::stored_pages(base::testing::read_file(folder / "Quick Notes.one"));
    ASSERT_TRUE(quick && !quick->empty());
    const auto page = std::ranges::find_if(*quick, [](const auto& stored) {
        return stored.page.identity && notebook::session::moved(stored.page, "Ann");
    });
    ASSERT_NE(page, quick->end());
    ASSERT_TRUE(notebook::task::complete(session->recycle_pages_async({page->page}, "Ann")));
    const auto binned = [&] {
        auto pages = notebook::session::stored_pages(base::testing::read_file(folder / DELETED));
        EXPECT_TRUE(pages.has_value());
        return pages ? std::move(*pages) : std::vector<notebook::session::StoredPage>{};
    };
    const auto in_bin = binned();
    ASSERT_EQ(in_bin.size(), 1U);
    const std::uint64_t now = notebook::session::bin_clock(notebook::now());
    ASSERT_TRUE(session->mark_deleted(DELETED, now - 61 * DAY, {in_bin.front().id}));

    EXPECT_TRUE(library.purge(now).empty());
    EXPECT_TRUE(binned().empty());

    fs::remove_all(folder);
    const auto lines = library.purge(now);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(
        lines.front().starts_with(library.address() + ": emptying the recycle bin failed: "))
        << lines.front();
}

}  // namespace
}  // namespace quillmere::library
