// The prefetcher in the window: a page row the pointer rests on for many frames sends one job,
// and opening that page shows the scene it made.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;
using PrefetchWindow = testing::WindowTest;
namespace fs = std::filesystem;

TEST_F(PrefetchWindow, AHoveredRowSendsOneJobAndItsPageShowsTheSceneMadeAhead) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path folder = home_ / "Notes";
    fs::create_directories(folder);
    const fs::path file = folder / "Shown.one";
    fs::copy_file(base::testing::real_fixtures().parent_path() / "sections" / "many-pages.one",
                  file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({folder.string()}));

    int phase = 0;
    int frames = 0;
    std::uint64_t settled = 0;
    std::uint64_t hits = 0;
    onestore::revisions::ExGuid far;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        const Session* session = s.workspace.session();
        switch (phase) {
            case 0: {
                if (s.loading() || !session || !s.workspace.focused().shows_page()) return;
                ASSERT_GE(session->pages.size(), 4u);
                ASSERT_NE(s.prefetch, nullptr);
                // The neighbours of the first page are asked for as it is shown; let them finish.
                if (s.prefetch->done() == 0 || ++frames < 20) return;
                settled = s.prefetch->done();
                far = session->pages.back().space;
                frames = 0;
                phase = 1;
                return;
            }
            case 1:
                // The pointer rests on the row: asked every frame, sent once.
                s.prefetch_page(far);
                if (++frames < 30) return;
                if (s.prefetch->done() < settled + 1) return;
                EXPECT_EQ(s.prefetch->done(), settled + 1);
                hits = prefetch::HITS.load();
                s.queue(ShowPage{far});
                phase = 2;
                return;
            case 2:
                if (s.loading() || s.workspace.focused().shown != far) return;
                EXPECT_EQ(prefetch::HITS.load(), hits + 1);
                s.quit();
                phase = 3;
                return;
            default:
                return;
        }
    });
    ASSERT_EQ(phase, 3);
}

}  // namespace
}  // namespace quillmere
