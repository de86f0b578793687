/*
 * Runs the whole discovery scan over temporary folders and checks the folder tree, the list of
 * unavailable entries and the new cache it returns. A scripted source stands between the scan and
 * the disk: it logs each file read, and its hooks can replace a read or a directory listing to
 * imitate busy, missing, oversized or changing files. Several tests pass the cache of one scan
 * into the next to show which files are read again. Two outcomes are kept apart throughout: a
 * fault recorded beside the affected entry, and an error that ends the scan.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/discover/scan.hpp"
#include "notebook/tests/discover/folders.hpp"

namespace notebook::discover {
namespace {

using base::os::Kind;
using testing::Bytes;
using testing::discover_with;
using testing::file_identity;
using testing::new_section;
using testing::new_table;
using testing::Scripted;
using testing::TempFolder;

// Lists the sections directly in this folder, in the folder's own order, without going into
// subfolders.
std::vector<std::string> section_paths(const Folder& folder) {
    std::vector<std::string> out;
    for (const auto& s : folder.sections) out.push_back(s.path);
    return out;
}

std::vector<std::string> folder_paths(const Folder& folder) {
    std::vector<std::string> out;
    for (const auto& f : folder.folders) out.push_back(f.path);
    return out;
}

// Gives the first entry with this path, or null when there is none. The pointer refers into
// folder, so the scan result must outlive it.
const Unavailable* unavailable(const Folder& folder, const std::string& path) {
    for (const auto& u : folder.unavailable) {
        if (u.path == path) return &u;
    }
    return nullptr;
}

TEST(DiscoverScan, EmptyRoot) {
    TempFolder notebook;
    Scripted source(notebook.path());
    const auto found = discover_with(source);
    ASSERT_TRUE(found.root.has_value()) << found.root.error();
    // A folder without a table or any entry is a valid notebook, equal to a default Folder, whose
    // path is empty.
    EXPECT_EQ(*found.root, Folder{});
    EXPECT_TRUE(found.cache.reads.empty());
}

TEST(DiscoverScan, WhichNamesAreSectionsTablesOrNothing) {
    TempFolder notebook;
    const auto section = new_section();
    // All these files hold the same valid section, so only the name can decide whether one is
    // taken. The extension counts in any letter case, and a leading dot alone does not hide a
    // section.
    for (const auto* name : {"A.ONE", ".NET.one", "A.one.bak", "~$A.one", "._A.one", ".hidden.txt",
                             "notes.txt", "Dot.one"}) {
        notebook.write(name, section);
    }
    notebook.write("Open Notebook.onetoc2", new_table({}));
    notebook.write(".git/B.one", section);
    notebook.write("Section1_onefiles/C.one", section);
    notebook.write("x_ONEFILES/D.one", section);
    // Folders whose names end in "_onefiles", in any letter case, are skipped. Here the suffix is
    // followed by one more letter, so the folder is scanned like any other.
    notebook.write("_onefilesX/E.one", section);
    Scripted source(notebook.path());

    const auto found = discover_with(source);
    ASSERT_TRUE(found.root.has_value()) << found.root.error();
    const auto& root = *found.root;
    // ".NET.one" is a section like any other; every copy of one section is one claim set.
    EXPECT_EQ(section_paths(root), (std::vector<std::string>{".NET.one", "A.ONE", "Dot.one"}));
    EXPECT_EQ(folder_paths(root), (std::vector<std::string>{"_onefilesX"}));
    EXPECT_EQ(section_paths(root.folders.at(0)), (std::vector<std::string>{"_onefilesX/E.one"}));
    EXPECT_EQ(root.toc, "Open Notebook.onetoc2");
    // Names that are passed over leave no trace; unavailable is for entries the user would expect
    // to see.
    EXPECT_TRUE(root.unavailable.empty());
    // The five records are the three sections at the root, the table, and the section in
    // "_onefilesX".
    EXPECT_EQ(found.cache.reads.size(), 5u);
    // The table has no references, so the names follow in byte order: "." (0x2E), "A", "D", then
    // "_" (0x5F).
    EXPECT_EQ(root.order, (std::vector<std::string>{".NET.one", "A.ONE", "Dot.one", "_onefilesX"}));
}

TEST(DiscoverScan, TableOrderComesFirstAndUnresolvedReferencesStay) {
    TempFolder notebook;
    // The images are kept in variables because the table below needs the file identity of each
    // one.
    const auto a = new_section(), b = new_section(), c = new_section(), group = new_table({});
    Identity missing{};
    // No file written here has this identity, so the reference that uses it can find nothing.
    missing.fill(0x77);
    notebook.write("A.one", a);
    notebook.write("B.one", b);
    notebook.write("C.one", c);
    notebook.write("Group/Open Notebook.onetoc2", group);
    notebook.write("Plain/D.one", new_section());
    // A reference to a group carries the identity of the table file inside that group, since a
    // directory has none of its own.
    notebook.write("Open Notebook.onetoc2", new_table({{"C.one", file_identity(c), 1},
                                                       {"Group", file_identity(group), 2},
                                                       {"Gone.one", missing, 3},
                                                       {"A.one", file_identity(a), 4}},
                                                      0x00112233));
    Scripted source(notebook.path());
    const auto found = discover_with(source);
    ASSERT_TRUE(found.root.has_value()) << found.root.error();
    const auto& root = *found.root;
    // C and A come in table order, 1 and 4. B is on disk but not in the table, so it follows them.
    EXPECT_EQ(section_paths(root), (std::vector<std::string>{"C.one", "A.one", "B.one"}));
    EXPECT_EQ(folder_paths(root), (std::vector<std::string>{"Group", "Plain"}));
    // The order list mixes sections and folders: first what the table names, with the missing file
    // left out, then B and Plain, which it does not name.
    EXPECT_EQ(root.order, (std::vector<std::string>{"C.one", "Group", "A.one", "B.one", "Plain"}));
    ASSERT_EQ(root.unresolved.size(), 1u);
    EXPECT_EQ(root.unresolved[0].filename, "Gone.one");
    EXPECT_EQ(root.color, 0x00112233u);
    // The cached record keeps the table whole.
    const auto& held =
        std::get<Held::Toc>(found.cache.reads.at("Open Notebook.onetoc2").held.value);
    // All four references are still in the record, though only one is unresolved in the folder.
    // The next scan can thus match them again against whatever is on disk by then.
    EXPECT_EQ(held.unresolved.size(), 4u);
    EXPECT_EQ(root.folders[0].identity, file_identity(group));
    // A folder without a table is still a group; it just has no toc.
    EXPECT_FALSE(root.folders[1].toc.has_value());
}

TEST(DiscoverScan, StrayEntriesAreShownAndNeverStopTheNotebook) {
    TempFolder notebook;
    const auto section = new_section();
    notebook.write("A.one", section);
    notebook.write("Open Notebook.onetoc2", new_table({}));
    // A sync client's conflict copy sorts before the table itself.
    notebook.write("Open Notebook (conflict 2).onetoc2", new_table({}));
    // On a POSIX system the backslash is an ordinary character of this one filename. It is refused
    // because a path component may not contain one.
    notebook.write("back\\slash.one", section);
    std::filesystem::create_symlink(notebook / "A.one", notebook / "Linked.one");
    TempFolder elsewhere;
    elsewhere.write("F.one", new_section());
    // The link leads to a folder with a good section, so an empty folder list below shows that the
    // scan did not follow it.
    std::filesystem::create_directory_symlink(elsewhere.path(), notebook / "LinkedGroup");
    Scripted source(notebook.path());

    const auto found = discover_with(source);
    ASSERT_TRUE(found.root.has_value()) << found.root.error();
    const auto& root = *found.root;
    EXPECT_EQ(root.toc, "Open Notebook.onetoc2");
    EXPECT_EQ(section_paths(root), (std::vector<std::string>{"A.one"}));
    EXPECT_TRUE(root.folders.empty());
    for (const auto* path :
         {"Open Notebook (conflict 2).onetoc2", "back\\slash.one", "Linked.one"}) {
        const auto* shown = unavailable(root, path);
        ASSERT_NE(shown, nullptr) << path;
        EXPECT_EQ(shown->cause.kind, UnavailableCause::Kind::Unsupported) << path;
        EXPECT_EQ(shown->reason, std::string("Invalid or unsupported directory entry: ") + path);
    }
    // Three and not four: the linked folder is neither entered nor shown, while the linked section
    // is shown.
    EXPECT_EQ(root.unavailable.size(), 3u);
    // The extra table is set aside by its name and is not read, so it has no cache record.
    EXPECT_FALSE(found.cache.reads.contains("Open Notebook (conflict 2).onetoc2"));
}

TEST(DiscoverScan, OldCopyOfASectionTakesItsNameBack) {
    TempFolder notebook;
    // Three separate images, so that the file found under a name afterwards can be told from the
    // others.
    const auto lone = new_section(), kept = new_section(), old = new_section();
    notebook.write("Lone.one.old", lone);
    notebook.write("Kept.one", kept);
    notebook.write("Kept.one.old", old);
    Scripted source(notebook.path());
    const auto found = discover_with(source);
    ASSERT_TRUE(found.root.has_value()) << found.root.error();
    // The scan renames on disk here: "Lone.one.old" becomes "Lone.one" and is then listed as a
    // normal section.
    EXPECT_EQ(section_paths(*found.root), (std::vector<std::string>{"Kept.one", "Lone.one"}));
    // Reading the file back shows that the original bytes moved to the new name.
    EXPECT_EQ(testing::file_identity(base::testing::read_file(notebook / "Lone.one")),
              file_identity(lone));
    EXPECT_FALSE(std::filesystem::exists(notebook / "Lone.one.old"));
    // With its name taken, the ".old" file is left alone.
    EXPECT_TRUE(std::filesystem::exists(notebook / "Kept.one.old"));
    EXPECT_TRUE(found.root->unavailable.empty());

    // A source that cannot move it shows it.
    TempFolder other;
    other.write("Lone.one.old", lone);
    Scripted fixed(other.path());
    // When the move is refused, the file must not vanish from view: it is listed under its ".old"
    // name and the scan goes on.
    fixed.can_restore = false;
    const auto shown = discover_with(fixed);
    ASSERT_TRUE(shown.root.has_value()) << shown.root.error();
    EXPECT_TRUE(shown.root->sections.empty());
    const auto* entry = unavailable(*shown.root, "Lone.one.old");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->cause.kind, UnavailableCause::Kind::Unsupported);
}

// The kind of error and the role of the file together choose the outcome. A section that is
// missing, forbidden, damaged or too large is recorded and the rest of the notebook still opens.
// An unclassified error on a section, or a failure of the root table, ends the scan.
TEST(DiscoverScan, FailuresOfOneEntryAreRecordedOthersEndTheScan) {
    const auto section = new_section();
    const auto error = [](Kind kind, int code = 0) { return base::os::Error{kind, code, {}}; };
    struct Case {
        const char* what;
        std::string file;
        base::os::Error failure;
        // The cause of the recorded entry, or none when the scan ends.
        std::optional<UnavailableCause::Kind> cause;
    };
    const std::vector<Case> cases = {
        {"a missing section", "A.one", error(Kind::NotFound), UnavailableCause::Kind::Inaccessible},
        {"a forbidden section", "A.one", error(Kind::PermissionDenied),
         UnavailableCause::Kind::Inaccessible},
        {"a damaged section", "A.one", error(Kind::InvalidData), UnavailableCause::Kind::Damaged},
        {"a section too large", "A.one", error(Kind::FileTooLarge),
         UnavailableCause::Kind::Damaged},
        {"a section failing otherwise", "A.one", error(Kind::Other, EIO), std::nullopt},
        {"a missing group file", "G/B.one", error(Kind::NotFound),
         UnavailableCause::Kind::Inaccessible},
        {"a forbidden table", "Open Notebook.onetoc2", error(Kind::PermissionDenied), std::nullopt},
    };
    // Each case gets a fresh notebook and source, so neither files nor call counts carry over.
    for (const auto& c : cases) {
        TempFolder notebook;
        notebook.write("A.one", section);
        notebook.write("Open Notebook.onetoc2", new_table({}));
        notebook.write("G/Open Notebook.onetoc2", new_table({}));
        notebook.write("G/B.one", new_section());
        Scripted source(notebook.path());
        // A hook that returns no value lets the real read go ahead; a returned error takes its
        // place. Only the one file of the case fails, and the others are read from disk.
        source.on_read = [&](std::string_view file, int) -> std::optional<IoResult<Bytes>> {
            if (file == c.file) return std::unexpected(c.failure);
            return std::nullopt;
        };
        const auto found = discover_with(source);
        if (!c.cause) {
            ASSERT_FALSE(found.root.has_value()) << c.what;
            // The error names the file that failed, not the folder being scanned.
            EXPECT_EQ(found.root.error().kind(), Error::Kind::Io) << c.what;
            EXPECT_EQ(found.root.error().path(), c.file) << c.what;
            continue;
        }
        ASSERT_TRUE(found.root.has_value()) << c.what << ": " << found.root.error();
        // A failure inside a group is recorded in that group's own list, so "G/B.one" has to be
        // looked up there and not at the root.
        const auto& folder = c.file.starts_with("G/") ? found.root->folders.at(0) : *found.root;
        const auto* shown = unavailable(folder, c.file);
        ASSERT_NE(shown, nullptr) << c.what;
        EXPECT_EQ(shown->cause.kind, *c.cause) << c.what;
        EXPECT_TRUE(shown->reason.starts_with("Cannot read " + c.file + ": ")) << shown->reason;
    }

    // A table that fails in a group takes the group out, shown in its parent.
    TempFolder notebook;
    // Parentheses make this 2000 bytes of value 0x41, which is not a valid store file; braces
    // would make a list of two bytes.
    notebook.write("G/Open Notebook.onetoc2", Bytes(2000, 0x41));
    notebook.write("G/B.one", new_section());
    notebook.write("Bad.one", Bytes(2000, 0x41));
    Scripted source(notebook.path());
    const auto found = discover_with(source);
    ASSERT_TRUE(found.root.has_value()) << found.root.error();
    // The group goes as a whole, although its section B could be read, because its table could
    // not.
    EXPECT_TRUE(found.root->folders.empty());
    ASSERT_NE(unavailable(*found.root, "G"), nullptr);
    EXPECT_EQ(unavailable(*found.root, "G")->cause.kind, UnavailableCause::Kind::Damaged);
    // The entry is marked as a folder, so it can be told from a file that failed.
    EXPECT_TRUE(unavailable(*found.root, "G")->folder);
    // The reason names the table inside the group, while the entry itself carries the path of the
    // group.
    EXPECT_TRUE(unavailable(*found.root, "G")
                    ->reason.starts_with("Invalid notebook file G/Open Notebook.onetoc2: "));
    ASSERT_NE(unavailable(*found.root, "Bad.one"), nullptr);
    EXPECT_EQ(unavailable(*found.root, "Bad.one")->cause.kind, UnavailableCause::Kind::Damaged);
    // What the failed group had read stays in the new cache.
    EXPECT_TRUE(found.cache.reads.contains("G/B.one"));

    // The same table at the root ends the scan; so does a section where a table should be.
    notebook.write("Open Notebook.onetoc2", new_section());
    // The group's damaged table is still there, but this time the fault is at the root, which has
    // no parent folder to show it in.
    const auto ended = discover_with(source);
    ASSERT_FALSE(ended.root.has_value());
    // The section is well formed and is refused only because a table was expected under this name,
    // which is noticed at the very start of the file.
    EXPECT_EQ(ended.root.error().to_string(),
              "Invalid notebook file Open Notebook.onetoc2: Unexpected file type or checksum "
              "mismatch at byte 0x0");
}

// A busy file is tried again after a pause, up to four reads in all, and only then treated as
// failed. For a section that means an entry marked Busy; for the root table it ends the scan.
TEST(DiscoverScan, ABusyFileIsReadFourTimes) {
    TempFolder notebook;
    notebook.write("A.one", new_section());
    notebook.write("Open Notebook.onetoc2", new_table({}));
    Scripted source(notebook.path());
    std::string busy = "A.one";
    source.on_read = [&](std::string_view file, int) -> std::optional<IoResult<Bytes>> {
        if (file == busy) return std::unexpected(base::os::Error{Kind::WouldBlock, 0, {}});
        return std::nullopt;
    };
    // A steady clock cannot be set back during the test, so the lower bound on the waiting time is
    // reliable.
    const auto start = std::chrono::steady_clock::now();
    const auto found = discover_with(source);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(found.root.has_value()) << found.root.error();
    EXPECT_EQ(std::count(source.reads.begin(), source.reads.end(), "A.one"), 4);
    // Four reads leave three pauses, which together must last at least 750 ms, an average of 250
    // ms each.
    EXPECT_GE(waited, std::chrono::milliseconds(750));
    const auto* shown = unavailable(*found.root, "A.one");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->cause.kind, UnavailableCause::Kind::Busy);

    // Free on the third try: read.
    source.reads.clear();
    // Calls are counted from 0, so calls 0 and 1 fail and call 2 reads the real file, still within
    // the four tries. The error kind differs from the one above: both count as busy.
    source.on_read = [&](std::string_view file, int call) -> std::optional<IoResult<Bytes>> {
        if (file == "A.one" && call < 2)
            return std::unexpected(base::os::Error{Kind::ResourceBusy, 0, {}});
        return std::nullopt;
    };
    const auto later = discover_with(source);
    ASSERT_TRUE(later.root.has_value());
    EXPECT_EQ(section_paths(*later.root), (std::vector<std::string>{"A.one"}));

    // A busy table ends the scan.
    busy = "Open Notebook.onetoc2";
    // The table cannot be recorded as unavailable as the section was, because the root folder
    // cannot be put together without it.
    source.on_read = [&](std::string_view file, int) -> std::optional<IoResult<Bytes>> {
        if (file == busy) return std::unexpected(base::os::Error{Kind::WouldBlock, 0, {}});
        return std::nullopt;
    };
    const auto ended = discover_with(source);
    ASSERT_FALSE(ended.root.has_value());
    EXPECT_EQ(ended.root.error().kind(), Error::Kind::Io);
}

// A file is read again only when its listing, size and modification time, differs from the cached
// record, or when that record cannot be used. Each step below passes an earlier cache into a new
// scan and looks at the log of reads.
TEST(DiscoverScan, UnchangedFilesComeFromTheOldCache) {
    TempFolder notebook;
    notebook.write("A.one", new_section(7));
    notebook.write("B.one", new_section());
    notebook.write("Open Notebook.onetoc2", new_table({}));
    Scripted source(notebook.path());
    const auto first = discover_with(source);
    ASSERT_TRUE(first.root.has_value());
    // An empty old cache means that both sections and the table must be read.
    EXPECT_EQ(source.reads.size(), 3u);
    // Contents holds the two sections only; the bytes of a table are not kept.
    EXPECT_EQ(first.cache.contents.size(), 2u);

    source.reads.clear();
    const auto second = discover_with(source, first.cache);
    ASSERT_TRUE(second.root.has_value());
    EXPECT_TRUE(source.reads.empty());
    // A tree built from the cache must equal the one built from the files, since callers cannot
    // see which of the two they were given.
    EXPECT_EQ(*second.root, *first.root);
    EXPECT_EQ(second.cache.reads, first.cache.reads);
    // Nothing was read, so there are no bytes to hand over. A caller must not expect contents to
    // cover every record.
    EXPECT_TRUE(second.cache.contents.empty());

    // A new modification time reads the file again.
    std::filesystem::last_write_time(
        notebook / "B.one", std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    source.reads.clear();
    const auto third = discover_with(source, second.cache);
    ASSERT_TRUE(third.root.has_value());
    // Only the touched file is read again; A and the table still come from the cache.
    EXPECT_EQ(source.reads, (std::vector<std::string>{"B.one"}));

    // A cached header that no longer parses is not trusted.
    auto spoiled = third.cache;
    // The text keeps its 2048 digits and the listing still matches, so only the check of the
    // header itself can reject this record.
    spoiled.reads.at("A.one").header = std::string(2048, '0');
    source.reads.clear();
    ASSERT_TRUE(discover_with(source, spoiled).root.has_value());
    EXPECT_EQ(source.reads, (std::vector<std::string>{"A.one"}));

    // Out of reach on the network, a file keeps its earlier record whatever its listing says.
    std::filesystem::last_write_time(
        notebook / "A.one", std::filesystem::file_time_type::clock::now() + std::chrono::hours(2));
    // Only a network error gets this treatment. The listing of A has just changed, so the scan
    // must try to read it, and it falls back to the old record when that read fails.
    source.on_read = [](std::string_view file, int) -> std::optional<IoResult<Bytes>> {
        if (file == "A.one") return std::unexpected(base::os::Error::from_code(ECONNRESET));
        return std::nullopt;
    };
    const auto unreachable = discover_with(source, third.cache);
    ASSERT_TRUE(unreachable.root.has_value()) << unreachable.root.error();
    // The record keeps its old modification time, so it still differs from the listing and a later
    // scan will try the file again.
    EXPECT_EQ(unreachable.cache.reads.at("A.one"), third.cache.reads.at("A.one"));
    EXPECT_EQ(section_paths(*unreachable.root), section_paths(*third.root));
}

// A placeholder is a small file that a cloud client leaves in place of one it has not downloaded.
// The scan turns its name back into that of the real file and looks for that name in the old
// cache.
TEST(DiscoverScan, PlaceholdersOpenOnlyFromTheCache) {
    TempFolder notebook;
    const auto section = new_section();
    notebook.write("A.one", section);
    Scripted source(notebook.path());
    const auto first = discover_with(source);
    ASSERT_TRUE(first.root.has_value());

    // The cloud client took the file away and left its placeholder.
    std::filesystem::remove(notebook / "A.one");
    // The leading dot and the ".icloud" ending are taken off, so this entry stands for "A.one".
    // Its single byte is no section and must not be read as one.
    notebook.write(".A.one.icloud", {1});
    notebook.write(".B.one.icloud", {1});
    source.reads.clear();
    const auto found = discover_with(source, first.cache);
    ASSERT_TRUE(found.root.has_value()) << found.root.error();
    EXPECT_TRUE(source.reads.empty());
    // A has a record from the first scan and is listed under its real name, as if the file were
    // still there.
    EXPECT_EQ(section_paths(*found.root), (std::vector<std::string>{"A.one"}));
    // B was never read, so there is nothing to show but its name and the cause.
    const auto* b = unavailable(*found.root, "B.one");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->cause.kind, UnavailableCause::Kind::NotDownloaded);
    EXPECT_EQ(b->reason, "Not downloaded to this device yet");
}

TEST(DiscoverScan, LimitsOfDepthEntriesAndBytes) {
    TempFolder notebook;
    notebook.write("L1/L2/A.one", new_section());
    Scripted source(notebook.path());
    // The values of Limits are the number of entries, the bytes of one file and the depth. L1 is
    // at depth 1 and L1/L2 at depth 2, so a depth of 2 is just enough.
    EXPECT_TRUE(discover_with(source, {}, Limits{100, 1 << 20, 2}).root.has_value());
    // One level less ends the whole scan and names the folder that lies too deep; it is not
    // recorded as an unavailable group.
    const auto deep = discover_with(source, {}, Limits{100, 1 << 20, 1});
    ASSERT_FALSE(deep.root.has_value());
    EXPECT_EQ(deep.root.error().to_string(), "Discovery limit exceeded at L1/L2");

    // Entries: the root (1) and L1 (1) fit a budget of 3; L2's listing does not fit what is left
    // and is shown as damaged, uncharged; the root alone over the budget ends the scan.
    notebook.write("L1/L2/B.one", new_section());
    // The root and L1 have used two of the three entries, and L2 now lists two sections where one
    // is left.
    const auto budget = discover_with(source, {}, Limits{3, 1 << 20, 64});
    ASSERT_TRUE(budget.root.has_value()) << budget.root.error();
    const auto& l1 = budget.root->folders.at(0);
    ASSERT_NE(unavailable(l1, "L1/L2"), nullptr);
    EXPECT_EQ(unavailable(l1, "L1/L2")->cause.kind, UnavailableCause::Kind::Damaged);
    notebook.write("Extra.one", new_section());
    notebook.write("Extra2.one", new_section());
    notebook.write("Extra3.one", new_section());
    // The root now lists L1 and three more files, four entries against a budget of three.
    const auto root = discover_with(source, {}, Limits{3, 1 << 20, 64});
    ASSERT_FALSE(root.root.has_value());
    EXPECT_EQ(root.root.error().kind(), Error::Kind::Io);
    // The root's path is empty, so nothing stands between "Cannot read " and the colon.
    EXPECT_TRUE(root.root.error().to_string().starts_with("Cannot read : "));

    // Bytes: a file of exactly the limit is read; one byte more is shown as too large.
    TempFolder sized;
    const auto section = new_section();
    sized.write("A.one", section);
    Scripted exact(sized.path());
    // The limit is taken from the image itself, so the test keeps working if the size of a new
    // section changes.
    const auto at_limit = discover_with(exact, {}, Limits{100, section.size(), 64});
    ASSERT_TRUE(at_limit.root.has_value());
    EXPECT_EQ(at_limit.root->sections.size(), 1u);
    const auto over = discover_with(exact, {}, Limits{100, section.size() - 1, 64});
    ASSERT_TRUE(over.root.has_value());
    ASSERT_NE(unavailable(*over.root, "A.one"), nullptr);
    // Too large has no cause of its own and is shown as Damaged, as in the table of failures
    // above.
    EXPECT_EQ(unavailable(*over.root, "A.one")->cause.kind, UnavailableCause::Kind::Damaged);
    // A source that hands back more than the limit ends the scan.
    exact.on_read = [&](std::string_view, int) -> std::optional<IoResult<Bytes>> {
        // The size is checked before the bytes are parsed: these zeros would otherwise be recorded
        // as a damaged section, and the scan would go on.
        return Bytes(section.size() + 1, 0);
    };
    const auto handed = discover_with(exact, {}, Limits{100, section.size(), 64});
    ASSERT_FALSE(handed.root.has_value());
    EXPECT_EQ(handed.root.error().to_string(), "Discovery limit exceeded at A.one");
}

TEST(DiscoverScan, TheBytesKeptForTheCallerStayWithinTheirCap) {
    TempFolder notebook;
    const auto a = new_section(), b = new_section(), g = new_section();
    // The caps below are multiples of one size, so they mean what they say only if the three
    // sections are equally long.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), g.size());
    notebook.write("A.one", a);
    notebook.write("B.one", b);
    notebook.write("Group/C.one", g);
    Scripted source(notebook.path());
    // The fourth value of Limits caps the total of section bytes kept in contents, apart from the
    // limit on one file.
    const struct {
        std::uint64_t cap;
        std::vector<std::string> kept;
    } cases[] = {
        {3 * a.size(), {"A.one", "B.one", "Group/C.one"}},
        // The cap counts every folder of the scan: the group's section no longer fits.
        {3 * a.size() - 1, {"A.one", "B.one"}},
        {2 * a.size(), {"A.one", "B.one"}},
        {a.size() - 1, {}},
    };
    for (const auto& c : cases) {
        // Adds the cap to any failure message, since the cases have no names.
        SCOPED_TRACE(c.cap);
        const auto found = discover_with(source, {}, Limits{100, 1 << 20, 64, c.cap});
        ASSERT_TRUE(found.root.has_value()) << found.root.error();
        std::vector<std::string> kept;
        for (const auto& [path, bytes] : found.cache.contents) {
            kept.push_back(path);
            // A section is kept whole or not at all; the cap does not cut one short.
            EXPECT_EQ(bytes.size(), a.size());
        }
        // The comparison depends on contents being walked in path order.
        EXPECT_EQ(kept, c.kept);
        // Every section is read and recorded, kept or not.
        EXPECT_EQ(found.cache.reads.size(), 3u);
    }
}

// The scan lists a folder again after its first listing and compares the two. A name that appears
// in between means the tree already built may be wrong, so the scan ends with an error and returns
// no partial result.
TEST(DiscoverScan, AFolderThatChangesDuringItsScan) {
    TempFolder notebook;
    notebook.write("G/A.one", new_section());
    Scripted source(notebook.path());
    // Passes on the real listing of the folder, but from the second call for G onwards it adds a
    // section that is not on disk. A failed listing is returned untouched.
    const auto grow = [&](std::string_view folder, std::uint64_t limit, int call) {
        auto listed = source.local().entries(folder, limit);
        if (folder == "G" && call > 0 && listed) {
            listed->push_back(Entry{"B.one", EntryKind::File, 1, 1});
        }
        return listed;
    };
    source.on_entries = grow;
    const auto changed = discover_with(source);
    ASSERT_FALSE(changed.root.has_value());
    EXPECT_EQ(changed.root.error().to_string(), "Directory changed during discovery: G");

    // A file that only grows changes nothing that counts.
    Scripted grows(notebook.path());
    // Here the same names come back with each size 100 bytes larger. That must not count as a
    // change, or a file being written to would stop the scan.
    grows.on_entries = [&](std::string_view folder, std::uint64_t limit, int call) {
        auto listed = grows.local().entries(folder, limit);
        if (call > 0 && listed) {
            for (auto& e : *listed) e.size += 100;
        }
        return listed;
    };
    EXPECT_TRUE(discover_with(grows).root.has_value());
}

TEST(DiscoverScan, ACopySavedUnderANewFileIdentityGetsACacheOfItsOwn) {
    // Saved as a copy: the same document (root object space), another file identity.
    TempFolder notebook;
    const auto original = new_section();
    auto copy = original;
    // Bytes 16 to 31 of the header hold the file identity. XOR with a value other than zero
    // changes each of them, so the new identity is sure to differ, while the rest of the file,
    // including its document, stays the same.
    for (std::size_t i = 16; i < 32; ++i) copy[i] ^= 0x5A;
    notebook.write("Notes.one", original);
    notebook.write("Notes copy.one", copy);
    // This third file is an exact copy, so it shares both the file identity and the document with
    // the original.
    notebook.write("Plain copy.one", original);
    Scripted source(notebook.path());
    const auto found = discover_with(source);
    ASSERT_TRUE(found.root.has_value()) << found.root.error();
    const auto& sections = found.root->sections;
    ASSERT_EQ(sections.size(), 3u);
    // A space sorts before a dot, so index 0 is "Notes copy.one", index 1 is "Notes.one" and index
    // 2 is the exact copy.
    EXPECT_NE(sections[0].identity, sections[2].identity);
    EXPECT_EQ(sections[0].readable()->document, sections[2].readable()->document);
    // "Notes.one" keeps the cache; the byte copy and the saved copy are both set aside.
    std::vector<std::string> aside;
    // The section that keeps the cache is not simply the first in order, since "Notes copy.one"
    // stands before it. The one left unmarked is the original, and sharing a document is enough
    // for the others to be set aside.
    for (const auto& s : sections) {
        if (s.duplicate) aside.push_back(s.path);
    }
    EXPECT_EQ(aside, (std::vector<std::string>{"Notes copy.one", "Plain copy.one"}));
}

TEST(DiscoverScan, NewCacheKeepsReadSectionBytesWithinItsBudget) {
    TempFolder notebook;
    const auto section = new_section();
    notebook.write("A.one", section);
    notebook.write("B.one", new_section());
    notebook.write("Open Notebook.onetoc2", new_table({}));
    Scripted source(notebook.path());
    const auto found = discover_with(source);
    ASSERT_TRUE(found.root.has_value());
    // The bytes are handed over unchanged, so a caller can open the section without reading the
    // file a second time.
    EXPECT_EQ(found.cache.contents.at("A.one"), section);
    // The table is read and recorded too, but only section bytes are kept.
    EXPECT_FALSE(found.cache.contents.contains("Open Notebook.onetoc2"));
    const auto& read = found.cache.reads.at("A.one");
    // Length, header text and file identity must all describe the same bytes, because a later scan
    // has just this record to go by when it does not read the file.
    EXPECT_EQ(read.length, section.size());
    EXPECT_EQ(read.header, header_text(section));
    EXPECT_EQ(read.file_id(), file_identity(section));
}

}  // namespace
}  // namespace notebook::discover
