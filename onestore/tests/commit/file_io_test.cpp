/*
 * Tests committing to a store by path and reading one back, against real files in scratch folders.
 * Other programs are played by child processes: a child takes its locks, reports a line, and holds
 * on until it is released, so the parent acts at a known moment. Within the process, FileIo adds a
 * lock of its own that makes a second open wait instead of failing. A writing FileIo is opened,
 * given to commit or confirm, then moved into finish, whose result is the one that counts. The
 * snapshot test at the end uses the in-memory Disk instead, so that a change can fall between two
 * chosen reads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "base/os/clock.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/commit/snapshot.hpp"
#include "onestore/tests/commit/disk.hpp"
#include "onestore/tests/support/commit_builder.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/store_builder.hpp"

namespace onestore::commit {
namespace {

using base::testing::Channel;
using base::testing::Child;
using base::testing::ScratchFolder;
using ByteVector = std::vector<std::uint8_t>;

// Truncates first, so writing to the same path again replaces the content whole. The stream closes
// on return, before the caller opens the path anew.
void put_file(const std::filesystem::path& path, const ByteVector& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Every store file beside the project (real files, sections, notebooks) and in QUILLMERE_NOTEBOOKS
// but those of the two formats the reader refuses by name.
std::vector<std::filesystem::path> all_store_files() {
    return onestore::testing::store_files();
}

// Commits to a copy of each real file and reads it back whole: the image is the transaction
// applied and validates, as the original did.
TEST(CommitFile, CommitsToCopiesOfRealFiles) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ScratchFolder folder;
    int committed = 0;
    std::vector<std::string> left_out;
    for (const auto& source : all_store_files()) {
        SCOPED_TRACE(source.string());
        const ByteVector original = base::testing::read_file(source);
        // Sources from different folders may share a file name and so land on the same copy. That
        // works because put_file truncates and a copy is done with before the next round.
        const auto copy = folder / source.filename().string();
        put_file(copy, original);
        auto t = onestore::testing::next_transaction(original, 500, 1);
        ASSERT_TRUE(t.has_value()) << t.error().to_string();
        ASSERT_TRUE(commit_file(copy, *t));
        // The same transaction is applied in memory, which gives the exact bytes the file must
        // hold. The comparison covers the length too, so bytes left over at the end would show.
        ByteVector expected = original;
        ASSERT_TRUE(t->apply(expected));
        const auto back = read_file_limited(copy, NO_LIMIT);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, expected);
        // A result that does not validate is accepted only if the original failed with the same
        // error. Such a file is listed and not counted.
        if (auto ok = onestore::testing::validates(*back); !ok) {
            // Only a file that validated before may be blamed on the commit.
            const auto before = onestore::testing::validates(original);
            ASSERT_FALSE(before.has_value()) << ok.error();
            EXPECT_EQ(before.error(), ok.error()) << "the commit changed why it does not validate";
            left_out.push_back(source.filename().string() +
                               " (does not validate as it is: " + before.error().to_string() + ")");
            continue;
        }
        ++committed;
    }
    std::cout << "committed to copies of " << committed << " files";
    for (const auto& name : left_out) std::cout << "; left out " << name;
    std::cout << "\n";
    // Without this the test would pass on an empty list, or when every file had been left out, and
    // would have shown no valid commit at all.
    EXPECT_GT(committed, 0);
}

// Turns the outcome into a word that a table row can hold. The FileIo ends with the function, so a
// successful open keeps nothing locked for the caller.
std::string open_result(const std::filesystem::path& path, bool writing) {
    auto io = FileIo::open(path, writing);
    return io ? "opened" : std::string(base::os::name(io.error().kind));
}

// How another program opens the file: its own open and the same two lock bytes.
std::string other_program_opens(const std::filesystem::path& path, bool writing) {
    auto file = base::os::File::open(path, base::os::Access::ReadWrite);
    if (!file) return std::string(base::os::name(file.error().kind));
    // Readers and writers both take this byte in shared mode, so they get along here. Only an
    // exclusive holder turns them away.
    if (auto ok = file->try_lock(SHARED_LOCK_OFFSET, 1, base::os::LockMode::Shared); !ok) {
        return std::string(base::os::name(ok.error().kind));
    }
    if (writing) {
        // Two writers collide here, since each wants this byte for itself. A reader never asks for
        // it, which is why a reader and a writer can have the file open together.
        if (auto ok = file->try_lock(EXCLUSIVE_LOCK_OFFSET, 1, base::os::LockMode::Exclusive);
            !ok) {
            return std::string(base::os::name(ok.error().kind));
        }
    }
    return "opened";
}

// The same from a child process, standing for another program: it opens the file anew.
std::string another_process_opens(const std::filesystem::path& path, bool writing) {
    Child child([&](const Channel& channel) {
        channel.report(other_program_opens(path, writing));
        return 0;
    });
    const std::string line = child.read_line();
    // The reported word counts only if the child also ended with 0, so a child that broke down is
    // not taken for one that was refused.
    return child.wait() == 0 ? line : "the child failed";
}

// One process holds the file as a row says; another opens it. Each holder is a real process.
TEST(FileIoLocks, ConflictBetweenProcessesOnlyOnTheWriterByte) {
    ScratchFolder folder;
    const auto path = folder / "Section.one";
    put_file(path, onestore::testing::small_store());
    using Hold = std::function<std::string()>;
    // Gives back a function to be run inside the child. The static keeps the FileIo alive after
    // that function returns, so the locks last as long as the child does. The flag is copied
    // because the parameter is gone by the time the row runs; the path belongs to the test and
    // outlives the rows.
    const auto hold_io = [&](bool writing) -> Hold {
        return [&, writing] {
            static std::optional<FileIo> held;
            auto io = FileIo::open(path, writing);
            if (!io) return std::string(base::os::name(io.error().kind));
            held.emplace(std::move(*io));
            return std::string("held");
        };
    };
    // Holds one byte alone, in the mode the row asks for, so that the table can tell which of the
    // two bytes causes a refusal.
    const auto hold_byte = [&](std::uint64_t offset, base::os::LockMode mode) -> Hold {
        return [&, offset, mode] {
            static std::optional<base::os::File> held;
            auto file = base::os::File::open(path, base::os::Access::ReadWrite);
            if (!file) return std::string(base::os::name(file.error().kind));
            if (auto ok = file->try_lock(offset, 1, mode); !ok)
                return std::string(base::os::name(ok.error().kind));
            held.emplace(std::move(*file));
            return std::string("held");
        };
    };
    struct Row {
        const char* name;
        Hold hold;
        bool writing;
        std::string expected;
        // The holder has no lock on the shared byte, so a refused writer must have left none.
        bool shared_byte_free = false;
    };
    // The writer byte decides between writers: a shared lock on it already stops a writer, who
    // needs it exclusively, while a reader opens regardless. The shared byte stops a reader only
    // when someone holds it exclusively.
    const std::vector<Row> rows = {
        {"a writer, then a writer", hold_io(true), true, "WouldBlock"},
        {"a writer, then a reader", hold_io(true), false, "opened"},
        {"a reader, then a reader", hold_io(false), false, "opened"},
        {"a reader, then a writer", hold_io(false), true, "opened"},
        {"an exclusive lock on the shared byte, then a reader",
         hold_byte(SHARED_LOCK_OFFSET, base::os::LockMode::Exclusive), false, "WouldBlock"},
        {"a shared lock on the writer byte, then a writer",
         hold_byte(EXCLUSIVE_LOCK_OFFSET, base::os::LockMode::Shared), true, "WouldBlock", true},
        {"a shared lock on the writer byte, then a reader",
         hold_byte(EXCLUSIVE_LOCK_OFFSET, base::os::LockMode::Shared), false, "opened"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Child child([&](const Channel& channel) {
            channel.report(row.hold());
            // Keeps the process alive, and its locks with it, until the parent has made its
            // attempt.
            channel.wait_for_release();
            return 0;
        });
        // Reading the line puts the two in order: without it the parent could open before the
        // child has its lock. A holder that failed reports the name of its error instead, which
        // ends the test here.
        ASSERT_EQ(child.read_line(), "held");
        EXPECT_EQ(open_result(path, row.writing), row.expected);
        // A writer refused on its second byte leaves no lock on the first.
        if (row.shared_byte_free) {
            auto probe = base::os::File::open(path, base::os::Access::ReadWrite);
            ASSERT_TRUE(probe.has_value());
            // The probe asks for exclusive mode because a shared one would succeed even beside a
            // shared lock left behind by the refused writer.
            EXPECT_TRUE(probe->try_lock(SHARED_LOCK_OFFSET, 1, base::os::LockMode::Exclusive));
        }
        child.release();
        // The child must be gone before the last open, which asks for writing: in the rows where
        // the child holds the writer byte it would otherwise still be refused.
        EXPECT_EQ(child.wait(), 0);
        // Nor the process lock: this thread opens again (taking it twice would end the program).
        EXPECT_EQ(open_result(path, true), "opened");
    }
}

// With classic POSIX record locks, closing any descriptor of a file drops all the locks the
// process has on it. The test opens and closes an unrelated stream on the locked file and checks
// that another process is still refused.
TEST(FileIoLocks, ClosingAnUnrelatedDescriptorKeepsTheLocks) {
    ScratchFolder folder;
    const auto path = folder / "Section.one";
    put_file(path, onestore::testing::small_store());
    auto io = FileIo::open(path, true);
    ASSERT_TRUE(io.has_value());
    // The order matters as well as the count: the shared byte comes first, the writer byte second,
    // the same order in which other_program_opens asks for them.
    ASSERT_EQ(io->locks().size(), 2u);
    EXPECT_EQ(io->locks()[0].offset(), SHARED_LOCK_OFFSET);
    EXPECT_FALSE(io->locks()[0].exclusive());
    EXPECT_EQ(io->locks()[1].offset(), EXCLUSIVE_LOCK_OFFSET);
    EXPECT_TRUE(io->locks()[1].exclusive());
    {
        // What any library of the process might do with the same file.
        std::ifstream unrelated(path, std::ios::binary);
        ASSERT_TRUE(unrelated.good());
        char byte = 0;
        unrelated.read(&byte, 1);
    }
    // The child gets the shared byte, as both sides hold it in shared mode, and is refused at the
    // writer byte. Had closing the stream dropped the locks, it would report "opened".
    EXPECT_EQ(another_process_opens(path, true), "WouldBlock");
    // The 7 is only a marker to recognise on the way out. The FileIo is moved in, so io must not
    // be used after this.
    auto result = FileIo::finish(std::move(*io), std::expected<int, base::os::Error>(7));
    EXPECT_EQ(result, 7) << "finish hands the result back";
    EXPECT_EQ(another_process_opens(path, true), "opened") << "finish unlocked the bytes";
}

// The process-wide lock is a wait, not a refusal: another thread's open goes on once the first
// FileIo is gone.
TEST(FileIoLocks, AnotherThreadWaitsForTheProcessLock) {
    ScratchFolder folder;
    const auto path = folder / "Section.one";
    put_file(path, onestore::testing::small_store());
    // The first open is for reading and the second for writing, a pair that the byte locks allow.
    // So only the process lock can make the second one wait. The optional lets the test end the
    // first FileIo at a chosen moment.
    auto opened_first = FileIo::open(path, false);
    ASSERT_TRUE(opened_first.has_value());
    std::optional<FileIo> first(std::move(*opened_first));
    std::atomic<bool> opened{false};
    std::atomic<bool> succeeded{false};
    std::thread second([&] {
        auto io = FileIo::open(path, true);
        // Stored before the opened flag, and read by the test only after the join.
        succeeded = io.has_value();
        opened = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // These checks must not return early: leaving the test with the thread still unjoined would
    // end the program through std::terminate. A thread that is slow to start cannot fail them, as
    // the flag then simply stays false.
    EXPECT_FALSE(opened.load()) << "the second open waits while the first FileIo lives";
    first->release();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(opened.load()) << "releasing the byte ranges keeps the process lock";
    first.reset();
    // The join returns only once the second open has come through, so it also proves that ending
    // the first FileIo let it go on.
    second.join();
    EXPECT_TRUE(succeeded.load());
}

// The path must still name the file the commit went into.
TEST(CommitFile, AFileMovedOrReplacedMidCommitIsUnknown) {
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path&)> meanwhile;
        bool unknown;
    };
    // The change happens after the open and before the commit, so the FileIo still holds the file
    // it opened while the path may name another or none. A second name counts as a change too,
    // although the path still leads to the same file.
    const std::vector<Row> rows = {
        {"nothing happens", [](const auto&) {}, false},
        {"another file is moved over it",
         [](const auto& p) {
             // The other file is made in the same folder, so the rename stays on one file system
             // and replaces the target.
             put_file(p.parent_path() / "other", ByteVector(2000, 1));
             std::filesystem::rename(p.parent_path() / "other", p);
         },
         true},
        {"it is moved away", [](const auto& p) { std::filesystem::rename(p, p.string() + ".old"); },
         true},
        {"it is removed", [](const auto& p) { std::filesystem::remove(p); }, true},
        {"it gets a second name",
         [](const auto& p) { std::filesystem::create_hard_link(p, p.string() + ".link"); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const auto path = folder / "Section.one";
        const auto base = onestore::testing::small_store();
        put_file(path, base);
        const auto t = onestore::testing::next_transaction(base, 100, 1);
        ASSERT_TRUE(t.has_value());
        for (bool confirming : {false, true}) {
            SCOPED_TRACE(confirming ? "confirm" : "commit");
            put_file(path, base);
            auto io = FileIo::open(path, true);
            ASSERT_TRUE(io.has_value());
            row.meanwhile(path);
            // The stamp describes the file as it was before the transaction. Confirming therefore
            // succeeds in the row where nothing happens, since no commit has been made in that
            // round.
            Stamp stamp{t->base.header, t->base.length};
            const auto result = confirming ? confirm(*io, stamp) : t->commit(*io);
            // Only the finished result is judged, so it makes no difference to the test which step
            // notices the change.
            const auto finished = FileIo::finish(std::move(*io), result);
            // Clears away the moved and linked names before the second round. A leftover link
            // would make create_hard_link throw. It has to come after finish, or the removal would
            // itself be a change during the commit.
            for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
                std::filesystem::remove(entry.path());
            }
            if (!row.unknown) {
                EXPECT_TRUE(finished.has_value()) << finished.error().debug();
                continue;
            }
            ASSERT_FALSE(finished.has_value());
            // Unknown, not NotCommitted: the bytes may have gone into a file the path no longer
            // names, so neither outcome can be claimed.
            EXPECT_EQ(finished.error().state, CommitState::Unknown);
            EXPECT_EQ(finished.error().error.message,
                      "The file was moved or replaced during the commit");
        }
    }
}

// The local calling order: open for writing, commit or confirm, finish.
TEST(CommitFile, OpensCommitsAndConfirmsByPath) {
    ScratchFolder folder;
    const auto path = folder / "Section.one";
    const auto base = onestore::testing::small_store();
    const auto t = onestore::testing::next_transaction(base, 64, 2);
    ASSERT_TRUE(t.has_value());
    ByteVector landed = base;
    // First the whole commit, then the 40 bytes from 212 to 251 go back to their old values. What
    // remains is new content under old version fields.
    ASSERT_TRUE(t->apply(landed));
    // As a commit stopped before its version fields leaves it.
    std::copy(base.begin() + 212, base.begin() + 252, landed.begin() + 212);

    const auto missing = commit_file(folder / "missing.one", *t);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().state, CommitState::NotCommitted);
    EXPECT_EQ(missing.error().error.kind, base::os::Kind::NotFound);
    // The same missing file gives a different state here. A commit that cannot open the file has
    // written nothing, but a confirm asks about an earlier commit and cannot tell how that one
    // ended.
    const auto missing_confirm = confirm_file(folder / "missing.one", *t);
    ASSERT_FALSE(missing_confirm.has_value());
    EXPECT_EQ(missing_confirm.error().state, CommitState::Unknown);

    put_file(path, landed);
    const auto stale = confirm_file(path, Stamp{t->header, t->length()});
    ASSERT_FALSE(stale.has_value()) << "the stamp of the new header differs in the version fields";
    EXPECT_EQ(stale.error().state, CommitState::NotCommitted);
    // Given the transaction instead of a bare stamp, confirming accepts the half-finished header
    // that was refused above, and the file validates afterwards.
    ASSERT_TRUE(confirm_file(path, *t));
    auto now = read_file_limited(path, NO_LIMIT);
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(onestore::testing::validates(*now));
    // Built from the first 1024 bytes and the length of the file as it now stands, so it must
    // match.
    Stamp current;
    std::copy_n(now->begin(), 1024, current.header.begin());
    current.length = now->size();
    ASSERT_TRUE(confirm_file(path, current));
    // Confirming, even twice, must not change the length of the file.
    EXPECT_EQ(base::testing::read_file(path).size(), landed.size());
}

TEST(ReadFileLimited, ReadsWholeOrSaysWhy) {
    const ByteVector store = onestore::testing::small_store();
    ByteVector short_file = store;
    // The eight bytes at 196 hold the length the header expects. Ten more than the file has makes
    // it a store that ends too early.
    onestore::testing::put_u64(short_file, 196, store.size() + 10);
    struct Row {
        const char* name;
        std::optional<ByteVector> file;  // none: no file
        std::uint64_t limit;
        std::optional<base::os::Kind> refusal;
        std::string_view message;
    };
    // The limit is inclusive: a store of exactly that size is read, one byte more is refused.
    // Content that is no store comes back as it is. In the file of 0x5A bytes the length field
    // would name a huge size, yet it is not refused as too short, so that check applies only to
    // stores.
    const std::vector<Row> rows = {
        {"an empty file", ByteVector{}, NO_LIMIT, std::nullopt, ""},
        {"a store", store, NO_LIMIT, std::nullopt, ""},
        {"a store at its limit", store, store.size(), std::nullopt, ""},
        {"a store one byte over its limit", store, store.size() - 1, base::os::Kind::FileTooLarge,
         ""},
        {"bytes that are no store", ByteVector(3000, 0x5A), NO_LIMIT, std::nullopt, ""},
        {"a store shorter than its header says", short_file, NO_LIMIT, base::os::Kind::InvalidData,
         "The file is shorter than its header says and does not change"},
        {"no file", std::nullopt, NO_LIMIT, base::os::Kind::NotFound, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const auto path = folder / "Section.one";
        if (row.file) put_file(path, *row.file);
        const auto read = read_file_limited(path, row.limit);
        if (!row.refusal) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(*read, *row.file);
            continue;
        }
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, *row.refusal);
        // Refusals with no text in their row must carry an empty message, so this also catches an
        // unexpected one.
        EXPECT_EQ(read.error().message, row.message);
    }
}

// The same short file while another program holds it for writing is busy, not damaged: that
// program may be writing its header before its data.
TEST(ReadFileLimited, AShortFileHeldByAWriterIsBusy) {
    ScratchFolder folder;
    const auto path = folder / "Section.one";
    ByteVector file = onestore::testing::small_store();
    onestore::testing::put_u64(file, 196, file.size() + 10);
    put_file(path, file);
    Child writer([&](const Channel& channel) {
        auto handle = base::os::File::open(path, base::os::Access::ReadWrite);
        // The same two locks, in the same order and modes, as a program that writes. If either
        // fails, the child ends without its report and the parent stops at the line it expects.
        if (!handle || !handle->try_lock(SHARED_LOCK_OFFSET, 1, base::os::LockMode::Shared) ||
            !handle->try_lock(EXCLUSIVE_LOCK_OFFSET, 1, base::os::LockMode::Exclusive)) {
            return 1;
        }
        channel.report("writing");
        channel.wait_for_release();
        return 0;
    });
    ASSERT_EQ(writer.read_line(), "writing");
    const auto read = read_file_limited(path, NO_LIMIT);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, base::os::Kind::WouldBlock);
    writer.release();
    // The file's bytes stay the same from here on; only the lock goes. That alone must turn the
    // verdict from WouldBlock into InvalidData.
    EXPECT_EQ(writer.wait(), 0);
    const auto alone = read_file_limited(path, NO_LIMIT);
    ASSERT_FALSE(alone.has_value());
    EXPECT_EQ(alone.error().kind, base::os::Kind::InvalidData);
}

// Another process rewrites the header without end: reads see it change and give up, never an
// image whose header was read at two moments.
TEST(ReadFileLimited, AFileThatKeepsChangingIsBusy) {
    ScratchFolder folder;
    const auto path = folder / "Section.one";
    ByteVector file = onestore::testing::small_store();
    // At 6 MiB a read takes long enough for the other process to write in the middle of it. The
    // header keeps its small expected length, so the added bytes are simply a tail.
    file.resize(6 << 20, 0x11);
    put_file(path, file);
    Child changer([&](const Channel& channel) {
        auto handle = base::os::File::open(path, base::os::Access::ReadWrite);
        if (!handle) return 1;
        channel.report("changing");
        // Each round writes a different number into bytes 300 to 303, inside the 1024-byte header,
        // so two header reads with a write between them differ. The loop ends only when a write
        // fails, and nothing below waits for it.
        for (std::uint32_t n = 0;; ++n) {
            ByteVector mark(4);
            onestore::testing::put_u32(mark, 0, n);
            if (!base::os::write_all_at(*handle, 300, mark)) return 2;
        }
    });
    ASSERT_EQ(changer.read_line(), "changing");
    int busy = 0;
    // Under load the changer may not run during a few reads: keep reading for a while.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Stops at the first busy read. Otherwise it goes on until both 20 attempts and ten seconds
    // are used up.
    for (int attempt = 0; busy == 0 && (attempt < 20 || std::chrono::steady_clock::now() < give_up);
         ++attempt) {
        const auto read = read_file_limited(path, NO_LIMIT);
        // A read that succeeds is no failure, as it may have fallen between two writes. One that
        // fails must say WouldBlock and nothing else.
        if (!read) {
            EXPECT_EQ(read.error().kind, base::os::Kind::WouldBlock);
            ++busy;
        }
    }
    EXPECT_GT(busy, 0);
}

TEST(Snapshot, ReadsAConsistentImage) {
    const ByteVector store = onestore::testing::small_store();
    ByteVector with_tail = store;
    with_tail.insert(with_tail.end(), 70000, 0x42);
    ByteVector expects_1023 = store;
    // One byte less than the 1024-byte header, so no store can have this length and it is refused
    // outright.
    onestore::testing::put_u64(expects_1023, 196, 1023);
    ByteVector ends_early = store;
    onestore::testing::put_u64(ends_early, 196, store.size() + 1);
    struct Row {
        const char* name;
        ByteVector file;
        std::uint64_t limit;
        bool change_while_reading;
        std::optional<base::os::Kind> refusal;
        bool image;
    };
    // There are three outcomes: an image, a refusal, or neither. A file that ends early or changes
    // during the read gives neither, as a later try may succeed. The limit binds both the actual
    // size and the expected length: with the tail it is the file that is one byte over, in the
    // later row the length in the header.
    const std::vector<Row> rows = {
        {"a store", store, NO_LIMIT, false, std::nullopt, true},
        {"a store with bytes past its expected length", with_tail, NO_LIMIT, false, std::nullopt,
         true},
        {"a store exactly at its limit", with_tail, with_tail.size(), false, std::nullopt, true},
        {"a store past its limit", with_tail, with_tail.size() - 1, false,
         base::os::Kind::InvalidData, false},
        {"an expected length of 1023", expects_1023, NO_LIMIT, false, base::os::Kind::InvalidData,
         false},
        {"an expected length over the limit", store, store.size() - 1, false,
         base::os::Kind::InvalidData, false},
        {"a file ending before its expected length", ends_early, NO_LIMIT, false, std::nullopt,
         false},
        {"a header changed while reading", store, NO_LIMIT, true, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::Disk disk(row.file);
        int reads = 0;
        const ReadAt read = [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
            // The header is read first and last; change the file in between.
            if (row.change_while_reading && ++reads == 2) {
                // Written before the second read is served: the first header read saw the old
                // byte, the last one sees 0x99, and the two no longer agree.
                ByteVector mark{0x99};
                EXPECT_TRUE(disk.write(300, mark).has_value());
            }
            return disk.read_at(offset, buffer);
        };
        const auto got = snapshot(read, row.limit);
        if (row.refusal) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().kind, *row.refusal);
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error();
        // Two layers: the outer one says whether the read was refused, the inner one whether there
        // is an image.
        EXPECT_EQ(got->has_value(), row.image);
        if (row.image) {
            // The image is the whole file, including any bytes past the expected length.
            EXPECT_EQ(**got, row.file);
        }
    }
}

}  // namespace
}  // namespace onestore::commit
