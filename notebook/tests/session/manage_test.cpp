/*
 * Checks creating, renaming and moving sections and groups, down to the bytes of the files and of
 * the folder tables that list them. A section and its folder are tied both ways: the section's
 * header carries the table's identity and a checksum of the file name, and the table lists the
 * section's identity. A change of name or folder is therefore a rename, a placement in the header
 * and a commit of one or two tables, in an order the tests read from the calls logged by the
 * storage. Refusals must leave no change in that log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "notebook/session/notebook.hpp"
#include "notebook/tests/session/books.hpp"
#include "notebook/tests/support/colors.hpp"
#include "onestore/create/create.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/store/header.hpp"
#include "onestore/tests/support/shapes.hpp"

namespace notebook::session {
namespace {

using testing::Book;
namespace fs = std::filesystem;
namespace op = onestore::op;

// Differs from the sixteen colours a new section can get, so finding it in a file proves that the
// applier's edit reached that file.
constexpr std::uint32_t FIRST_PAGE_MARK = 0x00123456;

// Stands in for the operation writer: takes the first page's `Create` and writes it as a section
// colour, so that the file shows whether the sealed edit reached it.
class FirstPage final : public section_thread::Applier {
  public:
    enum class Mode : std::uint8_t { Mark, Nothing, Refuse };
    explicit FirstPage(Mode mode) : mode_(mode) {}

    // Mutable because apply is const; the tests read it to see which edits were handed over and
    // under which author.
    mutable std::vector<std::pair<std::string, op::Edit>> seen;

    [[nodiscard]] std::expected<void, op::OpError> apply(onestore::section::Section& section,
                                                         std::string_view author,
                                                         const op::Edit& edit) const override {
        seen.emplace_back(std::string(author), edit);
        if (mode_ == Mode::Refuse) return std::unexpected(op::OpError::unsupported("No pages here"));
        if (mode_ == Mode::Nothing) return {};
        // The real writer does the work, with a colour edit in place of the one passed in; the
        // author is handed on unchanged.
        return notebook::section_thread::OperationWriter{}.apply(
            section, author, notebook::testing::color_edit(FIRST_PAGE_MARK));
    }

  private:
    Mode mode_;
};

onestore::pages::PageCreation creation() {
    auto made = onestore::pages::PageCreation::create(std::nullopt, "Welcome", "Ada");
    EXPECT_TRUE(made.has_value());
    return *made;
}

onestore::store::Header header_of(const Bytes& bytes) {
    auto header = onestore::store::Header::parse(bytes);
    EXPECT_TRUE(header.has_value());
    return *header;
}

// Bytes 128 to 147 as `place` writes them for a file named `name` under the table `ancestor`.
void expect_placed(const Bytes& file, const Identity16& ancestor, std::string_view name) {
    // For a section the name includes ".one"; a group has no file of its own, so its table is
    // passed with the bare folder name.
    const auto expected = onestore::create::placement(ancestor, name);
    const auto header = header_of(file);
    EXPECT_EQ(header.ancestor, expected.ancestor) << name;
    EXPECT_EQ(header.name_crc, expected.name_crc) << name;
}

bool is_io(const Error& error, IoKind kind) {
    return error.kind() == Error::Kind::Io && error.io_error()->kind == kind;
}

bool changes_files(const std::string& call) {
    // A logged call starts with a verb and a space. Whatever is not a read counts as a change,
    // including verbs not named here.
    return !call.starts_with("read ");
}

TEST(CreateSection, ColoursFollowTheNumberOfSectionsModuloSixteen) {
    constexpr std::array<std::uint32_t, 16> COLOURS = {
        0xE4A88A, 0x78B0F6, 0xBBA4D5, 0xD2BB9B, 0xB79CAB, 0x99D1E8, 0x6FF9F5, 0x92E7AD,
        0xCABC4D, 0x7575BA, 0xAA9595, 0xE4A88A, 0x69D8FF, 0x97C9B7, 0x9795EE, 0xDE9EB4,
    };
    Book book;
    Notebook notebook = book.open();
    // Leaves the section untouched, since Mark would overwrite the colour under test.
    const FirstPage nothing(FirstPage::Mode::Nothing);
    // Eighteen sections go two past the end of the table: number 16 gets COLOURS[0] again and
    // number 17 COLOURS[1]. The index is the number of sections already present, so the first one
    // created gets 0. Entries 0 and 11 are equal, so a colour alone does not tell its index.
    for (std::size_t i = 0; i < 18; ++i) {
        const std::string name = "Section " + std::to_string(i);
        auto path = notebook.create_section("", name, creation(), nothing);
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(*path, name + ".one");
        EXPECT_EQ(notebook::testing::image_color(book.bytes(*path)), COLOURS[i % 16]) << i;
    }
    EXPECT_EQ(notebook.root().sections.size(), 18u);
}

TEST(CreateSection, WritesThePlacedSectionWithItsFirstPageAndListsIt) {
    Book book;
    // The folder is bare, with no table of its own; creating the section has to supply one before
    // the section can be placed.
    fs::create_directories(book.root / "G");
    Notebook notebook = book.open();
    const FirstPage mark(FirstPage::Mode::Mark);
    const auto first = creation();
    auto path = notebook.create_section("G", "New Section 1", first, mark);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, "G/New Section 1.one");

    ASSERT_EQ(mark.seen.size(), 1u);
    EXPECT_EQ(mark.seen[0].first, "Ada");
    ASSERT_EQ(mark.seen[0].second.ops.size(), 1u);
    EXPECT_EQ(mark.seen[0].second.ops[0],
              (op::Op{op::Op::Section{op::SectionOp{op::SectionOp::Create{first}}}}));

    const Bytes file = book.bytes(*path);
    EXPECT_EQ(notebook::testing::image_color(file), FIRST_PAGE_MARK);
    auto table = notebook.toc("G");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->path, "G/Open Notebook.onetoc2");
    expect_placed(file, table->identity, "New Section 1.one");
    EXPECT_EQ(lists(book.bytes(table->path), header_of(file).file), true);
    auto entry = notebook.entry("G", "New Section 1.one");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->identity, header_of(file).file);
}

TEST(CreateSection, RefusesNamesWindowsRefusesOrMisreadsAndKeepsWhatExists) {
    Book book;
    Notebook notebook = book.open();
    const FirstPage nothing(FirstPage::Mode::Nothing);
    // Besides characters Windows forbids, the list holds its device names in mixed case, one with
    // an extension and one with a trailing space, and names that end in a dot or a space, which
    // Windows drops.
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b",
                             "a|b", "tab\tname", "CON", "con", "Prn", "aux", "NUL", "COM1", "com9",
                             "LPT1", "lpt9", "NUL.txt", "CON ", "Notes.", "Notes "}) {
        auto refused = notebook.create_section("", name, creation(), nothing);
        ASSERT_FALSE(refused) << name;
        EXPECT_TRUE(refused.error().is(Sentence::UnusableName)) << name << ": " << refused.error();
    }
    // A bad name is turned down before the storage is touched, even for a read, and before the
    // applier runs.
    EXPECT_TRUE(book.storage->calls.empty());
    EXPECT_TRUE(nothing.seen.empty());

    // Near misses that must pass: a device name counts as a whole and COM takes a single digit, a
    // dot may stand inside a name, and letters need not be ASCII.
    for (const char* name : {"CONSOLE", "Com10", "Prnt", "a.b", "Über"}) {
        auto made = notebook.create_section("", name, creation(), nothing);
        EXPECT_TRUE(made) << name << ": " << made.error();
    }

    // A file already there is never replaced.
    const Bytes before = book.bytes("a.b.one");
    // "a.b" was made by the loop above, which shows too that ".one" is appended to a name with a
    // dot and does not replace what follows it.
    auto taken = notebook.create_section("", "a.b", creation(), nothing);
    ASSERT_FALSE(taken);
    EXPECT_TRUE(is_io(taken.error(), IoKind::AlreadyExists)) << taken.error();
    EXPECT_EQ(book.bytes("a.b.one"), before);

    const FirstPage refuse(FirstPage::Mode::Refuse);
    auto rejected = notebook.create_section("", "Refused", creation(), refuse);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().kind(), Error::Kind::Rejected);
    EXPECT_FALSE(fs::exists(book.root / "Refused.one"));

    auto nowhere = notebook.create_section("Nowhere", "A", creation(), nothing);
    ASSERT_FALSE(nowhere);
    EXPECT_TRUE(is_io(nowhere.error(), IoKind::NotFound));
}

class ManageRealData : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Book::study(book)) GTEST_SKIP() << "real notebook files not found";
    }
    // Reads the notebook as it is on disk at this moment, so files a test adds have to be written
    // before the call or be picked up by refresh.
    Notebook& open() {
        opened.emplace(book.open());
        return *opened;
    }
    // A group is known by the identity of its table, so this value is both the ancestor of what
    // lies in the folder and the entry for the folder in its parent's table.
    Identity16 table_of(const std::string& folder) {
        return header_of(book.bytes(catalog_path(folder, TOC_NAME))).file;
    }
    std::vector<std::string> file_changes() const {
        std::vector<std::string> changes;
        std::ranges::copy_if(book.storage->calls, std::back_inserter(changes), changes_files);
        return changes;
    }
    Book book;
    std::optional<Notebook> opened;
};

TEST_F(ManageRealData, ARenamedSectionIsPlacedAndRenamedInItsTable) {
    Notebook& notebook = open();
    const Identity16 identity = header_of(book.bytes("Notes/Technical.one")).file;
    auto renamed = notebook.rename("Notes/Technical.one", "Tech");
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(*renamed, "Notes/Tech.one");
    EXPECT_FALSE(fs::exists(book.root / "Notes/Technical.one"));
    const Bytes file = book.bytes("Notes/Tech.one");
    expect_placed(file, table_of("Notes"), "Tech.one");
    // The order matters: the file must have its new name before it is placed under it, and the
    // table is committed last, when there is a file for the new name to refer to.
    EXPECT_EQ(file_changes(), (std::vector<std::string>{
                                  "rename Notes/Technical.one", "place Notes/Tech.one",
                                  "commit Notes/Open Notebook.onetoc2"}));
    auto entry = notebook.entry("Notes", "Tech.one");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->identity, identity);
    // The table names it by its new name: the refreshed tree resolves it, nothing is left over.
    const auto* notes = *notebook.folder("Notes");
    EXPECT_TRUE(std::ranges::none_of(notes->unresolved, [&](const auto& r) { return r.file == identity; }));
}

TEST_F(ManageRealData, ARenamedGroupIsPlacedThroughItsTable) {
    Notebook& notebook = open();
    const Identity16 identity = table_of("Tools");
    auto renamed = notebook.rename("Tools", "Utilities");
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(*renamed, "Utilities");
    // A group's name and ancestor are stored in the header of its own table, so that file is
    // checked, against the identity of the root's table.
    expect_placed(book.bytes("Utilities/Open Notebook.onetoc2"), table_of(""), "Utilities");
    EXPECT_EQ(lists(book.bytes("Open Notebook.onetoc2"), identity), true);
    auto entry = notebook.entry("", "Utilities");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->identity, identity);
    EXPECT_TRUE(notebook.entry("Utilities", "Acronyms.one"));
}

// A new empty section and one OneNote created and never gave a revision, neither listed yet: each
// renamed is placed, entered in the table, and still reads as an empty section.
TEST_F(ManageRealData, RenamingASectionTheTableDoesNotListEntersIt) {
    auto image = onestore::create::create_empty_section("Stray.one", std::nullopt);
    ASSERT_TRUE(image);
    const struct {
        std::string from;
        std::string to;
        Bytes bytes;
    } rows[] = {
        {"Tools/Stray.one", "Kept", std::move(*image)},
        {"Tools/Placeholder.one", "Started", onestore::testing::placeholder_section()},
    };
    // Written straight to disk, past the notebook and before open, which is what leaves them out
    // of the table.
    for (const auto& row : rows) {
        std::ofstream out(book.root / row.from, std::ios::binary);
        out.write(reinterpret_cast<const char*>(row.bytes.data()),
                  static_cast<std::streamsize>(row.bytes.size()));
    }
    Notebook& notebook = open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.from);
        const Identity16 identity = header_of(row.bytes).file;
        ASSERT_EQ(lists(book.bytes("Tools/Open Notebook.onetoc2"), identity), false);
        auto renamed = notebook.rename(row.from, row.to);
        ASSERT_TRUE(renamed) << renamed.error();
        EXPECT_EQ(lists(book.bytes("Tools/Open Notebook.onetoc2"), identity), true);
        const Bytes file = book.bytes("Tools/" + row.to + ".one");
        expect_placed(file, table_of("Tools"), row.to + ".one");
        auto read = onestore::section::ReadOnly::parse(file);
        ASSERT_TRUE(read) << read.error();
        auto pages = read->stored_pages();
        ASSERT_TRUE(pages) << pages.error();
        EXPECT_TRUE(pages->empty());
    }
}

TEST_F(ManageRealData, RenameRefusalsChangeNothing) {
    // A group below the root may be called like the bin; only the root's is the bin.
    fs::create_directories(book.root / "Personal/Sub");
    Notebook& notebook = open();
    ASSERT_TRUE(notebook.toc("Personal/Sub"));
    ASSERT_TRUE(notebook.refresh());
    // Whatever toc and refresh did is dropped from the log, so that the check for no changes
    // covers the refused renames alone.
    book.storage->calls.clear();

    // Without a sentence the case expects AlreadyExists, for a name taken in the same folder.
    struct Case {
        std::string path;
        std::string name;
        std::optional<Sentence> sentence;
    };
    // The length passed with "a\0b" keeps the null byte in the name; built from the plain literal
    // the string would end at "a", a usable name. The bin's name is refused whatever its case, and
    // the bin itself cannot be renamed, here to "Bin".
    for (const Case& refused : std::vector<Case>{
             {"Notes/Technical.one", ".", Sentence::UnusableName},
             {"Tools", ".", Sentence::UnusableName},
             {"Tools", "..", Sentence::UnusableName},
             {"Tools", "a\\b", Sentence::UnusableName},
             {"Tools", "a/b", Sentence::UnusableName},
             {"Tools", "", Sentence::UnusableName},
             {"Tools", std::string("a\0b", 3), Sentence::UnusableName},
             {"Notes/Technical.one", "LPT3", Sentence::UnusableName},
             {"Notes/Technical.one", "x:y", Sentence::UnusableName},
             {"Notes/Technical.one", "Tech ", Sentence::UnusableName},
             {"Notes/Technical.one", "Javascript", std::nullopt},
             {"Tools", "Notes", std::nullopt},
             {"Tools", "OneNote_RecycleBin", Sentence::BinName},
             {"Tools", "onenote_RECYCLEBIN", Sentence::BinName},
             {"OneNote_RecycleBin", "Bin", Sentence::BinStays},
         }) {
        SCOPED_TRACE(refused.path + " to " + refused.name);
        auto result = notebook.rename(refused.path, refused.name);
        ASSERT_FALSE(result);
        if (refused.sentence) {
            EXPECT_TRUE(result.error().is(*refused.sentence)) << result.error();
        } else {
            EXPECT_EQ(result.error(), Error::io(IoError{IoKind::AlreadyExists, 0, {}}));
        }
    }
    EXPECT_TRUE(file_changes().empty());

    auto below = notebook.rename("Personal/Sub", "OneNote_RecycleBin");
    ASSERT_TRUE(below) << below.error();
    EXPECT_EQ(*below, "Personal/OneNote_RecycleBin");

    auto missing = notebook.rename("Notes/Gone.one", "Here");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(is_io(missing.error(), IoKind::NotFound));
}

TEST_F(ManageRealData, AMovedSectionIsPlacedAndListedOnlyInItsNewTable) {
    Notebook& notebook = open();
    const Identity16 identity = header_of(book.bytes("Notes/Technical.one")).file;
    auto moved = notebook.move_entry("Notes/Technical.one", "Tools");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, "Tools/Technical.one");
    expect_placed(book.bytes("Tools/Technical.one"), table_of("Tools"), "Technical.one");
    EXPECT_EQ(lists(book.bytes("Tools/Open Notebook.onetoc2"), identity), true);
    EXPECT_EQ(lists(book.bytes("Notes/Open Notebook.onetoc2"), identity), false);
    // The new table is committed before the old one, so a failure in between leaves the section
    // listed twice and not missing from both.
    EXPECT_EQ(file_changes(), (std::vector<std::string>{
                                  "rename Notes/Technical.one", "place Tools/Technical.one",
                                  "commit Tools/Open Notebook.onetoc2",
                                  "commit Notes/Open Notebook.onetoc2"}));
    auto entry = notebook.entry("Tools", "Technical.one");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->identity, identity);
    EXPECT_FALSE(notebook.entry("Notes", "Technical.one"));
}

TEST_F(ManageRealData, AGroupMovesOnlyOutsideItselfAndNeverBecomesTheBin) {
    fs::create_directories(book.root / "Tools/Sub");
    fs::create_directories(book.root / "Tools0");
    fs::create_directories(book.root / "Personal/OneNote_RecycleBin");
    Notebook& notebook = open();
    ASSERT_TRUE(notebook.toc("Personal/OneNote_RecycleBin"));
    ASSERT_TRUE(notebook.refresh());
    book.storage->calls.clear();

    struct Case {
        std::string path;
        std::string folder;
        std::optional<Sentence> sentence;
    };
    // Without a sentence the case expects InvalidInput: a group into itself or a folder below it,
    // an entry into the folder it is already in, or the bin into another folder. A group that
    // merely bears the bin's name may not go to the root, where it would become the bin.
    for (const Case& refused : std::vector<Case>{
             {"Tools", "Tools/Sub", std::nullopt},
             {"Tools", "Tools", std::nullopt},
             {"Tools", "", std::nullopt},
             {"Notes/Technical.one", "Notes", std::nullopt},
             {"OneNote_RecycleBin", "Tools", std::nullopt},
             {"Tools/Acronyms.one", "Tools", std::nullopt},
             {"Personal/OneNote_RecycleBin", "", Sentence::BinStays},
         }) {
        SCOPED_TRACE(refused.path + " into " + refused.folder);
        auto result = notebook.move_entry(refused.path, refused.folder);
        ASSERT_FALSE(result);
        if (refused.sentence) {
            EXPECT_TRUE(result.error().is(*refused.sentence)) << result.error();
        } else {
            EXPECT_EQ(result.error(), Error::io(IoError{IoKind::InvalidInput, 0, {}}));
        }
    }
    // A name taken in the destination.
    fs::create_directories(book.root / "Tools0/Tools");
    // Unlike rename, which reports a taken name as AlreadyExists, a move reports it as
    // InvalidInput.
    auto taken = notebook.move_entry("Tools", "Tools0");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), Error::io(IoError{IoKind::InvalidInput, 0, {}}));
    EXPECT_TRUE(file_changes().empty());
    // Frees the name for the move that must succeed. A folder has to be empty for remove, so this
    // would throw if the refused move had put something in it.
    fs::remove(book.root / "Tools0/Tools");

    // "Tools0" begins with "Tools" but is not inside it.
    const Identity16 identity = table_of("Tools");
    auto moved = notebook.move_entry("Tools", "Tools0");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, "Tools0/Tools");
    expect_placed(book.bytes("Tools0/Tools/Open Notebook.onetoc2"), table_of("Tools0"), "Tools");
    EXPECT_EQ(lists(book.bytes("Tools0/Open Notebook.onetoc2"), identity), true);
    EXPECT_EQ(lists(book.bytes("Open Notebook.onetoc2"), identity), false);
    EXPECT_TRUE(notebook.entry("Tools0/Tools", "Acronyms.one"));
}

TEST_F(ManageRealData, ASetAsideCopyMovesWithoutPlacementOrEntry) {
    // An exact copy carries the same identity in its header as the original, so it is set aside
    // and reported without one.
    fs::copy_file(book.root / "Tools/Acronyms.one", book.root / "Tools/Acronyms copy.one");
    Notebook& notebook = open();
    auto copy = notebook.entry("Tools", "Acronyms copy.one");
    ASSERT_TRUE(copy) << copy.error();
    ASSERT_TRUE(copy->set_aside);
    ASSERT_FALSE(copy->identity);
    // The table cannot order what it does not know: the copy is left out, the rest ordered.
    const std::vector<std::string> order = {"Tools/Acronyms copy.one", "Tools/Acronyms.one"};
    ASSERT_TRUE(notebook.reorder("Tools", order));
    book.storage->calls.clear();
    const Bytes before = book.bytes("Tools/Acronyms copy.one");
    const Bytes personal = book.bytes("Personal/Open Notebook.onetoc2");
    auto moved = notebook.move_entry("Tools/Acronyms copy.one", "Personal");
    ASSERT_TRUE(moved) << moved.error();
    // With no identity there is nothing to list, so the move is a bare rename: the header keeps
    // its old placement, and neither table is committed.
    EXPECT_EQ(book.bytes("Personal/Acronyms copy.one"), before);
    EXPECT_EQ(book.bytes("Personal/Open Notebook.onetoc2"), personal);
    EXPECT_EQ(file_changes(), std::vector<std::string>{"rename Tools/Acronyms copy.one"});
}

TEST_F(ManageRealData, AFailedRemovalLeavesTheMovedSectionListedTwice) {
    Notebook& notebook = open();
    const Identity16 identity = header_of(book.bytes("Notes/Technical.one")).file;
    const Error busy = Error::io(IoError{IoKind::WouldBlock, 0, {}});
    // The last step of the move is made to fail, when the file has been moved and the new table
    // committed. None of this is undone: the caller gets the error, yet the section stands in its
    // new folder.
    book.storage->failures.emplace("commit", std::pair{std::string("Notes/Open Notebook.onetoc2"), busy});
    auto moved = notebook.move_entry("Notes/Technical.one", "Tools");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), busy);
    EXPECT_TRUE(fs::exists(book.root / "Tools/Technical.one"));
    EXPECT_EQ(lists(book.bytes("Tools/Open Notebook.onetoc2"), identity), true);
    EXPECT_EQ(lists(book.bytes("Notes/Open Notebook.onetoc2"), identity), true);
}

TEST_F(ManageRealData, MoveSectionCompletionTakesTheEntryOutOfItsOldTable) {
    Notebook& notebook = open();
    const Identity16 identity = header_of(book.bytes("Notes/Javascript.one")).file;
    // Without an identity there is no entry to take out, so the call succeeds and touches nothing,
    // not even to read.
    ASSERT_TRUE(notebook.move_section(std::nullopt, "Notes"));
    EXPECT_TRUE(book.storage->calls.empty());
    // Takes out the entry alone; the file stays where it is, as the single commit in the log
    // shows.
    ASSERT_TRUE(notebook.move_section(identity, "Notes"));
    EXPECT_EQ(lists(book.bytes("Notes/Open Notebook.onetoc2"), identity), false);
    EXPECT_EQ(file_changes(), std::vector<std::string>{"commit Notes/Open Notebook.onetoc2"});
}

}  // namespace
}  // namespace notebook::session
