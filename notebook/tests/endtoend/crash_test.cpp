// Killing a section at random moments: a child process (this test program run again) applies
// colour edits to a real section's replica, reporting each row id on a pipe as `apply` returns it,
// and now and then seals the open batch and commits it to a copy of the section file. The parent
// kills it with SIGKILL; after every kill each reported id must be queued, the cache must open
// and replay to the last reported colour or a later one, and the file must validate.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/open.hpp"
#include "notebook/replica.hpp"
#include "notebook/seed.hpp"
#include "notebook/tests/support/colors.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/write/verify.hpp"

extern char** environ;

namespace notebook {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* CHILD_FOLDER = "QUILLMERE_CRASH_FOLDER";
constexpr const char* CHILD_PIPE = "QUILLMERE_CRASH_PIPE";
// Colours count up from the section's own (from here when it has none), so a later colour is a
// larger number.
constexpr std::uint32_t FIRST_COLOR = 0x00100000;
constexpr int SEAL_EVERY = 7;

std::filesystem::path cache_in(const std::filesystem::path& folder) { return folder / "s.sqlite"; }
std::filesystem::path copy_in(const std::filesystem::path& folder) { return folder / "s.one"; }

// The sealed transactions of the cache, oldest first.
std::vector<onestore::commit::Transaction> sealed_batches(const Replica& replica) {
    std::vector<onestore::commit::Transaction> out;
    auto lent = replica.lock();
    if (!lent) return out;
    auto statement =
        lent->connection().prepare("SELECT sealed FROM batches WHERE sealed IS NOT NULL ORDER BY id");
    if (!statement) return out;
    while (statement->step().value_or(false)) {
        auto text = statement->text(0);
        if (!text || !*text) continue;
        auto transaction = onestore::commit::from_json(**text);
        if (transaction && *transaction) out.push_back(std::move(**transaction));
    }
    return out;
}

// Brings the copy up to every sealed batch: those it already took no longer fit and are refused
// before anything is written.
void catch_up(const Replica& replica, const std::filesystem::path& copy) {
    for (const auto& transaction : sealed_batches(replica)) {
        static_cast<void>(onestore::commit::commit_file(copy, transaction));
    }
}

// The child's body: runs until it is killed.
int child(const std::filesystem::path& folder, int pipe) {
    auto replica = Replica::open_with(cache_in(folder), std::nullopt, testing::color_services());
    if (!replica) {
        std::fprintf(stderr, "child could not open: %s\n", replica.error().to_string().c_str());
        return 2;
    }
    catch_up(**replica, copy_in(folder));
    auto snapshot = (*replica)->snapshot();
    std::uint32_t color = snapshot ? testing::image_color(*snapshot).value_or(FIRST_COLOR)
                                   : FIRST_COLOR;
    for (int n = 1;; ++n) {
        ++color;
        auto id = (*replica)->apply("Crash", testing::color_edit(color));
        if (!id) {
            std::fprintf(stderr, "child apply failed: %s\n", id.error().to_string().c_str());
            return 3;
        }
        const std::string line = std::to_string(*id) + " " + std::to_string(color) + "\n";
        if (::write(pipe, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 4;
        if (n % SEAL_EVERY != 0) continue;
        auto sealed = (*replica)->ask<std::optional<working::Sealed>>(
            [](auto reply) { return working::Request::Seal{std::move(reply)}; });
        if (!sealed) {
            std::fprintf(stderr, "child seal failed: %s\n", sealed.error().to_string().c_str());
            return 5;
        }
        if (*sealed && (*sealed)->transaction) {
            auto committed = onestore::commit::commit_file(copy_in(folder), *(*sealed)->transaction);
            if (!committed) {
                std::fprintf(stderr, "child commit failed\n");
                return 6;
            }
        }
    }
}

// The child is this program run again with its folder and pipe in the environment. It takes over
// before any test runs and never returns, so it is no test of its own (nothing shows as skipped).
class CrashChild final : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* folder = std::getenv(CHILD_FOLDER);
        const char* pipe = std::getenv(CHILD_PIPE);
        if (folder != nullptr && pipe != nullptr) std::_Exit(child(folder, std::atoi(pipe)));
    }
};

[[maybe_unused]] ::testing::Environment* const CRASH_CHILD =
    ::testing::AddGlobalTestEnvironment(new CrashChild);

struct Spawned {
    pid_t pid = -1;
    int read_end = -1;
};

Spawned spawn(const std::filesystem::path& folder) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    // The write end stays open in the child only.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int child_end = 100;
    posix_spawn_file_actions_adddup2(&actions, ends[1], child_end);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.push_back(std::string(CHILD_FOLDER) + "=" + folder.string());
    env_text.push_back(std::string(CHILD_PIPE) + "=" + std::to_string(child_end));
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Environments are set up only when a test is selected: the child selects this one.
    std::string filter = "--gtest_filter=CrashTest.EveryReportedEditSurvivesAKill";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return {};
    }
    return {pid, ends[0]};
}

// Reads whole lines until `until` or the end of the pipe; false at the end.
bool read_lines(int fd, std::string& pending, std::vector<std::pair<std::int64_t, std::uint32_t>>& out,
                std::chrono::steady_clock::time_point until) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready <= 0) return true;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::istringstream line(pending.substr(0, end));
            std::int64_t id = 0;
            std::uint32_t color = 0;
            line >> id >> color;
            out.emplace_back(id, color);
            pending.erase(0, end + 1);
        }
    }
}

TEST(CrashTest, EveryReportedEditSurvivesAKill) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ::base::testing::ScratchFolder folder;
    const Bytes original = testing::small_section();
    {
        std::FILE* out = std::fopen(copy_in(folder.path()).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(original.data(), 1, original.size(), out);
        std::fclose(out);
    }
    ASSERT_TRUE(Replica::seed(cache_in(folder.path()), original, std::nullopt).has_value());

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(5, 400);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    constexpr int MOST_KILLS = 8;
    int kills = 0;
    std::vector<std::pair<std::int64_t, std::uint32_t>> reported;
    while (kills < MOST_KILLS && std::chrono::steady_clock::now() < deadline) {
        const Spawned child = spawn(folder.path());
        ASSERT_GT(child.pid, 0);
        std::string pending;
        // The first report shows the child is editing; then it runs a random while longer.
        const std::size_t before = reported.size();
        bool open = true;
        while (open && reported.size() == before && std::chrono::steady_clock::now() < deadline) {
            open = read_lines(child.read_end, pending, reported,
                              std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        }
        if (open) {
            read_lines(child.read_end, pending, reported,
                       std::chrono::steady_clock::now() + std::chrono::milliseconds(delay(random)));
        }
        ::kill(child.pid, SIGKILL);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        // Whatever it wrote before it died is still in the pipe.
        while (read_lines(child.read_end, pending, reported,
                          std::chrono::steady_clock::now() + std::chrono::seconds(1))) {
        }
        ::close(child.read_end);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
        ++kills;
        SCOPED_TRACE("after kill " + std::to_string(kills));
        ASSERT_GT(reported.size(), 0U);

        auto replica = Replica::open_with(cache_in(folder.path()), std::nullopt,
                                          testing::color_services());
        ASSERT_TRUE(replica.has_value()) << replica.error();
        auto queued = (*replica)->pending();
        ASSERT_TRUE(queued.has_value()) << queued.error();
        std::set<std::int64_t> ids;
        for (const auto& edit : *queued) ids.insert(edit.id);
        for (const auto& [id, color] : reported) {
            ASSERT_TRUE(ids.contains(id)) << "reported id " << id << " is not queued";
        }
        auto snapshot = (*replica)->snapshot();
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        const auto color = testing::image_color(*snapshot);
        ASSERT_TRUE(color.has_value());
        EXPECT_GE(*color, reported.back().second);
        const Bytes file = ::base::testing::read_file(copy_in(folder.path()));
        EXPECT_TRUE(onestore::write::check(file).has_value()) << "the copy no longer validates";
    }
    // The copy took a sealed batch at some point: its colour is one the children set.
    const auto committed = testing::image_color(::base::testing::read_file(copy_in(folder.path())));
    std::cout << "crash test: " << kills << " kills, " << reported.size()
              << " ids reported, the copy's colour " << committed.value_or(0) << "\n";
    EXPECT_GT(kills, 0);
    // Colours only count up from the section's own, so a committed seal shows as a larger one.
    EXPECT_GT(committed.value_or(0), testing::image_color(original).value_or(0));
}

}  // namespace
}  // namespace notebook
