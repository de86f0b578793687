// A version restored while the section's thread is held busy: the window goes on drawing frames
// with the pane's load marker up, and shows the restored page once the section answers.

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
}

}  // namespace
}  // namespace quillmere
