// A shown section's file renamed by another program (a plain rename) is followed by its open
// session: the pane stays on its page, the tab takes the new name, and an edit queued before the
// rename reaches the renamed file. A file deleted, or deleted with another section put in beside,
// is no rename: the page says the section was deleted and keeps its path.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/elsewhere.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/stored.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;
using Moved = testing::WindowTest;
namespace fs = std::filesystem;

// Edits wait while offline: the one typed below is still queued when the file goes.
struct Offline {
    // The exchange sets the flag and returns its former value in one step, and the destructor puts
    // that value back even when a failed assertion leaves the test early.
    Offline() : was(library::OFFLINE.exchange(true)) {}
    ~Offline() { library::OFFLINE.store(was); }
    bool was;
};

TEST_F(Moved, ARenamedSectionIsFollowedADeletedOneIsNot) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    enum class Done { Renamed, Deleted, DeletedAndAnotherAdded };
    struct Case {
        const char* name;
        Done done;
        bool follows;
    };
    const Case cases[] = {
        {"renamed", Done::Renamed, true},
        {"deleted", Done::Deleted, false},
        {"deleted, another section put in under a new name", Done::DeletedAndAnotherAdded, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const base::testing::ScratchFolder scratch;
        const fs::path folder = testing::study_notes(scratch.path());
        // Made before the app, so it is destroyed after it: the app never runs in this test with
        // the flag already restored.
        const Offline offline;
        auto loop = EventLoop::create();
        ASSERT_TRUE(loop.has_value()) << loop.error();
        App app((*loop)->proxy(), record({folder.string()}));

        const std::string renamed = "Renamed by another program.one";
        // The callback below runs many times. Each phase returns until its condition holds, does
        // its step and sets the next phase: 0 types the edit, 1 moves the file, 2 waits for the
        // app to notice, 3 waits for the edit to reach the disk, and 4 is the end. The variables
        // after this one carry values from one call to the next.
        int phase = 0;
        std::string from;
        std::string title;
        std::optional<onestore::revisions::ExGuid> shown;
        testing::run(app, **loop, [&](EventLoop&, App& a) {
            State& s = *a.state;
            s.window.request_redraw();
            Session* session = s.workspace.session();
            Pane& pane = s.workspace.focused();
            switch (phase) {
                case 0: {
                    // Nothing can be typed until the notebook has loaded and a page is on show.
                    if (s.loading() || !session || !pane.shows_page() || !pane.shown) return;
                    from = session->current().path;
                    // The path is later joined to the folder and compared with a bare file name,
                    // which works only for a section at the top of the notebook.
                    ASSERT_EQ(from.find('/'), std::string::npos) << "a root section: " << from;
                    shown = pane.shown;
                    auto model = session->replica->page(*shown);
                    ASSERT_TRUE(model.has_value()) << model.error();
                    const std::string typed = " (typed before the rename)";
                    // The expected title is worked out before the edit is applied, for comparison
                    // with the file in phase 3.
                    title = model->title + typed;
                    auto edit = testing::title_typed(*shown, *model, typed);
                    ASSERT_TRUE(edit.has_value()) << edit.error();
                    session->section.apply_with(std::move(*edit), "type");
                    phase = 1;
                    return;
                }
                case 1: {
                    auto pending = session->replica->pending();
                    ASSERT_TRUE(pending.has_value()) << pending.error();
                    // Both must hold before the file is touched: the edit is still queued, so
                    // there is something that could be lost, and the file is being watched, so
                    // that the change can be noticed.
                    if (pending->size() != 1 || !s.files_watched.contains(session->file)) return;
                    const fs::path file = folder / from;
                    switch (c.done) {
                        case Done::Renamed:
                            // rename(2) itself, as a file manager or a shell does it.
                            ASSERT_EQ(std::rename(file.c_str(), (folder / renamed).c_str()), 0);
                            break;
                        case Done::Deleted:
                            fs::remove(file);
                            break;
                        case Done::DeletedAndAnotherAdded:
                            fs::remove(file);
                            // A different section is put under the very name the renamed case
                            // uses, so following the file by the new name alone would wrongly pass
                            // it off as a rename.
                            fs::copy_file(base::testing::real_fixtures().parent_path() /
                                              "sections" / "many-pages.one",
                                          folder / renamed);
                            break;
                    }
                    phase = 2;
                    return;
                }
                case 2: {
                    if (c.follows) {
                        // The new path is the sign that the rename was noticed. The checks below
                        // then run once, on the same call.
                        if (session->current().path != renamed) return;
                        // The session keeps the resolved path, so the expected one is resolved
                        // too; a scratch folder reached through a link would otherwise differ.
                        EXPECT_EQ(session->file, fs::canonical(folder / renamed));
                        EXPECT_EQ(pane.shown, shown) << "the pane stays on its page";
                        EXPECT_TRUE(pane.shows_page());
                        EXPECT_FALSE(pane.outside.has_value()) << pane.outside->second;
                        // The watch has to move along with the file, or a later change under the
                        // new name would go unseen.
                        EXPECT_TRUE(s.files_watched.contains(session->file));
                        // Back online through the session's signal: only the new worker's
                        // publishes, and only to the renamed file.
                        ASSERT_NE(session->signal, nullptr);
                        // Only this session's flag is cleared; the global OFFLINE stays set. It is
                        // cleared before the wake, so the woken worker doesn't find itself still
                        // suspended.
                        session->signal->suspended.store(false);
                        session->signal->wake();
                        phase = 3;
                        return;
                    }
                    // The message appears only after the deletion has been noticed, so its absence
                    // means wait, not fail.
                    if (!pane.outside) return;
                    // The 1 change is the title typed in phase 0, which was still queued when the
                    // file went.
                    EXPECT_EQ(pane.outside->second,
                              "This section was deleted outside Quillmere. Quillmere keeps the 1 "
                              "change not saved to it yet.");
                    EXPECT_EQ(session->current().path, from);
                    EXPECT_EQ(pane.shown, shown);
                    s.quit();
                    phase = 4;
                    return;
                }
                case 3: {
                    auto pending = session->replica->pending();
                    ASSERT_TRUE(pending.has_value()) << pending.error();
                    // An empty queue means that the edit has been published, so the file can be
                    // read now.
                    if (!pending->empty()) return;
                    // The titles are read from the file on disk and not from the session, whose
                    // own copy had the new title before it was published.
                    const auto titles = testing::stored_titles(folder / renamed);
                    EXPECT_NE(std::ranges::find(titles, title), titles.end());
                    EXPECT_FALSE(fs::exists(folder / from)) << "nothing is written where it was";
                    s.quit();
                    phase = 4;
                    return;
                }
                default:
                    return;
            }
        });
        // The last phase is reached only through the checks of the case, so a run that ended early
        // fails here instead of passing with steps left out.
        EXPECT_EQ(phase, 4);
    }
}

}  // namespace
}  // namespace quillmere
