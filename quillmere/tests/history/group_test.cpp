// Every version of a section group deleted on a copy of the study notes while three panes show
// sections: the group's section another pane shows deletes its versions through that pane's own
// session, and that pane lists none afterwards; the section shown outside the group keeps its
// versions, as does everything when the request comes after the pane moved on. An Undo pressed
// once the shown section is done waits until the group's other sections are too.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/history/history.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/tests/history/busy.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;
using GroupVersions = testing::WindowTest;
namespace fs = std::filesystem;

std::size_t count(const notebook::session::Versions& list) {
    std::size_t n = 0;
    for (const auto& pair : list) n += pair.second.size();
    return n;
}

std::size_t stored(const Session& session) {
    auto read = session.replica->versions();
    EXPECT_TRUE(read) << read.error().to_string();
    return read ? count(*read) : 0;
}

TEST_F(GroupVersions, AnotherPanesSectionInTheGroupIsClearedAndOneOutsideIsKept) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path copy = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({copy.string()}));

    // The origin and another section of "Notes", and one of "Tools"; each keeps versions.
    const std::string origin = "Notes/Daily Notes 2019.one";
    const std::string grouped = "Notes/Angular 2+.one";
    const std::string outside = "Tools/Acronyms.one";
    const std::string unshown = "Notes/Training.one";
    int phase = 0;
    std::shared_ptr<library::Library> library;
    std::size_t outside_before = 0;
    std::optional<testing::HeldCache> holder;
    std::size_t quiet = 0;  // frames drawn with the marker down and the group's deletion held
    const auto settled = [](const Pane& pane, const std::string& path) {
        return pane.session && pane.session->current().path == path && !pane.loading() &&
               pane.shows_page();
    };
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        Pane& focused = s.workspace.focused();
        const auto open = [&](Pane& pane, const std::string& path) {
            ASSERT_TRUE(s.open_section(pane, library, library->address(), path));
        };
        switch (phase) {
            case 0:
                if (s.loading() || !focused.shows_page()) return;
                library = focused.session->library;
                open(focused, origin);
                phase = 1;
                return;
            case 1: {
                if (!settled(focused, origin)) return;
                // Adding a pane moves the others: what they are needed for is taken first.
                const float scale = focused.view.scale_factor;
                const auto viewport = focused.view.viewport;
                for (const char* name : {"second-pane", "third-pane"}) {
                    (void)s.workspace.add(
                        Pane::at(ui::Id::child(ui::Id{0}, name), scale, viewport));
                }
                open(s.workspace.at(1), grouped);
                open(s.workspace.at(2), outside);
                phase = 2;
                return;
            }
            case 2: {
                if (!settled(s.workspace.at(1), grouped) || !settled(s.workspace.at(2), outside)) {
                    return;
                }
                ASSERT_GT(stored(*focused.session), 0u);
                ASSERT_GT(count(s.workspace.at(1).session->versions), 0u);
                outside_before = stored(*s.workspace.at(2).session);
                ASSERT_GT(outside_before, 0u);
                // Confirmed for a section the pane no longer shows: nothing happens.
                ASSERT_TRUE(s.clear_versions(
                    history::Request{unshown, "Notes", library, VersionScope::SectionGroup}));
                EXPECT_FALSE(focused.loading()) << "a stale request started an edit";
                // The second pane's section held from another thread: the background deletion
                // waits for it after the shown section is done.
                holder.emplace(s.workspace.at(1).session->replica);
                ASSERT_TRUE(s.clear_versions(
                    history::Request{origin, "Notes", library, VersionScope::SectionGroup}));
                EXPECT_TRUE(focused.loading()) << "the load marker shows meanwhile";
                phase = 3;
                return;
            }
            case 3: {
                // The shown section is done and its marker down; the group's other sections
                // are not, and an Undo pressed now waits for them.
                if (focused.loading()) return;
                if (quiet == 0) testing::press_undo(s, *focused.session, *focused.shown);
                EXPECT_EQ(s.timeline.waiting.size(), 1u) << "Undo waits for the other sections";
                EXPECT_EQ(s.timeline.undo.size(), 1u) << "its step is not taken meanwhile";
                if (++quiet < 10) return;
                holder.reset();
                phase = 4;
                return;
            }
            case 4: {
                const Pane& second = s.workspace.at(1);
                // The background deletion answered and the second pane read its page again.
                if (RUNNING.load() != 0 || s.loading() || second.loading() ||
                    count(second.session->versions) != 0) {
                    return;
                }
                // Then the Undo is judged.
                if (!s.timeline.waiting.empty() || s.steps_in_flight > 0) return;
                EXPECT_TRUE(s.timeline.undo.empty());
                EXPECT_EQ(stored(*focused.session), 0u);
                EXPECT_EQ(stored(*second.session), 0u);
                EXPECT_TRUE(second.shows_page());
                EXPECT_EQ(stored(*s.workspace.at(2).session), outside_before)
                    << "a section outside the group lost its versions";
                // A section of the group no pane showed was opened and cleared on its own.
                open(s.workspace.at(2), unshown);
                phase = 5;
                return;
            }
            case 5:
                if (!settled(s.workspace.at(2), unshown)) return;
                EXPECT_EQ(stored(*s.workspace.at(2).session), 0u);
                EXPECT_EQ(count(s.workspace.at(2).session->versions), 0u);
                s.quit();
                phase = 6;
                return;
            default:
                return;
        }
    });
    holder.reset();
    EXPECT_EQ(phase, 6);
    EXPECT_EQ(quiet, 10u);
}

}  // namespace
}  // namespace quillmere
