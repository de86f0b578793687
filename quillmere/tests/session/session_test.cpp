// Sessions of shown sections over a copy of the real notebook: which page a session starts on,
// its tab, its refusals, and where a released session goes.

#include <gtest/gtest.h>

#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "canvas/conflict/banded.hpp"
#include "notebook/now.hpp"
#include "notebook/task/task.hpp"
#include "onestore/op/op.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/session/session.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;
using library::Clock;
using library::Library;
using notebook::session::Section;
using onestore::revisions::ExGuid;

// Each test builds its own: a writable copy of the fixture notebook in a scratch folder, a library
// over it, and `open` to take sections from it. A section taken out goes back through `keep`,
// `release` or `Section::close`; the destructor then closes what the library kept and waits for
// running jobs while the folder still exists.
struct Notebook {
    // Released sessions close on jobs; none may outlive the folder.
    ~Notebook() {
        // The destructor body runs before the members are destroyed, so the files are still there
        // for the closing jobs. The wait has no limit: a job that never ends hangs the test here.
        library->close_kept();
        while (RUNNING.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Declared before `library`, so it is destroyed after it: members go in reverse order, and the
    // folder must be the last to go.
    ScratchFolder scratch;
    std::shared_ptr<Library> library;

    Notebook() {
        const fs::path folder = scratch / "Study Notes";
        // The tests rename files, add conflict pages and delete them, so they work on a copy and
        // leave the fixtures as they were.
        fs::copy(base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes", folder,
                 fs::copy_options::recursive);
        // A copy can take over read-only permissions from its source. `add` sets the owner's write
        // bit and keeps the other bits.
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
        // The iterator yields what is inside the folder but not the folder itself, which needs the
        // bit too.
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
        // The cache lies beside the notebook folder, not in it, so its files are not among the
        // notebook's own.
        library = std::make_shared<Library>(Library::notebook(folder.string(), scratch / "cache"));
    }

    // The default deadline is worked out anew at each call, so a later `open` in the same test
    // gets its full 30 seconds.
    Section open(std::string_view path,
                 Clock::time_point deadline = Clock::now() + std::chrono::seconds(30)) {
        auto opened = Library::open_by(library, path, std::make_shared<library::Wake>(), deadline);
        EXPECT_TRUE(opened) << path << ": " << opened.error().to_string();
        return std::move(*opened);
    }
};

TEST(Session, ReadStartsOnTheWantedPageOrTheFirst) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Notebook notebook;
    std::optional<ExGuid> none;
    auto first = read_session(notebook.open("Notes/Technical.one"), notebook.library,
                              "Notes/Technical.one", none);
    ASSERT_TRUE(first) << first.error().to_string();
    // A copy, so the ids the cases below compare with do not depend on the session they came from.
    const auto pages = first->session.pages;
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(first->page, pages.front().space);
    // `wanted` goes both ways: passed in empty, it comes back holding the page that was chosen.
    EXPECT_EQ(none, pages.front().space);
    EXPECT_EQ(first->session.current().path, "Notes/Technical.one");
    EXPECT_EQ(first->session.current().name, "Technical");
    EXPECT_EQ(first->session.tabs, notebook.library->tabs("Notes"));
    EXPECT_EQ(first->session.key(), notebook.library->address() + "\nNotes/Technical.one");
    EXPECT_EQ(first->model.title, pages.front().title);

    struct Case {
        const char* name;
        std::optional<ExGuid> wanted;
        ExGuid chosen;
    };
    // The second id is made up and belongs to no page of the section, so the read falls back to
    // the first page and overwrites `wanted` with it.
    const Case cases[] = {
        {"a page it has", pages[1].space, pages[1].space},
        {"a page it no longer has", ExGuid{{0xAB}, 7}, pages.front().space},
    };
    // The section goes back to the library before the loop asks for the same path, and each round
    // does the same for the next, so one open section is handed on rather than several held at
    // once.
    notebook.library->keep("Notes/Technical.one", std::move(first->session.section));
    for (const Case& c : cases) {
        std::optional<ExGuid> wanted = c.wanted;
        auto read = read_session(notebook.open("Notes/Technical.one"), notebook.library,
                                 "Notes/Technical.one", wanted);
        ASSERT_TRUE(read) << c.name << ": " << read.error().to_string();
        EXPECT_EQ(read->page, c.chosen) << c.name;
        EXPECT_EQ(wanted, c.chosen) << c.name;
        notebook.library->keep("Notes/Technical.one", std::move(read->session.section));
    }
}

// A conflict page read through its session shows the paragraphs it names shaded; its page, which
// is no conflict page, shows none.
TEST(Session, AConflictPageShowsItsChangedParagraphsShaded) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Notebook notebook;
    std::optional<ExGuid> none;
    auto read = read_session(notebook.open("Overview.one"), notebook.library, "Overview.one", none);
    ASSERT_TRUE(read) << read.error().to_string();
    Session& session = read->session;
    const ExGuid of = read->page;
    // The first text paragraph outside the title is the one the other copy changed.
    std::optional<ExGuid> changed;
    // The `break` leaves the inner loop only; the test of `changed` is what skips the outlines
    // after the one that gave the paragraph.
    for (const auto& object : read->model.objects) {
        const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline == nullptr || changed) continue;
        for (const auto& paragraph : outline->paragraphs) {
            if (paragraph.content.get_if<onestore::page::TextObject>() != nullptr) {
                changed = paragraph.id;
                break;
            }
        }
    }
    ASSERT_TRUE(changed.has_value()) << "the page has no text outside its title";

    onestore::pages::PageCreation creation;
    creation.guid[0] = 0xC1;
    creation.guid[7] = 0x40;
    creation.guid[8] = 0x80;
    creation.series_guid = creation.guid;
    creation.series_guid[1] = 0x01;
    creation.title = "Another copy";
    creation.author = "Bo Ek";
    creation.created = 0x5F00AB12;
    using onestore::op::Op;
    // The conflict page takes the page's own model as its content and names one paragraph as
    // changed, so any shading comes from that list and not from a difference in the text.
    session.section.apply_with(
        onestore::op::Edit{
            notebook::now(),
            {Op{Op::Section{onestore::op::SectionOp{
                onestore::op::SectionOp::Conflict{of, creation, read->model, {*changed}}}}}}},
        "A conflict page", "Bo Ek");
    // The edit does not show in the conflict list at once, so the list is read every 20 ms for up
    // to 20 seconds.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::optional<onestore::pages::ConflictPage> conflict;
    while (!conflict && Clock::now() < deadline) {
        auto listed = session.section.conflicts();
        ASSERT_TRUE(listed) << listed.error().to_string();
        for (const auto& [page, list] : *listed) {
            if (page == of && !list.empty()) conflict = list.front();
        }
        // `conflict` is a copy of the list's entry and stays valid when the list moves into the
        // session, where `bands` looks the paragraphs up.
        if (!conflict)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        else
            session.conflicts = std::move(*listed);
    }
    ASSERT_TRUE(conflict.has_value()) << "the conflict page never reached the cache";
    ASSERT_FALSE(conflict->objects.empty());
    EXPECT_EQ(session.bands(conflict->space), conflict->objects);

    // The paragraphs shaded: none on the page itself, exactly those the conflict page names on it.
    const auto shaded = [](const onestore::page::Page& page) {
        std::vector<ExGuid> out;
        for (const auto& object : page.objects) {
            const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
            if (outline == nullptr) continue;
            for (const auto& paragraph : outline->paragraphs) {
                const auto& highlight = paragraph.format->highlight;
                if (highlight.has_value() && *highlight == canvas::conflict::banded::HIGHLIGHT) {
                    out.push_back(paragraph.id);
                }
            }
        }
        return out;
    };
    // `reader` gives back a callable that does the reading; here it is run on the spot.
    auto plain_read = session.reader(of)();
    ASSERT_TRUE(plain_read) << plain_read.error().to_string();
    EXPECT_TRUE(shaded(plain_read->model).empty());
    auto conflict_read = session.reader(conflict->space)();
    ASSERT_TRUE(conflict_read) << conflict_read.error().to_string();
    const std::vector<ExGuid> marked = shaded(conflict_read->model);
    ASSERT_FALSE(marked.empty()) << "the conflict page shows nothing shaded";
    for (const ExGuid& id : marked) {
        EXPECT_NE(std::ranges::find(conflict->objects, id), conflict->objects.end()) << id;
    }

    // The conflict list read again: the page keeps showing its conflict page while it has one,
    // and stops once it is deleted.
    session.conflicts.clear();
    // `shown` names the page whose conflicts are on view, not the conflict page. A refresh leaves
    // it alone while that page has a conflict and empties it afterwards. The list was cleared just
    // before, so the bands found next can only come from the refresh.
    std::optional<ExGuid> shown = of;
    ASSERT_TRUE(session.refresh_conflicts(shown));
    EXPECT_EQ(session.bands(conflict->space), conflict->objects);
    EXPECT_EQ(shown, of);
    auto deleted = notebook::task::complete(session.section.delete_pages_async(conflict->space));
    ASSERT_TRUE(deleted) << deleted.error().to_string();
    const auto gone_by = Clock::now() + std::chrono::seconds(20);
    // The deletion may complete before the list shows it, hence the repeated refresh until `shown`
    // is emptied or 20 seconds are over.
    while (shown && Clock::now() < gone_by) {
        ASSERT_TRUE(session.refresh_conflicts(shown));
        if (shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(shown.has_value()) << "the deleted conflict page is still listed";
    EXPECT_TRUE(session.bands(conflict->space).empty());
    notebook.library->keep("Overview.one", std::move(session.section));
}

// A session follows its section to a new path or a notebook listed again; a path its folder does
// not list leaves it as it was.
TEST(Session, FollowsItsSectionToANewPathOrNotebook) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Notebook notebook;
    std::optional<ExGuid> none;
    auto read = read_session(notebook.open("Notes/Technical.one"), notebook.library,
                             "Notes/Technical.one", none);
    ASSERT_TRUE(read) << read.error().to_string();
    Session& session = read->session;
    const std::vector<library::Tab> tabs = session.tabs;

    // Three ways to miss: a file that does not exist, a real section named without its folder, and
    // a folder in place of a section.
    for (const char* gone : {"Notes/Gone.one", "Technical.one", "Notes"}) {
        auto refused = session.follow(notebook.library, gone);
        ASSERT_FALSE(refused) << gone;
        EXPECT_EQ(refused.error().to_string(), "The section is not in its notebook") << gone;
        EXPECT_EQ(session.tabs, tabs) << gone;
        EXPECT_EQ(session.current().path, "Notes/Technical.one") << gone;
        EXPECT_EQ(session.library, notebook.library) << gone;
    }

    // Renamed on disk and the notebook listed again: the new instance and the new tab.
    const fs::path folder = notebook.library->address();
    fs::rename(folder / "Notes" / "Technical.one", folder / "Notes" / "Zeta.one");
    // A second library over the same folder and cache lists the notebook as it is after the
    // rename; the session moves over to this instance.
    auto listed =
        std::make_shared<Library>(Library::notebook(folder.string(), notebook.scratch / "cache"));
    ASSERT_TRUE(session.follow(listed, "Notes/Zeta.one"));
    EXPECT_EQ(session.library, listed);
    EXPECT_EQ(session.current().path, "Notes/Zeta.one");
    EXPECT_EQ(session.current().name, "Zeta");
    EXPECT_EQ(session.tabs, listed->tabs("Notes"));
    EXPECT_EQ(session.key(), listed->address() + "\nNotes/Zeta.one");
    (void)Section::close(std::move(session.section));
    // The fixture's destructor closes only what its own library kept, so this second one is closed
    // here.
    listed->close_kept();
}

TEST(Session, ReadRefusals) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Notebook notebook;
    std::optional<ExGuid> wanted;
    // The section itself opens; it is the path given beside it that the notebook does not list.
    auto outside =
        read_session(notebook.open("Overview.one"), notebook.library, "Notes/Gone.one", wanted);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().to_string(), "The section is not in its notebook");

    // Its pages all deleted, the recycle bin's section has none to show.
    auto empty = read_session(notebook.open("OneNote_RecycleBin/QnA.one"), notebook.library,
                              "OneNote_RecycleBin/QnA.one", wanted);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(), "The section has no pages");
    // Neither refusal wrote a page into `wanted`.
    EXPECT_EQ(wanted, std::nullopt);
}

TEST(Session, ReleasedSessionsAreKeptOrClosed) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Notebook notebook;
    // `listed` puts the session's own library among the open ones, `locks` is handed to `release`,
    // and `kept` is the outcome: true only for a listed library without locking.
    struct Case {
        const char* name;
        bool listed;
        bool locks;
        bool kept;
    };
    const Case cases[] = {
        {"its notebook still open", true, false, true},
        {"its notebook closed meanwhile", false, false, false},
        {"leaving locks it", true, true, false},
    };
    for (const Case& c : cases) {
        std::optional<ExGuid> wanted;
        auto read =
            read_session(notebook.open("Overview.one"), notebook.library, "Overview.one", wanted);
        ASSERT_TRUE(read) << c.name << ": " << read.error().to_string();
        std::vector<std::shared_ptr<Library>> libraries;
        if (c.listed) libraries.push_back(notebook.library);
        // Another instance of the same notebook is not the one the session belongs to.
        libraries.push_back(std::make_shared<Library>(
            Library::notebook(notebook.library->address(), notebook.library->cache())));
        {
            // Called on the UI thread, it returns while a job holds the kept list's lock.
            auto held = notebook.library->kept_list()->hold();
            // This thread holds the lock until the block ends, so a `release` that waited for it
            // would hang here. The wait for the jobs comes after the block for the same reason:
            // they may need the lock to finish.
            release(std::move(read->session), libraries, c.locks);
        }
        while (RUNNING.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(notebook.library->kept(),
                  c.kept ? std::vector<std::string>{"Overview.one"} : std::vector<std::string>{})
            << c.name;
        // Kept, it is handed out again at once; closed, its cache is free once the job ran.
        auto again = notebook.open("Overview.one");
        // Opening takes the section out of the kept list, so two owners never share it. Closing it
        // next lets each case start with nothing kept.
        EXPECT_EQ(notebook.library->kept(), std::vector<std::string>{}) << c.name;
        auto closed = Section::close(std::move(again));
        EXPECT_TRUE(closed) << c.name;
    }
}

TEST(Session, FoundByKey) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Notebook notebook;
    std::vector<Session> shelf;
    for (const char* path : {"Overview.one", "Tools/Acronyms.one"}) {
        std::optional<ExGuid> wanted;
        auto read = read_session(notebook.open(path), notebook.library, path, wanted);
        ASSERT_TRUE(read) << read.error().to_string();
        shelf.push_back(std::move(read->session));
    }
    // The key joins address and path, so equal paths in two notebooks stay apart; the bare path
    // finds nothing below.
    const std::string key = Library::key(notebook.library->address(), "Tools/Acronyms.one");
    // The result points into `shelf` itself, not at a copy, so it holds only until the vector
    // grows or is changed.
    EXPECT_EQ(find_session(shelf, key), &shelf[1]);
    EXPECT_EQ(find_session(shelf, "Tools/Acronyms.one"), nullptr);
    // With no open libraries passed, the sessions are closed rather than kept, and the fixture's
    // destructor waits for those jobs.
    for (auto& session : shelf) release(std::move(session), {}, false);
}

}  // namespace
}  // namespace quillmere
