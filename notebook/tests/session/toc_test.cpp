/*
 * Covers entry names and identities, and the reading and editing of a notebook's tables of
 * contents. The first two tests work on plain values; the rest open a copy of real notebook files
 * through a storage that records each create and commit and can be told to fail. Tests compare
 * that record and the table bytes to show when an operation writes, how often, and that a refused
 * edit leaves the table unchanged. Edits are prepared as a publication and then committed, or done
 * in one call by folder.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "notebook/session/entry.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/tests/session/books.hpp"
#include "onestore/create/create.hpp"
#include "onestore/store/header.hpp"

namespace notebook::session {
namespace {

using testing::Book;
namespace fs = std::filesystem;

// Identities made of one repeated byte are easy to tell apart and serve where no real file stands
// behind them.
Identity16 fresh(std::uint8_t seed) {
    Identity16 identity{};
    identity.fill(seed);
    return identity;
}

// Reads the identity a file states in its own header, the reference against which the tree's
// identities are compared. An unreadable header records a failure and gives a zero identity so the
// test can go on.
Identity16 file_of(const Bytes& bytes) {
    auto header = onestore::store::Header::parse(bytes);
    EXPECT_TRUE(header.has_value());
    return header ? header->file : Identity16{};
}

// The kind is tested first, so io_error() is dereferenced only for an error that is an I/O error.
bool is_io(const Error& error, IoKind kind) {
    return error.kind() == Error::Kind::Io && error.io_error()->kind == kind;
}

TEST(EntryPaths, SplitJoinAndTheBinName) {
    // The split is at the last slash: G/H/A.one gives folder G/H and name A.one, and a bare name
    // gives an empty folder. Joining with an empty folder must add no leading slash.
    EXPECT_EQ(split("A.one"), (std::pair<std::string_view, std::string_view>{"", "A.one"}));
    EXPECT_EQ(split("G/H/A.one"), (std::pair<std::string_view, std::string_view>{"G/H", "A.one"}));
    EXPECT_EQ(catalog_path(split("G/H/A.one").first, "B.one"), "G/H/B.one");
    EXPECT_EQ(catalog_path("", "B.one"), "B.one");
    // The extension is matched without regard to case, and it has to be at the very end of the
    // name.
    EXPECT_TRUE(is_section_name("Notes.ONE"));
    EXPECT_FALSE(is_section_name("Notes.one.txt"));
    for (const char* bin : {"OneNote_RecycleBin", "onenote_recyclebin", "ONENOTE_RECYCLEBIN"}) {
        EXPECT_TRUE(is_bin_path(bin)) << bin;
    }
    // The bin is matched by its whole path at the notebook root: the same name inside a group, one
    // character more or one character less is not the bin.
    for (const char* other : {"G/OneNote_RecycleBin", "OneNote_RecycleBin2", "OneNote_RecycleBi"}) {
        EXPECT_FALSE(is_bin_path(other)) << other;
    }
}

TEST(EntryOf, ASetAsideCopyTakesTheIdentityItsNameHasInTheTable) {
    discover::Folder folder;
    folder.path = "G";
    folder.toc = std::string(TOC_NAME);
    // The first reference has an identity but no file name, so it can match no section and must be
    // passed over. The second differs from A.one only in case.
    folder.unresolved = {{std::nullopt, fresh(1), 0}, {"a.ONE", fresh(2), 1}};
    discover::Section copy;
    copy.path = "G/A.one";
    copy.identity = fresh(9);
    copy.duplicate = true;
    // The copy's own identity is 9, but the table ties the name to 2, and for a set-aside copy the
    // table's identity is the one reported.
    EXPECT_EQ(Entry::of(folder, copy), (Entry{"A.one", fresh(2), true}));

    copy.path = "G/B.one";
    EXPECT_EQ(Entry::of(folder, copy), (Entry{"B.one", std::nullopt, true}));
    // Without a table the references are not consulted, although one still matches the name, so
    // the copy has no identity.
    folder.toc.reset();
    copy.path = "G/A.one";
    EXPECT_EQ(Entry::of(folder, copy), (Entry{"A.one", std::nullopt, true}));

    // A section that is not a duplicate keeps its own identity, here 9, with no table needed.
    copy.duplicate = false;
    EXPECT_EQ(Entry::of(folder, copy), (Entry{"A.one", fresh(9), false}));
}

class TocRealData : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Book::study(book)) GTEST_SKIP() << "real notebook files not found";
        // A folder without a table of contents: not a section group.
        fs::create_directories(book.root / "Notes" / "Loose");
        notebook.emplace(book.open());
    }
    Book book;
    std::optional<Notebook> notebook;
};

TEST_F(TocRealData, FoldersAndEntriesAreFoundByExactPathAndName) {
    auto root = notebook->folder("");
    ASSERT_TRUE(root);
    // The empty path stands for the root, and the result points at the tree's own folder, not at a
    // copy.
    EXPECT_EQ(*root, &notebook->root());
    auto notes = notebook->folder("Notes");
    ASSERT_TRUE(notes);
    EXPECT_EQ((*notes)->path, "Notes");
    // Paths are neither trimmed nor folded: a different case, a trailing slash or a leading slash
    // is simply not found.
    for (const char* missing : {"notes", "Notes/", "/Notes", "Nowhere"}) {
        auto found = notebook->folder(missing);
        ASSERT_FALSE(found) << missing;
        EXPECT_TRUE(is_io(found.error(), IoKind::NotFound)) << missing;
    }

    auto section = notebook->entry("Notes", "Technical.one");
    ASSERT_TRUE(section) << section.error();
    EXPECT_EQ(section->name, "Technical.one");
    EXPECT_EQ(section->identity, file_of(book.bytes("Notes/Technical.one")));
    EXPECT_FALSE(section->set_aside);

    // A section group has no file of its own kind, so its identity is the one in the header of its
    // table of contents.
    auto group = notebook->entry("", "Tools");
    ASSERT_TRUE(group) << group.error();
    EXPECT_EQ(group->identity, file_of(book.bytes("Tools/Open Notebook.onetoc2")));

    // Four ways of not being an entry: a folder without a table, a name in the wrong case, a name
    // the table of Notes refers to without resolving it, and a folder that does not exist.
    for (const auto& [folder, name] : std::vector<std::pair<std::string, std::string>>{
             {"Notes", "Loose"}, {"Notes", "technical.one"}, {"Notes", "SQL Server 2016.one"},
             {"Nowhere", "A.one"}}) {
        auto found = notebook->entry(folder, name);
        ASSERT_FALSE(found) << folder << "/" << name;
        EXPECT_TRUE(is_io(found.error(), IoKind::NotFound)) << folder << "/" << name;
    }
}

TEST_F(TocRealData, TocFindsTheListedTableAndMakesAMissingOneOnce) {
    auto tools = notebook->toc("Tools");
    ASSERT_TRUE(tools) << tools.error();
    EXPECT_EQ(tools->path, "Tools/Open Notebook.onetoc2");
    EXPECT_EQ(tools->identity, file_of(book.bytes(tools->path)));
    // Finding a table that already exists must not write; the storage has recorded nothing so far.
    EXPECT_TRUE(book.storage->calls.empty());

    auto made = notebook->toc("Notes/Loose");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->path, "Notes/Loose/Open Notebook.onetoc2");
    EXPECT_EQ(book.storage->calls, std::vector<std::string>{"create " + made->path});
    const Bytes image = book.bytes(made->path);
    EXPECT_EQ(made->identity, file_of(image));
    // Unplaced: placing is for the operation that needs it.
    EXPECT_TRUE(std::all_of(image.begin() + 128, image.begin() + 144, [](auto b) { return b == 0; }));

    // Before a refresh the tree does not know it: the file is found and read again.
    auto again = notebook->toc("Notes/Loose");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *made);
    // Still the one create from before: the second request found the file instead of making
    // another.
    EXPECT_EQ(book.storage->calls.size(), 1u);
}

TEST_F(TocRealData, ListsTellsWhetherATableHasAnIdentity) {
    const Bytes root_table = book.bytes("Open Notebook.onetoc2");
    const Identity16 tools = file_of(book.bytes("Tools/Open Notebook.onetoc2"));
    const Identity16 technical = file_of(book.bytes("Notes/Technical.one"));
    // The result is a success holding true or false, or an error. Comparing with a bool therefore
    // also requires that the table was read.
    EXPECT_EQ(lists(root_table, tools), true);
    EXPECT_EQ(lists(root_table, technical), false);
    EXPECT_EQ(lists(book.bytes("Notes/Open Notebook.onetoc2"), technical), true);
    // A table never given a revision lists nothing.
    EXPECT_EQ(lists(book.bytes("Security/Open Notebook.onetoc2"), tools), false);
    auto empty = onestore::create::create_table_of_contents();
    ASSERT_TRUE(empty);
    EXPECT_EQ(lists(*empty, tools), false);

    // Half a table, and below it a section file in place of a table, are document errors; neither
    // may pass for a table that merely does not list the identity.
    Bytes damaged = root_table;
    damaged.resize(damaged.size() / 2);
    auto refused = lists(damaged, tools);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Error::Kind::Document);
    auto section = lists(book.bytes("Notes/Technical.one"), tools);
    ASSERT_FALSE(section);
    EXPECT_EQ(section.error().kind(), Error::Kind::Document);
}

TEST_F(TocRealData, ColourAndOrderCommitToTheRootTable) {
    const Bytes before = book.bytes("Open Notebook.onetoc2");
    ASSERT_TRUE(notebook->set_color(0x00336699));
    // The tree in memory shows the new colour without a refresh by the caller, and the change took
    // a single commit.
    EXPECT_EQ(notebook->root().color, 0x00336699u);
    EXPECT_EQ(book.storage->calls, std::vector<std::string>{"commit Open Notebook.onetoc2"});
    EXPECT_NE(book.bytes("Open Notebook.onetoc2"), before);

    std::vector<std::string> order = notebook->root().order;
    // Reversing a list of at least three different paths gives an order that differs from the old
    // one, so the check below cannot pass on an unchanged table.
    ASSERT_GE(order.size(), 3u);
    std::reverse(order.begin(), order.end());
    ASSERT_TRUE(notebook->reorder("", order));
    EXPECT_EQ(notebook->root().order, order);
    // Reordering rewrites the same table that holds the colour and must carry the colour over.
    EXPECT_EQ(notebook->root().color, 0x00336699u);

    // Read back from the files alone.
    auto reopened = Notebook::open(book.root, book.scratch / "other-cache");
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(reopened->root().order, order);
    EXPECT_EQ(reopened->root().color, 0x00336699u);
}

TEST_F(TocRealData, ReorderRefusesBeforeTouchingAnyFile) {
    const Bytes before = book.bytes("Notes/Open Notebook.onetoc2");
    // Each list starts with a valid path and ends with a bad one: a section of another folder, a
    // name without its folder, and a path in the right folder that has no entry. The first two are
    // invalid input, the last is not found. The valid first path must not lead to a partial write.
    for (const std::vector<std::string>& paths :
         {std::vector<std::string>{"Notes/Technical.one", "Tools/Acronyms.one"},
          std::vector<std::string>{"Notes/Technical.one", "Technical.one"},
          std::vector<std::string>{"Notes/Technical.one", "Notes/Gone.one"}}) {
        auto refused = notebook->reorder("Notes", paths);
        ASSERT_FALSE(refused) << paths.back();
        EXPECT_TRUE(is_io(refused.error(), paths.back() == "Notes/Gone.one" ? IoKind::NotFound
                                                                            : IoKind::InvalidInput))
            << paths.back();
    }
    EXPECT_TRUE(book.storage->calls.empty());
    EXPECT_EQ(book.bytes("Notes/Open Notebook.onetoc2"), before);
}

TEST_F(TocRealData, AnAddTakesTheNameOfAnUnresolvedReferenceInOneTransaction) {
    const auto* notes = *notebook->folder("Notes");
    const auto missing = std::ranges::find_if(notes->unresolved, [](const auto& reference) {
        return reference.filename == "SQL Server 2016.one";
    });
    ASSERT_NE(missing, notes->unresolved.end());
    const Identity16 old_identity = missing->file;
    const std::string table = "Notes/Open Notebook.onetoc2";

    // The added name differs in case from the unresolved SQL Server 2016.one and still counts as
    // the same name. The new identity takes over that reference, and the old one is gone from the
    // table afterwards.
    const std::array edits = {TocEdit{TocEdit::Add{"sql server 2016.ONE", fresh(7), false}}};
    auto publication = notebook->toc_publication(table, edits);
    ASSERT_TRUE(publication) << publication.error();
    // Two layers: the outer result tells whether the edits were accepted, the inner one whether
    // there is anything to write.
    ASSERT_TRUE(publication->has_value());
    EXPECT_EQ((*publication)->path, table);
    // Preparing the publication writes nothing; only this commit does, as the single recorded call
    // below confirms.
    ASSERT_TRUE(Publication::commit(**publication, notebook->storage()));
    EXPECT_EQ(book.storage->calls, std::vector<std::string>{"commit " + table});
    EXPECT_EQ(lists(book.bytes(table), fresh(7)), true);
    EXPECT_EQ(lists(book.bytes(table), old_identity), false);
}

TEST_F(TocRealData, EditsThatChangeNothingWriteNothingAndRefusalsKeepTheTablesSentence) {
    // A table never given a revision stays as it is under no edits.
    auto loose = notebook->toc("Notes/Loose");
    ASSERT_TRUE(loose);
    const Bytes empty = book.bytes(loose->path);
    // Making the table was recorded as a create; clearing the record leaves only what the empty
    // edits would cause.
    book.storage->calls.clear();
    auto none = notebook->toc_publication(loose->path, {});
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_value());
    ASSERT_TRUE(notebook->commit_toc(loose->path, {}));
    EXPECT_TRUE(book.storage->calls.empty());
    EXPECT_EQ(book.bytes(loose->path), empty);

    const std::string table = "Notes/Open Notebook.onetoc2";
    const Bytes before = book.bytes(table);
    const Identity16 technical = file_of(book.bytes("Notes/Technical.one"));
    // Javascript.one already belongs to another entry of the table, so the rename is refused as a
    // document error before any commit. The message has to begin with the table's own sentence,
    // hence the search for position 0.
    const std::array taken = {TocEdit{TocEdit::Rename{technical, "Javascript.one"}}};
    auto refused = notebook->edit_toc("Notes", taken);
    ASSERT_FALSE(refused);
    ASSERT_EQ(refused.error().kind(), Error::Kind::Document);
    EXPECT_EQ(refused.error().to_string().find("The table of contents already lists that name"), 0u)
        << refused.error();
    EXPECT_TRUE(book.storage->calls.empty());
    EXPECT_EQ(book.bytes(table), before);

    // The storage's own failure passes unchanged.
    const Error busy = Error::io(IoError{IoKind::WouldBlock, 0, {}});
    // Makes the storage answer a commit of this table with the given error, so the rename is valid
    // and fails only at the write. The caller gets that same error, and the table keeps its bytes.
    book.storage->failures.emplace("commit", std::pair{table, busy});
    const std::array renamed = {TocEdit{TocEdit::Rename{technical, "Tech.one"}}};
    auto failed = notebook->edit_toc("Notes", renamed);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), busy);
    EXPECT_EQ(book.bytes(table), before);
}

}  // namespace
}  // namespace notebook::session
