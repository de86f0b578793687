/*
 * Exercises the mapping from a notebook's location to its folder in a cache, and the moves that
 * keep caches with a notebook whose location changes. A location is hashed into a folder name
 * under "replicas", and since a hash cannot be read back, the folder keeps the text in a
 * "location" file. The Adopt tests move a single cache between two paths, the Moving tests whole
 * folders with those of lower locations. Both rebuild what a killed section leaves from copies
 * taken while a connection was open, and check that a cache in use stays put.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "base/crypto/aead.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/images/images.hpp"
#include "notebook/location/location.hpp"
#include "notebook/tests/support/caches.hpp"

namespace notebook::location {
namespace {

using base::testing::ScratchFolder;
namespace fs = std::filesystem;

// The stream is a temporary, closed by the end of the statement, so the next call sees the full
// text. The parent folder must exist, or nothing is written.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Location, SmbLocationsTurnBackslashesAndTrimOuterSlashes) {
    const struct {
        const char* path;
        const char* location;
    } cases[] = {
        {"\\Team\\Book\\", "smb://srv/notes/Team/Book"},
        {"/Team/Book", "smb://srv/notes/Team/Book"},
        {"Team", "smb://srv/notes/Team"},
        {"", "smb://srv/notes/"},
        {"\\\\", "smb://srv/notes/"},
    };
    // In the first case the backslashes become slashes, giving "/Team/Book/", and the outer ones
    // are dropped to leave "Team/Book". Two backslashes trim down to nothing, which gives the
    // share's root with its closing slash.
    for (const auto& c : cases) {
        EXPECT_EQ(smb("srv", "notes", c.path), c.location) << c.path;
    }
}

TEST(Location, FolderNameIsTheFirstHalfOfTheDigestInLowerHex) {
    // SHA-256("abc") begins ba7816bf 8f01cfea 414140de 5dae2223.
    EXPECT_EQ(folder_name("abc"), "ba7816bf8f01cfea414140de5dae2223");
    // The digest has 32 bytes, so its first 16 make a name of 32 hex digits.
    EXPECT_EQ(folder("/cache", "abc"), fs::path("/cache/replicas/ba7816bf8f01cfea414140de5dae2223"));
}

TEST(Location, ClaimedMakesTheFolderOnceWithItsLocation) {
    ScratchFolder cache;
    const auto first = claimed(cache.path(), "/home/u/Book");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, folder(cache.path(), "/home/u/Book"));
    EXPECT_EQ(read_text(*first / "location"), "/home/u/Book");
    // An existing folder is taken as it is, whatever its file says.
    write_text(*first / "location", "something else");
    // The second claim finds the folder and returns the same path without writing the location
    // again, so the altered text survives.
    EXPECT_EQ(*claimed(cache.path(), "/home/u/Book"), *first);
    EXPECT_EQ(read_text(*first / "location"), "something else");
    // No temporary is left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(*first)) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(Location, OrphansAreLocalLocationsGoneFromAParentThatExists) {
    ScratchFolder cache;
    ScratchFolder disk;
    fs::create_directories(disk / "Present");
    const struct {
        std::string location;
        bool orphan;
    } cases[] = {
        {(disk / "Present").string(), false},
        {(disk / "Moved away").string(), true},
        // Its parent is missing too: an unplugged drive, not a moved notebook.
        {(disk / "Unplugged" / "Book").string(), false},
        {"smb://srv/notes/Book", false},
        {"live://peer/Book", false},
        {"relative/Book", false},
    };
    std::vector<fs::path> expected;
    for (const auto& c : cases) {
        auto made = claimed(cache.path(), c.location);
        ASSERT_TRUE(made.has_value());
        if (c.orphan) expected.push_back(*made);
    }
    // A folder without a "location" file is nobody's orphan.
    fs::create_directories(cache / "replicas" / "stray");
    // The vectors are compared in order. With a second orphan in the table the test would depend
    // on how orphans sorts its result.
    EXPECT_EQ(orphans(cache.path()), expected);
    EXPECT_TRUE(orphans(cache / "nowhere").empty());
}

TEST(Location, TidyRemovesOnlyFoldersLeftWithLocationAndLocks) {
    ScratchFolder cache;
    const fs::path kept = *claimed(cache.path(), "/a");
    write_text(kept / "00.sqlite-lock", "");
    write_text(kept / "00.sqlite", "cache");
    // The cache file beside the location and the lock is enough to keep the folder; without it, as
    // in "/b" below, the folder goes together with its two files.
    tidy(kept);
    EXPECT_TRUE(fs::exists(kept / "00.sqlite"));

    const fs::path empty = *claimed(cache.path(), "/b");
    write_text(empty / "00.sqlite-lock", "");
    tidy(empty);
    EXPECT_FALSE(fs::exists(empty));
    tidy(cache / "replicas" / "missing");
}

class Adopt : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(from.parent_path());
        fs::create_directories(to.parent_path());
    }
    const fs::path& scratch_path() const { return scratch.path(); }

    // A cache in WAL mode, and a copy taken while its last write sat in its log: a base image of
    // 2048 bytes of `fill`.
    void make_with_log(std::uint8_t fill) {
        // The connection has to stay open until both copies are made: SQLite normally folds the
        // log into the database and deletes it when the last connection closes, which would leave
        // no "-wal" to copy.
        auto connection = testing::open_cache(from);
        ASSERT_TRUE(images::write(connection, false, std::vector<std::uint8_t>(2048, fill)));
        fs::copy_file(from, scratch_path() / "snap.sqlite");
        fs::copy_file(fs::path(from.string() + "-wal"), scratch_path() / "snap.sqlite-wal");
    }

    ScratchFolder scratch;
    // Both paths are built from `scratch`, so they must be declared after it, members being
    // initialised in the order of declaration.
    fs::path from = scratch / "old" / "c.sqlite";
    fs::path to = scratch / "new" / "c.sqlite";
};

TEST_F(Adopt, FoldsTheLogAndMovesTheWholeCache) {
    make_with_log(0x42);
    // The cache as a killed section left it: the database and a log that holds the write.
    fs::remove(from);
    // The connection closed when make_with_log returned, so the database it left may already
    // contain the write. Putting the earlier copies in its place makes the log needed again.
    fs::copy_file(scratch_path() / "snap.sqlite", from);
    fs::copy_file(scratch_path() / "snap.sqlite-wal", fs::path(from.string() + "-wal"),
                  fs::copy_options::overwrite_existing);
    fs::create_directories(published_path(from));
    write_text(published_path(from) / "asset", "x");

    ASSERT_TRUE(adopt(from, to).has_value());
    EXPECT_FALSE(fs::exists(from));
    EXPECT_FALSE(fs::exists(from.string() + "-wal"));
    EXPECT_FALSE(fs::exists(from.string() + "-lock"));
    // Looked at before connect opens the target, since a connection to a cache in WAL mode can
    // create a log of its own.
    EXPECT_FALSE(fs::exists(to.string() + "-wal"));
    EXPECT_TRUE(fs::exists(published_path(to) / "asset"));
    auto moved = connect(to);
    ASSERT_TRUE(moved.has_value());
    const auto image = images::base(*moved);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(*image, std::vector<std::uint8_t>(2048, 0x42));
}

TEST_F(Adopt, AMoveThatFailsLeavesTheWholeCacheBehindAndNoLogAtTheTarget) {
    make_with_log(0x17);
    fs::remove(from);
    fs::copy_file(scratch_path() / "snap.sqlite", from);
    fs::copy_file(scratch_path() / "snap.sqlite-wal", fs::path(from.string() + "-wal"),
                  fs::copy_options::overwrite_existing);
    // "gone" is never created, so the move itself cannot succeed, whatever was done to the source
    // before it.
    const fs::path nowhere = scratch_path() / "gone" / "c.sqlite";
    ASSERT_FALSE(adopt(from, nowhere).has_value());
    EXPECT_FALSE(fs::exists(nowhere.string() + "-wal"));
    EXPECT_FALSE(fs::exists(nowhere));
    auto kept = connect(from);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*images::base(*kept), std::vector<std::uint8_t>(2048, 0x17));
}

TEST_F(Adopt, RefusesATargetWithACacheOrSideFiles) {
    testing::make_cache(from);
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        write_text(to.string() + suffix, "there");
        const auto adopted = adopt(from, to);
        ASSERT_FALSE(adopted.has_value());
        EXPECT_EQ(adopted.error().kind, IoKind::AlreadyExists);
        EXPECT_TRUE(fs::exists(from));
        // Taken away again so that the next refusal is due to that round's file alone. A side file
        // without a database counts too, since SQLite could take it for part of the cache moved
        // in.
        fs::remove(to.string() + suffix);
    }
}

TEST_F(Adopt, LeavesACacheASectionHoldsWhereItIs) {
    testing::make_cache(from);
    auto held = Owned::take(from);
    ASSERT_TRUE(held.has_value());
    const auto adopted = adopt(from, to);
    ASSERT_FALSE(adopted.has_value());
    EXPECT_TRUE(fs::exists(from));
    EXPECT_FALSE(fs::exists(to));
}

TEST_F(Adopt, LeavesACacheARunningSectionHoldsOpenWhereItIs) {
    // A section thread holds its connection (and the database's lock), not the "-lock".
    auto held = testing::open_cache(from);
    // Writing through the open connection leaves a log beside the cache, which adopt must not take
    // away while the connection lives.
    ASSERT_TRUE(images::write(held, false, std::vector<std::uint8_t>(2048, 0x21)));
    const auto adopted = adopt(from, to);
    ASSERT_FALSE(adopted.has_value());
    EXPECT_EQ(adopted.error().kind, IoKind::WouldBlock);
    EXPECT_TRUE(fs::exists(from));
    EXPECT_TRUE(fs::exists(from.string() + "-wal"));
    EXPECT_FALSE(fs::exists(to));
    // The section goes on writing to the cache it has.
    ASSERT_TRUE(images::write(held, false, std::vector<std::uint8_t>(2048, 0x22)));
    EXPECT_EQ(*images::base(held), std::vector<std::uint8_t>(2048, 0x22));
}

// Replica folders of a cache folder, each made with its location and the caches named.
class Moving : public ::testing::Test {
  protected:
    fs::path replica(std::string_view location) const { return folder(cache.path(), location); }
    // Writes a base image of 1024 bytes of `fill`, whose value later tells one cache from another.
    // The connection closes on return, so the cache is not busy unless a test opens it again.
    fs::path make(std::string_view location, std::string_view name, std::uint8_t fill) const {
        const fs::path made = *claimed(cache.path(), location) / name;
        auto connection = testing::open_cache(made);
        EXPECT_TRUE(images::write(connection, false, std::vector<std::uint8_t>(1024, fill)));
        return made;
    }
    // Reads back the byte given to make. A cache that does not open, has no base image or has an
    // empty one yields nullopt, which equals no fill value and so fails the comparison.
    static std::optional<std::uint8_t> fill_of(const fs::path& path) {
        auto connection = connect(path);
        if (!connection) return std::nullopt;
        auto image = images::base(*connection);
        if (!image || image->empty()) return std::nullopt;
        return (*image)[0];
    }
    ScratchFolder cache;
};

TEST_F(Moving, WithinListsOnlyLocationsBelowWithAReadableLocation) {
    claimed(cache.path(), "/n/Book").value();
    claimed(cache.path(), "/n/Book/A.one").value();
    claimed(cache.path(), "/n/Book/Nested/Inner").value();
    claimed(cache.path(), "/n/Book 2").value();
    claimed(cache.path(), "/n/Bookish/A.one").value();
    const fs::path unreadable = *claimed(cache.path(), "/n/Book/B.one");
    fs::remove(unreadable / "location");
    fs::create_directory(unreadable / "location");

    std::set<std::string> found;
    for (const auto& below : within(cache.path(), "/n/Book")) {
        EXPECT_EQ(below.folder, replica(below.location));
        found.insert(below.location);
    }
    // "/n/Book" itself is left out, as are "/n/Book 2" and "/n/Bookish/A.one", which share its
    // letters but not the slash after them. Depth makes no difference: "Nested/Inner" is listed
    // though "/n/Book/Nested" was never claimed.
    EXPECT_EQ(found, (std::set<std::string>{"/n/Book/A.one", "/n/Book/Nested/Inner"}));
    EXPECT_TRUE(within(cache / "nowhere", "/n/Book").empty());
}

TEST_F(Moving, ANotebookWithoutAReplicaFolderMovesNothingAndMakesNothing) {
    const auto left = moved(cache.path(), "/n/Book", "/n/Renamed");
    ASSERT_TRUE(left.has_value());
    EXPECT_TRUE(left->empty());
    EXPECT_FALSE(fs::exists(cache / "replicas"));
}

TEST_F(Moving, CachesWithTheirSideFilesAndLowerLocationsFollow) {
    // The notebook's cache as a killed section left it: its last write only in its log.
    const fs::path main = replica("/n/Book") / "aa.sqlite";
    fs::create_directories(main.parent_path());
    {
        auto connection = testing::open_cache(main);
        ASSERT_TRUE(images::write(connection, false, std::vector<std::uint8_t>(1024, 0x51)));
        fs::copy_file(main, cache / "snap");
        fs::copy_file(main.string() + "-wal", cache / "snap-wal");
    }
    fs::remove(main);
    fs::copy_file(cache / "snap", main);
    fs::copy_file(cache / "snap-wal", main.string() + "-wal", fs::copy_options::overwrite_existing);
    // A lock file that nobody holds, as a killed section leaves it, must not make the cache count
    // as busy.
    write_text(main.string() + "-lock", "");
    fs::create_directories(published_path(main));
    write_text(published_path(main) / "asset", "x");
    // The folder was made by hand above, and claimed takes an existing folder as it is, so its
    // location is written here.
    write_text(*claimed(cache.path(), "/n/Book") / "location", "/n/Book");
    make("/n/Book/Copy.one", "bb.sqlite", 0x52);
    make("/n/Book/Nested/Inner", "cc.sqlite", 0x53);
    make("/n/Bookish", "dd.sqlite", 0x54);

    // Folder names are hashes, so the new name of a lower folder has nothing in common with its
    // old one. The location text is what changes: "/n/Book/Copy.one" becomes
    // "/m/Renamed/Copy.one", and that is hashed for the target folder.
    const auto left = moved(cache.path(), "/n/Book", "/m/Renamed");
    ASSERT_TRUE(left.has_value()) << left.error().message;
    EXPECT_TRUE(left->empty());
    const fs::path now = replica("/m/Renamed") / "aa.sqlite";
    EXPECT_EQ(fill_of(now), 0x51);
    EXPECT_TRUE(fs::exists(published_path(now) / "asset"));
    EXPECT_FALSE(fs::exists(now.string() + "-wal"));
    EXPECT_EQ(read_text(replica("/m/Renamed") / "location"), "/m/Renamed");
    EXPECT_EQ(fill_of(replica("/m/Renamed/Copy.one") / "bb.sqlite"), 0x52);
    EXPECT_EQ(fill_of(replica("/m/Renamed/Nested/Inner") / "cc.sqlite"), 0x53);
    EXPECT_EQ(read_text(replica("/m/Renamed/Copy.one") / "location"), "/m/Renamed/Copy.one");
    // The old folders held nothing else: they are gone. "/n/Bookish" is not below "/n/Book".
    for (const char* gone : {"/n/Book", "/n/Book/Copy.one", "/n/Book/Nested/Inner"}) {
        EXPECT_FALSE(fs::exists(replica(gone))) << gone;
    }
    EXPECT_EQ(fill_of(replica("/n/Bookish") / "dd.sqlite"), 0x54);
    EXPECT_FALSE(fs::exists(replica("/m/Renamedish")));
}

TEST_F(Moving, ATakenNameOrABusyCacheStaysAndIsNamed) {
    const fs::path taken = make("/n/Book", "aa.sqlite", 1);
    const fs::path locked = make("/n/Book", "bb.sqlite", 2);
    const fs::path open = make("/n/Book", "cc.sqlite", 3);
    make("/n/Book", "dd.sqlite", 4);
    // A cache of the same name already at the target is never replaced.
    const fs::path there = make("/m/Book", "aa.sqlite", 9);
    auto guard = Owned::take(locked);
    ASSERT_TRUE(guard.has_value());
    auto section = connect(open);
    ASSERT_TRUE(section.has_value());
    // SQLite takes no lock until a statement needs one, so an empty write transaction is run to
    // make the connection a real user of the database.
    ASSERT_TRUE(section->execute("BEGIN IMMEDIATE; COMMIT;"));

    auto left = move_folder(cache.path(), "/n/Book", "/m/Book");
    ASSERT_TRUE(left.has_value()) << left.error().message;
    std::sort(left->begin(), left->end(),
              [](const Left& a, const Left& b) { return a.path < b.path; });
    EXPECT_EQ(*left, (std::vector<Left>{{taken, Left::Why::Taken},
                                        {locked, Left::Why::Busy},
                                        {open, Left::Why::Busy}}));
    EXPECT_EQ(fill_of(there), 9);
    EXPECT_EQ(fill_of(replica("/m/Book") / "dd.sqlite"), 4);
    EXPECT_FALSE(fs::exists(replica("/m/Book") / "bb.sqlite"));
    EXPECT_FALSE(fs::exists(replica("/m/Book") / "cc.sqlite"));
    EXPECT_TRUE(fs::exists(replica("/n/Book") / "location"));
    // Assigning an error destroys the Owned in `guard` and so lets go of its lock before
    // "bb.sqlite" is opened below.
    guard = std::unexpected(Error::io(IoError{}));
    EXPECT_EQ(fill_of(taken), 1);
    EXPECT_EQ(fill_of(locked), 2);
}

}  // namespace
}  // namespace notebook::location
