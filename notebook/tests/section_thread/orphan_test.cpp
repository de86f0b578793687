#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "notebook/replica.hpp"
#include "notebook/task/thread.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "notebook/tests/support/vfs.hpp"
#include "notebook/tests/section_thread/write_support.hpp"
#include "notebook/section_thread/orphan.hpp"
#include "notebook/section_thread/reopen.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::section_thread {
namespace {

namespace fs = std::filesystem;
using testing::FaultyVfs;
using testing::Outcomes;
using testing::rows_in;
using testing::Section;
using testing::Target;

// Waits until the orphan thread has let the shared state go.
bool ended(const std::weak_ptr<Thread>& thread) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!thread.expired()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A pace whose pauses are counted and run `each` (given the count) instead of sleeping.
Pace counted(std::atomic<int>& pauses, std::function<void(int)> each = {}) {
    Pace pace = real_pace();
    pace.pause = [&pauses, each = std::move(each)] {
        const int n = ++pauses;
        if (each) each(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    return pace;
}


// Two edits wait while another process holds the cache's "-lock": the orphan retries once a pause
// until the side file is free, then settles the lost COMMIT and writes both.
TEST(Orphan, EditsWaitingForTheCacheAreWrittenOnceItReopens) {
    Section section;
    FaultyVfs vfs;
    section.reconnect_through(vfs);
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, true));
    accepted.push_back(outcomes.edit(1, true));
    testing::LockHeld held(section.cache);
    vfs.fail_write(Target::Wal, SQLITE_IOERR_WRITE, 1);
    ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
    ASSERT_TRUE(section.thread->slot.cache.is_reopening());
    section.thread->set_unwritten(2);

    std::atomic<int> pauses{0};
    std::weak_ptr<Thread> watched = section.thread;
    orphan(std::move(section.thread), section.open_batch, std::move(accepted), false,
           counted(pauses, [&](int n) {
               if (n == 3) held.release();
           }));
    ASSERT_TRUE(ended(watched));
    EXPECT_GE(pauses.load(), 3);
    EXPECT_EQ(outcomes.ids().size(), 2U);
    outcomes.expect_each_answered_once(2);
    EXPECT_EQ(rows_in(section.cache), 2);
}

// Once the cache file is really gone the orphan stops at its next look and says what it drops.
TEST(Orphan, ACacheThatIsGoneEndsTheAttemptsAndIsReported) {
    Section section;
    FaultyVfs vfs;
    section.reconnect_through(vfs);
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, true));
    accepted.push_back(outcomes.edit(1, true));
    // The reopen claims the cache and closes the old connection, but cannot open a new one.
    vfs.fail_write(Target::Wal, SQLITE_IOERR_WRITE, 1);
    vfs.open_read_only(true);
    ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
    ASSERT_TRUE(section.thread->slot.cache.is_reopening());
    fs::remove(section.cache);
    section.thread->set_unwritten(2);
    const std::size_t before = UNWRITTEN.load();

    std::atomic<int> pauses{0};
    std::weak_ptr<Thread> watched = section.thread;
    ::testing::internal::CaptureStderr();
    orphan(std::move(section.thread), section.open_batch, std::move(accepted), false,
           counted(pauses));
    const bool finished = ended(watched);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished);
    EXPECT_EQ(pauses.load(), 0);
    EXPECT_EQ(logged, "Edits waiting for the cache are lost: 2 edits, the cache \"" +
                          section.cache.string() + "\" is gone\n");
    EXPECT_EQ(outcomes.closed(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(outcomes.replies().empty());
    EXPECT_EQ(UNWRITTEN.load(), before - 2);
}

// A cache file deleted under a connection of ours is not gone: the next write puts it back.
TEST(Orphan, ACacheDeletedUnderAnOpenConnectionIsRestored) {
    Section section;
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, false));
    fs::remove(section.cache);
    EXPECT_FALSE(cache_gone(*section.thread));

    std::atomic<int> pauses{0};
    std::weak_ptr<Thread> watched = section.thread;
    orphan(std::move(section.thread), section.open_batch, std::move(accepted), false,
           counted(pauses));
    ASSERT_TRUE(ended(watched));
    EXPECT_EQ(outcomes.ids().size(), 1U);
    EXPECT_EQ(rows_in(section.cache), 1);
}

// Only "not found" is an answer: a path the system cannot look at for another reason (here a
// loop of links) is tried again, never taken for a cache that is gone.
TEST(Orphan, OnlyNotFoundCountsAsGone) {
    base::testing::ScratchFolder folder;
    fs::create_symlink(folder / "b", folder / "a");
    fs::create_symlink(folder / "a", folder / "b");
    std::ofstream(folder / "present") << "x";
    const struct {
        const char* name;
        fs::path path;
        bool gone;
    } cases[] = {
        {"missing", folder / "missing.sqlite", true},
        {"present", folder / "present", false},
        {"behind a loop of links", folder / "a" / "c.sqlite", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(not_found(c.path), c.gone);
    }
}

TEST(Orphan, AThreadThatCannotStartLosesTheEditsAloud) {
    Section section;
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, true));
    section.thread->set_unwritten(1);
    Pace pace = real_pace();
    pace.spawn =
        [](std::string_view,
           std::move_only_function<void()>) -> std::expected<std::thread, base::os::Error> {
        return std::unexpected(base::os::Error::with(base::os::Kind::Other, "no threads"));
    };
    ::testing::internal::CaptureStderr();
    orphan(section.thread, section.open_batch, std::move(accepted), false, std::move(pace));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Edits waiting for the cache are lost: no threads\n");
    EXPECT_EQ(outcomes.closed(), (std::vector<int>{0}));
    EXPECT_EQ(section.thread->unwritten.load(), 0U);
}

TEST(Orphan, RunsOnAThreadOfItsOwnName) {
    Section section;
    FaultyVfs vfs;
    section.reconnect_through(vfs);
    // Every write fails for a while, so the thread pauses.
    vfs.fail_write(Target::Wal, SQLITE_IOERR_WRITE, 2);
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, true));
    std::mutex lock;
    std::string name;
    Pace pace = real_pace();
    pace.pause = [&] {
        std::lock_guard guard(lock);
        name = task::this_thread_name();
    };
    std::weak_ptr<Thread> watched = section.thread;
    orphan(std::move(section.thread), section.open_batch, std::move(accepted), false,
           std::move(pace));
    ASSERT_TRUE(ended(watched));
    std::lock_guard guard(lock);
    EXPECT_EQ(name, "notebook-unwrit");
    EXPECT_EQ(outcomes.ids().size(), 1U);
}

// With `reapply` the edits are accepted again on the cache replayed afresh before they are
// written: a refused edit hears its refusal, an edit that leaves the section half-written is
// refused and the replay starts over with the rest, and a cache that cannot be replayed answers
// every edit with its failure.
TEST(Orphan, ReappliedEditsAreAcceptedAgainOnTheReplayedCache) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    using testing::BROKEN_COLOR;
    using testing::REFUSED_COLOR;
    const struct {
        const char* name;
        std::vector<std::uint32_t> colors;
        std::optional<std::string> failed_slot;
        // Per edit: stored (an id) or answered with a failure.
        std::vector<bool> stored;
    } cases[] = {
        {"two edits", {0x101, 0x102}, std::nullopt, {true, true}},
        {"a refused edit", {REFUSED_COLOR, 0x102}, std::nullopt, {false, true}},
        {"an edit that breaks the section", {0x101, BROKEN_COLOR, 0x103}, std::nullopt,
         {true, false, true}},
        {"a cache that cannot be replayed", {0x101, 0x102}, "the cache is gone", {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started =
            testing::start_replica(testing::small_section(), testing::faulting_services());
        ASSERT_NE(started, nullptr);
        std::shared_ptr<Thread> thread = started->replica->thread();
        // The section thread is gone; the edits it accepted were never applied to the cache.
        started->replica.reset();
        if (c.failed_slot) testing::make_failed(*thread, *c.failed_slot);
        Outcomes outcomes;
        std::vector<Accepted> accepted;
        for (std::size_t i = 0; i < c.colors.size(); ++i) {
            accepted.push_back(outcomes.edit(static_cast<int>(i), true,
                                             testing::color_edit(c.colors[i])));
        }
        std::atomic<int> pauses{0};
        std::weak_ptr<Thread> watched = thread;
        orphan(std::move(thread), std::nullopt, std::move(accepted), true, counted(pauses));
        ASSERT_TRUE(ended(watched));

        outcomes.expect_each_answered_once(static_cast<int>(c.colors.size()));
        std::vector<bool> stored(c.colors.size());
        for (const auto& [n, value] : outcomes.replies()) {
            stored[static_cast<std::size_t>(n)] = value.has_value();
            if (!value && c.failed_slot) {
                EXPECT_EQ(value.error().to_string(), *c.failed_slot);
            }
        }
        EXPECT_EQ(stored, c.stored);
        const auto wanted = std::count(c.stored.begin(), c.stored.end(), true);
        EXPECT_EQ(rows_in(started->cache), wanted);
    }
}

}  // namespace
}  // namespace notebook::section_thread
