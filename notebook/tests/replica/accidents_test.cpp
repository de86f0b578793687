// Ordinary accidents under an open section, on copies of real sections: the cache folder removed
// by a cleaning tool, a disk that turns read-only, a second opener, a folder nobody may write, a
// full disk. Answered edits are never lost, no call waits for ever, and each failure says what
// happened in the notebook layer's own words.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "notebook/tests/support/vfs.hpp"

namespace notebook {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::color_edit;
using testing::eventually;
using testing::FaultyVfs;
using testing::Target;

constexpr std::string_view AUTHOR = "Quillmere Tester";

// A cache seeded from a real section where a notebook keeps it: cache/replicas/<folder>/.
struct Placed {
    base::testing::ScratchFolder scratch;
    fs::path cache_folder = scratch / "cache";
    fs::path cache = cache_folder / "replicas" / "0123456789abcdef0123456789abcdef" / "s.sqlite";

    explicit Placed(const std::vector<std::uint8_t>& section = testing::small_section()) {
        fs::create_directories(cache.parent_path());
        const auto seeded = Replica::seed(cache, section, std::nullopt);
        EXPECT_TRUE(seeded.has_value()) << seeded.error();
    }
    [[nodiscard]] Result<std::shared_ptr<Replica>> open() const {
        return Replica::open_with(cache, std::nullopt, section_thread::Services{});
    }
};

// The row ids a cache holds, read through a replica of its own.
std::set<std::int64_t> queued_ids(const Placed& placed) {
    std::set<std::int64_t> ids;
    auto replica = placed.open();
    EXPECT_TRUE(replica.has_value()) << replica.error();
    if (!replica) return ids;
    auto pending = (*replica)->pending();
    EXPECT_TRUE(pending.has_value()) << pending.error();
    if (!pending) return ids;
    for (const auto& edit : *pending) ids.insert(edit.id);
    return ids;
}

TEST(Accidents, ACacheFolderRemovedUnderAnOpenSectionIsMadeAgainWithEveryAnsweredEdit) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Placed placed;
    std::set<std::int64_t> answered;
    {
        auto replica = placed.open();
        ASSERT_TRUE(replica.has_value()) << replica.error();
        for (std::uint32_t color = 1; color <= 3; ++color) {
            auto id = (*replica)->apply(AUTHOR, color_edit(color));
            ASSERT_TRUE(id.has_value()) << id.error();
            answered.insert(*id);
        }
        // A user clearing caches: the whole cache folder, replica folders and all.
        fs::remove_all(placed.cache_folder);
        for (std::uint32_t color = 4; color <= 6; ++color) {
            auto id = (*replica)->apply(AUTHOR, color_edit(color));
            ASSERT_TRUE(id.has_value()) << id.error();
            answered.insert(*id);
        }
        ASSERT_TRUE(fs::exists(placed.cache));
        // Made again for the user alone.
        struct stat info {};
        ASSERT_EQ(::stat(placed.cache.parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U);
    }
    EXPECT_EQ(queued_ids(placed), answered);
    auto reopened = placed.open();
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    auto snapshot = (*reopened)->snapshot();
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(testing::image_color(*snapshot), 6U);
}

// A disk that turns read-only: the COMMIT fails and every reopen fails after it. The edit in doubt
// keeps its place and is settled once the cache can be written again, but its asker hears within
// its bound what is wrong instead of waiting for ever.
TEST(Accidents, AnEditOnADiskTurnedReadOnlyIsAnsweredWithinItsBoundAndKept) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Placed placed;
    FaultyVfs vfs;
    auto replica = placed.open();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    auto first = (*replica)->apply(AUTHOR, color_edit(1));
    ASSERT_TRUE(first.has_value()) << first.error();

    vfs.only(placed.cache);
    vfs.fail_write(Target::Wal, SQLITE_READONLY, -1);
    vfs.open_read_only(true);
    const auto asked = std::chrono::steady_clock::now();
    auto late = (*replica)->apply(AUTHOR, color_edit(2), 1000ms);
    const auto waited = std::chrono::steady_clock::now() - asked;
    ASSERT_FALSE(late.has_value());
    EXPECT_LT(waited, 15s);
    ASSERT_NE(late.error().io_error(), nullptr);
    EXPECT_EQ(late.error().io_error()->kind, IoKind::WouldBlock);
    const std::string said = late.error().to_string();
    EXPECT_EQ(said.rfind(text(Sentence::NoAnswer), 0), 0U) << said;
    EXPECT_NE(said.find("cannot be written"), std::string::npos) << said;
    // Every other blocking call is bounded too.
    auto written = task::complete((*replica)->written_async(500ms));
    EXPECT_FALSE(written.has_value());

    // The disk comes back: the edit in doubt is found written or written again, once.
    vfs.clear();
    ASSERT_TRUE(eventually([&] {
        auto pending = (*replica)->pending();
        return pending && pending->size() == 2;
    }));
    auto snapshot = (*replica)->snapshot();
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(testing::image_color(*snapshot), 2U);
}

// A second opener hears where the section is held: in another Quillmere (another process: the
// owner lock on the cache file, met before SQLite touches the file), or in this one, where a
// session of it is still closing.
TEST(Accidents, ASecondOpenerHearsWhereTheSectionIsHeld) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Placed placed;
    {
        base::testing::Child other([&](const base::testing::Channel& channel) {
            auto first = placed.open();
            if (!first || !(*first)->apply(AUTHOR, color_edit(1))) return 1;
            channel.report("open");
            channel.wait_for_release();
            return 0;
        });
        ASSERT_EQ(other.read_line(), "open");
        auto second = placed.open();
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().to_string(), text(Sentence::OpenElsewhere));
        EXPECT_TRUE(second.error().is_busy());
        const auto cause = second.error().source();
        ASSERT_TRUE(cause.has_value());
        const auto* sqlite = std::get_if<sqlite::Error>(&*cause);
        ASSERT_NE(sqlite, nullptr);
        EXPECT_EQ(sqlite->message, OWNER_ELSEWHERE);
        other.release();
        EXPECT_EQ(other.wait(), 0);
    }
    auto first = placed.open();
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE((*first)->apply(AUTHOR, color_edit(2)).has_value());
    auto second = placed.open();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().to_string(), "The section is still closing; open it again in a moment");
    EXPECT_TRUE(second.error().is_busy());
    first->reset();
    // Once it has closed, it opens here again.
    EXPECT_TRUE(eventually([&] { return placed.open().has_value(); }));
}

TEST(Accidents, ACacheFolderNobodyMayWriteIsNamed) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Placed placed;
    FaultyVfs vfs;
    vfs.only(placed.cache);
    vfs.refuse_create(true);
    auto opened = placed.open();
    ASSERT_FALSE(opened.has_value());
    const std::string said = opened.error().to_string();
    EXPECT_EQ(said, std::string(text(Sentence::CacheFolderReadOnly)) + ": " +
                        placed.cache.parent_path().string());
    ASSERT_NE(opened.error().io_error(), nullptr);
    EXPECT_EQ(opened.error().io_error()->kind, IoKind::PermissionDenied);
    const auto cause = opened.error().source();
    ASSERT_TRUE(cause.has_value());
    EXPECT_NE(std::get_if<sqlite::Error>(&*cause), nullptr);
}

// A full disk refuses every edit; the section reopens from its cache after each, but tells the
// window to reload only what the refused edit had changed, never every page. The disk is full
// before the section opens, so its log gets no room ahead either.
TEST(Accidents, AFullDiskReloadsOnlyWhatARefusedEditChanged) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto section = base::testing::read_file(base::testing::real_fixtures().parent_path() /
                                                    "sections" / "many-pages.one");
    Placed placed(section);
    FaultyVfs vfs;
    vfs.only(placed.cache);
    vfs.limit_growth(Target::Any, 0);
    auto replica = placed.open();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    auto pages = (*replica)->pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    ASSERT_GT(pages->size(), 10U);
    std::mutex lock;
    std::vector<std::vector<ExGuid>> reloads;
    {
        section_thread::Thread& thread = *(*replica)->thread();
        std::lock_guard guard(thread.listener_lock);
        thread.listener = [&](const std::vector<ExGuid>& ids) {
            std::lock_guard held(lock);
            reloads.push_back(ids);
        };
    }
    for (std::uint32_t color = 1; color <= 3; ++color) {
        auto refused = (*replica)->apply(AUTHOR, color_edit(color));
        ASSERT_FALSE(refused.has_value());
    }
    vfs.clear();
    // The page list is read once the last reopen is done.
    ASSERT_TRUE((*replica)->pages().has_value());
    std::lock_guard held(lock);
    ASSERT_FALSE(reloads.empty());
    for (const auto& ids : reloads) {
        // A colour edit changes the section, none of its pages.
        EXPECT_EQ(ids, std::vector<ExGuid>{(*replica)->id()});
    }
}

}  // namespace
}  // namespace notebook
