// The process's surroundings: environment variables, the release, standard error's reader, and
// threads with a stack of their own size.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/os/folder.hpp"
#include "base/os/reaper.hpp"
#include "base/os/system.hpp"
#include "base/os/thread.hpp"
#include "base/tests/support/processes.hpp"

namespace base::os {
namespace {

using base::testing::Child;
using base::testing::ScratchFolder;

TEST(Environment, UnsetIsNoneAndEmptyIsAValue) {
    ::unsetenv("QUILLMERE_TEST_VARIABLE");
    EXPECT_EQ(environment("QUILLMERE_TEST_VARIABLE"), std::nullopt);
    ::setenv("QUILLMERE_TEST_VARIABLE", "", 1);
    EXPECT_EQ(environment("QUILLMERE_TEST_VARIABLE"), std::string());
    ::setenv("QUILLMERE_TEST_VARIABLE", "a b", 1);
    EXPECT_EQ(environment("QUILLMERE_TEST_VARIABLE"), std::string("a b"));
    ::unsetenv("QUILLMERE_TEST_VARIABLE");
}

TEST(Environment, TheReleaseIsTheKernels) {
    std::ifstream in("/proc/sys/kernel/osrelease");
    std::string release;
    std::getline(in, release);
    ASSERT_FALSE(release.empty());
    EXPECT_EQ(system_release(), release);
}

// Each row sets up standard error in a child, which reports whether anyone reads it.
TEST(StandardError, UnattendedWhenClosedNullOrTheJournal) {
    const ScratchFolder folder;
    const auto file = folder / "err.txt";
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool unattended;
    };
    const Case cases[] = {
        {"closed", [] { ::close(STDERR_FILENO); }, true},
        {"the null device",
         [] { ::dup2(::open("/dev/null", O_WRONLY | O_CLOEXEC), STDERR_FILENO); }, true},
        {"a file", [&] { ::dup2(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), 2); },
         false},
        {"a pipe",
         [] {
             int ends[2];
             if (::pipe(ends) == 0) ::dup2(ends[1], STDERR_FILENO);
         },
         false},
        {"the journal's stream",
         [&] {
             ::dup2(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), 2);
             struct stat info {};
             ::fstat(STDERR_FILENO, &info);
             const std::string stream =
                 std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
             ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
         },
         true},
        {"a journal stream that is another file",
         [&] {
             ::dup2(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), 2);
             ::setenv("JOURNAL_STREAM", "1:1", 1);
         },
         false},
    };
    for (const Case& row : cases) {
        Child child([&](const base::testing::Channel& channel) {
            ::unsetenv("JOURNAL_STREAM");
            row.setup();
            channel.report(standard_error_unattended() ? "unattended" : "read");
            return 0;
        });
        EXPECT_EQ(child.read_line(), row.unattended ? "unattended" : "read") << row.name;
        EXPECT_EQ(child.wait(), 0) << row.name;
    }
}

TEST(StandardError, RedirectedToAFileTruncatesIt) {
    const ScratchFolder folder;
    const auto log = folder / "log.txt";
    { std::ofstream(log) << "an older run, longer than the new one\n"; }
    Child child([&](const base::testing::Channel& channel) {
        auto done = redirect_standard_error(log);
        if (!done) return 2;
        std::fputs("written\n", stderr);
        channel.report(standard_error_unattended() ? "unattended" : "read");
        return 0;
    });
    EXPECT_EQ(child.read_line(), "read");
    EXPECT_EQ(child.wait(), 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "written\n");
}

// A closed standard error is refilled by the log itself (descriptor 2), which programs it starts
// still inherit.
TEST(StandardError, RedirectedFromClosedItIsInherited) {
    const ScratchFolder folder;
    Child child([&](const base::testing::Channel& channel) {
        ::close(STDERR_FILENO);
        if (!redirect_standard_error(folder / "log.txt")) return 2;
        const int flags = ::fcntl(STDERR_FILENO, F_GETFD);
        channel.report(flags >= 0 && (flags & FD_CLOEXEC) == 0 ? "inherited" : "closed on exec");
        return 0;
    });
    EXPECT_EQ(child.read_line(), "inherited");
    EXPECT_EQ(child.wait(), 0);
}

TEST(StandardError, AFolderThatIsNotThereLeavesItAsItWas) {
    const ScratchFolder folder;
    const auto failed = redirect_standard_error(folder / "missing" / "log.txt");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, Kind::NotFound);
    struct stat info {};
    EXPECT_EQ(::fstat(STDERR_FILENO, &info), 0);
}

TEST(Threads, ADetachedThreadGetsTheStackItAskedFor) {
    constexpr std::size_t STACK = 2 * 1024 * 1024;
    std::mutex lock;
    std::condition_variable done;
    std::optional<std::size_t> seen;
    auto started = spawn_detached(STACK, [&] {
        const std::size_t size = this_thread_stack_size();
        std::lock_guard hold(lock);
        seen = size;
        done.notify_all();
    });
    ASSERT_TRUE(started.has_value()) << started.error();
    std::unique_lock hold(lock);
    ASSERT_TRUE(done.wait_for(hold, std::chrono::seconds(60), [&] { return seen.has_value(); }));
    // glibc rounds up to whole pages and puts the guard page inside; never the 8 MiB default.
    EXPECT_GE(*seen, STACK);
    EXPECT_LT(*seen, STACK + 64 * 1024);
}

TEST(Threads, AStackTooSmallIsRefusedAndTheBodyDropped) {
    auto body = std::make_shared<int>(0);
    auto refused = spawn_detached(1, [body] { ++*body; });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::InvalidInput);
    EXPECT_EQ(body.use_count(), 1);
}

// The threads the process has now, as the system lists them.
std::size_t live_threads() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// The live threads once they number `expected`, or after `within` as they then are: a joined
// thread's entry leaves /proc a moment after the join has returned (the kernel wakes the joiner
// before it removes the task).
std::size_t live_threads_once(std::size_t expected, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    std::size_t n = live_threads();
    while (n != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = live_threads();
    }
    return n;
}

// Reaped threads, the platform's and the standard library's (one reaping itself), are gone from
// the process, not merely finished, once `settle` says so; until they end it waits no longer than
// asked.
TEST(Threads, ReapedThreadsAreGoneOnceSettled) {
    ASSERT_TRUE(settle(std::chrono::seconds(60)));
    const std::size_t before = live_threads();
    std::mutex lock;
    std::condition_variable released;
    bool go = false;
    const auto wait_for_go = [&] {
        std::unique_lock hold(lock);
        released.wait(hold, [&] { return go; });
    };
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(spawn_reaped(256 * 1024, wait_for_go).has_value());
    }
    reap(std::thread(wait_for_go));
    auto own = std::make_shared<std::thread>();
    std::mutex handed;
    std::unique_lock holding(handed);
    *own = std::thread([&, own] {
        wait_for_go();
        std::lock_guard after(handed);
        reap(std::move(*own));
    });
    holding.unlock();
    EXPECT_FALSE(settle(std::chrono::milliseconds(50))) << "eight threads still wait";
    EXPECT_EQ(live_threads(), before + 8);
    {
        std::lock_guard hold(lock);
        go = true;
    }
    released.notify_all();
    ASSERT_TRUE(settle(std::chrono::seconds(60)));
    EXPECT_EQ(live_threads_once(before, std::chrono::seconds(2)), before);
    // A refused start leaves nothing counted.
    EXPECT_FALSE(spawn_reaped(1, [] {}).has_value());
    EXPECT_TRUE(settle(std::chrono::milliseconds(0)));
}

TEST(Threads, ASleepCountsAsAWaitAndWorkDoesNot) {
    const std::uint64_t before = this_thread_waits();
    volatile std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < 1000000; ++i) sum = sum + i;
    const std::uint64_t after_work = this_thread_waits();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::uint64_t after_sleep = this_thread_waits();
    EXPECT_EQ(after_work, before);
    EXPECT_GT(after_sleep, after_work);
}

// A span less the time on a processor and the time ready for one is the time blocked: a sleep is,
// work is not, however busy the machine is.
TEST(Threads, TimesTellBlockedFromRunningAndPreempted) {
    struct Span {
        std::chrono::nanoseconds took{0};
        std::chrono::nanoseconds blocked{0};
    };
    const auto measure = [](auto&& body) {
        const auto before = this_thread_times();
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto took = std::chrono::steady_clock::now() - start;
        const auto after = this_thread_times();
        EXPECT_TRUE(before && after);
        if (!before || !after) return Span{};
        const auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(took);
        return Span{span,
                    span - (after->running - before->running) - (after->ready - before->ready)};
    };
    const auto slept = measure([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
    EXPECT_GE(slept.blocked, std::chrono::milliseconds(25));
    // A virtual machine's stolen time counts as neither running nor ready, and on a loaded host it
    // can be a large share of any span; so work must show less than half its span blocked in one
    // of several spans. Times that missed the running thread would show the whole span every time.
    Span worked;
    bool clear = false;
    for (int attempt = 0; attempt < 10 && !clear; ++attempt) {
        worked = measure([] {
            volatile std::uint64_t sum = 0;
            for (std::uint64_t i = 0; i < 20000000; ++i) sum = sum + i;
        });
        clear = worked.took > std::chrono::nanoseconds(0) && worked.blocked < worked.took / 2;
    }
    EXPECT_TRUE(clear) << "blocked " << worked.blocked.count() << " ns of " << worked.took.count()
                       << " ns of work";
}

}  // namespace
}  // namespace base::os
