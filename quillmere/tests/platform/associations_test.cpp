// The files that offer the program in the desktop's Open With lists: the desktop entry's quoting,
// the MIME package, the link handler added only where none is chosen, and the build folders that
// never register.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "base/tests/support/processes.hpp"
#include "quillmere/platform/associations.hpp"
#include "quillmere/tests/support/program.hpp"

namespace quillmere::platform {
namespace {

using base::testing::ScratchFolder;
using testing::read_text;

// Missing parent folders are made first, as opening a stream does not create them. An existing
// file is replaced. The stream is a temporary, so it is flushed and closed at the end of its
// statement and the file is complete for whatever reads it next.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Associations, ExecQuotesThePathAndDoublesPercentSigns) {
    struct Case {
        std::string program;
        // The Exec line as the file holds it.
        std::string exec;
    };
    // A double quote first gets one backslash as part of a quoted argument, and the value's
    // escaping then doubles that backslash, so two stand before it in the file. Percent signs in
    // the path are doubled because a single one starts a field code. The %U stays outside the
    // quotes and undoubled, since it is meant as such a code.
    const std::vector<Case> cases = {
        {"/opt/quillmere/bin/quillmere", R"(Exec="/opt/quillmere/bin/quillmere" %U)"},
        {"/home/a b/100% sure/quillmere", R"(Exec="/home/a b/100%% sure/quillmere" %U)"},
        // The argument's escapes, then the value's own: a backslash is four in the file.
        {R"(/p/"q"/$HOME/`x`/back\slash)", R"(Exec="/p/\\"q\\"/\\$HOME/\\`x\\`/back\\\\slash" %U)"},
    };
    for (const Case& c : cases) {
        const std::string entry = desktop_entry(c.program);
        // The line feeds on both sides make this a match of the whole line, so text before or
        // after the expected value fails too.
        EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << entry;
    }
    // This is the argument alone, before the value's own escaping. The input has no character that
    // the second step would change, so only the quotes and the doubled percent sign show.
    EXPECT_EQ(exec_argument("a b%"), "\"a b%%\"");
}

TEST(Associations, TheEntryOffersTheFileTypesAndTheLinksButSetsNoDefault) {
    const std::string entry = desktop_entry("/usr/bin/quillmere");
    // Keys belong to the group header above them, so the header has to come first.
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
    // The whole line is compared, so adding a type to the entry or changing their order means
    // changing this test.
    EXPECT_NE(entry.find("\nMimeType=application/onenote;x-scheme-handler/quillmere;\n"),
              std::string::npos);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    const std::string_view package = mime_package();
    for (const char* glob : {"*.one", "*.onetoc2", "*.onepkg"}) {
        // The closing quote is part of the search. Without it "*.one" would also be found inside
        // "*.onetoc2" and "*.onepkg".
        EXPECT_NE(package.find(std::string("<glob pattern=\"") + glob + "\"/>"), std::string::npos);
    }
    EXPECT_NE(package.find("type=\"application/onenote\""), std::string::npos);
}

TEST(Associations, TheLinkHandlerIsSetOnlyWhereNoneIsChosen) {
    struct Case {
        const char* name;
        std::string before;
        // No value means that the list is to be left as it is, which differs from returning the
        // same text to be written again.
        std::optional<std::string> after;
    };
    // In an existing defaults group the new line goes directly below the header, ahead of the
    // other entries. Without such a group one is appended after a blank line, and a missing last
    // line feed is supplied first. Spaces around the equals sign still count as a chosen handler,
    // but an entry under Added Associations does not, as it names no default.
    const std::vector<Case> cases = {
        {"no list", "", "[Default Applications]\nx-scheme-handler/quillmere=quillmere.desktop\n"},
        {"defaults of other types, the OneNote files' own kept",
         "[Default Applications]\napplication/onenote=other.desktop\n",
         "[Default Applications]\nx-scheme-handler/quillmere=quillmere.desktop\n"
         "application/onenote=other.desktop\n"},
        {"another handler chosen",
         "[Default Applications]\nx-scheme-handler/quillmere = other.desktop\n", std::nullopt},
        {"only added associations",
         "[Added Associations]\nx-scheme-handler/quillmere=other.desktop;\n",
         "[Added Associations]\nx-scheme-handler/quillmere=other.desktop;\n\n"
         "[Default Applications]\nx-scheme-handler/quillmere=quillmere.desktop\n"},
        {"no line feed at the end", "[Added Associations]\na/b=c.desktop",
         "[Added Associations]\na/b=c.desktop\n\n"
         "[Default Applications]\nx-scheme-handler/quillmere=quillmere.desktop\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(with_scheme_handler(c.before), c.after) << c.name;
}

TEST(Associations, ABuildFolderIsKnownByItsCacheTag) {
    ScratchFolder home;
    write(home / "build" / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
    // Only the tag file exists here, not the program. The answer comes from the folders above the
    // given path, here two levels up, and does not need the program to be there.
    EXPECT_TRUE(below_cache_tag(home / "build" / "quillmere" / "quillmere"));
    EXPECT_TRUE(below_cache_tag(home / "build" / "quillmere"));
    // A tag in a neighbouring folder does not count, only one in a folder above the program.
    EXPECT_FALSE(below_cache_tag(home / "installed" / "bin" / "quillmere"));
    // The test's own program lies in the build folder, which the configure step tagged.
    EXPECT_TRUE(below_cache_tag(QUILLMERE_EXECUTABLE));
}

TEST(Associations, TheFilesGoToTheUsersFoldersAndTheToolsRunWithTheirFolders) {
    ScratchFolder home;
    // Stand-ins for the desktop's tools, on PATH, saying what they were given.
    const std::filesystem::path tools = home / "tools";
    // Both scripts append to the same file, one argument a line, so it shows the order of the
    // tools as well as what each was given.
    for (const char* tool : {"update-mime-database", "update-desktop-database"}) {
        write(tools / tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (home / "ran").string() +
                                "'\n");
        // A script just written is not executable, and it could not be run from PATH without this.
        std::filesystem::permissions(tools / tool, std::filesystem::perms::owner_all);
    }
    const std::string path = tools.string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    write(home / "config" / "mimeapps.list",
          "[Default Applications]\napplication/onenote=onenote-other.desktop\n");
    const std::map<std::string, std::string> variables = {
        {"XDG_DATA_HOME", (home / "data").string()}, {"XDG_CONFIG_HOME", (home / "config").string()}};
    // Every variable except the two above reads as unset, so the tester's own settings do not
    // decide where the files go. The map is held by reference and must outlive the calls below.
    const Environment environment = [&](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
    // The space and the percent sign take the entry through its quoting. No file is ever made at
    // this path.
    const std::filesystem::path program = home / "My Apps" / "50% off" / "quillmere";
    offer_to_open(program, environment);

    EXPECT_EQ(read_text(home / "data" / "applications" / "quillmere.desktop"),
              desktop_entry(program));
    EXPECT_EQ(read_text(home / "data" / "mime" / "packages" / "quillmere.xml"), mime_package());
    // The MIME tool runs first and gets the folder above "packages", not the one the XML file was
    // written to. The file is read right after the call, so both tools must have finished when
    // offer_to_open returns.
    EXPECT_EQ(read_text(home / "ran"),
              (home / "data" / "mime").string() + "\n" + (home / "data" / "applications").string() +
                  "\n");
    // The OneNote files' default stays another program's.
    EXPECT_EQ(read_text(home / "config" / "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/quillmere=quillmere.desktop\n"
              "application/onenote=onenote-other.desktop\n");

    // Again: nothing changed, so only the desktop database is brought up to date.
    std::filesystem::remove(home / "ran");
    write(home / "data" / "mime" / "mime.cache", "");
    offer_to_open(program, environment);
    EXPECT_EQ(read_text(home / "ran"), (home / "data" / "applications").string() + "\n");
}

}  // namespace
}  // namespace quillmere::platform
