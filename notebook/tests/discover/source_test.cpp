/*
 * Checks how `source::Local` resolves notebook paths, lists folders, reads and restores files, and
 * how the cloud placeholder's name is formed. The `Local` tests fill a fresh `TempFolder`, build
 * the source over its path, and judge the answer by its value or its error kind. The listing-limit
 * test changes the folder after building the source and lists again, so each listing must show the
 * disk as it is at that call. The placeholder test works on path text alone and creates no files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "notebook/discover/source.hpp"
#include "notebook/tests/discover/folders.hpp"

namespace notebook::discover {
namespace {

using base::os::Kind;
using testing::TempFolder;

// Takes the entries by value, so sorting leaves the caller's listing alone, and drops size and
// time, which the tests check separately.
std::vector<std::pair<std::string, EntryKind>> named(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end());
    std::vector<std::pair<std::string, EntryKind>> out;
    for (const auto& e : entries) out.emplace_back(e.name, e.kind);
    return out;
}

TEST(DiscoverLocal, PathsStayInsideTheNotebook) {
    TempFolder outside;
    outside.write("secret.one", {1});
    TempFolder notebook;
    notebook.write("Notes/A.one", {1, 2});
    std::filesystem::create_directory_symlink(outside.path(), notebook / "Away");
    std::filesystem::create_directory_symlink(notebook / "Notes", notebook / "Again");
    source::Local local(notebook.path());

    // "Notes" exists, so "Notes/.." would end at the notebook itself, yet it is refused like the
    // rest: the form of the path decides, before where it leads.
    for (const auto* bad : {"/Notes", "Notes/", "Notes//A.one", "../x", "Notes/..", ".", "a\\b"}) {
        const auto resolved = local.path(bad);
        ASSERT_FALSE(resolved.has_value()) << bad;
        EXPECT_EQ(resolved.error().kind, Kind::InvalidInput) << bad;
    }
    // The path is well formed and the file exists; it is refused because the link leads out of the
    // notebook, hence a different kind from the malformed paths above.
    const auto away = local.read("Away/secret.one", 100);
    ASSERT_FALSE(away.has_value());
    EXPECT_EQ(away.error().kind, Kind::PermissionDenied);
    // A link that stays inside is followed.
    EXPECT_EQ(local.path("Again/A.one"), notebook / "Notes/A.one");
    EXPECT_EQ(local.path(""), notebook.path());
    EXPECT_EQ(local.path("Missing.one").error().kind, Kind::NotFound);
}

TEST(DiscoverLocal, ListsKindsAndFoldsCloudPlaceholders) {
    TempFolder notebook;
    notebook.write("A.one", {1, 2, 3});
    notebook.write(".A.one.icloud", {9});
    notebook.write(".B.onetoc2.icloud", {9, 9});
    notebook.write(".Pic.png.icloud", {9});
    notebook.write(".C.one.icloud", {9});
    notebook.write("c.one", {9});
    notebook.write(".icloud", {9});
    notebook.folder("Group");
    std::filesystem::create_symlink(notebook / "A.one", notebook / "Link.one");
    source::Local local(notebook.path());

    // Nine names on disk give eight entries: ".A.one.icloud" is dropped because "A.one" itself is
    // present. ".C.one.icloud" stays beside "c.one", since the two names differ in case.
    // ".Pic.png.icloud" and the bare ".icloud" remain plain files under their own names.
    const auto listed = local.entries("", 100);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // Byte order: the dot sorts before capitals and capitals before small letters, so "c.one"
    // comes last.
    const std::vector<std::pair<std::string, EntryKind>> expected = {
        {".Pic.png.icloud", EntryKind::File}, {".icloud", EntryKind::File},
        {"A.one", EntryKind::File},           {"B.onetoc2", EntryKind::Placeholder},
        {"C.one", EntryKind::Placeholder},    {"Group", EntryKind::Folder},
        {"Link.one", EntryKind::Link},        {"c.one", EntryKind::File},
    };
    EXPECT_EQ(named(*listed), expected);
    for (const auto& e : *listed) {
        if (e.name == "A.one") {
            EXPECT_EQ(e.size, 3u);
        }
        if (e.name == "B.onetoc2") {
            EXPECT_EQ(e.size, 2u);  // the placeholder's own size
        }
        // Times count nanoseconds since 1970, so this bound lies in 2017; a value in seconds or
        // microseconds would fall far below it.
        EXPECT_GT(e.modified, 1'500'000'000'000'000'000u) << e.name;
    }
}

TEST(DiscoverLocal, ListingLimitAndOldTimes) {
    TempFolder notebook;
    for (int i = 0; i < 5; ++i) notebook.write("f" + std::to_string(i), {});
    source::Local local(notebook.path());
    // The limit is inclusive: five files pass at 5. At 4 the whole listing fails instead of coming
    // back cut short.
    EXPECT_EQ(local.entries("", 5)->size(), 5u);
    const auto over = local.entries("", 4);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, Kind::FileTooLarge);

    // A file dated before 1970 lists at 0.
    const struct timespec times[2] = {{-1000, 0}, {-1000, 0}};
    // The second element sets the modification time, 1000 seconds before 1970. `modified` is
    // unsigned, so without the floor at 0 this would wrap to a huge value.
    ASSERT_EQ(::utimensat(AT_FDCWD, (notebook / "f0").c_str(), times, 0), 0);
    const auto dated = local.entries("", 5);
    ASSERT_TRUE(dated.has_value());
    for (const auto& e : *dated) {
        if (e.name == "f0") {
            EXPECT_EQ(e.modified, 0u);
        }
    }
    // A name that is not UTF-8 cannot be a notebook path.
    notebook.write(std::string("bad\xFF"), {});
    // Six files are under the limit of 10, so only the name can cause the error, and one such name
    // fails the whole listing.
    const auto bad = local.entries("", 10);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, Kind::InvalidData);
}

TEST(DiscoverLocal, RestoreNeverReplaces) {
    TempFolder notebook;
    notebook.write("A.one.old", {1});
    notebook.write("B.one.old", {2});
    notebook.write("B.one", {3});
    source::Local local(notebook.path());
    EXPECT_TRUE(local.restore("A.one.old", "A.one").has_value());
    EXPECT_TRUE(std::filesystem::exists(notebook / "A.one"));
    EXPECT_FALSE(std::filesystem::exists(notebook / "A.one.old"));
    // After a refusal the old file must still be under its old name, so nothing is lost on either
    // side.
    const auto taken = local.restore("B.one.old", "B.one");
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().kind, Kind::AlreadyExists);
    EXPECT_EQ(std::filesystem::file_size(notebook / "B.one.old"), 1u);
    // "A.one" exists by now, put there by the first restore, so it is the destination that gets
    // refused.
    EXPECT_EQ(local.restore("A.one", "../A.one").error().kind, Kind::InvalidInput);
}

TEST(DiscoverPlaceholder, NamesTheCloudStandIn) {
    EXPECT_EQ(source::placeholder("/n/Notes/A.one"),
              std::filesystem::path("/n/Notes/.A.one.icloud"));
    EXPECT_EQ(source::placeholder("A.one"), std::filesystem::path(".A.one.icloud"));
    // A path ending in a slash has no file name to build on, so there is no placeholder; a name
    // that is not UTF-8 gives none either.
    EXPECT_EQ(source::placeholder("/n/"), std::nullopt);
    EXPECT_EQ(source::placeholder(std::string("bad\xFF")), std::nullopt);
}

}  // namespace
}  // namespace notebook::discover
