// Killing a section while its sync thread publishes: a child process (this test program run
// again) opens a copy of long-text.one as the program does, with the real section thread, sync
// thread and pass, and appends numbered text ("[n]") to a paragraph, reporting each edit's row
// id and number on a pipe once `apply` answered. The parent kills it with SIGKILL at random
// moments, then at four named points the child reaches by itself: after the seal (the batch
// marked attempted, nothing sent), after the appended bytes are flushed, right after the header
// write that is the commit point, and inside the cache transaction that acknowledges the batch.
// After every named kill the parent's first pass must decide the attempt; in the end the parent
// passes until the queue is drained, and every reported edit must have exactly one receipt and
// its number must be in the file exactly once.

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/replica.hpp"
#include "notebook/sync/file_remote.hpp"
#include "notebook/sync/pass.hpp"
#include "notebook/tests/support/children.hpp"
#include "notebook/tests/support/passes.hpp"
#include "notebook/tests/support/typing.hpp"
#include "notebook/sync_thread/engine.hpp"
#include "notebook/sync_thread/loop.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/section/section.hpp"
#include "onestore/store/header.hpp"
#include "onestore/write/verify.hpp"

namespace notebook {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr const char* CHILD_FOLDER = "QUILLMERE_SYNC_KILL_FOLDER";
constexpr const char* CHILD_PIPE = "QUILLMERE_SYNC_KILL_PIPE";
constexpr const char* CHILD_POINT = "QUILLMERE_SYNC_KILL_POINT";
constexpr const char* TEST_NAME = "SyncKillTest.NoAnsweredEditIsLostOrDoubled";

enum class Point { Random, Seal, Append, Commit, Acknowledge };
constexpr const char* POINT_NAMES[] = {"random", "seal", "append", "commit", "acknowledge"};

fs::path long_text() {
    return base::testing::real_fixtures().parent_path() / "sections" / "long-text.one";
}
fs::path cache_in(const fs::path& folder) {
    return folder / "s.sqlite";
}
fs::path copy_in(const fs::path& folder) {
    return folder / "s.one";
}

// The paragraph every edit appends to: the first of long-text.one that takes typing.
const testing::Typed& typed_at() {
    static const testing::Typed at =
        testing::typed_pages(base::testing::read_file(long_text())).at(0);
    return at;
}

// How often each number stands in `text` as "[n]".
std::map<std::int64_t, int> numbers_in(std::string_view text) {
    std::map<std::int64_t, int> found;
    for (std::size_t open = text.find('['); open != std::string_view::npos;
         open = text.find('[', open + 1)) {
        const std::size_t close = text.find(']', open);
        if (close == std::string_view::npos) break;
        std::int64_t n = 0;
        const auto* first = text.data() + open + 1;
        const auto* last = text.data() + close;
        const auto parsed = std::from_chars(first, last, n);
        if (parsed.ec == std::errc() && parsed.ptr == last) ++found[n];
    }
    return found;
}

std::optional<std::string> text_in(const Bytes& image) {
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    if (!section) return std::nullopt;
    auto page = section->page(typed_at().space);
    if (!page) return std::nullopt;
    return testing::text_on(*page, typed_at().text);
}

// --- the child ---

Point CHILD_AT = Point::Random;
std::atomic<bool> ACKNOWLEDGE_ARMED{false};

[[noreturn]] void die() {
    ::raise(SIGKILL);
    std::_Exit(99);
}

// The commit's file, killing the process at the named point of the commit order.
class KillingIo final : public onestore::commit::CommitIo {
  public:
    KillingIo(onestore::commit::FileIo& io, std::uint64_t base) : io_(io), base_(base) {}
    [[nodiscard]] std::expected<std::size_t, base::os::Error> read_at(
        std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return io_.read_at(offset, buffer);
    }
    [[nodiscard]] std::expected<std::size_t, base::os::Error> write(
        std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        auto wrote = io_.write(offset, bytes);
        if (offset >= base_) appended_ = true;
        // The first write into the header after the appended bytes is the commit point.
        if (CHILD_AT == Point::Commit && appended_ && offset < onestore::store::HEADER_SIZE) die();
        return wrote;
    }
    [[nodiscard]] std::expected<void, base::os::Error> flush() override {
        auto flushed = io_.flush();
        if (CHILD_AT == Point::Append && appended_) die();
        return flushed;
    }
    [[nodiscard]] std::expected<void, base::os::Error> check_identity() override {
        return io_.check_identity();
    }

  private:
    onestore::commit::FileIo& io_;
    std::uint64_t base_;
    bool appended_ = false;
};

// The section file as the program's remote reaches it, with the named kill points on the way.
class KillingRemote final : public sync::Remote {
  public:
    KillingRemote(fs::path path, fs::path cache) : file_(path, std::move(cache)), path_(path) {}

    [[nodiscard]] std::expected<Bytes, IoError> read() override { return file_.read(); }
    [[nodiscard]] std::expected<onestore::commit::Stamp, IoError> stamp() override {
        return file_.stamp();
    }
    bool commits_here() const override { return true; }
    [[nodiscard]] std::expected<onestore::commit::HeaderBytes, sync::CommitError> confirm(
        const onestore::commit::Stamp& stamp,
        std::span<const onestore::commit::Patch> again) override {
        return file_.confirm(stamp, again);
    }
    [[nodiscard]] std::expected<void, sync::CommitError> publish(
        const onestore::commit::Transaction& transaction) override {
        switch (CHILD_AT) {
            case Point::Seal:
                die();
            case Point::Append:
            case Point::Commit: {
                auto io = onestore::commit::FileIo::open(path_, true);
                if (!io) {
                    return std::unexpected(
                        sync::CommitError{onestore::commit::CommitState::NotCommitted, io.error()});
                }
                KillingIo killing(*io, transaction.base.length);
                auto result = transaction.commit(killing);
                return onestore::commit::FileIo::finish(std::move(*io), std::move(result));
            }
            case Point::Acknowledge: {
                auto result = file_.publish(transaction);
                if (result) ACKNOWLEDGE_ARMED.store(true);
                return result;
            }
            case Point::Random:
                break;
        }
        return file_.publish(transaction);
    }

  private:
    sync::FileRemote file_;
    fs::path path_;
};

// The cache's next commit after the file took the batch is the acknowledgement's.
int kill_on_commit(void*) {
    if (ACKNOWLEDGE_ARMED.load()) die();
    return 0;
}

int child(const fs::path& folder, int pipe, Point point) {
    CHILD_AT = point;
    auto replica = Replica::open_with(cache_in(folder), std::nullopt, section_thread::Services{});
    if (!replica) {
        std::fprintf(stderr, "child could not open: %s\n", replica.error().to_string().c_str());
        return 2;
    }
    {
        auto lent = (*replica)->lock();
        if (!lent) return 2;
        ::sqlite3_commit_hook(lent->connection().native(), kill_on_commit, nullptr);
    }
    auto page = (*replica)->page(typed_at().space);
    if (!page) return 3;
    auto text = testing::text_on(*page, typed_at().text);
    if (!text) return 3;
    // Numbers go on from the highest the section holds: an edit written but never reported is
    // there too.
    std::int64_t number = 0;
    for (const auto& [n, count] : numbers_in(*text)) number = std::max(number, n);
    auto length = static_cast<std::uint32_t>(onestore::page::text::utf16_length(*text));

    auto [events, drop] = task::make_channel<sync::Event>();
    sync_thread::Sync sync;
    const fs::path copy = copy_in(folder);
    const fs::path cache = cache_in(folder);
    sync.recipe = [copy, cache]() -> std::expected<std::unique_ptr<sync::Remote>, IoError> {
        return std::make_unique<KillingRemote>(copy, cache);
    };
    sync.pass = sync_thread::engine_pass();
    sync.events = events;
    auto worker = sync_thread::start_sync_replacing(*replica, std::move(sync));
    if (!worker) return 4;

    const auto report = [&](const std::string& line) { return testing::report(pipe, line); };
    const auto append = [&]() -> bool {
        ++number;
        // Appended, not concatenated: GCC 12 warns falsely on "[" + a temporary in Release.
        std::string mark = "[";
        mark += std::to_string(number);
        mark += ']';
        auto id = (*replica)->apply(
            "Kill", testing::page_edit(typed_at().space,
                                       {testing::typing(typed_at(), length, length, mark)}));
        if (!id) {
            std::fprintf(stderr, "child apply failed: %s\n", id.error().to_string().c_str());
            return false;
        }
        length += static_cast<std::uint32_t>(mark.size());
        return report(std::to_string(*id) + " " + std::to_string(number));
    };
    if (point != Point::Random) {
        // A few edits, all written, then a pass asked for: the named point is on its way.
        for (int i = 0; i < 5; ++i) {
            if (!append()) return 5;
        }
        if (!task::complete((*replica)->written_async())) return 5;
        worker->signal()->woken.store(true);
        worker->signal()->wake();
        std::this_thread::sleep_for(120s);
        std::fprintf(stderr, "child never reached the %s point\n", POINT_NAMES[int(point)]);
        return 6;
    }
    std::mt19937 random(std::random_device{}());
    for (;;) {
        // Bursts of typing with pauses, and now and then a pass asked for at once.
        const int burst = std::uniform_int_distribution<int>(1, 12)(random);
        for (int i = 0; i < burst; ++i) {
            if (!append()) return 5;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(2, 60)(random)));
        }
        if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
            worker->signal()->woken.store(true);
            worker->signal()->wake();
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 2600)(random)));
    }
}

class SyncKillChild final : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* folder = std::getenv(CHILD_FOLDER);
        const int pipe = testing::report_pipe(CHILD_PIPE);
        const char* point = std::getenv(CHILD_POINT);
        if (folder == nullptr || pipe < 0 || point == nullptr) return;
        std::_Exit(child(folder, pipe, static_cast<Point>(std::atoi(point))));
    }
};

[[maybe_unused]] ::testing::Environment* const SYNC_KILL_CHILD =
    ::testing::AddGlobalTestEnvironment(new SyncKillChild);

// --- the parent ---

// Row id and number of every reported edit.
using Reports = std::vector<std::pair<std::int64_t, std::int64_t>>;

testing::OnLine reading_into(Reports& out) {
    return [&out](const std::string& text) {
        std::istringstream line(text);
        std::int64_t id = 0;
        std::int64_t number = 0;
        line >> id >> number;
        out.emplace_back(id, number);
    };
}

std::vector<std::int64_t> attempted(const Replica& replica) {
    std::vector<std::int64_t> ids;
    auto lent = replica.lock();
    if (!lent) return ids;
    auto rows = lent->connection().prepare("SELECT id FROM batches WHERE attempted=1");
    if (!rows) return ids;
    for (auto row = rows->step(); row && *row; row = rows->step()) {
        ids.push_back(rows->integer(0).value_or(-1));
    }
    return ids;
}

// One pass of the real engine over the copy, as the sync thread runs it.
[[nodiscard]] Result<sync::SyncReport> pass_once(Replica& replica, const fs::path& folder) {
    return testing::pass_file(replica, copy_in(folder), cache_in(folder));
}

struct Tally {
    int kills = 0;
    Reports reported;
};

// Runs a child at `point`: a random child is killed `life` after its first report, a named one
// kills itself at its point. A child that ended otherwise fails the test.
void run_child(const fs::path& folder, Point point, std::chrono::milliseconds life, Tally& tally) {
    testing::SelfChild child(
        TEST_NAME,
        {{CHILD_FOLDER, folder.string()}, {CHILD_POINT, std::to_string(static_cast<int>(point))}},
        CHILD_PIPE);
    ASSERT_GT(child.pid(), 0);
    const auto on_line = reading_into(tally.reported);
    const std::size_t before = tally.reported.size();
    bool open = true;
    if (point == Point::Random) {
        // Killed only once it edits; then a random while later.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (open && tally.reported.size() == before &&
               std::chrono::steady_clock::now() < limit) {
            open = child.read_lines(std::chrono::steady_clock::now() + 20ms, on_line);
        }
        if (open) open = child.read_lines(std::chrono::steady_clock::now() + life, on_line);
        child.kill_now();
    } else {
        // It kills itself at the point.
        const auto limit = std::chrono::steady_clock::now() + 150s;
        while (open && std::chrono::steady_clock::now() < limit) {
            open = child.read_lines(std::chrono::steady_clock::now() + 1s, on_line);
        }
        // A child that never got there is no kill at the point.
        EXPECT_FALSE(open) << POINT_NAMES[static_cast<int>(point)] << ": the point never came";
        if (open) child.kill_now();
    }
    const int status = child.reap(on_line);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << POINT_NAMES[static_cast<int>(point)] << ": the child ended by itself with "
        << WEXITSTATUS(status);
    ASSERT_GT(tally.reported.size(), before) << "the child reported no edit";
    ++tally.kills;
}

TEST(SyncKillTest, NoAnsweredEditIsLostOrDoubled) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    base::testing::ScratchFolder folder;
    const Bytes original = base::testing::read_file(long_text());
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(base::os::replace_file(copy_in(folder.path()), original).has_value());
    ASSERT_TRUE(Replica::seed(cache_in(folder.path()), original, std::nullopt).has_value());

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> life(100, 4000);
    Tally tally;
    // Under the sanitizers fewer random kills: each round is several times slower there, and the
    // Release kill run makes the full count.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int RANDOM_KILLS = 12;
#else
    constexpr int RANDOM_KILLS = 40;
#endif
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (tally.kills < RANDOM_KILLS && std::chrono::steady_clock::now() < deadline) {
        SCOPED_TRACE("random kill " + std::to_string(tally.kills + 1));
        run_child(folder.path(), Point::Random, std::chrono::milliseconds(life(random)), tally);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(
            onestore::write::check(base::testing::read_file(copy_in(folder.path()))).has_value())
            << "the copy no longer validates";
    }
    const int random_kills = tally.kills;
    std::int64_t published = 0;
    {
        auto replica =
            Replica::open_with(cache_in(folder.path()), std::nullopt, section_thread::Services{});
        ASSERT_TRUE(replica.has_value()) << replica.error();
        published = testing::count_of(**replica, "SELECT count(*) FROM receipts");
    }

    for (const Point point : {Point::Seal, Point::Append, Point::Commit, Point::Acknowledge}) {
        SCOPED_TRACE(POINT_NAMES[static_cast<int>(point)]);
        run_child(folder.path(), point, 0ms, tally);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(
            onestore::write::check(base::testing::read_file(copy_in(folder.path()))).has_value())
            << "the copy no longer validates";
        // The next pass decides what the kill left attempted, whatever it was.
        auto replica =
            Replica::open_with(cache_in(folder.path()), std::nullopt, section_thread::Services{});
        ASSERT_TRUE(replica.has_value()) << replica.error();
        const auto left = attempted(**replica);
        // Each point lies between the attempted mark and its removal.
        EXPECT_FALSE(left.empty()) << "the kill left no attempted batch";
        auto passed = pass_once(**replica, folder.path());
        ASSERT_TRUE(passed.has_value()) << passed.error();
        for (const std::int64_t id : attempted(**replica)) {
            EXPECT_EQ(std::count(left.begin(), left.end(), id), 0)
                << "batch " << id << " is still attempted after a pass";
        }
    }

    // Drained: no batch and no queued edit is left.
    auto replica = Replica::open_with(cache_in(folder.path()), std::nullopt, section_thread::Services{});
    ASSERT_TRUE(replica.has_value()) << replica.error();
    int passes = 0;
    while (testing::count_of(**replica, "SELECT count(*) FROM batches") != 0 && passes < 200) {
        auto passed = pass_once(**replica, folder.path());
        ASSERT_TRUE(passed.has_value()) << passed.error();
        ++passes;
    }
    EXPECT_EQ(testing::count_of(**replica, "SELECT count(*) FROM batches"), 0);
    EXPECT_EQ(testing::count_of(**replica, "SELECT count(*) FROM edits"), 0);

    const Bytes file = base::testing::read_file(copy_in(folder.path()));
    EXPECT_TRUE(onestore::write::check(file).has_value()) << "the copy no longer validates";
    const auto text = text_in(file);
    ASSERT_TRUE(text.has_value());
    const auto numbers = numbers_in(*text);
    std::size_t lost = 0;
    std::size_t duplicated = 0;
    std::size_t without_receipt = 0;
    for (const auto& [id, number] : tally.reported) {
        const auto found = numbers.find(number);
        if (found == numbers.end()) ++lost;
        if (testing::count_of(**replica, "SELECT count(*) FROM receipts WHERE edit_id=" +
                                             std::to_string(id)) != 1) {
            ++without_receipt;
        }
    }
    for (const auto& [number, count] : numbers) {
        if (count > 1) ++duplicated;
    }
    std::cout << "sync kill test: " << tally.kills << " kills (" << random_kills
              << " at random, 4 at named points), " << tally.reported.size() << " edits reported ("
              << published << " published by the children's sync threads), " << lost << " lost, "
              << duplicated << " duplicated, " << without_receipt
              << " without exactly one receipt\n";
    EXPECT_EQ(lost, 0U);
    EXPECT_EQ(duplicated, 0U);
    EXPECT_EQ(without_receipt, 0U);
    EXPECT_GE(random_kills, 1);
    // The children's own threads published while they were killed at random.
    EXPECT_GT(published, 0);
}

}  // namespace
}  // namespace notebook
