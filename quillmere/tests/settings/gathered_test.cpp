// The settings the running program gathers from its state, written by a replay's "settings"
// step from a real window.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "onestore/json/identity.hpp"
#include "quillmere/settings/settings.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/program.hpp"
#include "quillmere/tests/support/server.hpp"

// SDL reaches the session bus through libdbus, which keeps its connection until exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus\n";
}

namespace quillmere::settings {
namespace {

using testing::read_text;

namespace fs = std::filesystem;
using base::testing::ScratchFolder;

// Runs the program on `opened` with the settings file `settings`, and gives what its state
// gathered.
std::optional<Settings> gathered(const ScratchFolder& home, const fs::path& settings,
                                 const fs::path& opened, std::string& said) {
    const fs::path out = home / "gathered.json";
    {
        std::ofstream script(home / "script.txt", std::ios::binary);
        script << "settle\nsettings " << out.string() << "\nquit\n";
    }
    testing::Program program;
    program.arguments = {"--cache", (home / "c").string(), "--settings", settings.string(),
                         opened.string()};
    program.environment = {{"HOME", home.path().string()},
                           {"DISPLAY", testing::server()->display()},
                           {"LIBGL_ALWAYS_SOFTWARE", "1"},
                           {"QUILLMERE_REPLAY", (home / "script.txt").string()}};
    program.standard_error = (home / "err.txt").string();
    const std::optional<int> status = program.run();
    said = read_text(home / "err.txt");
    if (status != 0 || !fs::exists(out)) return std::nullopt;
    return Settings::load(out);
}

TEST(SettingsGathered, FromTheWindowsState) {
    if (testing::server() == nullptr) GTEST_SKIP() << "Xvfb did not start";
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::vector<NoteTag> renamed = NoteTag::defaults();
    renamed[1].label = "Very important";
    const auto page = *onestore::json::parse_identity("{00112233-4455-6677-8899-AABBCCDDEEFF},1");
    // Split panes the file holds are written back as they were read.
    const Panes split{Panes::Split(true, 0.25f, Panes{Panes::Pane{{"/n", "A.one", page}, false}},
                                   Panes{Panes::Pane{{"/n", "B.one", page}, true}})};
    const struct {
        const char* name;
        bool lone;
        std::optional<std::vector<NoteTag>> tags;
        std::optional<std::vector<NoteTag>> kept_tags;
        std::optional<Panes> panes;
    } cases[] = {
        {"a notebook with the built-in tags", false, NoteTag::defaults(), std::nullopt,
         std::nullopt},
        {"a notebook with a renamed tag and split panes", false, renamed, renamed, split},
        {"a section file alone", true, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder home;
        const fs::path notebook = testing::study_notes(home.path());
        fs::path opened = notebook;
        if (c.lone) {
            fs::copy_file(
                base::testing::real_fixtures().parent_path() / "sections" / "long-text.one",
                home / "alone.one");
            opened = home / "alone.one";
        }
        Settings before;
        // A notebook this run never opens stays listed.
        before.notebooks = {(home / "Elsewhere").string()};
        before.tags = c.tags;
        before.panes = c.panes;
        before.keys = {{"Sidebar", {"Control+Option+Shift+Command+F7", "Shift+F7"}}};
        ASSERT_TRUE(before.save(home / "settings.json"));
        std::string said;
        const std::optional<Settings> kept = gathered(home, home / "settings.json", opened, said);
        ASSERT_TRUE(kept) << said;
        if (c.lone) {
            EXPECT_EQ(kept->notebooks, before.notebooks);
            EXPECT_EQ(kept->current, std::nullopt);
        } else {
            EXPECT_EQ(kept->notebooks, (std::vector<std::string>{before.notebooks.front(),
                                                                 fs::absolute(notebook).string()}));
            EXPECT_EQ(kept->current, fs::absolute(notebook).string());
        }
        EXPECT_EQ(kept->tags, c.kept_tags);
        // Never null, even when the file named nobody.
        EXPECT_TRUE(kept->user_name.has_value());
        EXPECT_NE(read_text(home / "gathered.json").find("\"user_name\": \""), std::string::npos);
        // A replay is no interactive run: its checker never checks by itself.
        EXPECT_TRUE(kept->manual_updates);
        EXPECT_EQ(kept->keys, before.keys);
        // One pane shown: the file's panes stand, a split among them, none otherwise.
        EXPECT_EQ(kept->panes, c.panes);
    }
}

}  // namespace
}  // namespace quillmere::settings
