#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/os/file.hpp"
#include "base/os/thread.hpp"
#include "base/os/watch.hpp"
#include "base/tests/support/processes.hpp"

namespace base::os {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;

// What the handler was told, for the test thread to wait on.
struct Told {
    std::mutex lock;
    std::condition_variable came;
    std::vector<Change> changes;
    std::vector<std::string> threads;

    ChangeHandler handler() {
        return [this](std::vector<Change> batch) {
            std::lock_guard hold(lock);
            threads.push_back(this_thread_name());
            changes.insert(changes.end(), batch.begin(), batch.end());
            came.notify_all();
        };
    }
    // Waits (a few seconds at most) until `wanted` was told; whether it was.
    bool wait_for(const Change& wanted) {
        std::unique_lock hold(lock);
        return came.wait_for(hold, std::chrono::seconds(5), [&] {
            return std::ranges::find(changes, wanted) != changes.end();
        });
    }
    std::vector<Change> taken() {
        std::lock_guard hold(lock);
        return std::exchange(changes, {});
    }
};

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every way a watched file changes is told under its own path, on the watcher thread, while a
// file beside it that is not watched is never told: written, truncated, replaced by a rename,
// removed, and made again after it was removed.
TEST(Watch, EveryChangeOfAWatchedFileIsToldAndNothingOfItsNeighbours) {
    ScratchFolder folder;
    const fs::path file = folder / "Section.one";
    const fs::path beside = folder / "Other.one";
    write(file, "first");
    write(beside, "other");
    Told told;
    auto watch = Watch::start(told.handler());
    ASSERT_TRUE(watch.has_value()) << watch.error();
    ASSERT_TRUE(watch->add(file).has_value());
    ASSERT_TRUE(watch->add(file).has_value());  // again: nothing more
    EXPECT_EQ(watch->watched(), std::vector<fs::path>{file});

    struct Case {
        const char* what;
        std::function<void()> act;
        ChangeKind told;
    };
    const std::vector<Case> cases{
        {"written", [&] { std::ofstream(file, std::ios::app) << " more"; }, ChangeKind::Written},
        {"truncated", [&] { fs::resize_file(file, 0); }, ChangeKind::Written},
        {"replaced by a rename",
         [&] {
             write(folder / "new.tmp", "replacement");
             fs::rename(folder / "new.tmp", file);
         },
         ChangeKind::Appeared},
        {"removed", [&] { fs::remove(file); }, ChangeKind::Gone},
        {"made again", [&] { write(file, "back"); }, ChangeKind::Appeared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The neighbour changes first: had it been told, it would be there with the file's.
        write(beside, c.what);
        c.act();
        EXPECT_TRUE(told.wait_for(Change{file, c.told}));
        for (const Change& change : told.taken()) EXPECT_EQ(change.path, file);
    }
    std::lock_guard hold(told.lock);
    for (const std::string& thread : told.threads) EXPECT_EQ(thread, "quillmere-watch");
}

// A watched folder tells of each of its entries; a path no longer watched tells nothing more, and
// a watcher let go while nothing happens ends at once.
TEST(Watch, AFolderTellsItsEntriesAndARemovedPathNothing) {
    ScratchFolder folder;
    fs::create_directory(folder / "Group");
    write(folder / "kept.one", "x");
    Told told;
    {
        auto watch = Watch::start(told.handler());
        ASSERT_TRUE(watch.has_value()) << watch.error();
        ASSERT_TRUE(watch->add(folder / "Group").has_value());
        ASSERT_TRUE(watch->add(folder / "kept.one").has_value());
        write(folder / "Group" / "new.one", "x");
        EXPECT_TRUE(told.wait_for(Change{folder / "Group" / "new.one", ChangeKind::Appeared}));

        watch->remove(folder / "Group");
        EXPECT_EQ(watch->watched(), std::vector<fs::path>{folder / "kept.one"});
        write(folder / "Group" / "later.one", "x");
        // The file still watched is told after the one no longer watched changed.
        write(folder / "kept.one", "y");
        EXPECT_TRUE(told.wait_for(Change{folder / "kept.one", ChangeKind::Written}));
        for (const Change& change : told.taken()) {
            EXPECT_NE(change.path, folder / "Group" / "later.one");
        }
    }
    // Gone: the handler is not called again, whatever changes.
    (void)told.taken();
    write(folder / "kept.one", "z");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(told.taken().empty());
}

// A folder that is not there cannot be watched, and the system's error says why.
TEST(Watch, AMissingFolderIsTheError) {
    ScratchFolder folder;
    Told told;
    auto watch = Watch::start(told.handler());
    ASSERT_TRUE(watch.has_value()) << watch.error();
    const auto refused = watch->add(folder / "nowhere" / "Section.one");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::NotFound);
    EXPECT_TRUE(watch->watched().empty());
}

}  // namespace
}  // namespace base::os
