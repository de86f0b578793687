// The background of a real notebook folder (a copy of the study notebook): a section opened while
// the background has its cache open waits for it instead of failing as busy.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "notebook/background/background.hpp"
#include "notebook/tests/session/books.hpp"
#include "notebook/tests/session/scripted_pass.hpp"
#include "notebook/tests/support/colors.hpp"

namespace notebook::background {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using notebook::testing::ScriptedPass;

// Both tests go through this one location, relative to the notebook folder, so the cache that
// received the queued edit is the same one the later open contends for.
constexpr std::string_view STUDY_LIST = "Notes/Study List.one";

// The notebook under test is a copy in a scratch folder with its caches beside it, so edits leave
// the fixtures as they were. A test first leaves an edit queued in a closed section's cache, then
// lets someone else hold that cache and looks at how open_section behaves.
class NotebookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the bodies may
        // dereference notebook unchecked.
        if (!base::testing::have_real_fixtures()) GTEST_SKIP() << "no real fixtures";
        session::testing::copy_in(session::testing::study_notes(), scratch / "Study Notes");
        auto opened = session::Notebook::open(scratch / "Study Notes", scratch / "cache");
        ASSERT_TRUE(opened.has_value()) << opened.error();
        notebook.emplace(std::move(*opened));
    }

    // The scripted pass stands in for the engine's, so a section opened this way does not drain
    // its own queue and the edits can be counted afterwards.
    session::Opening paused() {
        return session::Opening{section_thread::Services{}, std::nullopt, quiet, true, {}};
    }

    // Opens the section, applies one colour edit and closes it again: its cache holds the edit.
    void queue_one_edit(std::string_view path) {
        auto section = notebook->open_section(path, paused());
        ASSERT_TRUE(section.has_value()) << section.error();
        auto replica = section->replica();
        ASSERT_TRUE(replica.has_value()) << replica.error();
        ASSERT_TRUE((*replica)->apply("Tester", notebook::testing::color_edit(0x00224466)));
        // Waits until the edit is written, so the cache holds it before the section closes.
        ASSERT_TRUE(task::complete((*replica)->written_async()).has_value());
        // Drops this reference to the replica first; one still held here could keep the cache open
        // past the close.
        replica->reset();
        ASSERT_TRUE(session::Section::close(std::move(*section)).has_value());
    }

    // Declared before the notebook and so destroyed after it: the folder outlives whatever has
    // files open in it.
    base::testing::ScratchFolder scratch;
    std::optional<session::Notebook> notebook;
    std::shared_ptr<ScriptedPass> quiet = std::make_shared<ScriptedPass>();
};

TEST_F(NotebookTest, OpeningASectionWaitsWhileTheBackgroundHasItsCacheOpen) {
    // Without a queued edit the background would find the section up to date and run no pass, and
    // the wait for the pass below would fail.
    queue_one_edit(STUDY_LIST);
    auto pass = std::make_shared<ScriptedPass>();
    // Held before the watch is installed, so the first pass stops inside the background with the
    // cache open until release.
    pass->hold();
    Options options;
    options.pass = pass;
    auto background = notebook->background_with(false, std::move(options));
    ASSERT_TRUE(background.has_value()) << background.error();
    (*background)->watch(notebook->replicas());
    // Opening before the pass has begun would be a race that the opener might win.
    ASSERT_TRUE(pass->began(1));

    std::atomic<bool> done{false};
    std::optional<Result<session::Section>> opened;
    std::thread opener([&] {
        opened = notebook->open_section(STUDY_LIST, paused());
        done = true;
    });
    std::this_thread::sleep_for(300ms);
    // Must stay an EXPECT: an ASSERT would return while the opener is still joinable, and
    // destroying a joinable std::thread ends the process.
    EXPECT_FALSE(done.load());
    // Released before the join, since the opener is itself waiting for the held pass to let go of
    // the cache. The opened value is read once the join has ordered it after the thread's write.
    pass->release();
    opener.join();
    ASSERT_TRUE(opened.has_value());
    ASSERT_TRUE(opened->has_value()) << opened->error();
    (*background)->stop();

    // Nothing lost: the edit the background left queued and one more.
    auto replica = (*opened)->replica();
    ASSERT_TRUE(replica.has_value());
    ASSERT_TRUE((*replica)->apply("Tester", notebook::testing::color_edit(0x00664422)));
    ASSERT_TRUE(task::complete((*replica)->written_async()).has_value());
    auto status = (*opened)->sync_status();
    ASSERT_TRUE(status.has_value()) << status.error();
    // One edit from queue_one_edit and one from just above: the scripted pass published nothing,
    // so both still wait.
    EXPECT_EQ(status->pending, 2u);
    replica->reset();
    ASSERT_TRUE(session::Section::close(std::move(**opened)).has_value());
}

// A section open in another holder (not this background) is still told at once.
TEST_F(NotebookTest, ASectionOpenElsewhereIsRefusedAtOnce) {
    queue_one_edit(STUDY_LIST);
    auto cache = notebook->replica_path(STUDY_LIST);
    ASSERT_TRUE(cache.has_value()) << cache.error();
    // Opened directly rather than through the notebook, so its background knows nothing of this
    // holder.
    auto holder = Replica::open_with(*cache, std::nullopt, {});
    ASSERT_TRUE(holder.has_value()) << holder.error();
    Options options;
    options.pass = quiet;
    // Suspended and given no watches, the background leaves the cache alone, so a busy answer can
    // come from the holder alone.
    options.suspended = true;
    auto background = notebook->background_with(false, std::move(options));
    ASSERT_TRUE(background.has_value()) << background.error();
    const auto before = std::chrono::steady_clock::now();
    auto refused = notebook->open_section(STUDY_LIST, paused());
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is_busy()) << refused.error();
    // The bound tells a refusal at once from one given after waiting; the steady clock keeps
    // changes of the system time out of it.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    (*background)->stop();
}

}  // namespace
}  // namespace notebook::background
