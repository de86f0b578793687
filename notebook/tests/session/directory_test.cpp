/*
 * Checks the folder-backed notebook storage, Directory, against real files in a scratch folder:
 * which paths it takes, what creating, renaming, deleting and reading do at their edges, and how
 * writes guarded by a stamp behave when the file has changed or is busy. Scratch gives a test a
 * fresh "Book" root inside a larger temporary folder, so what lies beside the root can be checked
 * too, and Swap adds a section, its replacement and a stamp. Tests of refusals generally look at
 * the error and then at the files left on disk. The last test drives Publication::commit through a
 * storage that reports an Unknown commit, to see when it asks for confirmation.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/session/directory.hpp"
#include "notebook/tests/session/forwarding.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/create/create.hpp"
#include "onestore/tests/support/commit_builder.hpp"

namespace notebook::session {
namespace {

using base::testing::ScratchFolder;
using onestore::commit::CommitState;
namespace fs = std::filesystem;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Truncates an existing file. The stream closes, and so flushes, on return, so the storage call
// that follows finds the whole content.
void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes content(const fs::path& path) {
    return base::testing::read_file(path);
}

// Takes the kind from a plain I/O error, or else from the I/O error held inside a remote one. The
// error must carry one of the two.
IoKind kind_of(const Error& error) {
    return error.io_error() != nullptr ? error.io_error()->kind
                                       : error.remote_error()->error.kind;
}
// Stamp calls fail with a bare IoError; this overload lets `refusal` take their results as well as
// those carrying an Error.
IoKind kind_of(const IoError& error) {
    return error.kind;
}

// The kind a call was refused with; none when it succeeded, so a table row that passes by mistake
// names itself instead of reading an error that is not there.
template <class T, class E>
std::optional<IoKind> refusal(const std::expected<T, E>& result) {
    if (result.has_value()) return std::nullopt;
    // The overload follows from E, so one helper serves both error types.
    return kind_of(result.error());
}

// Member order matters: `root` is built from `scratch` and `directory` from `root`, and they are
// destroyed in reverse. The constructor body runs last, so the Directory is constructed before its
// folder exists on disk.
struct Scratch {
    ScratchFolder scratch;
    fs::path root = scratch / "Book";
    Directory directory{root};
    Scratch() { fs::create_directory(root); }
};

TEST(DirectoryPaths, RefusesPathsThatLeaveOrDoubleNameTheNotebook) {
    Scratch s;
    // A real file beside the root: a climbing path that got through would reach it and succeed,
    // instead of failing merely because nothing is there.
    write(s.scratch / "outside.one", bytes_of("outside"));
    write(s.root / "inside.one", bytes_of("inside"));
    // Absolute paths, climbing ones, and second spellings of a name inside: a "." part, an empty
    // part, a trailing slash, backslashes. "a/../../outside.one" steps into "a", back to the root,
    // then out to the root's parent.
    const char* refused[] = {"/etc/passwd", "../outside.one", "a/../../outside.one", "./inside.one",
                             "a//b.one",    "inside.one/",    "..\\outside.one",     "a\\b.one",
                             "/"};
    for (const std::string_view path : refused) {
        SCOPED_TRACE(path);
        // A bool has no room for an error, so a refused path simply reads as absent.
        EXPECT_FALSE(s.directory.exists(path));
        EXPECT_EQ(refusal(s.directory.stamp(path)), IoKind::InvalidInput);
        EXPECT_EQ(refusal(s.directory.read_file(path, 100)), IoKind::InvalidInput);
        EXPECT_EQ(refusal(s.directory.read(path)), IoKind::InvalidInput);
        EXPECT_EQ(refusal(s.directory.create(path, bytes_of("x"))), IoKind::InvalidInput);
        EXPECT_EQ(refusal(s.directory.delete_(path)), IoKind::InvalidInput);
        // The refused path is tried on either side of a rename. The other name is a valid one, so
        // the refusal can only come from the path in the table.
        EXPECT_EQ(refusal(s.directory.rename("inside.one", path)), IoKind::InvalidInput);
        EXPECT_EQ(refusal(s.directory.rename(path, "moved.one")), IoKind::InvalidInput);
        EXPECT_EQ(refusal(s.directory.replace("inside.one", path)), IoKind::InvalidInput);
        // Commit reports through a remote error whose state says whether the file may have
        // changed; for a refused path it must be NotCommitted.
        const auto committed = s.directory.commit(path, {});
        EXPECT_EQ(refusal(committed), IoKind::InvalidInput);
        // The check above does not end the test, so a commit that wrongly succeeded still arrives
        // here, where it has no error to read.
        if (!committed) {
            EXPECT_EQ(committed.error().kind(), Error::Kind::Remote);
            if (const auto* remote = committed.error().remote_error()) {
                EXPECT_EQ(remote->state, CommitState::NotCommitted);
            }
        }
    }
    // The refusals must also have had no effect: both files keep their bytes, and the listing
    // below shows nothing new beside the root.
    EXPECT_EQ(content(s.scratch / "outside.one"), bytes_of("outside"));
    EXPECT_EQ(content(s.root / "inside.one"), bytes_of("inside"));
    for (const auto& entry : fs::directory_iterator(s.scratch.path())) {
        EXPECT_TRUE(entry.path().filename() == "Book" || entry.path().filename() == "outside.one")
            << entry.path();
    }
    // The root itself and ordinary nested paths pass.
    EXPECT_TRUE(s.directory.exists(""));
    // The root is spelled as the empty path, not as "/" or ".".
    EXPECT_TRUE(s.directory.exists("inside.one"));
    EXPECT_TRUE(s.directory.create_directory("Group").has_value());
    // A leading dot and a space are part of an ordinary name; only a part that is "." or ".." as a
    // whole is refused. "Group" has to be made first, because create does not make parent folders.
    EXPECT_TRUE(s.directory.create("Group/.hidden name.one", bytes_of("x")).has_value());
}

TEST(DirectoryCreate, NeverReplacesAFileOrItsCloudPlaceholder) {
    Scratch s;
    ASSERT_TRUE(s.directory.create("New.one", bytes_of("first")).has_value());
    EXPECT_EQ(content(s.root / "New.one"), bytes_of("first"));

    // The second create is refused and the first content stays, so a caller can use create to
    // claim a name.
    const auto again = s.directory.create("New.one", bytes_of("second"));
    EXPECT_EQ(kind_of(again.error()), IoKind::AlreadyExists);
    EXPECT_EQ(content(s.root / "New.one"), bytes_of("first"));

    // iCloud keeps a file that is not downloaded as "." + name + ".icloud", so "Cloud.one" is
    // taken although no file of that name exists here.
    write(s.root / ".Cloud.one.icloud", bytes_of("placeholder"));
    EXPECT_EQ(kind_of(s.directory.create("Cloud.one", bytes_of("x")).error()),
              IoKind::AlreadyExists);
    EXPECT_FALSE(fs::exists(s.root / "Cloud.one"));

    // The missing parent is reported, not created.
    EXPECT_EQ(kind_of(s.directory.create("Missing/New.one", bytes_of("x")).error()),
              IoKind::NotFound);
}

TEST(DirectoryCreate, AFileThatCannotBeWrittenWholeIsRemoved) {
    Scratch s;
    // The file-size limit makes the write fail part-way, as a full disk would.
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 100,000 bytes against a limit of 4096: the file can be started but not finished. With
    // SIGXFSZ ignored the write returns an error instead of ending the process. Limit and handler
    // are put back before the result is checked, since a failed ASSERT returns at once and would
    // leave them set for later tests.
    const auto created = s.directory.create("Big.one", Bytes(100'000, 7));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(kind_of(created.error()), IoKind::FileTooLarge);
    // The part already written must not stay behind under the section's name.
    EXPECT_FALSE(fs::exists(s.root / "Big.one"));
}

TEST(DirectoryRename, MovesOnlyToFreeNames) {
    Scratch s;
    write(s.root / "A.one", bytes_of("a"));
    write(s.root / "B.one", bytes_of("b"));
    // Only the placeholder exists, not "C.one" itself; the rename below must still count the name
    // as taken.
    write(s.root / ".C.one.icloud", bytes_of("placeholder"));
    fs::create_directory(s.root / "Group");

    // A folder as the target is a taken name too: "A.one" is not moved into "Group". The last row
    // has a free target, so its error is about the source.
    struct Case {
        const char* from;
        const char* to;
        IoKind kind;
    } refused[] = {
        {"A.one", "B.one", IoKind::AlreadyExists},
        {"A.one", "C.one", IoKind::AlreadyExists},
        {"A.one", "Group", IoKind::AlreadyExists},
        {"Group", "B.one", IoKind::AlreadyExists},
        {"Missing.one", "D.one", IoKind::NotFound},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(kind_of(s.directory.rename(c.from, c.to).error()), c.kind);
    }
    EXPECT_EQ(content(s.root / "A.one"), bytes_of("a"));
    EXPECT_EQ(content(s.root / "B.one"), bytes_of("b"));

    // A read-only section moves too.
    fs::permissions(s.root / "A.one", fs::perms::owner_read | fs::perms::group_read);
    // Moving changes the folders' entries and not the file's bytes, so the missing write
    // permission does not stand in the way.
    ASSERT_TRUE(s.directory.rename("A.one", "Group/A2.one").has_value());
    EXPECT_EQ(content(s.root / "Group" / "A2.one"), bytes_of("a"));
    EXPECT_FALSE(fs::exists(s.root / "A.one"));
    // A folder moves with its contents, so the section moved into it a step earlier is found under
    // the new name.
    ASSERT_TRUE(s.directory.rename("Group", "Group 2").has_value());
    EXPECT_TRUE(fs::exists(s.root / "Group 2" / "A2.one"));
}

TEST(DirectoryRenameRoot, RenamesTheFolderWithinItsParentOnlyToAFreeName) {
    Scratch s;
    write(s.root / "A.one", bytes_of("a"));
    fs::create_directory(s.scratch / "Other");
    // The name is taken relative to the root's parent, where "Other" already stands.
    EXPECT_EQ(kind_of(s.directory.rename_root("Other", {}).error()), IoKind::AlreadyExists);
    EXPECT_EQ(kind_of(s.directory.rename_root("../Elsewhere", {}).error()), IoKind::InvalidInput);
    EXPECT_EQ(kind_of(s.directory.rename_root("", {}).error()), IoKind::InvalidInput);

    const auto renamed = s.directory.rename_root("Book 2", {"A.one"});
    ASSERT_TRUE(renamed.has_value()) << renamed.error();
    // The result is the full new path, not just the new name, so the caller can open the notebook
    // from it.
    EXPECT_EQ(*renamed, (s.scratch / "Book 2").string());
    EXPECT_TRUE(fs::exists(s.scratch / "Book 2" / "A.one"));
    // The storage keeps its old root; the caller opens the notebook again.
    EXPECT_EQ(s.directory.location(), s.root.string());
}

// The new name is one folder name in the same parent: nothing that climbs or names the parent
// itself, and nothing another system reads as more than one name (a backslash on Windows, a NUL
// byte that ends the name early).
TEST(DirectoryRenameRoot, RefusesNamesThatAreNotOneFolderName) {
    using namespace std::string_literals;
    // The `s` suffix keeps the bytes after a NUL. As a plain literal "Moved\0Away" would be cut to
    // "Moved", an ordinary name, and the case would test nothing; "\0"s is a string of one byte,
    // distinct from the empty one.
    const std::string refused[] = {"",
                                   ".",
                                   "..",
                                   "a/b",
                                   "/Elsewhere",
                                   "../Elsewhere",
                                   "..\\Elsewhere",
                                   "Book\\Inner",
                                   "Moved\0Away"s,
                                   "Book\0"s,
                                   "\0"s};
    for (const auto& name : refused) {
        std::string shown;
        // Writes a NUL as the two visible characters \0, so that "Book" and "Book\0" look
        // different in a failure message.
        for (const char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        SCOPED_TRACE("\"" + shown + "\"");
        // A new folder for each name, so a rename that wrongly went through cannot disturb the
        // names after it.
        Scratch s;
        write(s.root / "A.one", bytes_of("a"));
        EXPECT_EQ(refusal(s.directory.rename_root(name, {"A.one"})), IoKind::InvalidInput);
        // The notebook stays where it was, and nothing new stands beside it.
        EXPECT_EQ(content(s.root / "A.one"), bytes_of("a"));
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(s.scratch.path())) {
            beside.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(beside, std::vector<std::string>{"Book"});
    }
}

TEST(DirectoryDelete, RemovesFilesAndOnlyEmptyFolders) {
    Scratch s;
    fs::create_directories(s.root / "Full");
    write(s.root / "Full" / "A.one", bytes_of("a"));
    fs::create_directories(s.root / "Empty");
    // A folder with content is refused and keeps it; there is no recursive delete. Once "A.one" is
    // gone the folder itself would be empty.
    EXPECT_EQ(kind_of(s.directory.delete_("Full").error()), IoKind::DirectoryNotEmpty);
    EXPECT_TRUE(fs::exists(s.root / "Full" / "A.one"));
    EXPECT_TRUE(s.directory.delete_("Empty").has_value());
    EXPECT_TRUE(s.directory.delete_("Full/A.one").has_value());
    EXPECT_FALSE(fs::exists(s.root / "Empty"));
    EXPECT_FALSE(fs::exists(s.root / "Full" / "A.one"));
    EXPECT_EQ(kind_of(s.directory.delete_("Missing.one").error()), IoKind::NotFound);
    // The empty path names the root, which exists() accepts but delete must refuse.
    EXPECT_EQ(kind_of(s.directory.delete_("").error()), IoKind::InvalidInput);
}

TEST(DirectoryReads, ReadFileStopsAtItsLimitAndStampNeedsAWholeHeader) {
    Scratch s;
    write(s.root / "Ten", Bytes(10, 1));
    // The limit is inclusive: ten bytes pass at 10 and are refused at 9, with an error and not a
    // shortened result.
    EXPECT_EQ(s.directory.read_file("Ten", 10)->size(), 10u);
    EXPECT_EQ(kind_of(s.directory.read_file("Ten", 9).error()), IoKind::FileTooLarge);

    // Ten bytes are fewer than a header, so there is no stamp to give, although the file exists
    // and can be read.
    EXPECT_EQ(s.directory.stamp("Ten").error().kind, IoKind::UnexpectedEof);
    Bytes image(1500, 0);
    // A pattern in which neighbouring bytes differ shows up a header read from a shifted position.
    // The product is cut to a byte: at 37 it is 259, stored as 3.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    write(s.root / "Store.one", image);
    const auto stamp = s.directory.stamp("Store.one");
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->length, 1500u);
    // Compares only as many bytes as the stamp's header holds; the image is longer, and its full
    // size is covered by `length`.
    EXPECT_TRUE(std::equal(stamp->header.begin(), stamp->header.end(), image.begin()));
    EXPECT_EQ(s.directory.stamp("Missing.one").error().kind, IoKind::NotFound);
}

// Each test gets its own fixture object and so its own Scratch. The fixture requirement is stated
// once in SetUp, ahead of each test body.
class DirectoryPlace : public ::testing::Test {
  protected:
    void SetUp() override { QUILLMERE_REQUIRE_REAL_FIXTURES(); }
    Scratch s;
};

TEST_F(DirectoryPlace, WritesOnlyTheAncestorAndNameCrc) {
    const Bytes original = content(base::testing::real_fixtures() / "no-file-data.one");
    write(s.root / "Moved.one", original);
    Identity16 ancestor{};
    // Sixteen different values, 0xA0 to 0xAF, so a reordered or shifted identity cannot compare
    // equal.
    for (std::size_t i = 0; i < 16; ++i) ancestor[i] = static_cast<std::uint8_t>(0xA0 + i);
    const auto done = s.directory.place("Moved.one", ancestor, "Moved.one");
    ASSERT_TRUE(done.has_value()) << done.error();
    const Bytes placed = content(s.root / "Moved.one");
    ASSERT_EQ(placed.size(), original.size());
    const auto placement = onestore::create::placement(ancestor, "Moved.one");
    // Bytes 128 to 143 take the ancestor and 144 to 147 the name's CRC. The other bytes must stay
    // as they were, and the size too.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (i < 128 || i >= 148) {
            ASSERT_EQ(placed[i], original[i]) << "byte " << i;
        }
    }
    EXPECT_TRUE(std::equal(ancestor.begin(), ancestor.end(), placed.begin() + 128));
    // The CRC is stored lowest byte first. The top byte is cast before its shift because a value
    // of 0x80 or more, moved by 24, does not fit a signed int.
    const std::uint32_t crc = placed[144] | (placed[145] << 8) | (placed[146] << 16) |
                              (static_cast<std::uint32_t>(placed[147]) << 24);
    EXPECT_EQ(crc, placement.name_crc);
}

TEST_F(DirectoryPlace, RefusesShortAndDamagedHeadersWritingNothing) {
    write(s.root / "Short.one", Bytes(1000, 0));
    EXPECT_EQ(kind_of(s.directory.place("Short.one", {}, "Short.one").error()),
              IoKind::UnexpectedEof);
    // Long enough to be read as a header but not a valid one, so the refusal is InvalidData with a
    // message, where the shorter file gave UnexpectedEof.
    Bytes damaged(4096, 0x5A);
    write(s.root / "Damaged.one", damaged);
    const auto error = s.directory.place("Damaged.one", {}, "Damaged.one").error();
    EXPECT_EQ(kind_of(error), IoKind::InvalidData);
    EXPECT_FALSE(error.io_error()->message.empty());
    EXPECT_EQ(content(s.root / "Damaged.one"), damaged);
}

// A section, its replacement under ".new", and a stamp that matches the section as written. Tests
// make the stamp stale or disturb the files. The two images must differ, or the content checks
// could not tell a swap from a refusal.
struct Swap {
    Scratch s;
    Bytes old_image = onestore::testing::small_store();
    Bytes new_image = onestore::testing::store_with_count(3);
    Stamp stamp;
    Swap() {
        write(s.root / "S.one", old_image);
        write(s.root / "S.one.new", new_image);
        stamp = *s.directory.stamp("S.one");
    }
};

TEST(DirectorySupersede, SwapsOnlyAnUnchangedFileAndLeavesNoCopies) {
    {
        Swap w;
        // The replacement is moved in, not copied: its own name is gone afterwards, and so is the
        // ".old" name used during the swap.
        ASSERT_TRUE(w.s.directory.supersede("S.one", w.stamp, "S.one.new").has_value());
        EXPECT_EQ(content(w.s.root / "S.one"), w.new_image);
        EXPECT_FALSE(fs::exists(w.s.root / "S.one.new"));
        EXPECT_FALSE(fs::exists(w.s.root / "S.one.old"));
    }
    // Each row spoils one part of the stamp and leaves the file alone, which to the storage looks
    // the same as a file changed since the stamp. The sentence shows which of the two comparisons
    // refused.
    const struct {
        const char* what;
        std::function<void(Stamp&)> stale;
        std::string_view sentence;
    } stale[] = {
        {"header", [](Stamp& stamp) { stamp.header[200] ^= 1; },
         "The file header changed after the edit snapshot"},
        {"length", [](Stamp& stamp) { stamp.length += 1; },
         "The file length changed after the edit snapshot"},
    };
    for (const auto& c : stale) {
        SCOPED_TRACE(c.what);
        Swap w;
        c.stale(w.stamp);
        const auto error = w.s.directory.supersede("S.one", w.stamp, "S.one.new").error();
        ASSERT_EQ(error.kind(), Error::Kind::Remote);
        EXPECT_EQ(error.remote_error()->state, CommitState::NotCommitted);
        EXPECT_EQ(error.remote_error()->error.message, c.sentence);
        EXPECT_EQ(content(w.s.root / "S.one"), w.old_image);
        // The replacement survives a refusal, so the work put into it is not lost.
        EXPECT_EQ(content(w.s.root / "S.one.new"), w.new_image);
    }
}

TEST(DirectorySupersede, KeepsAStaleOldCopyAndAFailedSwapPutsTheFileBack) {
    {
        // An earlier swap that ended Unknown left the only copy under ".old".
        Swap w;
        write(w.s.root / "S.one.old", bytes_of("only copy"));
        // The stamp is good and the replacement is there, so only the leftover copy stands in the
        // way. Overwriting it could destroy the last copy of a section.
        const auto error = w.s.directory.supersede("S.one", w.stamp, "S.one.new").error();
        EXPECT_EQ(error.remote_error()->state, CommitState::NotCommitted);
        EXPECT_EQ(error.remote_error()->error.kind, IoKind::AlreadyExists);
        EXPECT_EQ(content(w.s.root / "S.one.old"), bytes_of("only copy"));
        EXPECT_EQ(content(w.s.root / "S.one"), w.old_image);
    }
    {
        // The replacement is gone: the file goes back under its name.
        Swap w;
        fs::remove(w.s.root / "S.one.new");
        // The stamp still matches, so the missing replacement is the only fault. NotCommitted
        // promises the caller the old section under its own name, which the checks below confirm
        // along with the absence of a ".old" file.
        const auto error = w.s.directory.supersede("S.one", w.stamp, "S.one.new").error();
        EXPECT_EQ(error.remote_error()->state, CommitState::NotCommitted);
        EXPECT_EQ(error.remote_error()->error.kind, IoKind::NotFound);
        EXPECT_EQ(content(w.s.root / "S.one"), w.old_image);
        EXPECT_FALSE(fs::exists(w.s.root / "S.one.old"));
    }
}

TEST(DirectorySupersede, RefusesAFileAnotherWriterHolds) {
    Swap w;
    auto holder = onestore::commit::FileIo::open(w.s.root / "S.one", true);
    ASSERT_TRUE(holder.has_value());
    holder->release();
    // Another program's writer: the format's exclusive byte held from a second open.
    auto other = std::make_shared<base::os::File>(
        *base::os::File::open(w.s.root / "S.one", base::os::Access::ReadWrite));
    // Kept in a named variable so that the lock lasts until supersede has returned; a temporary
    // would give it up at the end of this statement.
    auto locks = onestore::commit::onenote_locks(other, true);
    ASSERT_TRUE(locks.has_value());
    // PROCESS is still ours through `holder`; let it go before the storage asks for it.
    { auto gone = std::move(*holder); }
    const auto error = w.s.directory.supersede("S.one", w.stamp, "S.one.new").error();
    EXPECT_EQ(error.remote_error()->state, CommitState::NotCommitted);
    // A busy file is reported as WouldBlock together with NotCommitted: the section is untouched
    // and the caller may try again later.
    EXPECT_EQ(error.remote_error()->error.kind, IoKind::WouldBlock);
    EXPECT_EQ(content(w.s.root / "S.one"), w.old_image);
}

TEST(DirectoryRenameUnchanged, MovesOnlyWhileTheStampHolds) {
    Swap w;
    // A copy, so the matching stamp is still at hand for the second rename.
    Stamp stale = w.stamp;
    // Flipping all the bits makes the byte differ whatever it held, while the length stays right:
    // the header alone must stop the move.
    stale.header[300] ^= 0xFF;
    const auto error = w.s.directory.rename_unchanged("S.one", "T.one", stale).error();
    EXPECT_TRUE(error.is(Sentence::SectionChanged)) << error;
    EXPECT_TRUE(fs::exists(w.s.root / "S.one"));
    EXPECT_FALSE(fs::exists(w.s.root / "T.one"));

    ASSERT_TRUE(w.s.directory.rename_unchanged("S.one", "T.one", w.stamp).has_value());
    EXPECT_EQ(content(w.s.root / "T.one"), w.old_image);
    EXPECT_FALSE(fs::exists(w.s.root / "S.one"));
}

// A storage whose commits end Unknown with WouldBlock, after writing the file or not, as a commit
// does when the file turns busy around its commit point.
class BusyAtCommit final : public testing::Forwarding {
  public:
    // Keeps its own reference because the one in Forwarding is private.
    BusyAtCommit(Directory& inner, bool lands) : Forwarding(inner), inner_(inner), lands_(lands) {}
    [[nodiscard]] Result<void> commit(std::string_view path,
                                      const Transaction& transaction) override {
        if (lands_) {
            // A real failure is passed on as it is; only a commit that did land is turned into an
            // Unknown one.
            if (auto done = inner_.commit(path, transaction); !done) return done;
        }
        return std::unexpected(Error::remote(
            CommitError{CommitState::Unknown, IoError{IoKind::WouldBlock, 11, {}}}));
    }
    [[nodiscard]] std::expected<void, CommitError> confirm(std::string_view path,
                                                           const Stamp& stamp) override {
        // Counts the call and then compares with the real file, so the answer depends on whether
        // the commit landed.
        ++confirms;
        return inner_.confirm(path, stamp);
    }
    int confirms = 0;

  private:
    Directory& inner_;
    bool lands_;
};

// A caller that awaits the publication, as the table-of-contents edits do.
task::Task<Result<std::uint64_t>> publish_and_stamp(const Publication& publication,
                                                    Directory& directory) {
    // A failed publication ends here with its own error; the stamp is taken only after a commit
    // that succeeded.
    auto published = co_await Publication::commit(publication, directory);
    if (!published) co_return std::unexpected(published.error());
    co_return directory.stamp(publication.path)->length;
}

TEST(Publication, ConfirmsACommitThatEndedUnknownOnABusyFile) {
    const Bytes base = onestore::testing::small_store(onestore::store::FileKind::TableOfContents);
    auto transaction = onestore::testing::next_transaction(base, 100, 3);
    ASSERT_TRUE(transaction.has_value());
    // Used by all the cases below. The transaction was built on `base`, so the cases that expect
    // it to apply first write those bytes under this path.
    const Publication publication{"Open Notebook.onetoc2", *transaction};
    {
        Scratch s;
        write(s.root / "Open Notebook.onetoc2", base);
        const auto length = task::complete(publish_and_stamp(publication, s.directory));
        ASSERT_TRUE(length.has_value()) << length.error();
        // The file on disk has reached the length the transaction says it ends with.
        EXPECT_EQ(*length, transaction->length());
    }
    {
        // The commit landed before the file turned busy: confirmed.
        Scratch s;
        write(s.root / "Open Notebook.onetoc2", base);
        BusyAtCommit busy(s.directory, true);
        // The storage returned an error, yet the caller sees success, because confirm found the
        // committed state in the file.
        ASSERT_TRUE(task::complete(Publication::commit(publication, busy)).has_value());
        EXPECT_EQ(busy.confirms, 1);
        EXPECT_EQ(s.directory.stamp(publication.path)->length, transaction->length());
    }
    {
        // It did not: confirm's own refusal is the result.
        Scratch s;
        write(s.root / "Open Notebook.onetoc2", base);
        BusyAtCommit busy(s.directory, false);
        const auto error = task::complete(Publication::commit(publication, busy)).error();
        // Confirm is asked once and not repeated, and the transaction is not written again: the
        // file still equals `base`.
        EXPECT_EQ(busy.confirms, 1);
        ASSERT_EQ(error.kind(), Error::Kind::Remote);
        EXPECT_EQ(content(s.root / "Open Notebook.onetoc2"), base);
    }
    {
        // Other failures are not confirmed.
        Scratch s;
        // No file is written this time, so the inner commit fails with NotFound before the Unknown
        // result is reached. NotCommitted already settles the outcome, and confirm must not be
        // called.
        BusyAtCommit busy(s.directory, true);
        const auto error = task::complete(Publication::commit(publication, busy)).error();
        EXPECT_EQ(busy.confirms, 0);
        EXPECT_EQ(error.remote_error()->state, CommitState::NotCommitted);
        EXPECT_EQ(error.remote_error()->error.kind, IoKind::NotFound);
    }
}

}  // namespace
}  // namespace notebook::session
