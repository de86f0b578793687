// The recycle bin's deleted pages on a copy of the real study notebook, whose bin table names a
// deleted-pages section whose file is missing: recycling makes the file, lists it in the bin's
// table in that entry's place and adds copies; adding a page the bin holds already replaces its
// copy; taking pages out removes exactly those; failures of each write are returned.

#include <gtest/gtest.h>

#include <set>

#include "notebook/tests/session/books.hpp"
#include "notebook/tests/support/colors.hpp"
#include "onestore/section/read_only.hpp"

namespace notebook::session {
namespace {

namespace fs = std::filesystem;
using onestore::revisions::Guid;
constexpr std::string_view FILE_PATH = "OneNote_RecycleBin/OneNote_DeletedPages.one";

std::multiset<Guid> held(const testing::Book& book) {
    std::multiset<Guid> found;
    if (!fs::exists(book.root / FILE_PATH)) return found;
    auto pages = stored_pages(book.bytes(std::string(FILE_PATH)));
    EXPECT_TRUE(pages.has_value());
    if (!pages) return found;
    for (const auto& page : *pages) {
        if (page.page.identity) found.insert(*page.page.identity);
    }
    return found;
}

TEST(DeletedPages, TheBinTakesOneCopyPerPageAndGivesBackExactlyThoseAskedFor) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    testing::Book book;
    ASSERT_TRUE(testing::Book::study(book));
    Notebook notebook = book.open();
    const auto pages = testing::movable_pages(book, 3);
    ASSERT_EQ(pages.size(), 3U);

    auto recycled = task::complete(notebook.recycle_pages_async({pages[0], pages[1]}, "Ann"));
    ASSERT_TRUE(recycled.has_value()) << recycled.error();
    EXPECT_EQ(held(book), (std::multiset<Guid>{*pages[0].identity, *pages[1].identity}));
    EXPECT_EQ(notebook::testing::image_color(book.bytes(std::string(FILE_PATH))), 0xE1E1E1U);
    // Listed in the bin's table in the missing file's place, so the refreshed notebook has it.
    auto bin = notebook.folder("OneNote_RecycleBin");
    ASSERT_TRUE(bin.has_value());
    EXPECT_EQ(std::count_if((*bin)->sections.begin(), (*bin)->sections.end(),
                            [](const auto& s) { return s.path == FILE_PATH; }),
              1);

    // A removal tried again, and one more page: still one copy each.
    book.storage->calls.clear();
    recycled = task::complete(notebook.recycle_pages_async({pages[1], pages[2]}, "Ann"));
    ASSERT_TRUE(recycled.has_value()) << recycled.error();
    EXPECT_EQ(held(book),
              (std::multiset<Guid>{*pages[0].identity, *pages[1].identity, *pages[2].identity}));
    EXPECT_EQ(book.calls("create OneNote_RecycleBin/OneNote_DeletedPages.one"), 0U);
    EXPECT_EQ(book.calls("commit OneNote_RecycleBin/OneNote_DeletedPages.one"), 1U);

    book.storage->calls.clear();
    auto taken = task::complete(notebook.unrecycle_pages_async({*pages[1].identity, Guid{1}}));
    ASSERT_TRUE(taken.has_value()) << taken.error();
    EXPECT_EQ(held(book), (std::multiset<Guid>{*pages[0].identity, *pages[2].identity}));
    // Nothing matching: nothing written.
    book.storage->calls.clear();
    taken = task::complete(notebook.unrecycle_pages_async({Guid{1}}));
    ASSERT_TRUE(taken.has_value()) << taken.error();
    EXPECT_TRUE(book.storage->calls.empty());
}

TEST(DeletedPages, WithoutTheFileTakingPagesOutDoesNothing) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    testing::Book book;
    ASSERT_TRUE(testing::Book::study(book));
    Notebook notebook = book.open();
    auto taken = task::complete(notebook.unrecycle_pages_async({Guid{1}}));
    ASSERT_TRUE(taken.has_value()) << taken.error();
    EXPECT_TRUE(book.storage->calls.empty());
    EXPECT_FALSE(fs::exists(book.root / FILE_PATH));
}

TEST(DeletedPages, EachWriteThatFailsIsTheRecyclingsError) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Error failure = Error::io(IoKind::PermissionDenied, "refused");
    struct Case {
        std::string op;
        std::string path;
        // Whether the copies reached the bin before the failure.
        bool copied;
    };
    const std::vector<Case> cases{
        {"create", std::string(FILE_PATH), false},
        {"place", std::string(FILE_PATH), false},
        {"commit", "OneNote_RecycleBin/Open Notebook.onetoc2", false},
        {"commit", std::string(FILE_PATH), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op + " " + c.path);
        testing::Book book;
        ASSERT_TRUE(testing::Book::study(book));
        Notebook notebook = book.open();
        const auto pages = testing::movable_pages(book, 1);
        ASSERT_EQ(pages.size(), 1U);
        book.storage->failures.insert_or_assign(c.op, std::pair{c.path, failure});
        auto recycled = task::complete(notebook.recycle_pages_async(pages, "Ann"));
        ASSERT_FALSE(recycled.has_value());
        EXPECT_EQ(recycled.error(), failure);
        EXPECT_EQ(held(book).size(), c.copied ? 1U : 0U);
        // Tried again once the storage takes it: one copy.
        recycled = task::complete(notebook.recycle_pages_async(pages, "Ann"));
        ASSERT_TRUE(recycled.has_value()) << recycled.error();
        EXPECT_EQ(held(book), std::multiset<Guid>{*pages[0].identity});
    }
}

}  // namespace
}  // namespace notebook::session
