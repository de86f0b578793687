/*
 * Runs discovery over real notebooks on disk and checks the resulting tree. The first test scans a
 * copy of one known notebook, compares its groups, sections and unresolved references with fixed
 * expectations, then passes the cache through JSON into a second scan that must read nothing and
 * give the same tree. The second test finds every topmost notebook folder under its roots, scans
 * each without restoring files, and checks why entries are unavailable. `Scripted` records its
 * reads, so that record must be cleared between two scans that are to be told apart. Each test
 * skips when its notebooks are not there.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/discover/listing.hpp"
#include "notebook/discover/scan.hpp"
#include "notebook/tests/discover/folders.hpp"

namespace notebook::discover {
namespace {

using testing::discover_with;
using testing::Scripted;
using testing::TempFolder;

// The "notebooks" folder lies beside the real fixtures; the second test takes this path's parent
// to search all of it.
std::filesystem::path study_notes() {
    return base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes";
}

// Writes the high half of each byte first, two digits a byte: 0x2F gives "2f", and a small value
// such as 0x05 keeps its zero as "05".
std::string hex(const Identity& identity) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (const auto b : identity) {
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

// The tree as text, one line per entry, for a statement of what the notebook holds.
void describe(const Folder& folder, std::vector<std::string>& lines) {
    // The table's name is added only when the folder has one, so a folder without a table reads
    // differently from one whose table is empty.
    lines.push_back("folder " + folder.path + (folder.toc ? " toc=" + *folder.toc : ""));
    for (const auto& s : folder.sections) {
        // Readable is asked first, then locked; whatever is left counts as unreadable.
        const char* state = s.readable()                                       ? "readable"
                            : std::holds_alternative<Section::Locked>(s.state) ? "locked"
                                                                               : "unreadable";
        lines.push_back("  section " + s.path + " " + state + (s.duplicate ? " duplicate" : "") +
                        " " + hex(s.identity));
    }
    // A reference may carry no file name; it then prints as "?" and the file identity tells it
    // apart.
    for (const auto& r : folder.unresolved)
        lines.push_back("  unresolved " + r.filename.value_or("?") + " " + hex(r.file) + " " +
                        std::to_string(r.order));
    for (const auto& u : folder.unavailable)
        lines.push_back("  unavailable " + u.path + ": " + u.reason);
    // Subfolders follow their parent's own entries, at the same indentation: the full path on each
    // "folder" line shows the nesting.
    for (const auto& f : folder.folders) describe(f, lines);
}

// Keeps the folder's own order without sorting, so comparing the result also checks the order of
// the sections.
std::vector<std::string> section_paths(const Folder& folder) {
    std::vector<std::string> out;
    for (const auto& s : folder.sections) out.push_back(s.path);
    return out;
}

// A reference without a file name never matches, since an empty optional equals no string.
bool unresolved(const Folder& folder, const std::string& filename) {
    return std::any_of(folder.unresolved.begin(), folder.unresolved.end(),
                       [&](const TocReference& r) { return r.filename == filename; });
}

// Returns null when no folder has that path, so callers assert on the result before using it.
const Folder* find_folder(const Folder& root, const std::string& path) {
    for (const auto* f : root.all_folders()) {
        if (f->path == path) return f;
    }
    return nullptr;
}

TEST(DiscoverStudyNotes, StatesTheTreeOfTheRealNotebook) {
    if (!std::filesystem::is_directory(study_notes())) {
        GTEST_SKIP() << "real notebook not found in " << study_notes();
    }
    // Discovery can move files back into place through its source, so it runs on a copy and the
    // fixture stays as it was.
    TempFolder copy;
    std::filesystem::copy(study_notes(), copy.path(), std::filesystem::copy_options::recursive);
    Scripted source(copy.path());
    const auto found = discover_with(source);
    ASSERT_TRUE(found.root.has_value()) << found.root.error();
    const auto& root = *found.root;
    std::vector<std::string> lines;
    describe(root, lines);
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    // From here to the end of the test, each failed check prints the whole tree with it.
    SCOPED_TRACE(text);

    EXPECT_EQ(root.toc, "Open Notebook.onetoc2");
    EXPECT_EQ(section_paths(root), (std::vector<std::string>{"Overview.one", "Quick Notes.one"}));
    // Groups in the order the notebook's table gives them.
    std::vector<std::string> groups;
    for (const auto& f : root.folders) groups.push_back(f.path);
    EXPECT_EQ(groups, (std::vector<std::string>{"OneNote_RecycleBin", "Tools", "Personal",
                                                "Information", "Security", "Notes"}));
    // The two sections and six groups above make eight: the order covers both kinds of entry.
    EXPECT_EQ(root.order.size(), 8u);

    // The two tables that hold no revision yet are groups with nothing in them.
    for (const auto* path : {"Security", "Information/New Section Group"}) {
        const auto* group = find_folder(root, path);
        ASSERT_NE(group, nullptr) << path;
        EXPECT_EQ(group->toc, "Open Notebook.onetoc2") << path;
        // `unresolved` must be empty too: a table that named a missing file would leave a
        // reference here, while these name nothing.
        EXPECT_TRUE(group->sections.empty() && group->folders.empty() && group->unresolved.empty())
            << path;
    }
    const auto* information = find_folder(root, "Information");
    ASSERT_NE(information, nullptr);
    EXPECT_EQ(section_paths(*information), (std::vector<std::string>{"Information/SE KT.one"}));
    // This one folder is "Information/New Section Group", already checked in the loop above.
    ASSERT_EQ(information->folders.size(), 1u);

    // The bin, whose deleted-pages section was missing from the copy.
    const auto* bin = find_folder(root, "OneNote_RecycleBin");
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(section_paths(*bin), (std::vector<std::string>{"OneNote_RecycleBin/QnA.one"}));
    EXPECT_TRUE(unresolved(*bin, "OneNote_DeletedPages.one"));

    // "Notes": a dot-named section is a section; the missing one stays unresolved.
    const auto* notes = find_folder(root, "Notes");
    ASSERT_NE(notes, nullptr);
    const auto paths = section_paths(*notes);
    EXPECT_EQ(paths.size(), 14u);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "Notes/.NET.one"), paths.end());
    EXPECT_EQ(paths.front(), "Notes/Daily Notes 2019.one");
    EXPECT_TRUE(unresolved(*notes, "SQL Server 2016.one"));

    // Counted over the whole tree: 2 in the root, 1 in "Information", 1 in the bin and 14 in
    // "Notes" make 18, which leaves 2 for the other groups.
    std::size_t sections = 0;
    for (const auto* s : root.all_sections()) {
        ++sections;
        EXPECT_NE(s->readable(), nullptr) << s->path;
        EXPECT_FALSE(s->duplicate) << s->path;
    }
    EXPECT_EQ(sections, 20u);
    for (const auto* f : root.all_folders()) EXPECT_TRUE(f->unavailable.empty()) << f->path;
    // The 20 sections and the eight folders named above (the root, its six groups and the one
    // inside "Information") add up to 28.
    EXPECT_EQ(found.cache.reads.size(), 28u);

    // Again with the listing kept as JSON: nothing is read, the tree is the same.
    const auto kept = read_cache(write_cache(found.cache));
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(kept->reads, found.cache.reads);
    // Without this the first scan's reads would still be in the record and the check for none
    // would fail.
    source.reads.clear();
    const auto again = discover_with(source, *kept);
    ASSERT_TRUE(again.root.has_value()) << again.root.error();
    EXPECT_TRUE(source.reads.empty());
    EXPECT_EQ(*again.root, root);
}

}  // namespace
}  // namespace notebook::discover

namespace notebook::discover {
namespace {

// Every notebook folder of the fixtures and of QUILLMERE_NOTEBOOKS (the folder itself and each
// folder below it that holds a table of contents) scans, read only: nothing is moved back.
TEST(DiscoverRealNotebooks, EveryNotebookFolderScans) {
    std::vector<std::filesystem::path> roots;
    const auto fixtures = study_notes().parent_path();
    if (std::filesystem::is_directory(fixtures)) roots.push_back(fixtures);
    // A variable that is unset or empty adds no root.
    if (const char* more = std::getenv("QUILLMERE_NOTEBOOKS"); more && *more)
        roots.emplace_back(more);
    if (roots.empty()) GTEST_SKIP() << "no real notebooks found in " << fixtures;
    std::vector<std::filesystem::path> notebooks;
    for (const auto& root : roots) {
        std::error_code error;
        // The overloads taking an error code do not throw: a root that cannot be opened gives the
        // end iterator, and the loop passes over it.
        for (std::filesystem::recursive_directory_iterator it(root, error), end; it != end;
             it.increment(error)) {
            // A table whose parent folder also has one belongs to a group inside a notebook and is
            // left out. The study notes' own table is kept, the one in its "Security" group is
            // not, because scanning the notebook reaches that group anyway.
            if (it->is_regular_file() && it->path().filename() == "Open Notebook.onetoc2" &&
                !std::filesystem::exists(it->path().parent_path().parent_path() /
                                         "Open Notebook.onetoc2")) {
                notebooks.push_back(it->path().parent_path());
            }
        }
    }
    // Having roots but finding no table in them is a failure, not a reason to skip.
    ASSERT_FALSE(notebooks.empty());
    // The other packaging's format GUID at header offset 48: such a file is not damaged.
    const std::array<std::uint8_t, 16> other_packaging = {0x2F, 0xE9, 0x8D, 0x63, 0xD4, 0xA6,
                                                          0xC1, 0x4B, 0x9A, 0x36, 0xB3, 0xFC,
                                                          0x25, 0x11, 0xA5, 0xB7};
    const auto in_other_packaging = [&](const std::filesystem::path& file) {
        const auto bytes = base::testing::read_file(file);
        // The GUID takes bytes 48 to 63, so a file needs at least 64; checking the length first
        // keeps the comparison from running past the end of a short file.
        return bytes.size() >= 64 &&
               std::equal(other_packaging.begin(), other_packaging.end(), bytes.begin() + 48);
    };
    for (const auto& folder : notebooks) {
        Scripted source(std::filesystem::canonical(folder));
        source.can_restore = false;
        const auto found = discover_with(source);
        ASSERT_TRUE(found.root.has_value()) << folder << ": " << found.root.error();
        // Counts sections by state and unavailable entries by cause, under one set of names, for
        // the line printed at the end.
        std::map<std::string, std::size_t> causes;
        for (const auto* s : found.root->all_sections()) {
            ++causes[s->readable()                                       ? "readable"
                     : std::holds_alternative<Section::Locked>(s->state) ? "locked"
                                                                         : "unreadable"];
            // A locked section is accepted and only counted; an unreadable one fails the test.
            EXPECT_EQ(std::get_if<Section::Unreadable>(&s->state), nullptr)
                << folder << ": " << s->path;
        }
        for (const auto* f : found.root->all_folders()) {
            for (const auto& u : f->unavailable) {
                ++causes[std::string(name(u.cause.kind))];
                // The folder flag is tested first, so that only files are opened to look at their
                // header.
                const bool other = !u.folder && in_other_packaging(folder / u.path);
                // A file of the other packaging is unsupported, never damaged; a file not
                // downloaded, busy or forbidden is the machine's state, not a rule's.
                if (other) {
                    EXPECT_EQ(u.cause.kind, UnavailableCause::Kind::Unsupported)
                        << folder << ": " << u.path << ": " << u.reason;
                } else {
                    // Causes other than these two, a set-aside copy among them, pass and are only
                    // counted.
                    EXPECT_TRUE(u.cause.kind != UnavailableCause::Kind::Damaged &&
                                u.cause.kind != UnavailableCause::Kind::Unsupported)
                        << folder << ": " << u.path << " is unavailable: " << u.reason;
                }
            }
        }
        std::string stated;
        // The map is sorted by name, so the summary has a steady order, for example " locked=1
        // readable=20".
        for (const auto& [cause, count] : causes) {
            stated += " " + cause + "=" + std::to_string(count);
        }
        std::cout << "discovery of " << folder.string() << ":" << stated << "\n";
    }
}

}  // namespace
}  // namespace notebook::discover
