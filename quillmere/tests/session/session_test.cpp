// Sessions of shown sections over a copy of the real notebook: which page a session starts on,
// its tab, its refusals, and where a released session goes.

#include <gtest/gtest.h>

#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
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

struct Notebook {
    // Released sessions close on jobs; none may outlive the folder.
    ~Notebook() {
        library->close_kept();
        while (RUNNING.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    ScratchFolder scratch;
    std::shared_ptr<Library> library;

    Notebook() {
        const fs::path folder = scratch / "Study Notes";
        fs::copy(base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes", folder,
                 fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
        library = std::make_shared<Library>(Library::notebook(folder.string(), scratch / "cache"));
    }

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
    const auto pages = first->session.pages;
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(first->page, pages.front().space);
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
    const Case cases[] = {
        {"a page it has", pages[1].space, pages[1].space},
        {"a page it no longer has", ExGuid{{0xAB}, 7}, pages.front().space},
    };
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

TEST(Session, ReadRefusals) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Notebook notebook;
    std::optional<ExGuid> wanted;
    auto outside =
        read_session(notebook.open("Overview.one"), notebook.library, "Notes/Gone.one", wanted);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().to_string(), "The section is not in its notebook");

    // Its pages all deleted, the recycle bin's section has none to show.
    auto empty = read_session(notebook.open("OneNote_RecycleBin/QnA.one"), notebook.library,
                              "OneNote_RecycleBin/QnA.one", wanted);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(), "The section has no pages");
    EXPECT_EQ(wanted, std::nullopt);
}

TEST(Session, ReleasedSessionsAreKeptOrClosed) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Notebook notebook;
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
            release(std::move(read->session), libraries, c.locks);
        }
        while (RUNNING.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(notebook.library->kept(),
                  c.kept ? std::vector<std::string>{"Overview.one"} : std::vector<std::string>{})
            << c.name;
        // Kept, it is handed out again at once; closed, its cache is free once the job ran.
        auto again = notebook.open("Overview.one");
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
    const std::string key = Library::key(notebook.library->address(), "Tools/Acronyms.one");
    EXPECT_EQ(find_session(shelf, key), &shelf[1]);
    EXPECT_EQ(find_session(shelf, "Tools/Acronyms.one"), nullptr);
    for (auto& session : shelf) release(std::move(session), {}, false);
}

}  // namespace
}  // namespace quillmere
