// What the user points at, opened in the window: every kind of path `State::open_path` sorts,
// and a notebook opened where it is shown already.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/now.hpp"
#include "notebook/session/notebook.hpp"
#include "quillmere/app.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

// SDL reaches the session bus through libdbus, which keeps its connection until exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus\n";
}

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using platform::EventLoop;

class OpenPath : public testing::WindowTest {};

TEST(JoinLink, AJoinLinkIsTheSchemeAndAPairingCode) {
    struct Case {
        const char* text;
        bool link;
    };
    const std::vector<Case> cases = {
        {"quillmere://join/ABCD-2345", true},
        {"  quillmere://join/abcd-2345//\n", true},
        {"quillmere://join/", false},
        {"quillmere://join/AB CD", false},
        {"quillmere://join/-AB", false},
        {"Quillmere://join/ABCD", false},
        {"quillmere://other/ABCD", false},
        {"/home/u/quillmere://join/ABCD", false},
        {"quillmere://join/AB\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(join_link(c.text), c.link) << c.text;
}

// Each kind of path in turn, in one window: a notebook shows the section it names (or its first),
// one shown already is not read again, a section alone shows as its own notebook, and the rest is
// refused in the window with "Couldn't open" and why.
TEST_F(OpenPath, EachKindOfPathOpensOrIsRefusedWithItsReason) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    fs::create_directories(home_ / "Loose");
    const fs::path lone = home_ / "Loose" / "Many Pages.one";
    fs::copy_file(base::testing::real_fixtures().parent_path() / "sections" / "many-pages.one",
                  lone);
    fs::permissions(lone, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(home_ / "X.ONEPKG") << "not unpacked here";
    std::ofstream(home_ / "notes.txt") << "plain text";
    const std::string first =
        library::Library::notebook(notebook.string(), home_ / "probe").first_section().value_or("");
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, "Notes/Technical.one");

    struct Case {
        std::string path;
        // What the focused pane shows then: the notebook's address and the section's path.
        std::optional<std::pair<std::string, std::string>> shown;
        // Or the message under "Couldn't open".
        std::optional<std::string> refused;
    };
    const std::string technical = "Notes/Technical.one";
    const std::vector<Case> cases = {
        {lone.string(), std::pair(lone.string(), lone.string()), {}},
        {(notebook / "Open Notebook.onetoc2").string(), std::pair(notebook.string(), first), {}},
        {(notebook / "Notes" / "Technical.one").string(), std::pair(notebook.string(), technical),
         {}},
        {notebook.string(), std::pair(notebook.string(), technical), {}},
        {(home_ / "X.ONEPKG").string(), {}, "Notebook packages cannot be opened in this version"},
        {"quillmere://join/ABCD-2345/", {},
         "Notebooks shared by another computer cannot be opened in this version"},
        {(home_ / "notes.txt").string(), {},
         "Choose a notebook folder, its Open Notebook file, a section file or a package."},
    };
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    std::size_t at = 0;
    bool asked = false;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (s.frames_run == 0) return;
        const Case& c = cases[at];
        if (!asked) {
            s.open_path(c.path);
            asked = true;
            return;
        }
        if (c.refused) {
            if (s.questions.empty()) return;
            EXPECT_EQ(s.questions.front().title, "Couldn't open") << c.path;
            EXPECT_EQ(s.questions.front().message, *c.refused) << c.path;
            s.ui.close_popup(s.questions.front().id);
            s.questions.clear();
        } else {
            if (!s.questions.empty()) {
                ADD_FAILURE() << c.path << ": " << s.questions.front().title << ": "
                              << s.questions.front().message;
                s.quit();
                return;
            }
            // Until the path's job has answered and the section it opened is shown.
            if (RUNNING.load() != 0 || s.loading() || !s.workspace.session()) return;
            const Session& shown = *s.workspace.session();
            if (std::pair(shown.library->address(), shown.current().path) != *c.shown) return;
        }
        asked = false;
        if (++at == cases.size()) s.quit();
    });
    EXPECT_EQ(at, cases.size()) << (at < cases.size() ? cases[at].path : "");
}

// Opening the notebook and section the pane shows starts nothing; another section of it is
// read through the notebook already open.
TEST_F(OpenPath, TheNotebookShownIsNotReadAgain) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    int phase = 0;
    std::shared_ptr<library::Library> opened;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (s.frames_run == 0) return;
        if (phase == 0) {
            s.open_notebook(notebook.string(), "Notes/Technical.one");
            phase = 1;
            return;
        }
        if (RUNNING.load() != 0 || s.loading() || !s.workspace.session()) return;
        if (phase == 1) {
            opened = s.workspace.session()->library;
            const std::uint64_t loads = s.loads_started;
            s.open_notebook(notebook.string(), std::nullopt);
            s.open_notebook(notebook.string(), "Notes/Technical.one");
            EXPECT_EQ(s.loads_started, loads);
            EXPECT_FALSE(s.loading());
            s.open_notebook(notebook.string(), "Overview.one");
            EXPECT_TRUE(s.loading());
            phase = 2;
            return;
        }
        EXPECT_EQ(s.workspace.session()->current().path, "Overview.one");
        EXPECT_EQ(s.workspace.session()->library, opened);
        s.quit();
        phase = 3;
    });
    EXPECT_EQ(phase, 3);
}

// A desktop without zenity or kdialog: Open Notebook asks for the path in the window, its
// field focused, and Enter opens what was typed.
TEST_F(OpenPath, WithoutADialogProgramThePathIsTypedInTheWindow) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    fs::create_directories(home_ / "bin");
    const std::string kept = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (home_ / "bin").c_str(), 1);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    platform::set_quit((*loop)->proxy());
    App app((*loop)->proxy(), record());
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (s.frames_run == 0) return;
        if (phase == 0) {
            s.browse_notebook();
            phase = 1;
            return;
        }
        if (phase == 1) {
            if (s.questions.empty() || !s.questions.front().opened) return;
            const Question& asked = s.questions.front();
            EXPECT_EQ(asked.title, "Open Notebook");
            ASSERT_TRUE(asked.path.has_value());
            EXPECT_EQ(s.ui.focused, ui::Id::child(asked.id, "path"));
            s.input(ui::Event{ui::Event::Text{ui::Event::Text::Committed{notebook.string()}}});
            s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}});
            phase = 2;
            return;
        }
        if (!s.questions.empty() || RUNNING.load() != 0 || s.loading() || !s.workspace.session()) {
            return;
        }
        EXPECT_EQ(s.workspace.session()->library->address(), notebook.string());
        s.quit();
        phase = 3;
    });
    ::setenv("PATH", kept.c_str(), 1);
    EXPECT_EQ(phase, 3);
}

// Two Open Notebook dialogs at once share one prompt, which lets go once both have closed
// (here cancelled).
TEST_F(OpenPath, TwoOpenDialogsShareOnePrompt) {
    fs::create_directories(home_ / "bin");
    const fs::path gate = home_ / "gate";
    std::ofstream(home_ / "bin" / "zenity")
        << "#!/bin/sh\nwhile [ ! -e '" << gate.string() << "' ]; do sleep 0.05; done\nexit 1\n";
    fs::permissions(home_ / "bin" / "zenity", fs::perms::owner_all);
    const std::string kept = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((home_ / "bin").string() + ":/bin:/usr/bin").c_str(), 1);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    int phase = 0;
    const Prompt* shared = nullptr;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (s.frames_run == 0) return;
        if (phase == 0) {
            s.browse_notebook();
            shared = s.prompt.lock().get();
            ASSERT_NE(shared, nullptr);
            s.browse_notebook();
            EXPECT_EQ(s.prompt.lock().get(), shared);
            std::ofstream(gate) << "";
            phase = 1;
            return;
        }
        if (!s.prompt.expired()) return;
        s.quit();
        phase = 2;
    });
    ::setenv("PATH", kept.c_str(), 1);
    EXPECT_EQ(phase, 2);
}

// A notebook opened in the window has its recycle bin emptied of a page binned more than 60 days
// ago, off the UI thread; one binned a day ago stays.
TEST_F(OpenPath, OpeningANotebookEmptiesItsBinOfPagesKeptTooLong) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    constexpr std::uint64_t DAY = 864'000'000'000ull;
    const fs::path deleted = "OneNote_RecycleBin/OneNote_DeletedPages.one";
    const fs::path notebook = testing::study_notes(home_.path());
    const library::Library probe = library::Library::notebook(notebook.string(), home_ / "probe");
    auto session = probe.reopen();
    ASSERT_TRUE(session) << session.error().to_string();
    auto quick =
        notebook::session::stored_pages(base::testing::read_file(notebook / "Quick Notes.one"));
    ASSERT_TRUE(quick.has_value());
    std::vector<onestore::page::Page> movable;
    for (const auto& stored : *quick) {
        if (stored.page.identity && notebook::session::moved(stored.page, "Ann")) {
            movable.push_back(stored.page);
        }
    }
    ASSERT_GE(movable.size(), 2U);
    movable.resize(2);
    ASSERT_TRUE(notebook::task::complete(session->recycle_pages_async(movable, "Ann")));
    const auto binned = [&] {
        auto pages =
            notebook::session::stored_pages(base::testing::read_file(notebook / deleted));
        EXPECT_TRUE(pages.has_value());
        return pages ? std::move(*pages) : std::vector<notebook::session::StoredPage>{};
    };
    const auto in_bin = binned();
    ASSERT_EQ(in_bin.size(), 2U);
    const std::uint64_t now = notebook::session::bin_clock(notebook::now());
    ASSERT_TRUE(session->mark_deleted(deleted.string(), now - 61 * DAY, {in_bin[0].id}));
    ASSERT_TRUE(session->mark_deleted(deleted.string(), now - DAY, {in_bin[1].id}));

    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    bool asked = false;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (s.frames_run == 0) return;
        if (!asked) {
            s.open_notebook(notebook.string(), std::nullopt);
            asked = true;
            return;
        }
        // The purge starts on the load's job, so the count of jobs stays up until it is done.
        if (RUNNING.load() != 0 || s.loading() || !s.workspace.session()) return;
        s.quit();
    });
    const auto left = binned();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left.front().id, in_bin[1].id);
}

}  // namespace
}  // namespace quillmere
