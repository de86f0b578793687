// A section's stored versions on a copy of the fixtures' "page-versions.one": a version read with
// its changes banded, one restored or deleted, every one deleted and the file reopened, and which
// sections a group or notebook deletion covers.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "canvas/conflict/changes.hpp"
#include "notebook/task/task.hpp"
#include "quillmere/history/history.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/session/session.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;
using library::Library;
using onestore::page::Page;
using onestore::revisions::ExGuid;

// texts() compares a paragraph's highlight with this exact value, so a paragraph highlighted in
// another colour counts as not banded.
constexpr std::uint32_t BAND = 0xD6FFD6;

fs::path fixture() {
    return base::testing::real_fixtures().parent_path() / "sections" / "page-versions.one";
}

// The section alone, copied, opened and read as a pane reads it.
struct Opened {
    // Declared first and so destroyed last: the copied file and the cache folders lie in it, and
    // the session and library members go before it.
    ScratchFolder scratch;
    fs::path file;
    std::shared_ptr<Library> library;
    std::optional<Session> session;

    // An ASSERT that fails in open() returns from open() alone, so the constructor still finishes
    // and leaves `session` empty.
    explicit Opened(const fs::path& from = fixture(), std::string_view cache = "cache") {
        file = scratch / "page-versions.one";
        fs::copy_file(from, file);
        // copy_file carries the permissions over, so the copy of a read-only fixture would be
        // read-only too, and the edits these tests publish could not be written to it.
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        open(cache);
    }
    // Used for the first opening and again after close(). A `cache` name not used before gives the
    // library an empty folder, so what is then read has to come from the section file.
    void open(std::string_view cache) {
        library = std::make_shared<Library>(Library::section(file, scratch / std::string(cache)));
        // The library holds this one section, so the first tab at its root is the section wanted.
        const std::string path = library->tabs("").front().path;
        auto section = Library::open_by(library, path, std::make_shared<library::Wake>(),
                                        library::Clock::now() + std::chrono::seconds(30));
        ASSERT_TRUE(section) << section.error().to_string();
        std::optional<ExGuid> wanted;
        auto read = read_session(std::move(*section), library, path, wanted);
        ASSERT_TRUE(read) << read.error().to_string();
        session.emplace(std::move(read->session));
    }
    // Waits until the section file took every edit of the cache (at most 30 seconds).
    void published() {
        // Call this before close() when a test means to read its edits back from the file. The
        // pending edits are looked at before the deadline, so a cache with nothing pending returns
        // without sleeping.
        ASSERT_TRUE(session);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            auto pending = session->replica->pending();
            ASSERT_TRUE(pending) << pending.error().to_string();
            if (pending->empty()) return;
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the file never took the edits";
            // Wakes the session in each round rather than leaving the edits to its own timing; a
            // session may have no signal, hence the test.
            if (session->signal) session->signal->wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The section is moved out of the session and closed first, then the session is dropped, then
    // the library closes what it kept, and last the background jobs counted in RUNNING run out.
    // Resetting the session also keeps the destructor from closing twice and lets open() put a new
    // one in its place.
    void close() {
        ASSERT_TRUE(session);
        auto closed = notebook::session::Section::close(std::move(session->section));
        EXPECT_TRUE(closed) << closed.error().to_string();
        session.reset();
        library->close_kept();
        while (RUNNING.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Does nothing after an explicit close() or an opening that failed, since both leave no
    // session.
    ~Opened() {
        if (session) close();
    }
    // The first page with at least `count` versions.
    const std::pair<ExGuid, std::vector<onestore::section::versions::PageVersion>>* with(
        std::size_t count) const {
        // The result points into the session's own list and is stale once that list is reloaded or
        // replaced, so callers copy what they need beforehand. Asking for one version skips pages
        // listed with an empty list.
        for (const auto& pair : session->versions) {
            if (pair.second.size() >= count) return &pair;
        }
        return nullptr;
    }
};

// Each text paragraph's (text identity, text, band) in document order.
struct Text {
    // The identity of the text object, not of its paragraph; canvas::conflict::changes() reports
    // the same kind, which lets a test look one up in the other.
    ExGuid id;
    std::string text;
    bool banded = false;
    friend bool operator==(const Text&, const Text&) = default;
};
// Walks the page's outlines and the outlines inside its titles; other objects add nothing. A table
// adds no entry of its own: its cells are walked row by row at the table's place, to any depth of
// nesting.
std::vector<Text> texts(const Page& page) {
    std::vector<Text> out;
    // A std::function and not `auto`, because the lambda calls itself by this name for the
    // paragraphs of table cells.
    const std::function<void(const std::vector<onestore::page::PageParagraph>&)> walk =
        [&](const auto& paragraphs) {
            for (const auto& paragraph : paragraphs) {
                if (const auto* table = paragraph.content.table()) {
                    for (const auto& row : table->rows) {
                        for (const auto& cell : row.cells) walk(cell.paragraphs);
                    }
                } else if (const auto* text =
                               paragraph.content.template get_if<onestore::page::TextObject>()) {
                    const auto& shade = paragraph.format->highlight;
                    out.push_back({text->id, text->text.text, shade.has_value() && *shade == BAND});
                }
            }
        };
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
            walk(outline->paragraphs);
        } else if (const auto* title = std::get_if<onestore::page::Title>(&object.value)) {
            for (const auto& inner : title->outlines) walk(inner.paragraphs);
        }
    }
    return out;
}

// The texts alone, so that a page and a version compare equal by wording, whatever their
// identities and bands.
std::vector<std::string> plain(const Page& page) {
    std::vector<std::string> out;
    for (const Text& text : texts(page)) out.push_back(text.text);
    return out;
}

// Works out the expected bands separately: it reads both versions bare from the replica, takes the
// changes between them and compares these with the bands in the reader's model.
TEST(PageVersions, AVersionIsReadWithWhatChangedAgainstTheNextOneBanded) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Opened opened;
    ASSERT_FALSE(opened.session->versions.empty()) << "the fixture keeps versions";
    const auto* pair = opened.with(2);
    ASSERT_NE(pair, nullptr) << "the fixture has a page of several versions";
    // Copies: a case below empties the session's list for a while.
    const ExGuid page = pair->first;
    const auto list = pair->second;
    const auto& replica = *opened.session->replica;
    struct Case {
        const char* name;
        ExGuid version;
        // The version listed right after this one, which the bands are measured against; none when
        // the list offers no such version.
        std::optional<ExGuid> next;
        // The session's list reloaded without it meanwhile: the section still has it.
        bool unlisted = false;
    };
    // With two versions listed, the cases are list[1] with nothing after it, list[0] against
    // list[1], and list[0] again with the list emptied, where every text must be banded although
    // list[1] is still stored.
    const std::vector<Case> cases = {
        {"the last listed", list.back().version, std::nullopt},
        {"the first of several", list[0].version, list[1].version},
        {"the first, no longer listed", list[0].version, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is empty only while the reader is made and is back before the reader runs. The
        // third case therefore holds only if the next version is looked up on making the reader,
        // not on calling it.
        auto kept = opened.session->versions;
        if (c.unlisted) opened.session->versions.clear();
        auto reader = opened.session->version_reader(page, c.version);
        opened.session->versions = std::move(kept);
        auto read = reader();
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ(read->page, page);
        EXPECT_EQ(read->version, c.version);
        auto bare = replica.version(page, c.version);
        ASSERT_TRUE(bare);
        std::optional<Page> next;
        if (c.next) next = *replica.version(page, *c.next);
        const auto changed = canvas::conflict::changes(*bare, next ? &*next : nullptr);
        const auto shown = texts(read->model);
        // Banding may neither add nor drop a text. The loop then checks both ways: a changed text
        // has its band and an unchanged one has none.
        ASSERT_EQ(shown.size(), texts(*bare).size());
        for (const Text& text : shown) {
            const bool listed = std::ranges::find(changed, text.id) != changed.end();
            EXPECT_EQ(text.banded, listed) << text.text;
            if (!c.next) {
                EXPECT_TRUE(text.banded) << "without a next version everything is new";
            }
        }
    }
    // A version the list does not hold has no next one; one the section lacks is its error.
    const ExGuid missing{{0x42}, 9};
    EXPECT_FALSE(opened.session->version_reader(page, missing)());
}

TEST(PageVersions, ReloadingClearsTheListedPageWithoutVersions) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Opened opened;
    std::optional<ExGuid> listed = opened.session->pages.front().space;
    // The expected answer is taken from the list before the reload; nothing edits the section in
    // between, so it still holds afterwards.
    const bool has = std::ranges::any_of(opened.session->versions, [&](const auto& pair) {
        return pair.first == *listed && !pair.second.empty();
    });
    ASSERT_TRUE(opened.session->refresh_history(listed));
    EXPECT_EQ(listed.has_value(), has);
    // An identity made up for the test, so no listed page matches it and the call has to empty the
    // optional it is given.
    std::optional<ExGuid> none = ExGuid{{0x42}, 1};
    opened.session->keep_history(opened.session->versions, none);
    EXPECT_FALSE(none) << "a page without versions is no longer listed";
}

// Deleting the version that names the page's current revision leaves the page as it is;
// restoring another gives the page that version's text, also after the file is read again.
TEST(PageVersions, DeletingAndRestoringAVersionAndTheFileReadAgain) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Opened opened;
    // Belongs to the session open now. It must not be used after close() below, which is why the
    // last check goes through `opened.session` again.
    const auto& replica = *opened.session->replica;
    // The version that is the page's current content, when the fixture holds one.
    std::optional<std::pair<ExGuid, ExGuid>> current;
    for (const auto& [page, list] : opened.session->versions) {
        auto now = replica.page(page);
        ASSERT_TRUE(now);
        for (const auto& version : list) {
            auto stored = replica.version(page, version.version);
            // Two conditions make a candidate: its text equals the page's present text, and it is
            // the last in its page's list. The search does not stop at a match, so the last page
            // that qualifies is used.
            if (stored && plain(*stored) == plain(*now) && version.version == list.back().version) {
                current = std::pair{page, version.version};
            }
        }
    }
    ASSERT_TRUE(current) << "the fixture's version naming the current revision";
    {
        const auto before = replica.page(current->first);
        auto deleted = notebook::task::complete(
            opened.session->section.delete_versions_async({{current->first, {current->second}}}));
        ASSERT_TRUE(deleted) << deleted.error().to_string();
        const auto after = replica.page(current->first);
        ASSERT_TRUE(after) << after.error().to_string();
        EXPECT_EQ(plain(*after), plain(*before));
        // No page needs to stay listed here; the call is made for the reload, so that with(1)
        // below no longer finds the deleted version.
        std::optional<ExGuid> listed;
        ASSERT_TRUE(opened.session->refresh_history(listed));
    }

    const auto* pair = opened.with(1);
    ASSERT_NE(pair, nullptr);
    const ExGuid page = pair->first;
    const ExGuid version = pair->second.front().version;
    // Counted now, because refresh_history() reloads the list `pair` points into.
    const std::size_t count = pair->second.size();
    const auto wanted = replica.version(page, version);
    ASSERT_TRUE(wanted);
    auto restored = notebook::task::complete(
        opened.session->section.restore_version_async(page, version, "Tester"));
    ASSERT_TRUE(restored) << restored.error().to_string();
    EXPECT_EQ(plain(*replica.page(page)), plain(*wanted));

    // Deletes the very version just restored. The page must keep its text without it, which the
    // last check confirms from the reopened file.
    auto deleted = notebook::task::complete(
        opened.session->section.delete_versions_async({{page, {version}}}));
    ASSERT_TRUE(deleted) << deleted.error().to_string();
    std::optional<ExGuid> listed = page;
    ASSERT_TRUE(opened.session->refresh_history(listed));
    const auto still =
        std::ranges::find(opened.session->versions, page, [](const auto& p) { return p.first; });
    const std::size_t left = still == opened.session->versions.end() ? 0 : still->second.size();
    // Accepts two outcomes. From 3 versions, 2 left gives 3 == 3 + 0; if the restore set the
    // former content aside as a version, 3 are left and 4 == 3 + 1. With 1 or 4 left the sides
    // differ.
    EXPECT_EQ(left + 1, count + (left >= count ? 1 : 0))
        << "one version fewer, the restore's own aside";
    // The count cannot tell which version went, so this looks for the deleted one by identity. A
    // page gone from the list counts as having none.
    EXPECT_TRUE(std::ranges::none_of(still == opened.session->versions.end()
                                         ? std::vector<onestore::section::versions::PageVersion>{}
                                         : still->second,
                                     [&](const auto& v) { return v.version == version; }));

    // The order matters: the edits must be in the file before the session closes, since the new
    // cache folder knows nothing of them.
    opened.published();
    opened.close();
    opened.open("fresh cache");
    EXPECT_EQ(plain(*opened.session->replica->page(page)), plain(*wanted));
}

TEST(PageVersions, ClearingDeletesEveryVersionAndTheFileReopensWithNone) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Opened opened;
    std::vector<std::pair<ExGuid, std::vector<std::string>>> pages;
    // The text of each page is noted before the deletion, to show at the end that only versions
    // went and no page or wording with them.
    for (const auto& entry : opened.session->pages) {
        pages.emplace_back(entry.space, plain(*opened.session->replica->page(entry.space)));
    }
    auto cleared = notebook::task::complete(history::clear(opened.session->replica));
    ASSERT_TRUE(cleared) << cleared.error().to_string();
    // Asked from the replica, because the session's own list has not been reloaded since the
    // deletion. A page may still be listed, but with no versions.
    auto listed = opened.session->replica->versions();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(std::ranges::all_of(*listed, [](const auto& p) { return p.second.empty(); }));
    // Nothing left to delete: no edit, success.
    EXPECT_TRUE(history::clear_now(*opened.session->replica));

    opened.published();
    opened.close();
    opened.open("fresh cache");
    EXPECT_TRUE(std::ranges::all_of(opened.session->versions,
                                    [](const auto& p) { return p.second.empty(); }));
    ASSERT_EQ(opened.session->pages.size(), pages.size());
    for (const auto& [page, text] : pages) {
        auto read = opened.session->replica->page(page);
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ(plain(*read), text);
    }
}

// Which sections a group's or the notebook's deletion covers on the study notes, and the
// question's words.
TEST(PageVersions, TheScopeOfADeletionAndItsQuestion) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ScratchFolder scratch;
    const fs::path copy = testing::study_notes(scratch.path());
    auto library = std::make_shared<Library>(Library::notebook(copy.string(), scratch / "cache"));
    ASSERT_NE(library->session(), nullptr);
    const auto& root = library->session()->root();
    std::vector<std::string> everywhere;
    // The expected sections come from the notebook's tree, leaving out paths that start with the
    // recycle bin's folder; an empty group path in scope() must cover the same ones.
    for (const auto* section : root.all_sections()) {
        if (!section->path.starts_with("OneNote_RecycleBin")) everywhere.push_back(section->path);
    }
    auto whole = history::sections(history::scope(root, ""), *library);
    // Both lists are sorted because the test asks for the same sections, not the same order.
    std::ranges::sort(whole);
    std::ranges::sort(everywhere);
    EXPECT_EQ(whole, everywhere) << "the notebook outside its recycle bin";
    EXPECT_TRUE(history::scope(root, "OneNote_RecycleBin").empty());
    EXPECT_TRUE(history::scope(root, "No Such Group").empty());
    const auto group = history::sections(history::scope(root, "Notes"), *library);
    ASSERT_FALSE(group.empty());
    // The slash belongs to the check: a path such as "Notes 2/Plan.one" would pass with "Notes"
    // alone.
    for (const auto& path : group) EXPECT_TRUE(path.starts_with("Notes/")) << path;

    struct Case {
        history::Request request;
        std::string asked;
    };
    // A group is named by the last part of its path, so "Notes/Deep" is asked about as "Deep", and
    // the root's empty path leaves empty quotes. The notebook question takes the library's name
    // instead.
    const std::vector<Case> cases = {
        {{"Notes/Technical.one", "Notes", library, VersionScope::Section},
         "Do you want to delete all page versions in the section \"Technical\"?"},
        {{"Notes/Deep/Technical.one", "Notes/Deep", library, VersionScope::SectionGroup},
         "Do you want to delete all page versions in the section group \"Deep\"?"},
        {{"Overview.one", "", library, VersionScope::SectionGroup},
         "Do you want to delete all page versions in the section group \"\"?"},
        {{"Overview.one", "", library, VersionScope::Notebook},
         "Do you want to delete all page versions in the notebook \"" + library->name() + "\"?"},
    };
    // "Technical" is passed as the section's name in each case, yet it may appear only in the
    // question about a single section.
    for (const Case& c : cases) EXPECT_EQ(history::question(c.request, "Technical"), c.asked);
}

}  // namespace
}  // namespace quillmere
