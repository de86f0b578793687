// The folder watcher as the library installs it: real folders, a real watch, and the background
// sync's shared state taking the touched paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "base/tests/support/processes.hpp"
#include "notebook/background/background.hpp"
#include "notebook/sync_thread/sync_thread.hpp"
#include "quillmere/library/background.hpp"
#include "quillmere/tests/support/threads.hpp"

namespace quillmere::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::ScratchFolder;

// The temporary stream is destroyed at the end of the statement, so the file is truncated, written
// and closed before the caller goes on.
void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The threads of this process named "quillmere-watch", once that count is `wanted` (a thread
// names itself as it starts, and leaves the process's list just after its join).
int watch_threads(int wanted) {
    // Starts at a count that no process can have, so the loop runs even when `wanted` is 0. After
    // about three seconds it gives up and returns the last count, which the caller's EXPECT_EQ
    // then prints.
    int count = -1;
    for (int tries = 0; tries < 3000 && count != wanted; ++tries) {
        if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = testing::threads_named("quillmere-watch");
    }
    return count;
}

// What the watcher told background sync, batch by batch; the observer can be held to keep the
// watcher thread from reading.
struct Heard {
    // Guards every field below, since the watcher thread writes them while the test thread reads.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> batches;
    // The test sets `hold`; the observer answers with `held` once it is parked.
    bool hold = false;
    bool held = false;

    // Runs on the watcher thread. The batch is stored before any parking, so a held observer has
    // already recorded what it was told.
    void take(const std::vector<std::string>& paths) {
        std::unique_lock guard(lock);
        batches.push_back(paths);
        changed.notify_all();
        if (hold) {
            held = true;
            changed.notify_all();
            // Waiting releases the lock, so the test can still call `size()` and change `hold`
            // while the watcher is parked here.
            changed.wait(guard, [&] { return !hold; });
        }
    }

    // Waits until every path of `wanted` was told since `from` (a batch index); the safety limit
    // only ends a broken run.
    bool told(std::size_t from, const std::set<std::string>& wanted) {
        std::unique_lock guard(lock);
        // The condition is tested before the first wait, so batches that came before this call
        // count too.
        return changed.wait_for(guard, 30s, [&] {
            // Paths may be spread over several batches: {"A.one"} followed by {"B.one"} satisfies
            // both names of a rename. Extra paths are ignored. `includes` needs both ranges
            // sorted, which the sets provide.
            std::set<std::string> seen;
            for (std::size_t i = from; i < batches.size(); ++i) {
                seen.insert(batches[i].begin(), batches[i].end());
            }
            return std::ranges::includes(seen, wanted);
        });
    }

    // Read this before making a change and pass it to `told`, so that older batches cannot satisfy
    // the wait.
    std::size_t size() {
        std::lock_guard guard(lock);
        return batches.size();
    }
};

// The observer keeps a reference to `heard`, which must therefore outlive the watcher. The tests
// declare it first, so it is destroyed after the watcher.
std::shared_ptr<notebook::background::Shared> shared_state(Heard& heard) {
    auto [signal, receiver] = notebook::sync_thread::Signal::create();
    auto shared =
        std::make_shared<notebook::background::Shared>(signal, notebook::sync_thread::steady_clock());
    shared->observer = [&heard](const std::vector<std::string>& paths) { heard.take(paths); };
    return shared;
}

TEST(Watcher, EachChangeUnderTheFolderReachesBackgroundSyncAsARelativePath) {
    const ScratchFolder scratch;
    const fs::path root = scratch / "Notebook";
    fs::create_directories(root / "Group");
    write(root / "A.one", "a");
    write(root / "Group" / "x.one", "x");
    Heard heard;
    auto shared = shared_state(heard);
    auto slot = std::make_shared<Slot>();
    // Filled before the watcher starts, so that no early change meets an empty slot.
    slot->fill(shared);
    auto watched = watcher(root.string(), slot);
    ASSERT_NE(watched, nullptr);
    EXPECT_EQ(watch_threads(1), 1);

    struct Case {
        const char* what;
        std::function<void()> change;
        std::set<std::string> told;
    };
    // The cases run in order on one folder and build on each other: the removal needs the B.one
    // that the rename made, and the later change needs the New folder.
    const std::vector<Case> cases = {
        {"a rename gives both names", [&] { fs::rename(root / "A.one", root / "B.one"); },
         {"A.one", "B.one"}},
        {"a change in a group", [&] { write(root / "Group" / "x.one", "xx"); }, {"Group/x.one"}},
        {"a new group's file, made at once",
         [&] {
             // The file follows its folder immediately, possibly before the new folder is being
             // watched itself, yet both paths have to be told.
             fs::create_directory(root / "New");
             write(root / "New" / "y.one", "y");
         },
         {"New", "New/y.one"}},
        {"a later change in the new group", [&] { write(root / "New" / "y.one", "yy"); },
         {"New/y.one"}},
        {"a removal", [&] { fs::remove(root / "B.one"); }, {"B.one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t from = heard.size();
        c.change();
        EXPECT_TRUE(heard.told(from, c.told));
    }
    {
        std::lock_guard guard(heard.lock);
        for (const auto& batch : heard.batches) {
            for (const std::string& path : batch) {
                EXPECT_FALSE(path.starts_with('/')) << path;
                EXPECT_EQ(path.find('\\'), std::string::npos) << path;
            }
        }
    }

    // Let go: the thread ends before the release returns, and nothing is told afterwards.
    watched.reset();
    EXPECT_EQ(watch_threads(0), 0);
    // Taken after the thread has gone, so the count is final and any later growth would be a stray
    // report.
    const std::size_t after = heard.size();
    write(root / "Group" / "x.one", "xxx");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(heard.size(), after);
}

TEST(Watcher, DroppedChangesTouchTheWholeFolder) {
    // If the file cannot be read, `limit` stays 0 and the test is skipped. The upper bound keeps
    // the number of writes below reasonable.
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    std::size_t limit = 0;
    limit_file >> limit;
    if (limit == 0 || limit > 100000) GTEST_SKIP() << "the system's event queue is too long";
    const ScratchFolder scratch;
    const fs::path root = scratch / "Notebook";
    fs::create_directories(root);
    Heard heard;
    auto slot = std::make_shared<Slot>();
    auto shared = shared_state(heard);
    slot->fill(shared);
    auto watched = watcher(root.string(), slot);
    ASSERT_NE(watched, nullptr);
    {
        // Set before the first write, so the very first batch parks the watcher thread.
        std::unique_lock guard(heard.lock);
        heard.hold = true;
    }
    write(root / "first.one", "1");
    {
        // The watcher thread sits in the observer: the system queues what follows until it
        // overflows.
        std::unique_lock guard(heard.lock);
        ASSERT_TRUE(heard.changed.wait_for(guard, 30s, [&] { return heard.held; }));
    }
    // One write more than the queue holds, each causing at least one event. Changing the name
    // every time matters because inotify merges identical neighbouring events; 64 names keep the
    // folder small.
    for (std::size_t i = 0; i <= limit; ++i) write(root / ("f" + std::to_string(i % 64)), "x");
    // Read while the observer is still held, so the batch for first.one lies before `from` and
    // only what follows the release counts.
    const std::size_t from = heard.size();
    {
        std::lock_guard guard(heard.lock);
        heard.hold = false;
    }
    heard.changed.notify_all();
    // The empty path stands for the whole folder.
    EXPECT_TRUE(heard.told(from, {""}));
}

TEST(Watcher, AnEmptySlotDropsAndAMissingFolderHasNoWatcher) {
    const ScratchFolder scratch;
    const fs::path root = scratch / "Notebook";
    fs::create_directories(root);
    EXPECT_EQ(watcher((scratch / "Gone").string(), std::make_shared<Slot>()), nullptr);

    Heard heard;
    auto slot = std::make_shared<Slot>();
    auto watched = watcher(root.string(), slot);
    ASSERT_NE(watched, nullptr);
    write(root / "early.one", "e");
    // Gives the watcher time to meet early.one while the slot is empty. Without the pause its
    // event could arrive after `fill` and be told.
    std::this_thread::sleep_for(300ms);
    auto shared = shared_state(heard);
    slot->fill(shared);
    write(root / "late.one", "l");
    EXPECT_TRUE(heard.told(0, {"late.one"}));
    // Declared last, so it is released before the watcher is destroyed; its thread may still need
    // this lock to finish.
    std::lock_guard guard(heard.lock);
    for (const auto& batch : heard.batches) {
        EXPECT_EQ(std::ranges::count(batch, "early.one"), 0);
    }
}

TEST(Watcher, PathsAreMadeRelativeToTheFolder) {
    struct Case {
        const char* folder;
        const char* path;
        const char* relative;
    };
    // A trailing slash on the folder makes no difference. "/n/Booklet" shares the characters of
    // "/n/Book" but is another folder, so like any outside path it gives "", the same answer as
    // the folder itself.
    const Case cases[] = {
        {"/n/Book", "/n/Book/A.one", "A.one"},
        {"/n/Book", "/n/Book/Group/x.one", "Group/x.one"},
        {"/n/Book/", "/n/Book/Group/x.one", "Group/x.one"},
        {"/n/Book", "/n/Book", ""},
        {"/n/Book", "/n/Booklet/A.one", ""},
        {"/n/Book", "/m/A.one", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(library::relative(c.folder, c.path), c.relative) << c.folder << " " << c.path;
    }
}

}  // namespace
}  // namespace quillmere::library
