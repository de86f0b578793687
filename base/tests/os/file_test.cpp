/*
 * Tests the file layer against a real file system: creating files whole or not at all, renaming
 * without replacing, opening, reading and writing at offsets, range locks, file identity, the
 * clocks and the mapping of system error codes. Tests that touch the disk work in a ScratchFolder
 * of their own, set up files with put_file rather than with the code under test where they need
 * some beforehand, and compare contents, folder listings and error kinds afterwards.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/os/clock.hpp"
#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"

namespace base::os {
namespace {

using base::testing::ScratchFolder;
using ByteVector = std::vector<std::uint8_t>;

// Bytes that step by 13 modulo 256: with seed 3 they run 3, 16, 29 and, after 250, wrap to 7. As
// 13 is odd, 256 bytes pass before the sequence repeats, so a piece shifted by fewer than 256
// bytes does not match.
ByteVector pattern(std::size_t size, std::uint8_t seed) {
    ByteVector bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    return bytes;
}

// The stream closes on return, so the bytes are in the file before the caller reads it. A file
// already there is truncated.
void put_file(const std::filesystem::path& path, const ByteVector& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Sorted, since a folder is listed in no set order. Hidden names are included, which is how a
// leftover temporary would show.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteNewFile, WritesOrLeavesEverythingAsItWas) {
    const ByteVector bytes = pattern(100000, 3);
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path& target)> before;
        std::function<Result<void>(const std::filesystem::path&)> write;
        std::optional<Kind> refusal;
        std::vector<std::string> left;  // the folder's names afterwards
    };
    const auto plain = [&](const std::filesystem::path& target) {
        return write_new_file(target, bytes);
    };
    const std::vector<Row> rows = {
        {"a new name", [](const auto&) {}, plain, std::nullopt, {"new.one"}},
        {"a name that is taken",
         [](const auto& t) { put_file(t, ByteVector(5, 1)); },
         plain,
         Kind::AlreadyExists,
         {"new.one"}},
        {"a name taken by a dangling link",
         [](const auto& t) { std::filesystem::create_symlink(t.parent_path() / "nowhere", t); },
         plain,
         Kind::AlreadyExists,
         {"new.one"}},
        {"a fill that fails half way",
         [](const auto&) {},
         [&](const std::filesystem::path& target) {
             // Stops after 5000 of the 100000 bytes: the fill's own error has to come back, and
             // the partial file has to be gone.
             return write_new_file(target, [&](File& file) -> Result<void> {
                 if (auto ok = write_all_at(file, 0, std::span(bytes).first(5000)); !ok) return ok;
                 return std::unexpected(Error::with(Kind::Other, "disk full"));
             });
         },
         Kind::Other,
         {}},
        {"a folder that is missing",
         [](const auto&) {},
         [&](const std::filesystem::path& target) {
             return write_new_file(target.parent_path() / "missing" / "new.one", bytes);
         },
         Kind::NotFound,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const auto target = folder / "new.one";
        row.before(target);
        // is_regular_file follows links, so the dangling link counts as no file and its row has no
        // contents to compare.
        const ByteVector before = std::filesystem::is_regular_file(target)
                                      ? base::testing::read_file(target)
                                      : ByteVector{};
        const auto written = row.write(target);
        EXPECT_EQ(names_in(folder.path()), row.left) << "no temporary is left behind";
        if (!row.refusal) {
            ASSERT_TRUE(written.has_value()) << written.error();
            EXPECT_EQ(base::testing::read_file(target), bytes);
            continue;
        }
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().kind, *row.refusal);
        if (std::filesystem::is_regular_file(target)) {
            EXPECT_EQ(base::testing::read_file(target), before) << "the taken name is untouched";
        }
    }
}

TEST(RenameNoReplace, RefusesATakenName) {
    ScratchFolder folder;
    put_file(folder / "a", ByteVector{1});
    put_file(folder / "b", ByteVector{2});
    const auto refused = rename_no_replace(folder / "a", folder / "b");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::AlreadyExists);
    EXPECT_EQ(base::testing::read_file(folder / "b"), ByteVector{2});
    // The refused rename left `a` in place, so it can still move to a free name.
    ASSERT_TRUE(rename_no_replace(folder / "a", folder / "c"));
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"b", "c"}));
}

TEST(File, OpensCloseOnExecAndNeverCreates) {
    ScratchFolder folder;
    const auto missing = File::open(folder / "missing", Access::ReadWrite);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, Kind::NotFound);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    auto created = File::create_new(folder / "f");
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(File::create_new(folder / "f").error().kind, Kind::AlreadyExists);
    auto opened = File::open(folder / "f", Access::Read);
    ASSERT_TRUE(opened.has_value());
    // Both ways of getting a File are checked: without the flag, a program started by exec would
    // inherit the descriptor.
    for (const File* file : {&*created, &*opened}) {
        EXPECT_TRUE(::fcntl(file->native(), F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_EQ(File::open(folder.path(), Access::Read).error().kind, Kind::Other)
        << "a folder is no file";
    // Opening a pipe for reading would wait for a writer; it is refused at once.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(File::open(folder / "pipe", Access::Read).error().kind, Kind::InvalidInput);
}

TEST(File, ReadsAndWritesAtOffsets) {
    ScratchFolder folder;
    auto file = File::create_new(folder / "f");
    ASSERT_TRUE(file.has_value());
    // Bytes 0 to 9 are a gap that reads as zeros, and the length becomes 10 + 3 = 13.
    ASSERT_TRUE(write_all_at(*file, 10, ByteVector{1, 2, 3}));
    ASSERT_TRUE(file->flush());
    EXPECT_EQ(file->length(), 13u);
    ByteVector buffer(8, 0xFF);
    // Eight bytes are asked for from offset 8 but the file ends at 13, so five arrive; the last
    // three keep their 0xFF.
    EXPECT_EQ(file->read_at(8, buffer), 5u);
    EXPECT_EQ(buffer, (ByteVector{0, 0, 1, 2, 3, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(file->read_at(13, buffer), 0u);
}

// Open-file-description locks: held by the open file, not the process, so a second open of the
// same file in this process conflicts, and closing any other descriptor of it keeps the lock
// (a classic fcntl lock would have gone with the close).
TEST(File, RangeLocksBelongToTheOpenFile) {
    ScratchFolder folder;
    put_file(folder / "f", ByteVector(10));
    auto holder = File::open(folder / "f", Access::ReadWrite);
    ASSERT_TRUE(holder.has_value());
    // The locked byte lies far beyond the file's 10 bytes: a lock covers a range of offsets,
    // whether or not data is there.
    ASSERT_TRUE(holder->try_lock(0xFFFFFFFD, 1, LockMode::Exclusive));
    {
        auto unrelated = File::open(folder / "f", Access::Read);
        ASSERT_TRUE(unrelated.has_value());
        // Closing this descriptor must leave the holder's lock standing, which the conflict below
        // shows.
        ASSERT_TRUE(unrelated->close());
    }
    auto other = File::open(folder / "f", Access::ReadWrite);
    ASSERT_TRUE(other.has_value());
    // Even a shared lock conflicts with an exclusive one, and try_lock reports it rather than
    // waiting.
    const auto conflict = other->try_lock(0xFFFFFFFD, 1, LockMode::Shared);
    ASSERT_FALSE(conflict.has_value());
    EXPECT_EQ(conflict.error().kind, Kind::WouldBlock);
    EXPECT_TRUE(other->try_lock(0xFFFFFFFB, 1, LockMode::Exclusive)) << "other bytes are free";
    ASSERT_TRUE(holder->unlock(0xFFFFFFFD, 1));
    EXPECT_TRUE(other->try_lock(0xFFFFFFFD, 1, LockMode::Shared));
}

TEST(File, IdentityFollowsTheFileNotTheName) {
    ScratchFolder folder;
    put_file(folder / "f", ByteVector(10));
    auto file = File::open(folder / "f", Access::Read);
    ASSERT_TRUE(file.has_value());
    const auto at_open = file->identity();
    ASSERT_TRUE(at_open.has_value());
    EXPECT_EQ(identity_of(folder / "f"), at_open);
    EXPECT_EQ(at_open->links, 1u);
    // From here the name's link count is 2 while `at_open` keeps 1, so the later comparison looks
    // at `file` alone.
    std::filesystem::create_hard_link(folder / "f", folder / "g");
    EXPECT_EQ(identity_of(folder / "f")->links, 2u);
    put_file(folder / "h", ByteVector(10));
    // The first file lives on under `g` and the open descriptor, so the system cannot have given
    // its inode number to the new one.
    std::filesystem::rename(folder / "h", folder / "f");
    EXPECT_NE(identity_of(folder / "f")->file, at_open->file);
    EXPECT_EQ(identity_of(folder / "missing").error().kind, Kind::NotFound);
}

TEST(Clock, RunsForwardAndNearTheSystemTime) {
    const auto first = monotonic_time();
    const auto wall = system_time();
    EXPECT_LE(first, monotonic_time());
    const auto reference = std::chrono::system_clock::now().time_since_epoch();
    // The five seconds leave room for a slow machine between the two readings.
    EXPECT_LT(std::chrono::abs(reference - wall), std::chrono::seconds(5));
}

}  // namespace
}  // namespace base::os

namespace base::os {
namespace {

// The kinds callers decide on, from the system's codes.
TEST(Error, KindsOfSystemCodes) {
    // EACCES and EROFS share one kind, and EIO falls to Other; the code is kept beside the kind,
    // so such errors can still be told apart.
    const std::pair<int, Kind> rows[] = {
        {EAGAIN, Kind::WouldBlock},      {ENOENT, Kind::NotFound},
        {EEXIST, Kind::AlreadyExists},   {EACCES, Kind::PermissionDenied},
        {EROFS, Kind::PermissionDenied}, {EINTR, Kind::Interrupted},
        {EFBIG, Kind::FileTooLarge},     {EIO, Kind::Other},
    };
    for (const auto& [code, kind] : rows) {
        SCOPED_TRACE(code);
        const auto error = Error::from_code(code);
        EXPECT_EQ(error.kind, kind);
        EXPECT_EQ(error.code, code);
    }
    EXPECT_EQ(Error::from_code(ENOENT).to_string(),
              "NotFound: No such file or directory (os error 2)");
    // An error made without a system code prints no number.
    EXPECT_EQ(Error::with(Kind::ResourceBusy, "changed").to_string(), "ResourceBusy: changed");
}

}  // namespace
}  // namespace base::os
