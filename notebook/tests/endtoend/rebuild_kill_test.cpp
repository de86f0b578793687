// Killing this side while its passes rebuild the queue onto a file another copy changed, and
// while they publish. First this side queues the two-writers cases' edits on a copy of
// long-text.one and the other copy (a replica of its own cache in this process) publishes its
// own. Then, again and again, a child (this test program run again on this side's cache) types
// numbered markers in its paragraph and passes, and is killed with SIGKILL at a random moment;
// between children the other copy types in its own paragraph and publishes. Once the child kills
// itself at a named point: the rebuild's first change of the queue, after the merge and before
// the commit. After every kill the cache must open and hold each reported edit; after the named
// one it must hold the old queue unchanged. In the end this side drains its queue: every marker
// of both sides is kept, none twice in a page, one conflict page per colliding page.

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/images/images.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/children.hpp"
#include "notebook/tests/support/passes.hpp"
#include "notebook/tests/support/two_writers.hpp"
#include "notebook/tests/support/typing.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/section/section.hpp"
#include "onestore/write/verify.hpp"

namespace notebook {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr const char* CHILD_FOLDER = "QUILLMERE_REBUILD_KILL_FOLDER";
constexpr const char* CHILD_PIPE = "QUILLMERE_REBUILD_KILL_PIPE";
constexpr const char* CHILD_ROUND = "QUILLMERE_REBUILD_KILL_ROUND";
constexpr const char* CHILD_POINT = "QUILLMERE_REBUILD_KILL_POINT";
constexpr const char* TEST_NAME = "RebuildKillTest.NoEditIsLostOrDoubled";

fs::path long_text() {
    return base::testing::real_fixtures().parent_path() / "sections" / "long-text.one";
}
fs::path copy_in(const fs::path& folder) {
    return folder / "s.one";
}
fs::path here_in(const fs::path& folder) {
    return folder / "here" / "s.sqlite";
}
fs::path there_in(const fs::path& folder) {
    return folder / "there" / "s.sqlite";
}

const testing::Plan& plan() {
    static const testing::Plan planned =
        testing::plan_for(base::testing::read_file(long_text())).value_or(testing::Plan{});
    return planned;
}

// `count` markers typed at the end of `spot`'s text as the replica has it, numbered from
// `first`; each given to `typed` with its row id once answered.
template <class Typed>
bool type_markers(Replica& replica, const char* author, char side, const testing::Spot& spot,
                  std::int64_t first, int count, Typed typed) {
    auto page = replica.page(spot.space);
    if (!page) return false;
    auto text = testing::text_on(*page, spot.text);
    if (!text) return false;
    auto length = static_cast<std::uint32_t>(onestore::page::text::utf16_length(*text));
    for (int i = 0; i < count; ++i) {
        std::string marker = "[";
        marker += side;
        marker += std::to_string(first + i);
        marker += ']';
        auto id = replica.apply(
            author, testing::page_edit(spot.space, {onestore::op::PageOp{onestore::op::PageOp::Text{
                                                       spot.text, {length, length}, marker}}}));
        if (!id) return false;
        length += static_cast<std::uint32_t>(marker.size());
        if (!typed(*id, marker)) return false;
    }
    return true;
}

// --- the child ---

[[noreturn]] void die() {
    ::raise(SIGKILL);
    std::_Exit(99);
}

// The rebuild moves every queued edit into one batch, then rewrites each: the first change of an
// edit row comes after the merge, inside the transaction, before its commit.
void kill_on_edit_update(void*, int op, const char*, const char* table, sqlite3_int64) {
    if (op == SQLITE_UPDATE && std::string_view(table) == "edits") die();
}

int child(const fs::path& folder, int pipe, std::int64_t round, bool at_merge) {
    auto replica = Replica::open_with(here_in(folder), std::nullopt, section_thread::Services{});
    if (!replica) {
        std::fprintf(stderr, "child could not open: %s\n", replica.error().to_string().c_str());
        return 2;
    }
    if (at_merge) {
        {
            auto lent = (*replica)->lock();
            if (!lent) return 2;
            ::sqlite3_update_hook(lent->connection().native(), kill_on_edit_update, nullptr);
        }
        auto passed = testing::pass_file(**replica, copy_in(folder), here_in(folder));
        std::fprintf(stderr, "child passed without a rebuild: %s\n",
                     passed ? "no error" : passed.error().to_string().c_str());
        return 6;
    }
    const auto& spot = *plan().local_other;
    std::mt19937 random(std::random_device{}());
    // Numbers of a round of their own: one written but never reported is no other's.
    std::int64_t next = round * 1000;
    for (;;) {
        const int burst = std::uniform_int_distribution<int>(1, 4)(random);
        const bool typed =
            type_markers(**replica, "Here", 'L', spot, next, burst,
                         [&](std::int64_t id, const std::string& marker) {
                             return testing::report(pipe, std::to_string(id) + " " + marker);
                         });
        if (!typed) return 3;
        next += burst;
        auto passed = testing::pass_file(**replica, copy_in(folder), here_in(folder));
        // A failed pass is told, and the next one tries again, as the sync thread does.
        if (!testing::report(pipe, passed ? std::string("P") : "E " + passed.error().to_string())) {
            return 4;
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(random)));
    }
}

class RebuildKillChild final : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* folder = std::getenv(CHILD_FOLDER);
        const int pipe = testing::report_pipe(CHILD_PIPE);
        const char* round = std::getenv(CHILD_ROUND);
        const char* point = std::getenv(CHILD_POINT);
        if (folder == nullptr || pipe < 0 || round == nullptr || point == nullptr) return;
        std::_Exit(child(folder, pipe, std::atoll(round), std::string_view(point) == "merge"));
    }
};

[[maybe_unused]] ::testing::Environment* const REBUILD_KILL_CHILD =
    ::testing::AddGlobalTestEnvironment(new RebuildKillChild);

// --- the parent ---

struct Tally {
    int kills = 0;
    // Reported markers of this side, with their page.
    std::vector<testing::Marked> here;
    std::vector<testing::Marked> there;
    int passes = 0;
    std::vector<std::string> failed_passes;
};

testing::OnLine reading_into(Tally& tally) {
    return [&tally](const std::string& line) {
        if (line == "P") {
            ++tally.passes;
        } else if (line.starts_with("E ")) {
            tally.failed_passes.push_back(line.substr(2));
        } else if (const auto space = line.find(' '); space != std::string::npos) {
            tally.here.push_back(
                testing::Marked{plan().local_other->space, line.substr(space + 1), {}});
        }
    };
}

// Every reported marker of this side stands somewhere in the section the cache holds, none twice
// in a page; the count of those lost.
std::size_t lost_in(const Bytes& image, const std::vector<testing::Marked>& reported,
                    const std::string& where) {
    const auto markers = testing::markers_by_page(image);
    if (!markers) {
        ADD_FAILURE() << where << " does not open";
        return reported.size();
    }
    std::set<std::string> anywhere;
    for (const auto& [space, found] : *markers) {
        for (const auto& [marker, count] : found) {
            anywhere.insert(marker);
            EXPECT_LE(count, 1) << where << ": " << marker << " twice in page " << space;
        }
    }
    std::size_t lost = 0;
    for (const auto& edit : reported) {
        if (!edit.marker.empty() && !anywhere.contains(edit.marker)) ++lost;
    }
    return lost;
}

// The cache's base image and its queue, row by row.
struct Held {
    Bytes base;
    std::vector<std::pair<std::int64_t, std::string>> rows;
    std::int64_t batches = 0;
    friend bool operator==(const Held&, const Held&) = default;
};
Held held(const Replica& replica) {
    Held out;
    auto lent = replica.lock();
    if (!lent) return out;
    auto& cache = lent->connection();
    if (auto base = notebook::images::base(cache)) out.base = std::move(*base);
    if (auto rows = cache.prepare("SELECT id, batch, edit FROM edits ORDER BY id")) {
        for (auto row = rows->step(); row && *row; row = rows->step()) {
            out.rows.emplace_back(rows->integer(0).value_or(-1),
                                  std::to_string(rows->integer(1).value_or(-1)) + " " +
                                      rows->text(2).value_or(std::nullopt).value_or(""));
        }
    }
    out.batches = cache.query_integer("SELECT count(*) FROM batches").value_or(-1);
    return out;
}

// Runs a child of this side; a random one is killed `life` after its first report (after its
// first finished pass with `until_pass`), the named one kills itself.
void run_child(const fs::path& folder, std::int64_t round, bool at_merge, bool until_pass,
               std::chrono::milliseconds life, Tally& tally) {
    testing::SelfChild child(TEST_NAME,
                             {{CHILD_FOLDER, folder.string()},
                              {CHILD_ROUND, std::to_string(round)},
                              {CHILD_POINT, at_merge ? "merge" : "random"}},
                             CHILD_PIPE);
    ASSERT_GT(child.pid(), 0);
    const auto on_line = reading_into(tally);
    const std::size_t before = tally.here.size();
    bool open = true;
    if (!at_merge) {
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (open && tally.here.size() == before && std::chrono::steady_clock::now() < limit) {
            open = child.read_lines(std::chrono::steady_clock::now() + 20ms, on_line);
        }
        // However slow the build, some children finish a pass (a rebuild and a publish) before
        // their random while starts.
        const int passes = tally.passes;
        while (open && until_pass && tally.passes == passes &&
               std::chrono::steady_clock::now() < limit) {
            open = child.read_lines(std::chrono::steady_clock::now() + 20ms, on_line);
        }
        if (open) open = child.read_lines(std::chrono::steady_clock::now() + life, on_line);
        child.kill_now();
    } else {
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (open && std::chrono::steady_clock::now() < limit) {
            open = child.read_lines(std::chrono::steady_clock::now() + 1s, on_line);
        }
        EXPECT_FALSE(open) << "the child never reached the rebuild's commit";
        if (open) child.kill_now();
    }
    const int status = child.reap(on_line);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended by itself with " << WEXITSTATUS(status);
    ++tally.kills;
}

// The other copy types in its own paragraph and publishes.
void other_publishes(Replica& there, const fs::path& folder, std::int64_t round, Tally& tally) {
    const auto& spot = *plan().remote_other;
    ASSERT_TRUE(type_markers(there, "There", 'R', spot, round * 1000, 2,
                             [&](std::int64_t, const std::string& marker) {
                                 tally.there.push_back(testing::Marked{spot.space, marker, {}});
                                 return true;
                             }));
    ASSERT_TRUE(task::complete(there.written_async()).has_value());
    auto drained = testing::drain_file(there, copy_in(folder), there_in(folder));
    ASSERT_TRUE(drained.has_value()) << "the other copy could not publish: " << drained.error();
}

TEST(RebuildKillTest, NoEditIsLostOrDoubled) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ASSERT_TRUE(plan().local_other && plan().remote_other && plan().same)
        << "long-text.one has no page for the cases";
    base::testing::ScratchFolder folder;
    const Bytes original = base::testing::read_file(long_text());
    fs::create_directories(here_in(folder.path()).parent_path());
    fs::create_directories(there_in(folder.path()).parent_path());
    ASSERT_TRUE(base::os::replace_file(copy_in(folder.path()), original).has_value());
    for (const auto& cache : {here_in(folder.path()), there_in(folder.path())}) {
        ASSERT_TRUE(Replica::seed(cache, original, std::nullopt).has_value());
    }

    // Both sides' cases, this side's queued with its sync suspended, the other's published.
    Tally tally;
    {
        auto here = Replica::open_with(here_in(folder.path()), std::nullopt, section_thread::Services{});
        ASSERT_TRUE(here.has_value()) << here.error();
        for (auto& edit : testing::local_edits(plan())) {
            ASSERT_TRUE((*here)->apply("Here", edit.edit).has_value()) << edit.marker;
            tally.here.push_back(std::move(edit));
        }
        ASSERT_TRUE(task::complete((*here)->written_async()).has_value());
    }
    auto there = Replica::open_with(there_in(folder.path()), std::nullopt, section_thread::Services{});
    ASSERT_TRUE(there.has_value()) << there.error();
    for (auto& edit : testing::remote_edits(plan())) {
        ASSERT_TRUE((*there)->apply("There", edit.edit).has_value()) << edit.marker;
        tally.there.push_back(std::move(edit));
    }
    ASSERT_TRUE(
        testing::drain_file(**there, copy_in(folder.path()), there_in(folder.path())).has_value());

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> life(20, 1500);
    // Under the sanitizers fewer random kills: each round is several times slower there, and the
    // Release kill run makes the full count.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int RANDOM_KILLS = 10;
#else
    constexpr int RANDOM_KILLS = 30;
#endif
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    std::size_t lost = 0;
    std::int64_t round = 1;
    for (; tally.kills < RANDOM_KILLS && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE("random kill " + std::to_string(tally.kills + 1));
        run_child(folder.path(), round, false, round % 3 == 1,
                  std::chrono::milliseconds(life(random)), tally);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(
            onestore::write::check(base::testing::read_file(copy_in(folder.path()))).has_value())
            << "the file no longer validates";
        {
            // The cache opens (a mix of old and rebuilt queue would not replay) and holds every
            // reported edit.
            auto here =
                Replica::open_with(here_in(folder.path()), std::nullopt, section_thread::Services{});
            ASSERT_TRUE(here.has_value()) << here.error();
            auto snapshot = (*here)->snapshot();
            ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
            EXPECT_TRUE(onestore::write::check(*snapshot).has_value());
            lost = lost_in(*snapshot, tally.here, "the cache after a kill");
            EXPECT_EQ(lost, 0U);
        }
        // The other copy takes in what this side published, and changes the file again.
        other_publishes(**there, folder.path(), round, tally);
        if (::testing::Test::HasFatalFailure()) return;
    }
    const int random_kills = tally.kills;

    {
        // Killed inside the rebuild's transaction: the old queue stays, whole.
        SCOPED_TRACE("between merge and commit");
        Held before;
        {
            auto here =
                Replica::open_with(here_in(folder.path()), std::nullopt, section_thread::Services{});
            ASSERT_TRUE(here.has_value()) << here.error();
            // An attempt a random kill left is settled first, in transactions of its own: what
            // the named kill must leave is the queue as the rebuild found it.
            auto drained =
                testing::drain_file(**here, copy_in(folder.path()), here_in(folder.path()));
            ASSERT_TRUE(drained.has_value()) << drained.error();
            ASSERT_TRUE(type_markers(
                **here, "Here", 'L', *plan().local_other, round * 1000, 2,
                [&](std::int64_t, const std::string& marker) {
                    tally.here.push_back(testing::Marked{plan().local_other->space, marker, {}});
                    return true;
                }));
            ASSERT_TRUE(task::complete((*here)->written_async()).has_value());
            ASSERT_EQ(testing::count_of(**here, "SELECT count(*) FROM batches WHERE attempted=1"),
                      0);
            before = held(**here);
        }
        other_publishes(**there, folder.path(), round, tally);
        if (::testing::Test::HasFatalFailure()) return;
        run_child(folder.path(), round + 1, true, false, 0ms, tally);
        if (::testing::Test::HasFatalFailure()) return;
        auto here = Replica::open_with(here_in(folder.path()), std::nullopt, section_thread::Services{});
        ASSERT_TRUE(here.has_value()) << here.error();
        const Held after = held(**here);
        EXPECT_TRUE(after == before)
            << "the killed rebuild changed the cache: base "
            << (after.base == before.base ? "kept" : "changed") << ", " << before.rows.size()
            << " edit rows before and " << after.rows.size() << " after ("
            << (after.rows == before.rows ? "the same" : "not the same") << "), " << before.batches
            << " batches before and " << after.batches << " after";
    }

    // Drained: this side publishes everything, the other copy takes it in.
    auto here = Replica::open_with(here_in(folder.path()), std::nullopt, section_thread::Services{});
    ASSERT_TRUE(here.has_value()) << here.error();
    auto drained = testing::drain_file(**here, copy_in(folder.path()), here_in(folder.path()));
    ASSERT_TRUE(drained.has_value()) << drained.error();
    EXPECT_EQ(testing::count_of(**here, "SELECT count(*) FROM edits"), 0);
    const Bytes file = base::testing::read_file(copy_in(folder.path()));
    for (const auto& fault : testing::judge(file, plan(), tally.here, tally.there)) {
        ADD_FAILURE() << "the file: " << fault;
    }
    lost = lost_in(file, tally.here, "the file") + lost_in(file, tally.there, "the file");
    {
        // The pages both sides changed before the first rebuild collided once each, however
        // often a kill made the rebuild start again.
        onestore::section::Arena arena;
        auto section = onestore::section::Section::open(arena, file);
        ASSERT_TRUE(section.has_value());
        auto conflicts = section->conflicts();
        ASSERT_TRUE(conflicts.has_value());
        std::map<ExGuid, std::size_t> copies;
        for (const auto& [of, list] : *conflicts) copies[of] = list.size();
        EXPECT_EQ(copies[plan().same->space], 1U) << "the paragraph both sides typed in";
        if (plan().restore) {
            EXPECT_EQ(copies[plan().restore->page], 1U) << "the page restored here, typed there";
        }
    }
    std::size_t duplicated = 0;
    if (const auto markers = testing::markers_by_page(file)) {
        for (const auto& [space, found] : *markers) {
            for (const auto& [marker, count] : found) duplicated += count > 1 ? 1 : 0;
        }
    }
    std::cout << "rebuild kill test: " << tally.kills << " kills (" << random_kills
              << " at random, 1 between merge and commit), " << tally.here.size() << " edits here, "
              << tally.there.size() << " there, " << tally.passes
              << " passes the children finished, " << tally.failed_passes.size() << " failed ("
              << (tally.failed_passes.empty() ? std::string("none") : tally.failed_passes.front())
              << "); " << lost << " lost, " << duplicated << " duplicated\n";
    EXPECT_EQ(lost, 0U);
    EXPECT_EQ(duplicated, 0U);
    EXPECT_GE(random_kills, RANDOM_KILLS) << "fewer kills than asked within the time";
    // The children's passes rebuilt and published while they were killed at random.
    EXPECT_GT(tally.passes, 0);
}

}  // namespace
}  // namespace notebook
