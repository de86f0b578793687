// A committing child killed with SIGKILL at random moments: the kill test, run on Release builds
// too.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "base/os/clock.hpp"
#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/tests/support/commit_builder.hpp"
#include "onestore/tests/support/store_builder.hpp"

namespace onestore::commit {
namespace {

using base::testing::Channel;
using base::testing::Child;
using base::testing::ScratchFolder;
using ByteVector = std::vector<std::uint8_t>;

// A child commits to a real file without end and is killed at random moments. After each kill the
// file is one that a crash of the commit in progress may leave: the parent finds that commit by
// building the same transactions the child built.
TEST(CommitFile, SurvivesKillsAtRandomMoments) {
    ScratchFolder folder;
    const auto path = folder / "Section.one";
    ASSERT_TRUE(::base::os::replace_file(path, onestore::testing::small_store()).has_value());
    const auto transaction_for = [](const ByteVector& image) {
        const std::uint32_t count = onestore::testing::get_u32(image, 96);
        return onestore::testing::next_transaction(image, 1500 + (count % 7) * 700,
                                                   static_cast<std::uint8_t>(count));
    };
    std::mt19937 random(5);
    int kills = 0;
    int mid_commit = 0;
    std::uint32_t commits = 0;
    // A loaded machine can kill every child before its first commit lands: go on past 30 kills
    // until one has, within a longer bound.
    const auto deadline = base::os::monotonic_time() + std::chrono::seconds(10);
    const auto last_chance = base::os::monotonic_time() + std::chrono::seconds(40);
    while (base::os::monotonic_time() < last_chance &&
           ((kills < 30 && base::os::monotonic_time() < deadline) || commits == 0)) {
        auto before = read_file_limited(path, NO_LIMIT);
        ASSERT_TRUE(before.has_value()) << before.error();
        {
            Child child([&](const Channel& channel) {
                channel.report("started");
                while (true) {
                    auto image = read_file_limited(path, NO_LIMIT);
                    if (!image) return 2;
                    auto t = transaction_for(*image);
                    if (!t) return 3;
                    if (!commit_file(path, *t)) return 4;
                }
            });
            ASSERT_EQ(child.read_line(), "started");
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 120000));
            child.kill_now();
            ASSERT_EQ(child.wait(), 128 + SIGKILL) << "the child never failed on its own";
        }
        ++kills;
        auto after = read_file_limited(path, NO_LIMIT);
        ASSERT_TRUE(after.has_value()) << after.error();
        // Walk the child's commits from the file it started on until one explains the file.
        ByteVector base = std::move(*before);
        std::string fault = "no commit explains the file";
        while (onestore::testing::get_u32(base, 96) <= onestore::testing::get_u32(*after, 96)) {
            auto t = transaction_for(base);
            ASSERT_TRUE(t.has_value());
            fault = onestore::testing::crash_state_fault(*after, base, *t);
            if (fault.empty()) {
                ByteVector done = base;
                ASSERT_TRUE(t->apply(done));
                if (*after != base && *after != done) ++mid_commit;
                break;
            }
            ASSERT_TRUE(t->apply(base));
            ++commits;
        }
        ASSERT_EQ(fault, "") << "after kill " << kills;
    }
    std::cout << "killed the committing child " << kills << " times, " << mid_commit
              << " of them inside a commit; " << commits << " commits completed\n";
    EXPECT_GT(kills, 0);
    EXPECT_GT(commits, 0u);
}

}  // namespace
}  // namespace onestore::commit
