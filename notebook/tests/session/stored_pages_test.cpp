/*
 * Exercises listing the pages of a stored section, the conversion between file times and 32-bit
 * seconds, the blank-page test, page rearrangement and the lookup of internal links in an opened
 * notebook. The listing tests compare stored_pages with an independent read of the same bytes. The
 * arrange and picked tests use small made-up identities, so they run without the real fixtures.
 * Link and file-list tests share a fixture that copies the study notebook to a scratch folder
 * before opening it, which lets a test add or truncate sections there.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/session/stored_pages.hpp"
#include "onestore/page/link/link.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/sections.hpp"

namespace notebook::session {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;

// The notebooks folder is a sibling of the fixture folder, hence the step up to the parent first.
fs::path study_notes() {
    return base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes";
}

// The comparison is exact, so tables of contents (.onetoc2) and names in another case, such as
// .ONE, are passed over.
bool is_section(const fs::path& path) {
    return path.extension() == ".one";
}

TEST(StoredPagesTest, EveryStoredSectionListsItsPagesInDocumentOrder) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const auto& path : onestore::testing::store_files(".one")) {
        SCOPED_TRACE(path.string());
        const auto bytes = base::testing::read_file(path);
        const auto document = onestore::testing::document_of(bytes);
        // Listed before the document result is looked at, because both outcomes are checked: a
        // refused document must go with a refused listing, and a readable one with a listing.
        auto listed = stored_pages(bytes);
        if (!document) {
            // A protected section the reader refuses fails the listing whole.
            EXPECT_TRUE(onestore::testing::is_protected(bytes)) << document.error();
            EXPECT_FALSE(listed.has_value());
            continue;
        }
        ASSERT_TRUE(listed.has_value()) << listed.error();
        const auto pages = document->pages();
        ASSERT_TRUE(pages.has_value());
        // Listed pages are the document's, in its order, each once.
        auto next = pages->begin();
        for (const auto& page : *listed) {
            // The search resumes where the last match ended instead of at the beginning. With
            // document pages 1, 2, 3, a listing of 1, 3 passes, while 3, 1 or 1, 1 runs to the end
            // and fails.
            next = std::find_if(next, pages->end(),
                                [&](const auto& pair) { return pair.first == page.id; });
            ASSERT_NE(next, pages->end()) << page.id.to_string();
            ++next;
            if (page.modified) {
                EXPECT_GE(*page.modified, TIME32_EPOCH);
            }
            if (page.author) {
                EXPECT_FALSE(page.author->empty());
            }
        }
    }
}

TEST(StoredPagesTest, StudyNotesPagesCarryAuthorAndTime) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // Counts the sections actually read, so that a walk which finds hardly any files cannot pass
    // with its loop body never run.
    std::size_t sections = 0;
    for (const auto& entry : fs::recursive_directory_iterator(study_notes())) {
        if (!is_section(entry.path())) continue;
        SCOPED_TRACE(entry.path().string());
        auto listed = stored_pages(base::testing::read_file(entry.path()));
        ASSERT_TRUE(listed.has_value()) << listed.error();
        ++sections;
        for (const auto& page : *listed) {
            SCOPED_TRACE(page.page.title);
            EXPECT_TRUE(page.author.has_value());
            EXPECT_TRUE(page.modified.has_value());
        }
    }
    EXPECT_GT(sections, 10u);
}

TEST(StoredPagesTest, TimesOfTheTime32Range) {
    EXPECT_EQ(filetime_of(0), TIME32_EPOCH);
    EXPECT_EQ(time32_of(TIME32_EPOCH), 0u);
    EXPECT_EQ(time32_of(filetime_of(1'234'567'890)), 1'234'567'890u);
    // File times count 100-nanosecond ticks, 10,000,000 to a second. Adding 9,999,999 therefore
    // stays within the last representable second, and the conversion must round down to it instead
    // of overflowing.
    EXPECT_EQ(time32_of(filetime_of(0xFFFFFFFFu) + 9'999'999), 0xFFFFFFFFu);
    // Both neighbours of the range have no 32-bit form: one tick before the epoch, and the first
    // tick past the span, which is an exclusive end.
    EXPECT_EQ(time32_of(TIME32_EPOCH - 1), std::nullopt);
    EXPECT_EQ(time32_of(TIME32_EPOCH + TIME32_SPAN), std::nullopt);
}

// A page counts as blank when its title is only white space and it holds no object besides a
// title. Either visible title text or an outline or image makes it not blank.
TEST(StoredPagesTest, BlankPages) {
    using onestore::page::PageObject;
    struct Case {
        std::string name;
        std::string title;
        std::vector<PageObject> objects;
        bool blank;
    };
    // The second title ends in an ideographic space (U+3000) between ordinary blanks, so trimming
    // ASCII white space alone would leave a character behind and fail that case.
    const std::vector<Case> cases = {
        {"nothing at all", "", {}, true},
        {"spaces and a title", " \t\u3000 ", {PageObject{onestore::page::Title{}}}, true},
        {"titled", " Plan ", {PageObject{onestore::page::Title{}}}, false},
        {"an outline",
         "",
         {PageObject{onestore::page::Title{}}, PageObject{onestore::page::Outline{}}},
         false},
        {"a picture", "", {PageObject{onestore::page::Image{}}}, false},
    };
    for (const auto& c : cases) {
        onestore::page::Page page;
        page.title = c.title;
        page.objects = c.objects;
        EXPECT_EQ(blank(page), c.blank) << c.name;
    }
}

// Equal seeds give equal identities and different seeds different ones, since the seed fills every
// byte of the guid and n is fixed.
ExGuid id(std::uint8_t seed) {
    ExGuid value;
    value.guid.fill(seed);
    value.n = 1;
    return value;
}

// Gives nothing both for a position that is not Before and for a Before without an anchor. Where
// that difference matters, the test compares the whole position instead.
std::optional<ExGuid> anchor_of(const onestore::pages::PageEdit& edit) {
    const auto* before = std::get_if<onestore::pages::PagePosition::Before>(&edit.position.value);
    return before ? before->anchor : std::nullopt;
}

TEST(ArrangeTest, ReplacedPagesGoBeforeTheNextPageThatStayed) {
    const ExGuid a = id(1), b = id(2), c = id(3), gone = id(4);
    const std::vector<onestore::section::PageEntry> pages = {{a, "A", 1}, {b, "B", 1}, {c, "C", 2}};

    // Arguments are the current pages, the wanted order with levels, and the replaced pages. For
    // a, the next entry in the order is gone, which is replaced too and not among the pages, so
    // the anchor falls through to b. Entry gone itself yields no edit, which leaves two.
    auto edits = arrange(pages, {{a, 1}, {gone, 1}, {b, 2}, {c, 3}}, {a, c, gone});
    ASSERT_TRUE(edits.has_value()) << edits.error();
    ASSERT_EQ(edits->size(), 2u);
    EXPECT_EQ((*edits)[0].space, a);
    EXPECT_EQ(anchor_of((*edits)[0]), b);
    EXPECT_EQ((*edits)[1].space, c);
    EXPECT_EQ((*edits)[1].level, 3u);
    // No page of the order stays after it: it goes to the end.
    EXPECT_EQ((*edits)[1].position,
              onestore::pages::PagePosition{onestore::pages::PagePosition::Before{}});
    // Each edit gets its own new guid of the random kind, version 4. The version nibble sits in
    // byte 7 because the guid's third field is stored low byte first; the top two bits of byte 8
    // are the variant, binary 10.
    EXPECT_NE((*edits)[0].guid, (*edits)[1].guid);
    EXPECT_EQ((*edits)[0].guid[7] >> 4, 4);
    EXPECT_EQ((*edits)[0].guid[8] & 0xC0, 0x80);

    // With no current pages, or with an empty order, there is nothing to place, and the result is
    // an empty list of edits, not an error.
    EXPECT_TRUE(arrange({}, {{a, 1}}, {a})->empty());
    EXPECT_TRUE(arrange(pages, {}, {a})->empty());

    // 0 and 4 are the values just outside the levels 1 through 3. The entry for a is valid, yet
    // one bad level refuses the whole arrangement.
    for (const std::uint32_t level : {0u, 4u}) {
        auto refused = arrange(pages, {{a, 1}, {c, level}}, {a, c});
        ASSERT_FALSE(refused.has_value());
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the sentence and leaves its ending free.
        EXPECT_EQ(refused.error().to_string().rfind(
                      "Choose an existing page space and indentation level 1 through 3", 0),
                  0u)
            << refused.error();
    }
}

TEST(PickedTest, PagesWhoseIdentityIsWantedInStoredOrder) {
    // Builds a page with an optional identity and a separate object space; the two seeds differ so
    // that a mix-up of the two shows in the result.
    auto page = [](std::optional<std::uint8_t> identity, std::uint8_t space) {
        StoredPage stored{{}, std::nullopt, std::nullopt, id(space), std::nullopt};
        if (identity) stored.page.identity = id(*identity).guid;
        return stored;
    };
    const std::vector<StoredPage> pages = {page(9, 1), page(std::nullopt, 2), page(7, 3),
                                           page(8, 4)};
    // Identities 7 and 9 are asked for in that order, but 9 is stored first, in space 1, and 7
    // third, in space 3. The answer is the spaces 1, 3: stored order wins, and the page without an
    // identity is never picked.
    EXPECT_EQ(picked(pages, {id(7).guid, id(9).guid}), (std::vector<ExGuid>{id(1), id(3)}));
    EXPECT_TRUE(picked(pages, {}).empty());
}

// Works on a private copy of the study notebook, so tests may change its files without touching
// the fixtures.
class StudyNotesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip or a failed assertion in SetUp keeps the test body from running, which is why the
        // bodies use the notebook without checking that it is there.
        if (!base::testing::have_real_fixtures()) GTEST_SKIP();
        fs::copy(study_notes(), scratch / "Study Notes", fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(scratch / "Study Notes")) {
            // Copied files can carry over a read-only mode from the fixtures. The add option keeps
            // the other permission bits as they are.
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
        // The cache lies beside the notebook folder, not inside it, so its files are not part of
        // the tree being opened.
        auto opened = Notebook::open(scratch / "Study Notes", scratch / "cache");
        ASSERT_TRUE(opened.has_value()) << opened.error();
        notebook.emplace(std::move(*opened));
    }

    // The first page with an identity of a section, with its object space.
    std::pair<onestore::revisions::Guid, ExGuid> page_of(std::string_view path) {
        auto bytes = notebook->storage().read(path);
        // Expectations are used here because the fatal ASSERT forms return without a value and do
        // not compile in a function that returns one.
        EXPECT_TRUE(bytes.has_value());
        auto listed = stored_pages(*bytes);
        EXPECT_TRUE(listed.has_value());
        for (const auto& page : *listed) {
            if (page.page.identity) return {*page.page.identity, page.id};
        }
        ADD_FAILURE() << "no page with an identity in " << path;
        return {};
    }

    onestore::revisions::Guid section_identity(std::string_view path) {
        auto section = notebook->section_path(path);
        EXPECT_TRUE(section.has_value());
        return (*section)->identity;
    }

    // Declared before the notebook so that it is destroyed after it; the notebook is opened on
    // paths inside this folder.
    ScratchFolder scratch;
    std::optional<Notebook> notebook;
};

TEST_F(StudyNotesTest, LinksLeadToTheirSectionAndPage) {
    using onestore::page::link::internal_link;
    using onestore::page::link::LinkTarget;
    const std::string in_group = "Notes/Study List.one";
    const auto [page, space] = page_of(in_group);

    const auto link = internal_link(section_identity(in_group), "Study List.one",
                                    LinkTarget{LinkTarget::Page{page, "Title"}});
    auto found = notebook->find_page(link);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, (FoundPage{in_group, space}));

    // Named with another section's identity, the page is still found where it lives.
    const auto elsewhere = internal_link(section_identity("Tools/Acronyms.one"), "Acronyms.one",
                                         LinkTarget{LinkTarget::Page{page, "Title"}});
    found = notebook->find_page(elsewhere);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, (FoundPage{in_group, space}));

    // A link to a section names no page, so the answer holds the path with an empty object space.
    const auto section_link = internal_link(section_identity(in_group), "Study List.one",
                                            LinkTarget{LinkTarget::Section{}});
    found = notebook->find_page(section_link);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, (FoundPage{in_group, std::nullopt}));

    // An identity that no page carries. The lookup succeeds with an empty answer, so callers can
    // tell a link that leads nowhere from a search that failed.
    onestore::revisions::Guid nowhere{};
    nowhere.fill(0x5A);
    found = notebook->find_page(internal_link(section_identity(in_group), "Study List.one",
                                              LinkTarget{LinkTarget::Page{nowhere, "Gone"}}));
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, std::nullopt);
    // An address that is not an internal link is treated the same way: an empty answer, not an
    // error.
    found = notebook->find_page("https://example.com/");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::nullopt);
}

TEST_F(StudyNotesTest, LockedSectionsAreNoCandidates) {
    fs::copy_file(base::testing::real_fixtures() / "protected.one",
                  scratch / "Study Notes" / "Protected.one");
    // The notebook was opened in SetUp, before this file existed, so the tree must be read again
    // before the section can be looked up.
    ASSERT_TRUE(notebook->refresh().has_value());
    auto section = notebook->section_path("Protected.one");
    ASSERT_TRUE(section.has_value());
    ASSERT_TRUE(std::holds_alternative<discover::Section::Locked>((*section)->state));
    const auto link = onestore::page::link::internal_link(
        (*section)->identity, "Protected.one",
        onestore::page::link::LinkTarget{onestore::page::link::LinkTarget::Section{}});
    // The link carries the locked section's own identity and the section is in the tree, yet the
    // search passes over it and ends with an empty answer instead of an error.
    auto found = notebook->find_page(link);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, std::nullopt);
}

TEST_F(StudyNotesTest, ADamagedCandidateEndsTheSearch) {
    const std::string in_group = "Notes/Study List.one";
    const auto [page, space] = page_of(in_group);
    // The candidate searched first (its identity is the link's) no longer reads.
    const std::string first = "Tools/Acronyms.one";
    const auto link = onestore::page::link::internal_link(
        section_identity(first), "Acronyms.one",
        onestore::page::link::LinkTarget{onestore::page::link::LinkTarget::Page{page, "T"}});
    // The identities and the link were taken while the file was whole. No refresh follows, so the
    // tree still lists the section as a candidate and the search meets the damage only on reading
    // it.
    fs::resize_file(scratch / "Study Notes" / "Tools" / "Acronyms.one", 2000);
    // The page lives in a later candidate, but the search stops at the one it cannot read.
    auto found = notebook->find_page(link);
    EXPECT_FALSE(found.has_value());
}

TEST_F(StudyNotesTest, FileListTablesFirstThenSectionsFolderByFolder) {
    const auto files = notebook->files();
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front(), "Open Notebook.onetoc2");
    std::size_t sections = 0;
    std::string folder;
    for (const auto& file : files) {
        const auto slash = file.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : file.substr(0, slash);
        if (file.ends_with(".onetoc2")) {
            // Remembers the folder of the latest table. Each section must have that same parent,
            // so a subfolder's table may not come between a folder's table and its sections. Root
            // files have the empty parent.
            folder = parent;
        } else {
            ++sections;
            // Sections follow their own folder's table of contents.
            EXPECT_EQ(parent, folder) << file;
        }
    }
    // The walk above checks only placement; comparing the totals also catches sections left out of
    // the list or repeated in it.
    EXPECT_EQ(sections, notebook->root().all_sections().size());
    const auto at = [&](std::string_view name) {
        return std::find(files.begin(), files.end(), name) - files.begin();
    };
    EXPECT_LT(at("Information/Open Notebook.onetoc2"), at("Information/SE KT.one"));
    EXPECT_LT(at("Information/SE KT.one"),
              at("Information/New Section Group/Open Notebook.onetoc2"));
}

}  // namespace
}  // namespace notebook::session
