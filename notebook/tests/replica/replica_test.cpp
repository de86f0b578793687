/*
 * Drives a section replica through its public calls and compares what it answers with a section
 * opened directly from the same bytes, with the SQLite cache file on disk and with the number of
 * live section threads. Edits enter through apply or retire_async, are listed by pending and show
 * in the image that snapshot returns. Some tests start from a running replica, others open a cache
 * under a VFS that counts reads or limits growth, which has to be set up before the open it
 * watches. Once the section thread is stopped, calls it would answer fail, while pending, lock and
 * path still work from the cache.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include "base/tests/support/fixtures.hpp"
#include "notebook/open.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "notebook/tests/support/vfs.hpp"

namespace notebook {
namespace {

using namespace std::chrono_literals;
using testing::color_edit;
using testing::image_color;
using testing::start_replica;

// Given with each edit and compared with the author that pending lists.
constexpr std::string_view AUTHOR = "Quillmere Tester";

TEST(Replica, StartsOnItsCacheAndReportsTheSection) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    // Declared before the section opened in it, so it is destroyed after that section.
    onestore::section::Arena arena;
    auto direct = onestore::section::Section::open(arena, testing::small_section());
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(replica.id(), direct->root());
    const auto path = replica.path();
    ASSERT_TRUE(path.has_value());
    // equivalent asks whether both paths lead to the same file, so a different spelling of the
    // path still passes.
    EXPECT_TRUE(std::filesystem::equivalent(*path, started->cache));
    auto pages = replica.pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    EXPECT_EQ(*pages, direct->pages().value());
    // The exact count holds only if no other section thread is alive in the process; one left
    // behind by an earlier test would fail here.
    EXPECT_EQ(testing::section_threads(), 1u);
}

TEST(Replica, ASectionThatDoesNotOpenLeavesNoThread) {
    // Counted before the first start, so the checks below ask for a return to this number and not
    // for zero.
    const std::size_t before = testing::section_threads();
    base::testing::ScratchFolder folder;
    // One page's worth of a repeated byte: the cache itself is sound and has a base image, but the
    // image is no section, so the error has to be of the Document kind.
    const std::vector<std::uint8_t> damaged(4096, 0x5A);
    Connection connection = testing::cache_with_base(folder / "damaged.sqlite", damaged);
    auto replica = Replica::start(std::move(connection), std::nullopt, section_thread::Services{});
    ASSERT_FALSE(replica.has_value());
    EXPECT_EQ(replica.error().kind(), Error::Kind::Document) << replica.error();
    EXPECT_TRUE(testing::threads_settle_at(before));

    // A cache with no base image at all.
    Connection empty = testing::open_cache(folder / "empty.sqlite");
    // The first start took its connection by move, so this case brings its own cache file and
    // connection.
    replica = Replica::start(std::move(empty), std::nullopt, section_thread::Services{});
    ASSERT_FALSE(replica.has_value());
    EXPECT_TRUE(replica.error().is(Sentence::NoBaseImage)) << replica.error();
    EXPECT_TRUE(testing::threads_settle_at(before));
}

// A base image larger than the everyday page cache: the quick check and the section thread's first
// read each reach every page of it.
TEST(Replica, OpeningReadsEachPageOnceAndKeepsOnlyTheEverydayCache) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto section = base::testing::real_fixtures().parent_path() / "notebooks" /
                         "study-notes" / "Quick Notes.one";
    const auto bytes = base::testing::read_file(section);
    // The image must be over one and a half times the cache, because the check on used memory
    // allows only a tenth above it. Were the constant 1000, the image would need more than 1536000
    // bytes and the later limit would be 1126400, so a connection still holding the whole image
    // would be caught.
    ASSERT_GT(bytes.size(), static_cast<std::size_t>(EVERYDAY_CACHE_KIB) * 1024 * 3 / 2);
    base::testing::ScratchFolder folder;
    const auto cache = folder / "c.sqlite";
    // Seeded before the VFS object exists, so the byte counts below hold the reads of the open and
    // not those of the seeding.
    ASSERT_TRUE(Replica::seed(cache, bytes, std::nullopt).has_value());

    testing::FaultyVfs vfs;
    vfs.only(cache);
    auto replica = Replica::open_with(cache, std::nullopt, section_thread::Services{});
    ASSERT_TRUE(replica.has_value()) << replica.error();
    // The two bounds leave 16384 bytes of slack above one full read of the file. A second pass
    // over the image would come to about twice the size and break the upper one.
    const auto size = std::filesystem::file_size(cache);
    // Each page once, and the header SQLite reads again when it opens a transaction.
    EXPECT_LE(vfs.bytes_read(testing::Target::Main), size + 4 * 4096);
    // Fewer bytes than the file holds would mean that part of it was never read by the open.
    EXPECT_GE(vfs.bytes_read(testing::Target::Main), size);

    auto pages = (*replica)->pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    onestore::section::Arena arena;
    auto direct = onestore::section::Section::open(arena, bytes);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*pages, direct->pages().value());

    // The pages the open cached are let go: a section holds SQLite's everyday cache.
    auto lent = (*replica)->lock();
    ASSERT_TRUE(lent.has_value()) << lent.error();
    // SQLite fills in the present use and a high-water mark; only the first is of interest here.
    int used = 0;
    int highest = 0;
    ASSERT_EQ(
        ::sqlite3_db_status((**lent).native(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0),
        SQLITE_OK);
    EXPECT_LE(used, EVERYDAY_CACHE_KIB * 1024 * 11 / 10);
    // SQLite reads a negative cache_size as KiB and a positive one as a number of pages, hence the
    // minus sign. A failed query gives 0, which does not match either.
    EXPECT_EQ((**lent).query_integer("PRAGMA cache_size").value_or(0), -EVERYDAY_CACHE_KIB);
}

TEST(Replica, AnAppliedEditIsInTheCacheWhenApplyReturns) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    std::vector<std::int64_t> ids;
    for (const std::uint32_t color : {0x00112233u, 0x00445566u}) {
        auto id = replica.apply(AUTHOR, color_edit(color));
        ASSERT_TRUE(id.has_value()) << id.error();
        ids.push_back(*id);
        // Listed at once: the reply came after the commit.
        auto pending = replica.pending();
        ASSERT_TRUE(pending.has_value()) << pending.error();
        ASSERT_EQ(pending->size(), ids.size());
        EXPECT_EQ(pending->back().id, *id);
        EXPECT_EQ(pending->back().author, AUTHOR);
        // The expected edit borrows the at value of the stored one, so the comparison covers the
        // rest of the edit and cannot fail on at.
        EXPECT_EQ(pending->back().edit, color_edit(color, pending->back().edit.at));
    }
    EXPECT_LT(ids[0], ids[1]);
    // The thread's own counter and the shared UNWRITTEN must both be back at zero once the replies
    // are in.
    EXPECT_EQ(started->thread().unwritten.load(), 0u);
    EXPECT_EQ(UNWRITTEN.load(), 0u);
    EXPECT_TRUE(task::complete(replica.written_async()).has_value());
    EXPECT_TRUE(task::complete(replica.apply_async(AUTHOR, color_edit(7))).has_value());
}

// The log is as long as it grows between checkpoints before the first edit: an edit's commit
// overwrites blocks the file has, so its sync waits for no growth of the file.
TEST(Replica, EditsGoIntoALogThatDoesNotGrow) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    // SQLite appends the suffix to the full file name, so the path is built from the string and
    // the extension is kept.
    const auto log = std::filesystem::path(started->cache.string() + "-wal");
    std::error_code error;
    // Measured before the first edit: 1000 frames of 4120 bytes make 4120000 bytes that the log
    // must already have.
    const auto ready = std::filesystem::file_size(log, error);
    ASSERT_FALSE(error) << error.message();
    // 1000 frames between two checkpoints, each a 4096-byte page and its header.
    EXPECT_GE(ready, 1000U * (4096U + 24U));
    for (std::uint32_t color = 1; color <= 20; ++color) {
        auto id = replica.apply(AUTHOR, color_edit(color));
        ASSERT_TRUE(id.has_value()) << id.error();
    }
    // Equality catches a log that was cut short as well as one that grew.
    EXPECT_EQ(std::filesystem::file_size(log), ready);
    auto pending = replica.pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    EXPECT_EQ(pending->size(), 20U);
}

// A disk full or nearly full when the section opens: the log keeps no room it could not have
// whole (the zeros would take the space the edits need), edits are written as far as the disk has
// room, refused in our words where it has none, and every answered edit stays.
TEST(Replica, ALogThatGetsNoRoomAheadStillTakesWhatTheDiskHasRoomFor) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // room is the growth in bytes handed to the VFS, and written says whether the first edit is
    // expected to succeed. 256U << 10U is 262144 bytes: far below the 4120000 of a full-length
    // log, yet enough for one small edit.
    struct Case {
        const char* name;
        std::uint64_t room;
        bool written;
    };
    for (const Case& disk : {Case{"full", 0, false}, Case{"nearly full", 256U << 10U, true}}) {
        SCOPED_TRACE(disk.name);
        // Declared before the replicas, so it is destroyed after them and outlives their
        // connections.
        testing::FaultyVfs vfs;
        auto started = start_replica();
        ASSERT_NE(started, nullptr);
        // The replica from the fixture is let go first; the limit must be in force before the
        // cache is opened again, because the open is when the log tries to take its room.
        started->replica.reset();
        vfs.only(started->cache);
        vfs.limit_growth(testing::Target::Any, disk.room);
        auto reopened = Replica::open_with(started->cache, std::nullopt, section_thread::Services{});
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        const Replica& replica = **reopened;
        const auto log = std::filesystem::path(started->cache.string() + "-wal");
        std::error_code error;
        // On failure file_size returns the largest value of its type, so a missing log fails this
        // check too.
        EXPECT_LT(std::filesystem::file_size(log, error), 64U << 10U) << "room taken ahead";

        auto first = replica.apply(AUTHOR, color_edit(1));
        EXPECT_EQ(first.has_value(), disk.written);
        if (!first) {
            EXPECT_EQ(first.error().to_string(), text(Sentence::CacheDiskFull));
        }
        // Lifting the limit must be enough: the same replica goes on, without a reopen, after a
        // refused write.
        vfs.clear();
        auto second = replica.apply(AUTHOR, color_edit(2));
        ASSERT_TRUE(second.has_value()) << second.error();
        auto pending = replica.pending();
        ASSERT_TRUE(pending.has_value()) << pending.error();
        // A refused edit leaves nothing behind, so the full disk lists only the second edit and
        // the nearly full one lists both.
        EXPECT_EQ(pending->size(), disk.written ? 2U : 1U);
        auto snapshot = replica.snapshot();
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(image_color(*snapshot), 2U);
    }
}

TEST(Replica, SnapshotIsTheCacheAsAFile) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    // Nothing queued: the base image itself, nothing appended.
    auto plain = replica.snapshot();
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(*plain, testing::small_section());

    // The three edits set the same colour one after another, so the image must show the last,
    // 0x00FF0000.
    for (const std::uint32_t color : {0x000000FFu, 0x0000FF00u, 0x00FF0000u}) {
        ASSERT_TRUE(replica.apply(AUTHOR, color_edit(color)).has_value());
    }
    auto edited = replica.snapshot();
    ASSERT_TRUE(edited.has_value()) << edited.error();
    EXPECT_GT(edited->size(), plain->size());
    EXPECT_EQ(image_color(*edited), 0x00FF0000u);
    // The section thread's own section is untouched: a later edit still applies on top.
    ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00ABCDEF)).has_value());
    auto again = replica.snapshot();
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(image_color(*again), 0x00ABCDEFu);
}

TEST(Replica, RetiringAPageChecksItDidNotChange) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    auto pages = replica.pages();
    ASSERT_TRUE(pages.has_value() && !pages->empty());
    auto moving = replica.moving(pages->front().space);
    ASSERT_TRUE(moving.has_value()) << moving.error();

    // Differs from what the replica holds in the title alone, which has to be enough for a
    // refusal.
    auto stale = *moving;
    stale.page.title += " (changed)";
    auto refused = task::complete(replica.retire_async(AUTHOR, color_edit(1), stale));
    ASSERT_FALSE(refused.has_value());
    ASSERT_EQ(refused.error().kind(), Error::Kind::Rejected);
    EXPECT_EQ(refused.error().to_string(), "The page changed while it moved.");
    auto pending = replica.pending();
    ASSERT_TRUE(pending.has_value());
    EXPECT_TRUE(pending->empty());

    // The untouched copy is still accepted, so the refusal before it did not alter the page.
    auto retired = task::complete(replica.retire_async(AUTHOR, color_edit(2), *moving));
    ASSERT_TRUE(retired.has_value()) << retired.error();
}

TEST(Replica, AfterStopRequestsFailAtOnceAndTheCacheStaysReadable) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    ASSERT_TRUE(replica.apply(AUTHOR, color_edit(3)).has_value());
    started->thread().stop();
    EXPECT_TRUE(testing::threads_settle_at(0));

    // The three refused calls share one limit of five seconds, which a call left waiting for the
    // ended thread would overrun.
    const auto t0 = std::chrono::steady_clock::now();
    const auto page = replica.page(replica.id());
    ASSERT_FALSE(page.has_value());
    EXPECT_TRUE(page.error().is(Sentence::ThreadStopped));
    const auto apply = replica.apply(AUTHOR, color_edit(4));
    ASSERT_FALSE(apply.has_value());
    EXPECT_TRUE(apply.error().is(Sentence::ThreadStopped));
    const auto snapshot = replica.snapshot();
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_TRUE(snapshot.error().is(Sentence::ThreadStopped));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);

    auto pending = replica.pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    // One entry: the edit made before the stop was kept, and the one refused after it was not
    // queued.
    EXPECT_EQ(pending->size(), 1u);
    EXPECT_TRUE(replica.lock().has_value());
    EXPECT_TRUE(replica.path().has_value());
}

TEST(Replica, DirectReadsReportTheSlotState) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    // Stopped first, so the thread is not at work on the slot while the test sets its state by
    // hand.
    started->thread().stop();

    testing::make_reopening(started->thread());
    EXPECT_FALSE(replica.path().has_value());
    auto lent = replica.lock();
    ASSERT_FALSE(lent.has_value());
    EXPECT_TRUE(lent.error().is(Sentence::CacheReopens));
    auto pending = replica.pending();
    ASSERT_FALSE(pending.has_value());
    EXPECT_TRUE(pending.error().is(Sentence::CacheReopens));

    // A failed slot hands its stored message to the caller as an I/O error, where a reopening one
    // answers with a fixed sentence.
    testing::make_failed(started->thread(), "The cache file is gone");
    EXPECT_FALSE(replica.path().has_value());
    lent = replica.lock();
    ASSERT_FALSE(lent.has_value());
    // io_error returns a pointer, so it is checked before the next line reads through it.
    ASSERT_NE(lent.error().io_error(), nullptr);
    EXPECT_EQ(lent.error().io_error()->kind, IoKind::Other);
    EXPECT_EQ(lent.error().to_string(), "The cache file is gone");
    // The lock was let go: the slot can be taken again.
    std::unique_lock guard(started->thread().slot.lock, std::try_to_lock);
    EXPECT_TRUE(guard.owns_lock());
}

}  // namespace
}  // namespace notebook
