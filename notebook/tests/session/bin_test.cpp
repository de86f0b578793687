/*
 * Tests what a notebook does when a section leaves its folder: sent to the notebook's bin, copied
 * into a folder, or moved to another notebook. `Book` makes a notebook folder on disk and opens it
 * over `Scripted`, a storage that passes calls to a real `Directory` unless a test has armed a
 * failure. A test arms failures through `Book::storage`, which is set by `open()`, then calls the
 * notebook and checks the outcome in the files and tables on disk and in the returned error. Files
 * made with `Book::write` go straight to disk, past the scripted storage. Tests that use the real
 * study notes are skipped where those are not found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "notebook/session/bin.hpp"
#include "notebook/session/copy.hpp"
#include "notebook/session/directory.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/tests/session/books.hpp"
#include "notebook/tests/session/scripted_pass.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "onestore/create/create.hpp"
#include "onestore/identity/identity.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/write/verify.hpp"

namespace notebook::session {
namespace {

namespace fs = std::filesystem;
using testing::copy_in;
using testing::Forwarding;
using testing::study_notes;

// The local storage with calls that can be made to misbehave: to act and then report a failure
// (as a rename or commit whose answer was lost), or to fail without acting.
class Scripted final : public Forwarding {
  public:
    // The base is constructed before `inner_`, so `Forwarding` is handed an object that does not
    // exist yet: its constructor must do no more than keep the reference.
    explicit Scripted(fs::path root) : Forwarding(inner_), inner_(std::move(root)) {}

    // Gives `exists` its answer when set.
    std::function<std::optional<bool>(std::string_view)> exists_as;
    // Rename and commit: the error reported after the call acted, or instead of acting.
    std::optional<Error> rename_after;
    // Used up by the first rename that meets it, so a second attempt goes through to the disk.
    // `rename` and `rename_unchanged` share this error and `rename_after`.
    std::optional<Error> rename_instead;
    // Every rename to a target this answers for fails with its error without acting.
    std::function<std::optional<Error>(std::string_view to)> rename_refuses;
    // Reported when the real commit succeeded. If that fails by itself, its own error is returned
    // and this one stays armed for a later commit.
    std::optional<Error> commit_after;
    // Wins over `commit_after` when both are set, since the real call is then not made.
    std::optional<Error> commit_instead;
    // When set, `read` of a path ending in ".quillmere" gives these bytes.
    std::optional<Bytes> temporary_reads;
    // Counts calls of `rename`, refused ones included. `rename_unchanged` is not counted.
    std::size_t renames = 0;

    // Everything behaves again.
    void reset() {
        exists_as = {};
        rename_after.reset();
        rename_instead.reset();
        rename_refuses = {};
        commit_after.reset();
        commit_instead.reset();
        temporary_reads.reset();
        renames = 0;
    }

    // An unset hook and a hook that answers nullopt both fall through to the disk, so a test can
    // lie about some paths and leave the rest real.
    bool exists(std::string_view path) override {
        if (exists_as) {
            if (auto answer = exists_as(path)) return *answer;
        }
        return inner_.exists(path);
    }
    // The file on disk keeps what was written to it; the scripted bytes stand in when it is read
    // back, as if the write had gone wrong.
    [[nodiscard]] Result<Bytes> read(std::string_view path) override {
        if (temporary_reads && path.ends_with(".quillmere")) return *temporary_reads;
        return inner_.read(path);
    }
    // `rename_refuses` is asked first and stays in force from call to call, unlike the one-shot
    // errors behind it. A refusal therefore leaves `rename_instead` and `rename_after` armed.
    [[nodiscard]] Result<void> rename(std::string_view from, std::string_view to) override {
        ++renames;
        if (rename_refuses) {
            if (auto refused = rename_refuses(to)) return std::unexpected(*refused);
        }
        return scripted(rename_instead, rename_after, [&] { return inner_.rename(from, to); });
    }
    [[nodiscard]] Result<void> commit(std::string_view path,
                                      const Transaction& transaction) override {
        return scripted(commit_instead, commit_after,
                        [&] { return inner_.commit(path, transaction); });
    }
    // Obeys the one-shot rename errors but neither counts in `renames` nor asks `rename_refuses`.
    [[nodiscard]] Result<void> rename_unchanged(std::string_view from, std::string_view to,
                                                const Stamp& stamp) override {
        return scripted(rename_instead, rename_after,
                        [&] { return inner_.rename_unchanged(from, to, stamp); });
    }

  private:
    // Takes the script by reference and empties it with `std::exchange` as it reports it, which
    // makes an armed error fire once. `instead` returns before `call` runs; `after` needs `call`
    // to have succeeded, so the caller sees a failure although the change is on disk.
    [[nodiscard]] static Result<void> scripted(std::optional<Error>& instead,
                                               std::optional<Error>& after,
                                               const std::function<Result<void>()>& call) {
        if (instead) return std::unexpected(*std::exchange(instead, std::nullopt));
        auto done = call();
        if (done && after) return std::unexpected(*std::exchange(after, std::nullopt));
        return done;
    }

    Directory inner_;
};

// The fixed text marks the error as a test's own; the tests tell failures apart by `kind`.
[[nodiscard]] Error io_error(IoKind kind) {
    return Error::io(kind, "scripted");
}

// A notebook folder opened over `Scripted`.
struct Book {
    // Declared first because `root` and `cache` are built from it. Members are destroyed in
    // reverse order, so the scratch folder goes last.
    base::testing::ScratchFolder scratch;
    fs::path root = scratch / "Book";
    fs::path cache = scratch / "cache";
    // Borrowed: the notebook made by `open()` owns the object. Null before `open()`, and to be
    // used only while that notebook lives.
    Scripted* storage = nullptr;

    Book() { fs::create_directories(root); }
    // Must come before any `write`: `fs::remove` takes away the empty folder made by the
    // constructor, but throws on one that holds files. Gives false, with the folder untouched,
    // when the real notes are not found.
    bool study() {
        if (!base::testing::have_real_fixtures()) return false;
        fs::remove(root);
        copy_in(study_notes(), root);
        return true;
    }
    // Storage and notebook get the same canonical path, since the scratch path may run through a
    // symbolic link. The tests of open sections compare `path()` with canonical paths for the same
    // reason. The raw pointer is kept before ownership passes to the notebook.
    Notebook open() {
        auto canonical = fs::canonical(root);
        auto scripted = std::make_unique<Scripted>(canonical);
        storage = scripted.get();
        auto notebook = Notebook::with(std::move(scripted), canonical, cache);
        EXPECT_TRUE(notebook.has_value()) << notebook.error();
        return std::move(*notebook);
    }
    Bytes bytes(const std::string& path) const { return base::testing::read_file(root / path); }
    // Replaces a file that is already there and makes missing folders above it. A notebook that is
    // already open is not told of the change.
    void write(const std::string& path, const Bytes& image) const {
        fs::create_directories((root / path).parent_path());
        std::ofstream out(root / path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
    }
};

// The identity in the file's header, by which tables list a section. An image that cannot be
// parsed fails the test and gives an all-zero identity.
Identity16 file_of(const Bytes& image) {
    auto file = onestore::section::ReadOnly::parse(image);
    EXPECT_TRUE(file.has_value());
    return file ? file->header().file : Identity16{};
}

// guidAncestor and crcName as placing under `table` with `name` writes them.
void expect_placed(const Bytes& image, const Identity16& table, std::string_view name) {
    // Places a copy of the same image and compares the two fields, 16 bytes of guidAncestor and 4
    // of crcName, at offsets 128 to 147. On an image that was already placed under this table and
    // name, placing again changes nothing there. Any other parent or name shows up as a
    // difference.
    Bytes placed = image;
    ASSERT_TRUE(onestore::identity::place_image(placed, std::pair{table, name}).has_value());
    EXPECT_TRUE(std::equal(placed.begin() + 128, placed.begin() + 148, image.begin() + 128))
        << name << " is not placed under its table";
}

// Reads the table through the notebook's storage and not from its tree, so it sees a commit
// without a refresh. A table that cannot be read or parsed counts as not listing the section.
bool listed(Notebook& notebook, const std::string& table, const Identity16& identity) {
    auto bytes = notebook.storage().read(table);
    if (!bytes) return false;
    auto found = lists(*bytes, identity);
    return found && *found;
}

// A new empty section named `name`.
Bytes section(std::string_view name) {
    // The tests count on two calls with the same name giving different images: one rewrites a file
    // this way to make its stamp stale, another places several copies in one table.
    auto image = onestore::create::create_empty_section(name, std::nullopt);
    EXPECT_TRUE(image.has_value());
    return *image;
}

TEST(Bin, ARealSectionGoesToTheExistingBinAndIsListedThere) {
    Book book;
    if (!book.study()) GTEST_SKIP() << "no real fixtures";
    Notebook notebook = book.open();
    auto prepared = notebook.prepare_bin();
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    // The root table lists the bin already.
    EXPECT_FALSE(prepared->publication.has_value());
    EXPECT_EQ(prepared->path, "OneNote_RecycleBin/Open Notebook.onetoc2");

    // Looked up before the move, while the section still stands in its folder; its identity is
    // needed afterwards for both tables.
    auto entry = notebook.entry("Notes", "Javascript.one");
    ASSERT_TRUE(entry.has_value()) << entry.error();
    ASSERT_TRUE(entry->identity.has_value());
    auto binned = notebook.send_to_bin("Notes/Javascript.one", entry->name, std::nullopt);
    ASSERT_TRUE(binned.has_value()) << binned.error();
    EXPECT_EQ(binned->name, "Javascript.one");
    // The test brings the tables up to date itself, one call for the bin's table and one for the
    // old folder's, so that the section ends up listed in the bin alone. The refresh then lets
    // `folder` below show the new place.
    ASSERT_TRUE(notebook.list_binned(*binned, *entry).has_value());
    const std::array remove = {TocEdit{TocEdit::Remove{*entry->identity}}};
    ASSERT_TRUE(notebook.edit_toc("Notes", remove).has_value());
    ASSERT_TRUE(notebook.refresh().has_value());

    EXPECT_FALSE(fs::exists(book.root / "Notes" / "Javascript.one"));
    // The move keeps the section's own identity but rewrites its placement: the parent is now the
    // bin's table.
    const Bytes moved = book.bytes("OneNote_RecycleBin/Javascript.one");
    EXPECT_EQ(file_of(moved), *entry->identity);
    expect_placed(moved, prepared->identity, "Javascript.one");
    EXPECT_TRUE(listed(notebook, prepared->path, *entry->identity));
    EXPECT_FALSE(listed(notebook, "Notes/Open Notebook.onetoc2", *entry->identity));
    auto bin = notebook.folder("OneNote_RecycleBin");
    ASSERT_TRUE(bin.has_value());
    EXPECT_TRUE(std::ranges::any_of((*bin)->sections, [](const auto& s) {
        return s.path == "OneNote_RecycleBin/Javascript.one";
    }));
}

TEST(Bin, ANotebookWithoutBinGetsOneAndTheNextFreeName) {
    Book book;
    book.write("A.one", section("A.one"));
    Notebook notebook = book.open();
    auto prepared = notebook.prepare_bin();
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    // Folder and table made and placed; the root table's entry waits for its commit.
    ASSERT_TRUE(prepared->publication.has_value());
    // The root folder is addressed by an empty path. Its table has to be read here for its
    // identity, under which the new bin table must be placed.
    auto root = notebook.toc("");
    ASSERT_TRUE(root.has_value());
    expect_placed(book.bytes(prepared->path), root->identity, "OneNote_RecycleBin");
    EXPECT_FALSE(listed(notebook, root->path, prepared->identity));

    // Files already in the bin under the name and its first counter.
    book.write("OneNote_RecycleBin/A.one", section("A.one"));
    // With `A.one` and `A (2).one` taken, the counter, which starts at 2, moves on to 3 and gives
    // `A (3).one`.
    book.write("OneNote_RecycleBin/A (2).one", section("A (2).one"));
    auto binned = notebook.send_to_bin("A.one", "A.one", std::nullopt);
    ASSERT_TRUE(binned.has_value()) << binned.error();
    EXPECT_EQ(binned->name, "A (3).one");
    EXPECT_EQ(binned->identity, prepared->identity);
    // The entry that `prepare_bin` left unpublished is in the root table once `send_to_bin` has
    // succeeded, so a caller that sends a section need not commit it separately.
    EXPECT_TRUE(listed(notebook, root->path, prepared->identity));
    EXPECT_TRUE(fs::exists(book.root / "OneNote_RecycleBin" / "A (3).one"));

    // A second call finds everything in place and publishes nothing.
    auto again = notebook.prepare_bin();
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->publication.has_value());
    EXPECT_EQ(again->identity, prepared->identity);
}

TEST(Bin, ASetAsideEntryIsNeitherPlacedNorListed) {
    Book book;
    book.write("A.one", section("A.one"));
    Notebook notebook = book.open();
    auto binned = notebook.send_to_bin("A.one", "A.one", std::nullopt);
    ASSERT_TRUE(binned.has_value()) << binned.error();
    const Bytes before = book.bytes("OneNote_RecycleBin/A.one");
    // The third field marks the entry as set aside. `list_binned` must then succeed without
    // touching the file or the bin's table, which the byte comparison and `listed` check.
    const Entry aside{"A.one", file_of(before), true};
    ASSERT_TRUE(notebook.list_binned(*binned, aside).has_value());
    EXPECT_EQ(book.bytes("OneNote_RecycleBin/A.one"), before);
    EXPECT_FALSE(listed(notebook, binned->table, file_of(before)));
}

// The outcome of a move into the bin whose rename reported `error` after moving the file, or
// instead of moving it.
TEST(Bin, AFailedMoveCountsOnlyWhenSeenToHaveHappened) {
    // `acted` chooses whether the file really moved before the error; `succeeds` is whether the
    // notebook should still count the move as done.
    struct Case {
        std::string what;
        IoKind kind;
        bool acted;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        // The file is at the target as it was: the answer was lost on the way.
        {"moved, answer lost", IoKind::Other, true, true},
        // The target was taken: what is there need not be this file.
        {"moved, target taken", IoKind::AlreadyExists, true, false},
        {"not moved", IoKind::Other, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Book book;
        book.write("A.one", section("A.one"));
        Notebook notebook = book.open();
        // The bin is made before the error is armed, so that the single scripted failure is left
        // for the section's own move.
        ASSERT_TRUE(notebook.prepare_bin().has_value());
        (c.acted ? book.storage->rename_after : book.storage->rename_instead) = io_error(c.kind);
        auto binned = notebook.send_to_bin("A.one", "A.one", std::nullopt);
        // In the second case the file did move, yet the call must fail: AlreadyExists means that
        // something else may hold the target name, so finding a file there proves nothing. The
        // original error kind has to reach the caller.
        EXPECT_EQ(binned.has_value(), c.succeeds);
        if (!c.succeeds) {
            ASSERT_FALSE(binned.has_value());
            EXPECT_EQ(binned.error().io_error()->kind, c.kind);
        }
    }
}

TEST(Bin, TheSourceMovesOnlyUnchangedAndNamesRunOut) {
    Book book;
    book.write("A.one", section("A.one"));
    Notebook notebook = book.open();
    // The stamp describes the first file. Writing a new section over it makes the stamp stale, so
    // the move must be refused and the file left in place.
    const auto stamp = stamp_file(book.root / "A.one");
    ASSERT_TRUE(stamp.has_value());
    book.write("A.one", section("A.one"));
    auto changed = notebook.send_to_bin("A.one", "A.one", *stamp);
    ASSERT_FALSE(changed.has_value());
    EXPECT_TRUE(changed.error().is(Sentence::SectionChanged)) << changed.error();
    EXPECT_TRUE(fs::exists(book.root / "A.one"));

    // A name that would leave the bin folder.
    auto escaping = notebook.send_to_bin("A.one", "../A.one", std::nullopt);
    ASSERT_FALSE(escaping.has_value());
    EXPECT_TRUE(escaping.error().is(Sentence::InvalidPath)) << escaping.error();

    // A back end on which every name is taken.
    book.storage->exists_as = [](std::string_view path) -> std::optional<bool> {
        if (path.starts_with("OneNote_RecycleBin/A")) return true;
        return std::nullopt;
    };
    // The hook claims each candidate beginning with `A` in the bin, but leaves the bin's table to
    // the real disk. The search for a name then has to end with a sentence instead of going on
    // without limit.
    auto full = notebook.send_to_bin("A.one", "A.one", std::nullopt);
    ASSERT_FALSE(full.has_value());
    EXPECT_TRUE(full.error().is(Sentence::NoFreeName)) << full.error();
    // The storage is not reset in this test, so the count covers the three refused moves together.
    // `rename_unchanged` would not show here.
    EXPECT_EQ(book.storage->renames, 0u);
}

// What a copy's folder holds besides section files and tables: hidden temporaries.
std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".quillmere")) out.push_back(name);
    }
    return out;
}

// Compares the extension exactly, so tables and hidden temporaries are left out of the count.
std::size_t sections_in(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".one") ++count;
    }
    return count;
}

// Builds by hand what `copied` gives for a real section: the image with a stamp of its first 1024
// bytes and its length. The image must hold at least 1024 bytes.
SectionCopy copy_of(const Bytes& image) {
    SectionCopy copy;
    copy.image = image;
    std::copy_n(image.begin(), 1024, copy.stamp.header.begin());
    copy.stamp.length = image.size();
    return copy;
}

// Parsing alone is not enough, so the parsed file is also asked to validate its contents.
void expect_valid(const Bytes& image) {
    auto file = onestore::section::ReadOnly::parse(image);
    ASSERT_TRUE(file.has_value()) << file.error();
    const auto valid = file->validate();
    EXPECT_TRUE(valid.has_value()) << valid.error();
}

// The two files are on disk before the notebook opens, so its first look at `G` finds them. `book`
// is declared before `notebook`, so the notebook is destroyed before the scratch folder it works
// in.
struct Placing : ::testing::Test {
    void SetUp() override {
        book.write("G/Plan.one", section("Plan.one"));
        book.write("G/Plan 2.one", section("Plan 2.one"));
        notebook.emplace(book.open());
    }
    Book book;
    std::optional<Notebook> notebook;
    SectionCopy copy = copy_of(section("Plan.one"));
};

TEST_F(Placing, ACopyTakesTheNextFreeNameIsPlacedAndListed) {
    // The wanted name differs from `Plan.one` in case alone and still counts as taken. `Plan
    // 2.one` is taken as well, so the copy becomes `Plan 3.one`, with the extension in lower case.
    // Copies are numbered without the brackets that the bin uses.
    auto placed = notebook->place_copy(copy, "Plan.ONE", "G", std::nullopt);
    ASSERT_TRUE(placed.has_value()) << placed.error();
    EXPECT_EQ(*placed, "G/Plan 3.one");
    const Bytes image = book.bytes("G/Plan 3.one");
    expect_valid(image);
    auto table = notebook->toc("G");
    ASSERT_TRUE(table.has_value());
    expect_placed(image, table->identity, "Plan 3.one");
    EXPECT_TRUE(listed(*notebook, table->path, file_of(image)));
    EXPECT_TRUE(temporaries(book.root / "G").empty());
    // The notebook's tree shows it.
    auto section = notebook->section_path("G/Plan 3.one");
    EXPECT_TRUE(section.has_value());
}

TEST_F(Placing, AnAnchoredCopyFollowsItsAnchor) {
    auto table = notebook->toc("G");
    ASSERT_TRUE(table.has_value());
    // Lists both sections first, so that there is a known order to insert into: `Plan.one`, then
    // `Plan 2.one`.
    const std::array listed_first = {
        TocEdit{TocEdit::Add{"Plan.one", file_of(book.bytes("G/Plan.one")), false}},
        TocEdit{TocEdit::Add{"Plan 2.one", file_of(book.bytes("G/Plan 2.one")), false}}};
    ASSERT_TRUE(notebook->commit_toc(table->path, listed_first).has_value());
    ASSERT_TRUE(notebook->refresh().has_value());

    auto placed = notebook->place_copy(copy, "Plan.one", "G", "G/Plan.one");
    ASSERT_TRUE(placed.has_value()) << placed.error();
    auto folder = notebook->folder("G");
    ASSERT_TRUE(folder.has_value());
    // The copy goes directly behind its anchor. Had it been added at the end, `Plan 3.one` would
    // stand last.
    const std::vector<std::string> order = {"G/Plan.one", "G/Plan 3.one", "G/Plan 2.one"};
    EXPECT_EQ((*folder)->order, order);

    auto escaping = notebook->place_copy(copy, "../Plan.one", "G", std::nullopt);
    ASSERT_FALSE(escaping.has_value());
    EXPECT_TRUE(escaping.error().is(Sentence::InvalidPath)) << escaping.error();

    // The folder exists but the anchor does not: the call fails instead of placing the copy at the
    // end.
    auto missing = notebook->place_copy(copy, "Plan.one", "G", "G/None.one");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().io_error()->kind, IoKind::NotFound);
}

// The copy is first written under a hidden temporary name and then renamed, so each way of failing
// must also take the temporary away.
TEST_F(Placing, AFailedPlacementLeavesNoTemporary) {
    struct Case {
        std::string what;
        std::function<void(Scripted&)> script;
        std::function<bool(const Error&)> expected;
    };
    // A denied rename must end the placement at once, since the one-shot error would let a second
    // try succeed. The 2048 bytes of value 7 differ from the written image, so the check after
    // writing must catch them.
    const std::vector<Case> cases = {
        {"the rename fails",
         [](Scripted& s) { s.rename_instead = io_error(IoKind::PermissionDenied); },
         [](const Error& e) { return e.io_error()->kind == IoKind::PermissionDenied; }},
        {"the copy reads back otherwise", [](Scripted& s) { s.temporary_reads = Bytes(2048, 7); },
         [](const Error& e) { return e.is(Sentence::CopyReadBack); }},
        {"every name is taken",
         [](Scripted& s) {
             // AlreadyExists sends the placement on to the next name. The refusal has to last over
             // all tries, for a one-shot error would let the second name through.
             s.rename_refuses = [](std::string_view) -> std::optional<Error> {
                 return io_error(IoKind::AlreadyExists);
             };
         },
         [](const Error& e) { return e.is(Sentence::NoFreeName); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left armed: the read and refusal hooks do not run out by
        // themselves.
        book.storage->reset();
        c.script(*book.storage);
        auto placed = notebook->place_copy(copy, "Plan.one", "G", std::nullopt);
        ASSERT_FALSE(placed.has_value());
        EXPECT_TRUE(c.expected(placed.error())) << placed.error();
        EXPECT_TRUE(temporaries(book.root / "G").empty());
        EXPECT_FALSE(fs::exists(book.root / "G" / "Plan 3.one"));
    }
    book.storage->reset();
    // A random source that reports failure. The storage is reset just before, so the error can
    // come from nothing else.
    const auto no_randomness = [](std::span<std::uint8_t, 16>) { return false; };
    auto unplaced = notebook->place_copy(copy, "Plan.one", "G", std::nullopt, no_randomness);
    ASSERT_FALSE(unplaced.has_value());
    EXPECT_TRUE(unplaced.error().is(Sentence::RandomFailed)) << unplaced.error();
    EXPECT_TRUE(temporaries(book.root / "G").empty());
}

// A table commit reported as failed: the copy stays exactly when the table lists it.
TEST_F(Placing, ALandedTableCommitKeepsItsCopy) {
    // `after` lets the commit reach the table and then reports the error, `instead` keeps it from
    // the table; `kept` is whether the copy's file must remain.
    struct Case {
        std::string what;
        std::optional<Error> after;
        std::optional<Error> instead;
        bool kept;
    };
    const auto remote = [](onestore::commit::CommitState state) {
        return Error::remote({state, IoError{IoKind::Other, 0, "scripted"}});
    };
    // The first and third cases report the same Unknown state and differ only in what the table
    // holds. The error alone cannot settle whether to keep the copy: removing it in the first case
    // would leave an entry without a file, and keeping it in the third a file without an entry.
    const std::vector<Case> cases = {
        {"landed, answer lost", remote(onestore::commit::CommitState::Unknown), std::nullopt, true},
        {"not committed", std::nullopt, remote(onestore::commit::CommitState::NotCommitted), false},
        {"unknown, not landed", std::nullopt, remote(onestore::commit::CommitState::Unknown),
         false},
    };
    // The table exists before, so the only commit is the copy's entry.
    ASSERT_TRUE(notebook->toc("G").has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted anew for each case because a kept copy stays in the folder: the first case goes
        // from 2 sections to 3, and the other two start and end at 3.
        const std::size_t before = sections_in(book.root / "G");
        book.storage->commit_after = c.after;
        book.storage->commit_instead = c.instead;
        // Each case a copy of its own, so an earlier case's entry does not stand in the way.
        auto placed =
            notebook->place_copy(copy_of(section("Plan.one")), "Plan.one", "G", std::nullopt);
        ASSERT_FALSE(placed.has_value());
        // The caller gets the remote error even when the entry landed and the copy was kept.
        EXPECT_EQ(placed.error().kind(), Error::Kind::Remote) << placed.error();
        EXPECT_EQ(sections_in(book.root / "G"), before + (c.kept ? 1 : 0));
        EXPECT_TRUE(temporaries(book.root / "G").empty());
    }
}

TEST(CopyingBetweenNotebooks,
     ARealSectionCopiedToAnotherNotebookHasItsOwnIdentityPlacementAndEntry) {
    Book source;
    if (!source.study()) GTEST_SKIP() << "no real fixtures";
    Book destination;
    destination.write("Other.one", section("Other.one"));
    Notebook from = source.open();
    Notebook to = destination.open();
    const Bytes original = source.bytes("Notes/Study List.one");
    auto started = notebook::testing::start_replica(original);
    ASSERT_NE(started, nullptr);
    // The copy is made from the running replica together with the source's storage, and placed in
    // the other notebook by a separate call.
    auto copy = copied(from.storage(), "Notes/Study List.one", *started->replica);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    auto placed = to.place_copy(*copy, "Study List.one", "", std::nullopt);
    ASSERT_TRUE(placed.has_value()) << placed.error();
    EXPECT_EQ(*placed, "Study List.one");

    const Bytes image = destination.bytes("Study List.one");
    expect_valid(image);
    // A copy needs an identity of its own, or two sections would answer to the same one in the
    // tables.
    EXPECT_NE(file_of(image), file_of(original));
    auto table = to.toc("");
    ASSERT_TRUE(table.has_value());
    expect_placed(image, table->identity, "Study List.one");
    EXPECT_TRUE(listed(to, table->path, file_of(image)));
    // The source stays as it was.
    EXPECT_EQ(source.bytes("Notes/Study List.one"), original);
}

// A session that publishes nothing, for the sections the move tests open.
Opening quiet_opening() {
    // Starts paused and with a scripted pass in place of the sync engine, so queued edits stay in
    // the cache and the section file is not written behind the test's back.
    return Opening{notebook::section_thread::Services{}, std::nullopt,
                   std::make_shared<notebook::testing::ScriptedPass>(), true, [] {}};
}

TEST(Bin, AnOpenSectionIsClosedBeforeItGoesToTheBin) {
    Book book;
    if (!book.study()) GTEST_SKIP() << "no real fixtures";
    Notebook notebook = book.open();
    auto section = notebook.open_section("Notes/Javascript.one", quiet_opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    auto binned = notebook.send_to_bin("Notes/Javascript.one", "Javascript.one", std::nullopt);
    ASSERT_TRUE(binned.has_value()) << binned.error();
    // It stays closed: nothing it still held can publish to the old path.
    auto replica = section->replica();
    // The test's `Section` object outlives the move but gives an error when asked for its replica.
    ASSERT_FALSE(replica.has_value());
    EXPECT_FALSE(fs::exists(book.root / "Notes" / "Javascript.one"));
}

TEST(MovingToAnotherNotebook, EditsQueuedBeforeAndAfterTheMoveReachTheCopy) {
    Book source;
    if (!source.study()) GTEST_SKIP() << "no real fixtures";
    Book destination;
    destination.write("Other.one", section("Other.one"));
    Notebook from = source.open();
    Notebook to = destination.open();
    const std::string path = "Notes/Study List.one";
    // Taken before the move, as is the cache path below: afterwards nothing stands at the old path
    // to ask about.
    const Identity16 original = file_of(source.bytes(path));
    auto source_cache = from.replica_path(path);
    ASSERT_TRUE(source_cache.has_value());

    auto section = from.open_section(path, quiet_opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    constexpr std::uint32_t BEFORE = 0x00224466;
    {
        // The scope drops the test's handle on the replica before the move has to close the
        // section.
        auto replica = section->replica();
        ASSERT_TRUE(replica.has_value());
        ASSERT_TRUE((*replica)->apply("me", notebook::testing::color_edit(BEFORE)).has_value());
    }

    auto moved = from.move_to_notebook(path, to, "", std::nullopt, notebook::section_thread::Services{},
                                       std::nullopt);
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ(*moved, "Study List.one");

    // The copy: valid, of its own identity, placed and listed, with the edit queued before.
    const Bytes copy = destination.bytes("Study List.one");
    expect_valid(copy);
    EXPECT_NE(file_of(copy), original);
    auto table = to.toc("");
    ASSERT_TRUE(table.has_value());
    expect_placed(copy, table->identity, "Study List.one");
    EXPECT_TRUE(listed(to, table->path, file_of(copy)));
    // The session published nothing, so this colour can have come only from the edit queued in the
    // source's cache, not from the source file.
    EXPECT_EQ(notebook::testing::image_color(copy), BEFORE);

    // The source: in its own bin, listed there, gone from its folder's table; its cache, which
    // still holds the queued edit, stays.
    EXPECT_FALSE(fs::exists(source.root / path));
    const Bytes binned = source.bytes("OneNote_RecycleBin/Study List.one");
    EXPECT_EQ(file_of(binned), original);
    EXPECT_TRUE(listed(from, "OneNote_RecycleBin/Open Notebook.onetoc2", original));
    EXPECT_FALSE(listed(from, "Notes/Open Notebook.onetoc2", original));
    EXPECT_TRUE(fs::exists(*source_cache));

    // The session now edits the copy.
    EXPECT_EQ(section->path(), fs::canonical(destination.root / "Study List.one"));
    auto copy_cache = to.replica_path("Study List.one");
    ASSERT_TRUE(copy_cache.has_value());
    auto replica = section->replica();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    EXPECT_EQ((*replica)->path(), copy_cache->string());
    constexpr std::uint32_t AFTER = 0x00336699;
    ASSERT_TRUE((*replica)->apply("me", notebook::testing::color_edit(AFTER)).has_value());
    auto queued = (*replica)->pending();
    ASSERT_TRUE(queued.has_value());
    // One edit and not two: the colour applied before the move is already part of the copy's
    // image, so only the later one waits here.
    EXPECT_EQ(queued->size(), 1u);
    auto snapshot = (*replica)->snapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(notebook::testing::image_color(*snapshot), AFTER);
    // The test's handle is given up before the section is closed.
    replica->reset();
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

TEST(MovingToAnotherNotebook, WithoutQueuedEditsTheSourceCacheGoes) {
    Book source;
    if (!source.study()) GTEST_SKIP() << "no real fixtures";
    Book destination;
    Notebook from = source.open();
    Notebook to = destination.open();
    const std::string path = "Notes/Technical.one";
    auto source_cache = from.replica_path(path);
    ASSERT_TRUE(source_cache.has_value());
    {
        // Opening and closing once is enough to make the cache file, with no edit in it. The move
        // can then remove it, since nothing would be lost.
        auto section = from.open_section(path, quiet_opening());
        ASSERT_TRUE(section.has_value()) << section.error();
        ASSERT_TRUE(Section::close(std::move(*section)).has_value());
    }
    ASSERT_TRUE(fs::exists(*source_cache));
    auto moved = from.move_to_notebook(path, to, "", std::nullopt, notebook::section_thread::Services{},
                                       std::nullopt);
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_TRUE(fs::exists(destination.root / "Technical.one"));
    EXPECT_FALSE(fs::exists(*source_cache));

    // A section the destination cannot take stays where it was, its session reopened there.
    auto section = from.open_section("Notes/Training.one", quiet_opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    // The destination folder does not exist. The refusal must leave the file at its path and the
    // session usable, with a replica to edit, just as before the call.
    auto refused = from.move_to_notebook("Notes/Training.one", to, "No Such Folder", std::nullopt,
                                         notebook::section_thread::Services{}, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(fs::exists(source.root / "Notes" / "Training.one"));
    EXPECT_TRUE(section->replica().has_value());
    EXPECT_EQ(section->path(), fs::canonical(source.root / "Notes" / "Training.one"));
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

}  // namespace
}  // namespace notebook::session
