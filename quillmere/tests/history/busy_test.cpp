// A version restored while the section's thread is held busy: the window goes on drawing frames
// with the pane's load marker up, an Undo pressed meanwhile waits with its step untouched, and
// once the section answers the restored page shows and the Undo is judged.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using onestore::revisions::ExGuid;
using platform::EventLoop;
using BusySection = testing::WindowTest;
namespace fs = std::filesystem;

using testing::outline_texts;

constexpr const char* RENAMED = "Renamed before the restore";  // the step Undo would carry out

TEST_F(BusySection, ARestoreWhileTheSectionIsBusyNeverHoldsTheWindow) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path file = home_ / "page-versions.one";
    fs::copy_file(base::testing::real_fixtures().parent_path() / "sections" / "page-versions.one",
                  file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({file.string()}));

    int phase = 0;
    ExGuid page;
    ExGuid version;
    std::vector<std::string> wanted;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder;
    std::uint64_t frames_at_restore = 0;
    std::uint64_t frames_while_busy = 0;
    std::string title;
    bool pressed = false;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        Pane& pane = s.workspace.focused();
        const Session* session = s.workspace.session();
        switch (phase) {
            case 0: {
                if (s.loading() || !session || !pane.shows_page()) return;
                const auto pair = std::ranges::find_if(
                    session->versions, [](const auto& p) { return !p.second.empty(); });
                ASSERT_NE(pair, session->versions.end());
                page = pair->first;
                version = pair->second.front().version;
                auto stored = session->replica->version(page, version);
                ASSERT_TRUE(stored) << stored.error().to_string();
                wanted = outline_texts(*stored);
                s.queue(ShowPage{page});
                phase = 1;
                return;
            }
            case 1: {
                if (s.loading() || pane.shown != page) return;
                // The section's cache held from another thread: its thread cannot take the edit.
                holder = std::thread([&, replica = session->replica] {
                    auto lent = replica->lock();
                    held = true;
                    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                });
                while (!held) std::this_thread::yield();
                s.queue(RestoreVersion{page, version});
                frames_at_restore = s.frames_run;
                phase = 2;
                return;
            }
            case 2: {
                EXPECT_TRUE(s.loading()) << "the pane shows its load marker meanwhile";
                frames_while_busy = s.frames_run - frames_at_restore;
                if (!pressed && frames_while_busy >= 2) {
                    pressed = true;
                    // A change the user made before, and Undo pressed as the Undo command does.
                    const auto entry = std::ranges::find(session->pages, page,
                                                         &onestore::section::PageEntry::space);
                    ASSERT_NE(entry, session->pages.end());
                    title = entry->title;
                    s.timeline.record(undo::Step{undo::Step::Change{
                        session->library->address(), undo::Retitle{title, RENAMED, page},
                        session->library->section_identity(session->current().path)}});
                    s.timeline.waiting.push_back(undo::UNDO);
                    ASSERT_TRUE(s.take_waiting().has_value());
                }
                if (pressed) {
                    EXPECT_EQ(s.timeline.waiting.size(), 1u) << "Undo waits for the restore";
                    EXPECT_EQ(s.timeline.undo.size(), 1u) << "its step is not taken meanwhile";
                    EXPECT_EQ(s.steps_in_flight, 0u);
                }
                if (frames_while_busy < 10) return;
                release = true;
                holder.join();
                phase = 3;
                return;
            }
            case 3: {
                if (s.loading() || !pane.shows_page() || pane.version) return;
                auto now = session->replica->page(page);
                ASSERT_TRUE(now) << now.error().to_string();
                if (outline_texts(*now) != wanted) return;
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
    if (holder.joinable()) {
        release = true;
        holder.join();
    }
    EXPECT_EQ(phase, 4);
    EXPECT_GE(frames_while_busy, 10u);
    EXPECT_TRUE(pressed);
}

}  // namespace
}  // namespace quillmere
