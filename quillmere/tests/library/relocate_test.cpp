// An open section following its file renamed outside the program: an edit queued before the rename
// reaches the renamed file, through the replica the window still holds; a new place outside the
// notebook, or a worker slot another worker holds, leaves it publishing where it was.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/sync_thread/sync_thread.hpp"
#include "notebook/section_thread/thread.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/tests/support/elsewhere.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/stored.hpp"

namespace quillmere::library {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;

// Until the section's queued edits are published; false when they never are.
bool published(const notebook::session::Section& section) {
    for (const auto until = Clock::now() + std::chrono::seconds(40); Clock::now() < until;) {
        auto replica = section.replica();
        if (!replica) return false;
        auto queued = (*replica)->pending();
        if (queued && queued->empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Relocate, AnOpenSectionFollowsItsFileOrStaysWhereItWas) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    struct Case {
        const char* name;
        // The file is renamed to this on disk before the session is told; none: not renamed.
        const char* renamed;
        // Where the session is told the section went.
        const char* to;
        // Another worker has the replica's worker slot.
        bool busy;
        bool follows;
    };
    const Case cases[] = {
        {"renamed on disk", "Followed.one", "Followed.one", false, true},
        {"a new place outside the notebook", nullptr, "../Outside.one", false, false},
        {"the worker slot another worker's", nullptr, "Elsewhere.one", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder home;
        const fs::path folder = testing::study_notes(home.path());
        auto library =
            std::make_shared<Library>(Library::notebook(folder.string(), home / "cache"));
        ASSERT_EQ(library->failure(), nullptr) << *library->failure();
        const std::optional<std::string> from = library->first_section();
        ASSERT_TRUE(from.has_value());
        ASSERT_EQ(from->find('/'), std::string::npos) << "a section of the notebook's root";
        auto opened = std::async(std::launch::async, [&] {
            return Library::open_by(library, *from, std::make_shared<Wake>(),
                                    Clock::now() + std::chrono::seconds(30));
        }).get();
        ASSERT_TRUE(opened) << opened.error().to_string();
        notebook::session::Section& section = *opened;

        // An edit queued while sync waits, so that it is still to be published when the file goes.
        ASSERT_NE(section.signal(), nullptr);
        section.signal()->suspended.store(true);
        auto replica = section.replica();
        ASSERT_TRUE(replica);
        auto pages = (*replica)->pages();
        ASSERT_TRUE(pages && !pages->empty());
        auto model = (*replica)->page(pages->front().space);
        ASSERT_TRUE(model);
        const std::string title = pages->front().title + " (typed before the move)";
        auto edit = testing::title_typed(pages->front().space, *model, " (typed before the move)");
        ASSERT_TRUE(edit) << edit.error();
        ASSERT_TRUE((*replica)->apply("Me", std::move(*edit)));
        // The replica stays held through the move, as the window's page and its jobs hold it.
        const std::shared_ptr<notebook::Replica> held = *replica;
        const std::shared_ptr<notebook::sync_thread::Signal> before = section.signal();

        std::shared_ptr<notebook::sync_thread::Signal> other;
        if (c.busy) {
            other = notebook::sync_thread::Signal::create().first;
            auto& thread = *held->thread();
            std::lock_guard guard(thread.signal_lock);
            thread.signal = other;
        }
        const fs::path old_file = folder / *from;
        if (c.renamed != nullptr) fs::rename(old_file, folder / c.renamed);
        const auto followed = std::async(std::launch::async, [&] {
            return library->relocate(*from, c.to, section);
        }).get();
        EXPECT_EQ(followed.has_value(), c.follows)
            << (followed ? std::string() : followed.error().to_string());
        if (c.busy) {
            ASSERT_FALSE(followed.has_value());
            ASSERT_NE(followed.error().notebook_error(), nullptr);
            const auto* io = followed.error().notebook_error()->io_error();
            ASSERT_NE(io, nullptr);
            EXPECT_EQ(io->kind, base::os::Kind::WouldBlock);
        }
        // Followed or not, the section's replica is the one it had; only a followed section has
        // a new worker.
        auto after = section.replica();
        ASSERT_TRUE(after);
        EXPECT_EQ(*after, held);
        EXPECT_EQ(section.signal() != before, c.follows);
        replica->reset();

        // Either way a worker runs and publishes the edit, to the file where the section now is.
        const fs::path now = c.follows ? folder / c.to : old_file;
        EXPECT_EQ(fs::weakly_canonical(section.path()), fs::weakly_canonical(now));
        ASSERT_NE(section.signal(), nullptr);
        EXPECT_TRUE(section.signal()->suspended.load()) << "the move keeps sync paused";
        section.signal()->suspended.store(false);
        section.signal()->wake();
        ASSERT_TRUE(published(section));
        const auto titles = testing::stored_titles(now);
        EXPECT_NE(std::ranges::find(titles, title), titles.end()) << now;
        if (c.follows) {
            EXPECT_FALSE(fs::exists(old_file)) << "nothing is written where it was";
        }
        EXPECT_TRUE(notebook::session::Section::close(std::move(section)));
    }
}

}  // namespace
}  // namespace quillmere::library
