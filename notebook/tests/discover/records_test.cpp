/*
 * Tests the plain data types that discovery hands around, without scanning a folder. It covers the
 * check for a single path component, the recovery of a stamp and a file identity from header bytes
 * kept as hexadecimal text, the order in which a folder tree is walked, and the order of directory
 * entries. The scan and the cache rely on these rules to decide which names to accept and whether
 * an old record still describes a file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notebook/discover/records.hpp"
#include "notebook/tests/discover/folders.hpp"

namespace notebook::discover {
namespace {

TEST(DiscoverComponent, OneNameOfARelativePath) {
    struct Case {
        std::string name;
        bool ok;
    };
    // Only exactly "." and ".." are refused, so "..." and ".NET.one" pass. The last case gives its
    // length because a plain literal would end at the zero byte and test "a" instead.
    const std::vector<Case> cases = {
        {"Notes.one", true}, {".NET.one", true}, {"...", true},
        {"", false},         {".", false},       {"..", false},
        {"a/b", false},      {"a\\b", false},    {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(component(c.name), c.ok) << c.name;
}

TEST(DiscoverRead, StampAndFileIdentityFromTheCachedHeader) {
    const auto image = testing::new_section();
    const auto text = header_text(image);
    // The header is 1024 bytes, written as two digits each.
    ASSERT_EQ(text.size(), 2048u);

    Read read{Listed{1, 2}, text, image.size(), Held{Held::Locked{}}};
    const auto stamp = read.stamp();
    ASSERT_TRUE(stamp.has_value());
    EXPECT_TRUE(std::equal(stamp->header.begin(), stamp->header.end(), image.begin()));
    // The length is taken from the record and not from the header text, which covers only the
    // start of the file.
    EXPECT_EQ(stamp->length, image.size());
    EXPECT_EQ(read.file_id(), testing::file_identity(image));

    // Upper-case digits and a plus sign before one digit read as the parser reads them.
    auto upper = text;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ((Read{{}, upper, image.size(), {}}.stamp()), stamp);
    auto plus = text;
    plus[0] = '+';
    plus[1] = 'a';
    // The first pair is now "+a", which reads as 0x0A. The length of 1 is less than the header
    // itself, and a stamp is still given: stamp() does not check one against the other.
    const Read signed_pair{{}, plus, 1, {}};
    ASSERT_TRUE(signed_pair.stamp().has_value());
    EXPECT_EQ(signed_pair.stamp()->header[0], 0x0A);

    struct Case {
        const char* what;
        std::string header;
    };
    // The last digits of the text are cut or extended in the length cases, while the sign cases
    // keep all 2048 characters and fail by their first pair alone.
    const std::vector<Case> none = {
        {"2046 digits", text.substr(0, 2046)},
        {"2050 digits", text + "00"},
        {"odd count", text.substr(0, 2047)},
        {"not hexadecimal", "zz" + text.substr(2)},
        {"a minus sign", "-1" + text.substr(2)},
        {"two plus signs", "++" + text.substr(2)},
        {"empty", ""},
    };
    for (const auto& c : none) {
        EXPECT_FALSE((Read{{}, c.header, image.size(), {}}.stamp().has_value())) << c.what;
        EXPECT_FALSE((Read{{}, c.header, image.size(), {}}.file_id().has_value())) << c.what;
    }
    // A stamp whose header the store refuses has no file identity.
    EXPECT_FALSE((Read{{}, std::string(2048, '0'), 1024, {}}.file_id().has_value()));
}

TEST(DiscoverFolder, SectionsWalkEachFolderBeforeItsSubfolders) {
    // Only the path matters for the walk, so each section is simply a locked one.
    const auto section = [](const char* path) {
        return Section{path, Section::Locked{}, {}, false};
    };
    // Folders hold their subfolders by value, so the tree is built from the leaves up; a change to
    // c after b is made would not reach b.
    Folder c{"A/B/C", {section("A/B/C/c1.one")}, {}, {}, {}, {}, {}, {}, {}};
    Folder b{"A/B", {section("A/B/b1.one")}, {c}, {}, {}, {}, {}, {}, {}};
    Folder d{"A/D", {section("A/D/d1.one")}, {}, {}, {}, {}, {}, {}, {}};
    Folder a{"A", {section("A/a1.one"), section("A/a2.one")}, {b, d}, {}, {}, {}, {}, {}, {}};

    std::vector<std::string> paths;
    for (const auto* s : a.all_sections()) paths.push_back(s->path);
    // The whole subtree of A/B, with A/B/C, comes before its sibling A/D: the walk goes down
    // before it goes across.
    EXPECT_EQ(paths, (std::vector<std::string>{"A/a1.one", "A/a2.one", "A/B/b1.one", "A/B/C/c1.one",
                                               "A/D/d1.one"}));
    std::vector<std::string> folders;
    for (const auto* f : a.all_folders()) folders.push_back(f->path);
    EXPECT_EQ(folders, (std::vector<std::string>{"A", "A/B", "A/B/C", "A/D"}));
}

TEST(DiscoverEntry, OrderIsNameThenKindThenSizeThenTime) {
    std::vector<Entry> entries = {
        {"b", EntryKind::File, 1, 1}, {"B", EntryKind::File, 1, 1}, {"a", EntryKind::Folder, 0, 0},
        {"a", EntryKind::File, 2, 0}, {"a", EntryKind::File, 1, 9}, {"a", EntryKind::File, 1, 3},
    };
    std::sort(entries.begin(), entries.end());
    // "B" comes before "a" because names compare by byte, 0x42 against 0x61. Among the files named
    // "a", size 1 with time 9 precedes size 2 with time 0, so size outranks time, and the folder
    // "a" follows all of them.
    const std::vector<Entry> sorted = {
        {"B", EntryKind::File, 1, 1}, {"a", EntryKind::File, 1, 3},   {"a", EntryKind::File, 1, 9},
        {"a", EntryKind::File, 2, 0}, {"a", EntryKind::Folder, 0, 0}, {"b", EntryKind::File, 1, 1},
    };
    EXPECT_EQ(entries, sorted);
}

}  // namespace
}  // namespace notebook::discover
