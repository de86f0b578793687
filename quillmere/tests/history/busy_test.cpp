// The version commands while the section's thread is held busy: the window goes on drawing frames
// with the pane's load marker up, an Undo pressed meanwhile waits with its step untouched (also
// from a second pane on the section, whose own marker is down), and once the section answers the
// edit shows and the Undo is judged. A job the system refuses leaves no marker and no wait.

#include <gtest/gtest.h>

#include <cctype>

#include <filesystem>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/history/history.hpp"
#include "quillmere/tests/history/busy.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using onestore::revisions::ExGuid;
using platform::EventLoop;
using BusySection = testing::WindowTest;
namespace fs = std::filesystem;

using testing::outline_texts;

// The version command a row runs. `start` turns it into the call on the state, and the last phase
// of the test picks the matching sign that the edit has landed.
enum class Edit { Restore, DeleteOne, DeleteAll };

struct Case {
    // Used three times: in the failure trace, as the name of the row's section file and, stripped
    // to letters and digits, as the test's name. It must therefore differ from row to row.
    const char* name;
    Edit edit;
    // Undo is pressed in a second pane showing the same section, which has no marker of its own.
    bool from_second_pane = false;
};

// Adds up the versions of all pages, since the list pairs each page with its own. Deleting one
// version lowers the total by one, and clearing the section brings it to 0.
std::size_t count(const notebook::session::Versions& list) {
    std::size_t n = 0;
    for (const auto& pair : list) n += pair.second.size();
    return n;
}

// Acts on the focused pane, so the test calls it before it moves the focus to the second pane.
// Success means only that the edit was started: its result shows later, once the section's thread
// has done it.
[[nodiscard]] std::expected<void, Error> start(State& s, Edit edit, ExGuid page, ExGuid version) {
    Pane& pane = s.workspace.focused();
    switch (edit) {
        case Edit::Restore:
            return s.restore_version(pane, RestoreVersion{page, version});
        case Edit::DeleteOne:
            return s.delete_version(pane, DeleteVersion{page, version});
        case Edit::DeleteAll:
            // As the question's "Delete Versions" continues.
            return s.clear_versions(history::Request{pane.session->current().path, "",
                                                     pane.session->library, VersionScope::Section});
    }
    return {};
}

// One window a process: a row of its own each.
class BusyEdit : public BusySection, public ::testing::WithParamInterface<Case> {};

TEST_P(BusyEdit, AVersionEditWhileTheSectionIsBusyNeverHoldsTheWindowAndUndoWaitsForIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Case& c = GetParam();
    {
        SCOPED_TRACE(c.name);
        // Each row edits a copy of its own, so the fixture stays as it is for the other rows.
        const fs::path file = home_ / (std::string(c.name) + ".one");
        fs::copy_file(
            base::testing::real_fixtures().parent_path() / "sections" / "page-versions.one", file);
        // `copy_file` carries the source's permissions over, so a copy of a read-only fixture
        // could not be edited without this.
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        auto loop = EventLoop::create();
        ASSERT_TRUE(loop.has_value()) << loop.error();
        App app((*loop)->proxy(), record({file.string()}));

        // The callback below runs again and again inside the event loop and must not block, so the
        // test is a state machine. Phase 0 waits for the section and picks a version, 1 starts the
        // edit on a held cache, 2 counts frames and presses Undo, 3 waits for the outcome, and 4
        // means done. A plain return means "look again at the next call".
        int phase = 0;
        ExGuid page;
        ExGuid version;
        std::size_t versions_before = 0;
        std::vector<std::string> wanted;
        // Lives outside the callback because it is taken in one call and let go in a later one.
        std::optional<testing::HeldCache> holder;
        std::uint64_t frames_at_edit = 0;
        std::uint64_t frames_while_busy = 0;
        bool pressed = false;
        testing::run(app, **loop, [&](EventLoop&, App& a) {
            State& s = *a.state;
            // Asks for another frame on every call. An idle window would otherwise have no reason
            // to draw, and phase 2 waits for frames to be counted.
            s.window.request_redraw();
            Pane& pane = s.workspace.at(0);
            const Session* session = pane.session.get();
            switch (phase) {
                case 0: {
                    if (s.loading() || !session || !pane.shows_page()) return;
                    const auto pair = std::ranges::find_if(
                        session->versions, [](const auto& p) { return !p.second.empty(); });
                    ASSERT_NE(pair, session->versions.end());
                    page = pair->first;
                    version = pair->second.front().version;
                    versions_before = count(session->versions);
                    auto stored = session->replica->version(page, version);
                    ASSERT_TRUE(stored) << stored.error().to_string();
                    // The stored version's text, read before any edit. A restore has landed when
                    // the page's current text equals it.
                    wanted = outline_texts(*stored);
                    // Shows the page that is about to be edited. Phase 1 waits until the pane
                    // reports it as shown.
                    s.queue(ShowPage{page});
                    if (c.from_second_pane) {
                        const std::size_t second =
                            s.workspace.add(Pane::at(ui::Id::child(ui::Id{0}, "second-pane"),
                                                     pane.view.scale_factor, pane.view.viewport));
                        Pane& other = s.workspace.at(second);
                        ASSERT_TRUE(s.open_section(other, session->library,
                                                   session->library->address(),
                                                   session->current().path));
                    }
                    phase = 1;
                    return;
                }
                case 1: {
                    if (s.loading() || pane.shown != page) return;
                    if (c.from_second_pane &&
                        (s.workspace.at(1).loading() || !s.workspace.at(1).shows_page())) {
                        return;
                    }
                    // Refused a thread, the edit says so and leaves nothing waiting.
                    const Starter starter = s.start_job;
                    // Stands in for a system that refuses every thread.
                    s.start_job = [](std::move_only_function<void()>) { return false; };
                    const auto refused = start(s, c.edit, page, version);
                    // Put back before the assertions, since a failing ASSERT returns from the
                    // callback and would leave the refusing starter in place.
                    s.start_job = starter;
                    ASSERT_FALSE(refused.has_value());
                    EXPECT_EQ(refused.error().to_string(), THREAD_REFUSED);
                    EXPECT_FALSE(pane.loading()) << "a marker with nothing to take it down";
                    EXPECT_EQ(s.steps_in_flight, 0u);
                    // The constructor returns only once its thread holds the cache, so the edit
                    // started on the next line is sure to find it taken. In the other order the
                    // edit could finish before there was anything to wait for.
                    holder.emplace(session->replica);
                    ASSERT_TRUE(start(s, c.edit, page, version).has_value());
                    // The edit belongs to the first pane. Moving the focus only now makes the Undo
                    // come from a pane whose own marker is down, so the wait cannot rest on that
                    // marker.
                    if (c.from_second_pane) s.workspace.focus(1);
                    frames_at_edit = s.frames_run;
                    phase = 2;
                    return;
                }
                case 2: {
                    EXPECT_TRUE(pane.loading()) << "the pane shows its load marker meanwhile";
                    frames_while_busy = s.frames_run - frames_at_edit;
                    // Undo is pressed once, after at least two frames have been drawn with the
                    // edit pending.
                    if (!pressed && frames_while_busy >= 2) {
                        pressed = true;
                        testing::press_undo(s, *session, page);
                    }
                    if (pressed) {
                        // `press_undo` records one step and queues one Undo. Both must still be
                        // there on every call until the cache is released.
                        EXPECT_EQ(s.timeline.waiting.size(), 1u) << "Undo waits for the edit";
                        EXPECT_EQ(s.timeline.undo.size(), 1u) << "its step is not taken meanwhile";
                    }
                    // Ten frames must be drawn while the cache is held, which a window blocked on
                    // the section could not do.
                    if (frames_while_busy < 10) return;
                    // Destroying the holder joins its thread, so the cache is free before phase 3
                    // begins.
                    holder.reset();
                    phase = 3;
                    return;
                }
                case 3: {
                    if (pane.loading() || !pane.shows_page() || pane.version) return;
                    auto listed = session->replica->versions();
                    ASSERT_TRUE(listed) << listed.error().to_string();
                    switch (c.edit) {
                        case Edit::Restore: {
                            auto now = session->replica->page(page);
                            ASSERT_TRUE(now) << now.error().to_string();
                            // An edit that has not landed yet is not a failure: the callback
                            // returns and compares again later. The two deletions below wait in
                            // the same way.
                            if (outline_texts(*now) != wanted) return;
                            break;
                        }
                        case Edit::DeleteOne:
                            // Exactly one version must be gone: with 3 before, this waits for 2.
                            if (count(*listed) + 1 != versions_before) return;
                            break;
                        case Edit::DeleteAll:
                            if (count(*listed) != 0) return;
                            break;
                    }
                    // Then the waiting Undo is judged: taken now that nothing runs.
                    if (!s.timeline.waiting.empty() || s.steps_in_flight > 0) return;
                    EXPECT_TRUE(s.timeline.undo.empty());
                    s.quit();
                    phase = 4;
                    return;
                }
                default:
                    return;
            }
        });
        // If the loop ended early, the cache may still be held, and this frees it. After a full
        // run the holder is already empty and this does nothing.
        holder.reset();
        // A failed ASSERT inside the callback only leaves that one call, so the phase reached is
        // what proves that the whole sequence ran.
        EXPECT_EQ(phase, 4);
        EXPECT_GE(frames_while_busy, 10u);
        EXPECT_TRUE(pressed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BusyEdit,
    ::testing::Values(Case{"restore", Edit::Restore}, Case{"delete one version", Edit::DeleteOne},
                      Case{"delete all in the section", Edit::DeleteAll},
                      Case{"restore, Undo in a second pane", Edit::Restore, true},
                      Case{"delete all, Undo in a second pane", Edit::DeleteAll, true}),
    [](const ::testing::TestParamInfo<Case>& row) {
        // GoogleTest accepts only letters, digits and underscores in such names, so "restore, Undo
        // in a second pane" becomes "restoreUndoinasecondpane". The cast is needed because
        // `isalnum` is undefined for negative values.
        std::string name;
        for (const char* p = row.param.name; *p != 0; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
}  // namespace quillmere
