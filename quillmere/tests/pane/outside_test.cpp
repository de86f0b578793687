// A shown section's file deleted by another program while the cache holds an edit the file has
// not taken: the page says so, counting the edit, and the edit stays queued where the notebook
// reports it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "notebook/now.hpp"
#include "quillmere/app.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/tests/support/driven.hpp"

namespace quillmere {
namespace {

using onestore::revisions::ExGuid;
using platform::EventLoop;
using Outside = testing::WindowTest;
namespace fs = std::filesystem;

// Edits are not published while offline: the one below stays queued in the cache.
struct Offline {
    Offline() : was(library::OFFLINE.exchange(true)) {}
    ~Offline() { library::OFFLINE.store(was); }
    bool was;
};

TEST_F(Outside, ADeletedSectionSaysSoAndKeepsItsQueuedEdit) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Offline offline;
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
    std::shared_ptr<library::Library> library;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        const Session* session = s.workspace.session();
        switch (phase) {
            case 0: {
                if (s.loading() || !session || !s.workspace.focused().shows_page()) return;
                ASSERT_GE(session->pages.size(), 2u);
                // The last page deleted here: an edit the file has not taken.
                onestore::op::Edit edit;
                edit.at = notebook::now();
                edit.ops.push_back(onestore::op::Op{onestore::op::Op::Section{
                    onestore::op::SectionOp{onestore::op::SectionOp::Delete{
                        std::vector<ExGuid>{session->pages.back().space}}}}});
                session->section.apply_with(std::move(edit), "delete");
                library = session->library;
                phase = 1;
                return;
            }
            case 1: {
                auto pending = session->replica->pending();
                ASSERT_TRUE(pending.has_value()) << pending.error();
                // Watched once the frame after the page was shown asked for it.
                if (pending->size() != 1 || s.files_watched.empty()) return;
                fs::remove(file);
                phase = 2;
                return;
            }
            case 2: {
                const auto& outside = s.workspace.focused().outside;
                if (!outside) return;
                EXPECT_EQ(outside->second,
                          "This section was deleted outside Quillmere. Quillmere keeps the 1 "
                          "change not saved to it yet.");
                // The page shown stays, from the cache.
                EXPECT_TRUE(s.workspace.focused().shows_page());
                auto pending = session->replica->pending();
                ASSERT_TRUE(pending.has_value()) << pending.error();
                EXPECT_EQ(pending->size(), 1u);
                s.quit();
                phase = 3;
                return;
            }
            default:
                return;
        }
    });
    ASSERT_EQ(phase, 3);
    // Listed again, the notebook reports the cache whose file went, with its edit, once the
    // session the window let go of has closed on its job: a cache a session holds is passed over.
    for (int tries = 0; tries < 200 && RUNNING.load() > 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto listed = library->reopen();
    for (int tries = 0; tries < 100 && listed && listed->kept().empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        listed = library->reopen();
    }
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->kept().size(), 1u);
    // Where the file was is named only when the listing still knows it, which a listing made
    // while the session still held its cache may no longer; the edit is what counts here.
    EXPECT_TRUE(listed->kept()[0].section == "Shown.one" || listed->kept()[0].section.empty())
        << listed->kept()[0].section;
    EXPECT_EQ(listed->kept()[0].edits, 1u);
    EXPECT_EQ(listed->kept()[0].why, notebook::session::Kept::Why::Unclaimed);
}

}  // namespace
}  // namespace quillmere
