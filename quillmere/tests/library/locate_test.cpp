// Where a chosen path belongs, and percent-decoding, over small folder trees.

#include <gtest/gtest.h>

#include <fstream>

#include "base/tests/support/processes.hpp"
#include "quillmere/library/locate.hpp"

namespace quillmere::library {
namespace {

using base::testing::ScratchFolder;

void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(Locate, EachKindOfPath) {
    const ScratchFolder scratch;
    const auto notebook = scratch / "Work";
    touch(notebook / "Open Notebook.onetoc2");
    touch(notebook / "Plans.one");
    touch(notebook / "Group" / "Group.onetoc2");
    touch(notebook / "Group" / "Inner.ONE");
    touch(notebook / "Group" / "Sub" / "Sub.onetoc2");
    touch(notebook / "Group" / "Sub" / "Deep.one");
    touch(scratch / "Plain" / "Inner" / "Open Notebook.onetoc2");
    touch(scratch / "Plain" / "Inner" / "Kept.one");
    touch(scratch / "Loose" / "Alone.one");
    touch(scratch / "Box.onepkg");
    touch(scratch / "notes.txt");
    std::filesystem::create_directories(scratch / "Empty");

    struct Case {
        const char* name;
        std::filesystem::path path;
        std::optional<Located> located;
    };
    const Case cases[] = {
        {"a folder, with or without a table of contents", scratch / "Empty",
         Located{Located::Notebook{scratch / "Empty", std::nullopt}}},
        {"a section beside a table of contents", notebook / "Plans.one",
         Located{Located::Notebook{notebook, "Plans.one"}}},
        {"a section in a section group belongs to the notebook", notebook / "Group" / "Inner.ONE",
         Located{Located::Notebook{notebook, "Group/Inner.ONE"}}},
        {"up a chain of groups to its outermost table of contents",
         notebook / "Group" / "Sub" / "Deep.one",
         Located{Located::Notebook{notebook, "Group/Sub/Deep.one"}}},
        {"a folder without one ends the chain", scratch / "Plain" / "Inner" / "Kept.one",
         Located{Located::Notebook{scratch / "Plain" / "Inner", "Kept.one"}}},
        {"a section beside no table of contents", scratch / "Loose" / "Alone.one",
         Located{Located::Section{scratch / "Loose" / "Alone.one"}}},
        {"a missing section is still a section", scratch / "Loose" / "Gone.one",
         Located{Located::Section{scratch / "Loose" / "Gone.one"}}},
        {"a table of contents is its folder", notebook / "Open Notebook.onetoc2",
         Located{Located::Notebook{notebook, std::nullopt}}},
        {"a package", scratch / "Box.onepkg", Located{Located::Package{scratch / "Box.onepkg"}}},
        {"another extension", scratch / "notes.txt", std::nullopt},
        {"a missing file of another extension", scratch / "missing.txt", std::nullopt},
        {"no extension", scratch / "README", std::nullopt},
        {"a section with no folder", "Alone.one", Located{Located::Section{"Alone.one"}}},
        {"a table of contents with no folder", "Open Notebook.onetoc2", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(locate(c.path), c.located) << c.name;
}

TEST(Locate, ExtensionsAreTheLastPartsAfterItsLastDot) {
    EXPECT_EQ(extension_of("a/b/Work.ONE"), "one");
    EXPECT_EQ(extension_of("Plan.2024.onetoc2"), "onetoc2");
    EXPECT_EQ(extension_of(".one"), "");
    EXPECT_EQ(extension_of("a.b/c"), "");
    EXPECT_EQ(extension_of(".."), "");
}

TEST(Decode, PercentEscapesAndNothingElse) {
    struct Case {
        const char* text;
        const char* decoded;
    };
    const Case cases[] = {
        {"a%2Fb%zz%4", "a/b%zz%4"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"a+b", "a+b"},
        {"%FF", "\xEF\xBF\xBD"},
        {"Work%20Books/%C3%A9t%C3%A9", "Work Books/\xC3\xA9t\xC3\xA9"},
        {"%", "%"},
        {"%4", "%4"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace quillmere::library
