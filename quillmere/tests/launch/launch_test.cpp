// The command line and the environment read into a launch: options, their missing values, the
// page options against a written section whose two pages share a title, positional arguments
// and the folders.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "quillmere/launch.hpp"
#include "quillmere/update/stage.hpp"

namespace quillmere {
namespace {

using base::testing::ScratchFolder;
using Variables = std::map<std::string, std::string>;

// Stands in for the process environment: only the names in the map are set, so a variable of the
// machine running the tests cannot change a result. The lookup owns its map and may outlive the
// caller's.
platform::Environment environment_of(Variables variables) {
    return
        [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
}

// A real section with three pages added and written: two titled "Twice", one "Once".
class LaunchTest : public ::testing::Test {
  protected:
    // Builds the files once for the whole suite. Each early return, whether no fixture opens or an
    // assertion fails, comes before folder_ is set, and SetUp then skips every test.
    static void SetUpTestSuite() {
        if (onestore::testing::open_sections().empty()) return;
        const auto& bytes = onestore::testing::open_sections().front().second;
        // Declared before the section opened with it, so it is destroyed after it.
        onestore::section::Arena arena;
        auto section = onestore::section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        // The first value differs in each row while the title "Twice" repeats, which makes two
        // separate pages that a title alone cannot tell apart.
        const std::pair<std::uint8_t, const char*> added[] = {
            {0x51, "Twice"}, {0x52, "Twice"}, {0x53, "Once"}};
        for (const auto& [n, title] : added) {
            // Each page takes two steps: its space is added to the section, then the page is
            // listed from that space.
            auto space = onestore::testing::add_page_space(*section, n, title);
            ASSERT_TRUE(space.has_value()) << space.error();
            auto listed = onestore::testing::list_page(*section, *space);
            ASSERT_TRUE(listed.has_value()) << listed.error();
        }
        auto sealed = section->seal_as({});
        ASSERT_TRUE(sealed.has_value()) << sealed.error();
        // Two layers are checked: sealing may fail, and it may succeed with nothing to commit. The
        // commit below dereferences both.
        ASSERT_TRUE(sealed->has_value());
        // The commit gives the bytes of a changed copy; the fixture's own bytes stay as they are
        // for other tests.
        auto written = onestore::testing::commit_to_copy(bytes, **sealed);
        ASSERT_TRUE(written.has_value()) << written.error();
        // Set only once the section has been built, since SetUp takes a non-null folder to mean
        // that the files are there.
        folder_ = new ScratchFolder;
        std::ofstream(*folder_ / "Pages.one", std::ios::binary)
            .write(reinterpret_cast<const char*>(written->data()),
                   static_cast<std::streamsize>(written->size()));
        // One line ends in a carriage return and a newline, the other in a newline alone; the
        // paragraphs expected in WhatTheWindowShows depend on both.
        std::ofstream(*folder_ / "notes.txt") << "first\r\nsecond\n";
    }
    static void TearDownTestSuite() {
        // Deleting null is allowed, so this also holds when the setup returned early.
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (folder_ == nullptr) GTEST_SKIP() << "no fixture section opens";
    }

    static std::string section() { return (*folder_ / "Pages.one").string(); }
    static std::string text_file() { return (*folder_ / "notes.txt").string(); }
    // HOME points into the scratch folder, so the settings and folders of whoever runs the tests
    // are not read.
    static Variables home() { return {{"HOME", folder_->path().string()}}; }

    // Runs read_launch on the given arguments and on the given variables alone, without starting
    // anything.
    [[nodiscard]] static std::expected<LaunchRecord, Error> read(std::vector<std::string> arguments,
                                                                 Variables variables) {
        return read_launch(arguments, environment_of(std::move(variables)));
    }

    static ScratchFolder* folder_;
};

ScratchFolder* LaunchTest::folder_ = nullptr;

TEST_F(LaunchTest, RefusedCommandLines) {
    // The tail shared by both refusals of a renderer, whether its name came from the option or
    // from the variable.
    const std::string unknown = "; use one of default, d3d12, d3d11, gl.";
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
        Variables variables;
    };
    const std::string usage(text(Sentence::Usage));
    const std::string one_of =
        "Use one of --notebook, --page or --section, without a text file or width.";
    // Each row gives the arguments, the exact message and the variables. "Once" names a single
    // page and loads, so those rows fail for the reason they test; "Twice" names two pages and is
    // refused for that. The title bytes are invalid UTF-8: 0xFF can never occur in it, and 0xC3
    // opens a two-byte character whose second byte is absent. The row with no arguments and no
    // variables shows that HOME is needed when no option names the folders.
    const std::vector<Case> cases = {
        {{text_file(), text_file(), "300"}, usage, home()},
        {{"--page", section(), "Once", "--page", section(), "Once"},
         "Only one page can be opened.",
         home()},
        {{"--reference", section(), "Once", "--page", section(), "Once"},
         "Only one page can be opened.",
         home()},
        {{"--page", section(), "Once", "--section", section(), "Once"},
         "Only one page can be opened.",
         home()},
        {{"--section", section(), "Once", "--section", section(), "Once"},
         "Only one page can be opened.",
         home()},
        {{"--page", section(), "Twice"},
         "More than one active page has the requested title at byte 0x0",
         home()},
        {{"--reference", section(), "Nowhere"},
         "No active page has the requested title at byte 0x0",
         home()},
        {{"--page", section(), "\xFF"}, "The page title must be valid Unicode.", home()},
        {{"--section", section(), "\xC3"}, "The page title must be valid Unicode.", home()},
        {{}, "HOME is not set.", {}},
        {{"--renderer", "vulkan"}, "Unknown renderer vulkan" + unknown, home()},
        {{}, "Unknown renderer metal" + unknown, {{"HOME", "/h"}, {"QUILLMERE_RENDERER", "metal"}}},
        {{"--notebook", "n", text_file()}, one_of, home()},
        {{"--notebook", "n", "--section", section(), "Once"}, one_of, home()},
        {{"--notebook", "n", "--reference", section(), "Once"}, one_of, home()},
        {{"--section", section(), "Once", text_file()}, one_of, home()},
        {{"--page", section(), "Once", "300"}, one_of, home()},
        {{text_file(), "wide"}, "The width must be a number of points, not \"wide\".", home()},
        // A misspelt option is a text file that is not there.
        {{"--pge"}, "--pge: No such file or directory (os error 2)", home()},
        // Each option as the last argument, without its value.
        {{"--page"}, "Provide a section file and page title after the page option.", home()},
        {{"--reference", section()}, "Provide a page title after the section file.", home()},
        {{"--section"}, "Provide a section file and page title after --section.", home()},
        {{"--section", section()}, "Provide a page title after the section file.", home()},
        {{"--notebook"}, "Provide a notebook folder after --notebook.", home()},
        {{"--cache"}, "Provide a directory after --cache.", home()},
        {{"--settings"}, "Provide a settings file after --settings.", home()},
        {{"--renderer"}, "Provide a renderer after --renderer.", home()},
        {{"--screenshot"}, "Provide a PNG path prefix after --screenshot.", home()},
        {{"--substitute-font"}, "Provide a font file after --substitute-font.", home()},
        {{"--notebook", ""}, "Provide a notebook folder after --notebook.", home()},
    };
    // The first row compares the usage text with itself, so its length is pinned separately: a
    // changed text has to be noticed here.
    EXPECT_EQ(usage.size(), 313u);
    for (const Case& c : cases) {
        // The underscore keeps the variable from hiding read(), which its own initializer calls.
        const auto read_ = read(c.arguments, c.variables);
        // The expected message serves as the name of the row when a command line is accepted by
        // mistake.
        ASSERT_FALSE(read_.has_value()) << c.error;
        EXPECT_EQ(read_.error().to_string(), c.error);
    }
}

TEST_F(LaunchTest, WhatTheWindowShows) {
    // A text file and a width: the lines are the paragraphs, carriage returns kept.
    auto text = read({text_file(), "300"}, home());
    ASSERT_TRUE(text.has_value()) << text.error();
    const auto* shown = std::get_if<Input::Text>(&text->input.value);
    ASSERT_NE(shown, nullptr);
    // The text is split at each newline: "first\r\nsecond\n" gives "first\r", then "second", then
    // the empty piece after the last newline.
    EXPECT_EQ(shown->paragraphs, (std::vector<std::string>{"first\r", "second", ""}));
    EXPECT_EQ(shown->width, 300.0f);
    EXPECT_FALSE(shown->reference.has_value());
    // Without a second argument the width is 480 points.
    EXPECT_EQ(std::get<Input::Text>(read({text_file()}, home())->input.value).width, 480.0f);

    // A reference page alone: no paragraphs, 468 points.
    auto reference = read({"--reference", section(), "Once"}, home());
    ASSERT_TRUE(reference.has_value()) << reference.error();
    shown = std::get_if<Input::Text>(&reference->input.value);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->reference.has_value());
    EXPECT_EQ(shown->reference->title, "Once");
    // The reference page comes without a text file, so the lines are empty rather than read from
    // somewhere else.
    EXPECT_TRUE(shown->paragraphs.empty());
    EXPECT_EQ(shown->width, 468.0f);

    auto page = read({"--page", section(), "Once"}, home());
    ASSERT_TRUE(page.has_value()) << page.error();
    ASSERT_TRUE(std::holds_alternative<Input::Page>(page->input.value));
    EXPECT_EQ(std::get<Input::Page>(page->input.value).page.title, "Once");

    // A section first, then a page: the page loads, the section wins.
    for (const char* option : {"--page", "--reference"}) {
        // The title "Twice" would be refused as ambiguous after --page, yet it passes after
        // --section: there the path and the title are handed on unread, to be looked up when the
        // section is opened. The order matters, because --page followed by --section is refused in
        // RefusedCommandLines.
        auto both = read({"--section", "Pages.one", "Twice", option, section(), "Once"}, home());
        ASSERT_TRUE(both.has_value()) << both.error();
        const auto* at = std::get_if<Input::Section>(&both->input.value);
        ASSERT_NE(at, nullptr) << option;
        // The path stays relative, as it was typed; compare the positional paths, which are made
        // absolute.
        EXPECT_EQ(at->section, "Pages.one");
        EXPECT_EQ(at->title, "Twice");
    }

    // Nothing asked: the library of the settings (defaults here: none).
    auto library = read({}, home());
    ASSERT_TRUE(library.has_value()) << library.error();
    // An empty command line is no error: it gives a library, here with no notebooks and no current
    // one, since the scratch HOME holds no settings file.
    const auto* notebooks = std::get_if<Input::Library>(&library->input.value);
    ASSERT_NE(notebooks, nullptr);
    EXPECT_TRUE(notebooks->notebooks.empty());
    EXPECT_FALSE(notebooks->current.has_value());
}

TEST_F(LaunchTest, PositionalPathsAndNotebooks) {
    const ScratchFolder here;
    // Made on disk so that the argument naming it is seen as a folder and not as a missing text
    // file.
    std::filesystem::create_directory(here / "Work");
    // Holds a valid escape, a broken one and a byte that is not UTF-8. Decoding or cleaning the
    // link here would change at least one of them.
    const std::string link = "quillmere:open?n=%41%zz\xFF";
    auto read_ =
        read({link, "file:///tmp/My%20Notes/a%2Fb.one", "file://", (here / "Work").string(),
              "relative/Section.one", "--substitute-font", "a.ttf", "--substitute-font", "b.ttf"},
             home());
    ASSERT_TRUE(read_.has_value()) << read_.error();
    // Relative arguments are completed with the folder the test runs in, whatever that is.
    const std::string cwd = std::filesystem::current_path().string();
    // The link byte for byte; file URLs decoded, not made absolute (the bare prefix is one, of
    // nothing); folders and sections made absolute.
    EXPECT_EQ(read_->paths,
              (std::vector<std::string>{link, "/tmp/My Notes/a/b.one", "", (here / "Work").string(),
                                        cwd + "/relative/Section.one"}));
    // The option may be repeated, and the fonts keep the order in which they were given.
    EXPECT_EQ(read_->substitute_fonts, (std::vector<std::string>{"a.ttf", "b.ttf"}));
}

TEST_F(LaunchTest, TheNotebookOptionAddsOnceAndBecomesCurrent) {
    const ScratchFolder config;
    settings::Settings kept;
    kept.notebooks = {"/kept/Notebook"};
    kept.current = "/kept/Notebook";
    // Saved where XDG_CONFIG_HOME leads, so that the launch finds it without a --settings option.
    ASSERT_TRUE(kept.save(config / "quillmere" / "settings.json").has_value());
    Variables variables = home();
    variables["XDG_CONFIG_HOME"] = config.path().string();
    const std::string cwd = std::filesystem::current_path().string();
    for (const std::string& folder : {std::string("Mine"), std::string("/kept/Notebook")}) {
        // The option is given twice, and its first value repeats the notebook already in the
        // settings. That must not add a second entry, and the last value becomes the current one.
        auto read_ = read({"--notebook", "/kept/Notebook", "--notebook", folder}, variables);
        ASSERT_TRUE(read_.has_value()) << read_.error();
        const auto& library = std::get<Input::Library>(read_->input.value);
        // "Mine" becomes the working folder plus "/Mine"; "/kept/Notebook" is absolute already and
        // stays as it is.
        const std::string absolute = folder.starts_with("/") ? folder : cwd + "/" + folder;
        std::vector<std::string> expected{"/kept/Notebook"};
        // For "Mine" the list grows to two entries, with the new one at the end; for the kept
        // notebook it stays at one.
        if (absolute != "/kept/Notebook") expected.push_back(absolute);
        EXPECT_EQ(library.notebooks, expected);
        EXPECT_EQ(library.current, absolute);
        EXPECT_EQ(read_->launch.settings_path, config / "quillmere" / "settings.json");
    }
}

TEST_F(LaunchTest, FoldersSettingsAndTheRenderer) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        Variables variables;
        std::filesystem::path cache;
        // Empty when the run is to have no settings file at all, which is not the same as having a
        // file with default contents.
        std::optional<std::filesystem::path> settings;
        std::optional<settings::Backend> renderer;
        bool automated;
    };
    // With --cache and --settings both given, the "options" row needs no HOME, and its relative
    // paths are kept as typed. The two XDG variables count separately: in the "relative xdg" row
    // the data folder falls back to the one under HOME. The last two rows are automated runs:
    // "replay" loses the default settings path, while "screenshot" keeps the one it names.
    const std::vector<Case> cases = {
        {"home",
         {},
         {{"HOME", "/h"}},
         "/h/.local/share/quillmere",
         "/h/.config/quillmere/settings.json",
         std::nullopt,
         false},
        {"xdg",
         {},
         {{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}},
         "/d/quillmere",
         "/c/quillmere/settings.json",
         std::nullopt,
         false},
        // A relative XDG folder is ignored, as the base directories ask.
        {"relative xdg",
         {},
         {{"HOME", "/h"}, {"XDG_DATA_HOME", "d"}},
         "/h/.local/share/quillmere",
         "/h/.config/quillmere/settings.json",
         std::nullopt,
         false},
        {"options",
         {"--cache", "c", "--settings", "s.json", "--renderer", "gl"},
         {},
         "c",
         "s.json",
         settings::Backend::Gl,
         false},
        // The option wins over the environment, even over a name it would refuse.
        {"renderer option",
         {"--renderer", "d3d11"},
         {{"HOME", "/h"}, {"QUILLMERE_RENDERER", "bad"}},
         "/h/.local/share/quillmere",
         "/h/.config/quillmere/settings.json",
         settings::Backend::D3d11,
         false},
        {"renderer variable",
         {},
         {{"HOME", "/h"}, {"QUILLMERE_RENDERER", "d3d12"}},
         "/h/.local/share/quillmere",
         "/h/.config/quillmere/settings.json",
         settings::Backend::D3d12,
         false},
        // Automated runs keep no settings file unless one is named.
        {"replay",
         {},
         {{"HOME", "/h"}, {"QUILLMERE_REPLAY", "r"}},
         "/h/.local/share/quillmere",
         std::nullopt,
         std::nullopt,
         true},
        {"screenshot",
         {"--screenshot", "p", "--settings", "s.json"},
         {{"HOME", "/h"}},
         "/h/.local/share/quillmere",
         "s.json",
         std::nullopt,
         true},
    };
    for (const Case& c : cases) {
        auto read_ = read(c.arguments, c.variables);
        ASSERT_TRUE(read_.has_value()) << c.name << ": " << read_.error();
        EXPECT_EQ(read_->launch.cache_dir, c.cache) << c.name;
        EXPECT_EQ(read_->launch.settings_path, c.settings) << c.name;
        // Empty when neither the option nor the variable chose a renderer, so a default is not
        // mistaken for a choice.
        EXPECT_EQ(read_->renderer, c.renderer) << c.name;
        EXPECT_EQ(read_->automated, c.automated) << c.name;
    }
}

// A settings file that could be neither read nor kept aside is read as the defaults, and the run
// gets no settings path, so nothing writes over it.
TEST_F(LaunchTest, AnUnreadableSettingsFileThatCannotMoveIsNeverWrittenOver) {
    const ScratchFolder folder;
    const std::filesystem::path path = folder / "settings.json";
    { std::ofstream(path) << "{\"sidebar\": "; }
    // Occupies the name the broken file would be moved to. The folder inside keeps it from being
    // empty, so a rename cannot replace it and the file has to stay where it is.
    std::filesystem::create_directories(folder / "settings.unreadable.json" / "taken");
    ::testing::internal::CaptureStderr();
    // Runs while stderr is captured, so that what it prints does not clutter the test output. The
    // capture is ended before the assertions, so their messages are seen.
    auto read_ = read({"--settings", path.string()}, home());
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(read_.has_value()) << read_.error();
    // The path is dropped although --settings named it. With a path kept, the next save would put
    // defaults over the user's damaged but perhaps repairable file.
    EXPECT_EQ(read_->launch.settings_path, std::nullopt);
    EXPECT_EQ(read_->launch.settings, settings::Settings::default_());
}

// "--finish-update" first is the finishing stage alone: a command line that is not its own
// staged program's gets the usage line before anything else of the start. Anywhere else it is a
// plain argument.
TEST_F(LaunchTest, TheFinishingStageRefusesWhatItDidNotStage) {
    const std::string usage(update::FINISH_USAGE);
    // The option alone, then with two further values, then with four, the last of them a normal
    // option that must not bring back the normal reading.
    const std::vector<std::vector<std::string>> refused = {
        {"--finish-update"},
        {"--finish-update", "1", section()},
        {"--finish-update", "1", section(), (*folder_ / "quillmere").string(), "--notebook"},
    };
    for (const auto& arguments : refused) {
        // The rows have 1, 3 and 5 arguments, so the size tells which one failed.
        SCOPED_TRACE(arguments.size());
        // Calls launch itself and not the helper above, because the finishing stage is chosen
        // before the command line is read as a normal start.
        const auto launched = launch(arguments);
        ASSERT_FALSE(launched.has_value());
        EXPECT_EQ(launched.error().to_string(), usage);
    }
    // The last row named this path as a program; the refusal must come before anything is written
    // there.
    EXPECT_FALSE(std::filesystem::exists(*folder_ / "quillmere"));
    // Behind another option, the word is taken for a text file and gets the same answer as the
    // misspelt option in RefusedCommandLines.
    const auto plain = read({"--cache", (*folder_ / "c").string(), "--finish-update"}, home());
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().to_string(), "--finish-update: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillmere
