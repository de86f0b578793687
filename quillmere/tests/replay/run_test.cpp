// Replay scripts run by the program itself under the test's own X server: the dump of the welcome
// window, a snapshot of it, and a faulty script that never opens a window.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "base/unicode/unicode.hpp"
#include "canvas/conflict/banded.hpp"
#include "canvas/conflict/changes.hpp"
#include "canvas/editor/geometry.hpp"
#include "canvas/interaction/hit.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/interaction/rules.hpp"
#include "canvas/layout/engine.hpp"
#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"
#include "draw/tests/support/xvfb.hpp"
#include "notebook/connection.hpp"
#include "onestore/tests/support/sections.hpp"
#include "quillmere/choice.hpp"
#include "quillmere/pages.hpp"
#include "quillmere/pane/view.hpp"
#include "quillmere/settings/settings.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/pictures.hpp"
#include "quillmere/tests/support/program.hpp"
#include "quillmere/theme.hpp"

// SDL reaches the session bus through libdbus, which keeps its connection until exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus\n";
}

namespace quillmere {
namespace {

using base::testing::ScratchFolder;
using testing::read_text;

using testing::server;

class ReplayRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (server() == nullptr) GTEST_SKIP() << "Xvfb did not start";
    }

    // Runs the program with `script` as its replay, and `more` after its options; its exit
    // status, none when it did not end within `limit`.
    std::optional<int> run(const std::string& script, std::vector<std::string> more = {},
                           std::chrono::seconds limit = std::chrono::seconds(120),
                           std::map<std::string, std::string> environment = {}) {
        {
            std::ofstream out(home_ / "script.txt", std::ios::binary);
            out << script;
        }
        testing::Program program;
        program.arguments = {"--cache", (home_ / "c").string()};
        program.arguments.insert(program.arguments.end(), more.begin(), more.end());
        program.environment = {{"HOME", home_.path().string()},
                               {"DISPLAY", server()->display()},
                               {"LIBGL_ALWAYS_SOFTWARE", "1"},
                               {"QUILLMERE_REPLAY", (home_ / "script.txt").string()}};
        program.environment.merge(environment);
        program.standard_error = (home_ / "err.txt").string();
        return program.run(limit);
    }

    std::string said() const { return read_text(home_ / "err.txt"); }

    ScratchFolder home_;
};

// Settled, the welcome window's tree is written in the dump's lines: the window, the notice's
// title and its two buttons; the run then quits as the user would.
TEST_F(ReplayRun, TheWelcomeWindowsTreeIsWrittenOnceSettled) {
    const auto dump = home_ / "a.txt";
    ASSERT_EQ(run("settle\naccessibility " + dump.string() + "\nquit\n"), 0) << said();
    const std::string text = read_text(dump);
    EXPECT_EQ(text,
              "Window \"Quillmere\" [focused]\n"
              "  Heading \"No notebooks open\"\n"
              "  Button \"New Notebook\"\n"
              "  Button \"Open Notebook\"\n")
        << text;
    EXPECT_FALSE(std::filesystem::exists(home_ / ".config" / "quillmere" / "settings.json"))
        << "an automated run keeps no settings";
}

// The next frame after the step is written as the window's picture, the notice's title in it as
// the reference back end draws it alone.
TEST_F(ReplayRun, ASnapshotWritesTheWindowAsAPicture) {
    const auto shot = home_ / "b.png";
    ASSERT_EQ(run("settle\nsnapshot " + shot.string() + "\nsettle\nquit\n"), 0) << said();
    const auto picture = testing::read_png(shot);
    ASSERT_TRUE(picture.has_value()) << said();
    EXPECT_GT(picture->width, 300u);
    EXPECT_GT(picture->height, 200u);
    const testing::Picture alone = testing::welcome_title_alone(false, 1);
    const auto box = testing::drawn_box(alone);
    ASSERT_LT(box[0], box[2]) << "the reference drew no title";
    EXPECT_TRUE(testing::find_patch(*picture, alone, box, 2).has_value())
        << "\"No notebooks open\" is not in the snapshot";
}

// The expected dump lines of a notebook's tab row and page list: a Tab per section of `folder`
// in the library's order and a Tab per page of the open section, the open and shown ones
// selected; the pages' first model for the picture.
struct Listed {
    std::vector<std::string> tabs;
    std::vector<std::string> pages;
    // The window's title while each page is shown.
    std::vector<std::string> windows;
    onestore::page::Page first;
};

Listed listed(const std::shared_ptr<library::Library>& library, const std::string& open) {
    Listed out;
    for (const library::Tab& tab : library->tabs("")) {
        out.tabs.push_back(testing::named_line("Tab", tab.name, tab.path == open));
    }
    auto read = testing::read_section(library, open);
    if (!read) return out;
    const std::string file = std::filesystem::path(open).filename().string();
    for (const auto& entry : read->pages) {
        const std::string title = entry.title.empty() ? "Untitled page" : entry.title;
        out.pages.push_back(testing::named_line("Tab", title, out.pages.empty()));
        out.windows.push_back(testing::named_line("Window", title + " \u00B7 " + file, false));
    }
    out.first = std::move(read->first);
    return out;
}

// The snapshot at `shot` holds `page`'s title as the reference back end draws it alone.
void expect_title_in(const std::filesystem::path& shot, const onestore::page::Page& page,
                     const std::string& said, float zoom = 1.0f) {
    const auto picture = testing::read_png(shot);
    ASSERT_TRUE(picture.has_value()) << said;
    const testing::Picture alone = testing::page_title_alone(page, false, 96.0f / 72.0f * zoom);
    const auto box = testing::drawn_box(alone);
    ASSERT_LT(box[0], box[2]) << "the reference drew no title";
    EXPECT_TRUE(testing::find_patch(*picture, alone, box, 2).has_value())
        << "the title of \"" << page.title << "\" is not in the snapshot";
}

void print_lines(const char* what, const std::vector<std::string>& lines) {
    std::printf("%s:", what);
    for (const std::string& line : lines) std::printf(" %s;", line.c_str());
    std::printf("\n");
}

// Every notebook folder of the fixtures and of QUILLMERE_NOTEBOOKS, on a copy, with a settings
// file whose "keys" move the notebook list to Ctrl+F7: the zoom chords step the page to 110 %,
// 121 %, 110 % and back to 100 %, each snapshot (scrolled to the page's top) holding the title
// drawn at that zoom by the reference back end; Ctrl+F7 shows the notebook list and Ctrl+\, no longer its chord, leaves it;
// F11 hides it for Full Page View and shows it again. After the exit "keys" is as it was.
TEST_F(ReplayRun, ViewChordsZoomShowTheListAndKeepTheUsersKeys) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    for (const fs::path& folder : testing::notebook_folders()) {
        SCOPED_TRACE(folder.string());
        const ScratchFolder home;
        const fs::path copy = testing::writable_copy(folder, home / "Copy");
        auto library = std::make_shared<library::Library>(
            library::Library::notebook(copy.string(), home_ / "c"));
        const auto first = library->first_section();
        ASSERT_TRUE(first.has_value());
        const Listed want = listed(library, *first);
        if (want.pages.empty()) continue;
        const fs::path settings = home / "settings.json";
        const std::string keys = R"({"keys": {"Sidebar": ["Command+F7"]}})";
        { std::ofstream(settings) << keys; }

        struct Press {
            std::string lines;
            float zoom;
            bool sidebar;
        };
        const std::vector<Press> presses = {
            {"modifiers control option\nkey =\n", 1.1f, false},
            {"modifiers control option\nkey =\n", 1.21f, false},
            {"modifiers control option\nkey -\n", 1.1f, false},
            {"modifiers control option\nkey 0\n", 1.0f, false},
            {"modifiers control\nkey F7\n", 1.0f, true},
            {"modifiers control\nkey \\\n", 1.0f, true},
            {"key F11\n", 1.0f, false},
            {"key F11\n", 1.0f, true},
        };
        std::string script = "resize 1000 700\nsettle\n";
        for (std::size_t i = 0; i < presses.size(); ++i) {
            const std::string n = std::to_string(i);
            // Scrolled back to the page's top-left corner, which zooming about the middle moved.
            script += presses[i].lines + "modifiers\nsettle\nmove 400 300\nwheel 20 20\n" +
                      "settle\naccessibility " +
                      (home / ("d" + n + ".txt")).string() + "\nsnapshot " +
                      (home / ("s" + n + ".png")).string() + "\nsettle\n";
        }
        script += "quit\n";
        ASSERT_EQ(run(script, {"--settings", settings.string(), copy.string()}), 0) << said();
        for (std::size_t i = 0; i < presses.size(); ++i) {
            SCOPED_TRACE(i);
            const std::string dump = read_text(home / ("d" + std::to_string(i) + ".txt"));
            EXPECT_EQ(dump.find("Tree \"My Notebooks\"") != std::string::npos,
                      presses[i].sidebar)
                << dump;
            // The page itself stays as it was.
            EXPECT_EQ(testing::lines_under(dump, "TabList \"Pages\"").empty(),
                      i == 6)
                << dump;
            expect_title_in(home / ("s" + std::to_string(i) + ".png"), want.first, said(),
                            presses[i].zoom);
        }
        auto saved = settings::Settings::parse([&] {
            const std::string text = read_text(settings);
            return std::vector<std::uint8_t>(text.begin(), text.end());
        }());
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_EQ(saved->settings.keys,
                  (std::map<std::string, std::vector<std::string>>{{"Sidebar", {"Command+F7"}}}));
    }
}

// On a copy of the study notes, the settled window's dump lists the root sections as the tabs of
// "Sections", the first one selected, and the first section's pages as the tabs of "Pages", the
// first selected.
TEST_F(ReplayRun, ANotebooksSectionsAndPagesAreListedInTheDump) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    const auto dump = home_ / "a.txt";
    ASSERT_EQ(run("settle\naccessibility " + dump.string() + "\nquit\n", {notebook.string()}), 0)
        << said();
    auto library = std::make_shared<library::Library>(
        library::Library::notebook(notebook.string(), home_ / "c"));
    const auto first = library->first_section();
    ASSERT_TRUE(first.has_value());
    const Listed want = listed(library, *first);
    ASSERT_GE(want.tabs.size(), 2u);
    ASSERT_FALSE(want.pages.empty());
    const std::string text = read_text(dump);
    EXPECT_EQ(testing::lines_under(text, "TabList \"Sections\""), want.tabs) << text;
    EXPECT_EQ(testing::lines_under(text, "TabList \"Pages\""), want.pages) << text;
    print_lines("sections", want.tabs);
    print_lines("pages", want.pages);
}

// "access click" on the second tab opens that section: the dump then lists its pages, the tab
// selected, and the snapshot holds its first page's title as the reference back end draws it.
TEST_F(ReplayRun, ClickingTheSecondTabOpensItsSection) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto library = std::make_shared<library::Library>(
        library::Library::notebook(notebook.string(), home_ / "c"));
    const std::vector<library::Tab> tabs = library->tabs("");
    ASSERT_GE(tabs.size(), 2u);
    const library::Tab& second = tabs[1];
    const auto dump = home_ / "b.txt";
    const auto shot = home_ / "b.png";
    ASSERT_EQ(run("settle\naccess click " + second.name + "\nsettle\naccessibility " +
                      dump.string() + "\nsnapshot " + shot.string() + "\nsettle\nquit\n",
                  {notebook.string()}),
              0)
        << said();
    const Listed want = listed(library, second.path);
    ASSERT_FALSE(want.pages.empty());
    const std::string text = read_text(dump);
    EXPECT_EQ(testing::lines_under(text, "TabList \"Sections\""), want.tabs) << text;
    EXPECT_EQ(testing::lines_under(text, "TabList \"Pages\""), want.pages) << text;
    print_lines("pages", want.pages);

    expect_title_in(shot, want.first, said());
}

// On a copy of the study notes, "access set-value" on the first page's first body outline
// replaces its text, which the next dump holds; "access select" then moves the caret into it,
// which the input trace names and the snapshot shows: it differs from the one taken before, the
// caret steady in both (five seconds without input, the pointer away from the page).
TEST_F(ReplayRun, SetValueAndSelectReachThePageThroughItsTree) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto copy = testing::study_notes(home_.path());
    const auto file = [&](const char* name) { return (home_ / name).string(); };
    const std::string script =
        // The first page, whose first outline holds a table.
        "resize 1200 900\nsettle\naccess set-value Text outline 1 = Replaced by a reader\n"
        "settle\naccessibility " + file("d1.txt") + "\nmove 500 10\nwait 5200\nsettle\nsnapshot " +
        file("s1.png") + "\nsettle\naccess select Text outline 1 = 3\nsettle\nwait 5200\n"
        "settle\nsnapshot " + file("s2.png") + "\nsettle\nquit\n";
    ASSERT_EQ(run(script, {copy.string()}, std::chrono::seconds(300),
                  {{"QUILLMERE_TRACE_INPUT", "1"}}),
              0)
        << said();
    const std::string dump = read_text(file("d1.txt"));
    EXPECT_NE(dump.find("MultilineTextInput \"Text outline 1\" = \"Replaced by a reader"),
              std::string::npos)
        << dump;
    EXPECT_NE(said().find("action: SetValue"), std::string::npos) << said();
    EXPECT_NE(said().find(": Selection 0:3 0:3\n"), std::string::npos) << said();
    const auto before = testing::read_png(file("s1.png"));
    const auto after = testing::read_png(file("s2.png"));
    ASSERT_TRUE(before && after) << said();
    ASSERT_EQ(before->pixels.size(), after->pixels.size());
    EXPECT_NE(before->pixels, after->pixels) << "the caret moved";

    // After the quit the notebook's files hold the new text.
    std::vector<std::filesystem::path> sections;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(copy))
        if (entry.path().extension() == ".one") sections.push_back(entry.path());
    std::size_t holding = 0;
    for (const auto& page : onestore::testing::real_pages(sections)) {
        for (const std::string& text : testing::outline_texts(page.page))
            holding += text.starts_with("Replaced by a reader");
    }
    EXPECT_EQ(holding, 1u) << "the replaced outline reopens with the new text";
}

// A password-protected section, shown as its locked notice, keeps the tabs of its folder, its own
// selected and no page list, so that another section can still be opened from them.
TEST_F(ReplayRun, ARefusedSectionKeepsItsTabs) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const fs::path folder = home_ / "Locked";
    fs::create_directories(folder);
    fs::copy_file(base::testing::real_fixtures() / "protected.one", folder / "A Secret.one");
    fs::copy_file(base::testing::real_fixtures().parent_path() / "sections" / "many-pages.one",
                  folder / "B Plain.one");
    for (const auto& entry : fs::directory_iterator(folder))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    auto library = std::make_shared<library::Library>(
        library::Library::notebook(folder.string(), home_ / "c"));
    ASSERT_EQ(library->first_section(), "A Secret.one");
    const Listed plain = listed(library, "B Plain.one");
    ASSERT_FALSE(plain.pages.empty());
    const auto a = home_ / "a.txt";
    const auto b = home_ / "b.txt";
    ASSERT_EQ(run("settle\naccessibility " + a.string() + "\naccess click B Plain\nsettle\n" +
                      "accessibility " + b.string() + "\nquit\n",
                  {folder.string()}),
              0)
        << said();
    const std::string before = read_text(a);
    EXPECT_NE(before.find("\"This section is password protected. Unlock it\""), std::string::npos)
        << before;
    EXPECT_EQ(testing::lines_under(before, "TabList \"Sections\""),
              (std::vector<std::string>{"Tab \"A Secret\" [selected]", "Tab \"B Plain\""}))
        << before;
    EXPECT_EQ(before.find("TabList \"Pages\""), std::string::npos) << before;
    const std::string after = read_text(b);
    EXPECT_EQ(testing::lines_under(after, "TabList \"Sections\""), plain.tabs) << after;
    EXPECT_EQ(testing::lines_under(after, "TabList \"Pages\""), plain.pages) << after;
}

// The window's title follows the section shown also while it shows no page: one whose pages were
// all deleted and a password-protected one each name their file, not the page shown before.
TEST_F(ReplayRun, TheTitleFollowsASectionWithoutPagesOrLocked) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const fs::path folder = home_ / "Mixed";
    fs::create_directories(folder);
    const fs::path fixtures = base::testing::real_fixtures().parent_path();
    fs::copy_file(fixtures / "sections" / "many-pages.one", folder / "A Pages.one");
    fs::copy_file(fixtures / "notebooks" / "study-notes" / "OneNote_RecycleBin" / "QnA.one",
                  folder / "B Empty.one");
    fs::copy_file(base::testing::real_fixtures() / "protected.one", folder / "C Secret.one");
    for (const auto& entry : fs::directory_iterator(folder))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    auto library = std::make_shared<library::Library>(
        library::Library::notebook(folder.string(), home_ / "c"));
    const auto pages = testing::read_section(library, "A Pages.one");
    ASSERT_TRUE(pages.has_value() && !pages->pages.empty());
    struct Case {
        std::string shown;
        std::string title;
    };
    const std::vector<Case> cases{
        {"A Pages", pages->pages.front().title + " \u00B7 A Pages.one"},
        {"B Empty", "B Empty.one"},
        {"A Pages", pages->pages.front().title + " \u00B7 A Pages.one"},
        {"C Secret", "C Secret.one"},
    };
    std::string script = "settle\n";
    for (std::size_t k = 0; k < cases.size(); ++k) {
        script += "access click " + cases[k].shown + "\nsettle\naccessibility " +
                  (home_ / ("d" + std::to_string(k) + ".txt")).string() + "\n";
    }
    ASSERT_EQ(run(script + "quit\n", {folder.string()}), 0) << said();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].shown);
        const std::string text = read_text(home_ / ("d" + std::to_string(k) + ".txt"));
        // The window's line, without the focus mark the locked notice takes.
        std::string line = text.substr(0, text.find('\n'));
        if (line.ends_with(" [focused]")) line.resize(line.size() - 10);
        EXPECT_EQ(line, "Window \"" + cases[k].title + "\"") << text;
    }
}

// The window's size in points in the visiting replays, and where row k of the page list lies:
// the list is 240 wide at the right, inside the frame's padding of 6 under the 34 of the title
// strip and the 28 of the tab row.
constexpr float VISIT_WIDTH = 1200;
constexpr float VISIT_HEIGHT = 900;
constexpr float STRIP = 34;
float row_y(std::size_t k) {
    return STRIP + 28 + 6 + 29 * static_cast<float>(k) + 14;
}

// Whether a line of the dump is a dialog's (the page's own text may name one).
bool shows_dialog(const std::string& dump) {
    std::size_t at = 0;
    while (at < dump.size()) {
        const std::size_t start = dump.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const std::string_view line(dump.data() + start, dump.find('\n', start) - start);
        if (line.starts_with("Dialog") || line.starts_with("AlertDialog")) return true;
        at = start + line.size() + 1;
    }
    return false;
}

// Every notebook folder of the fixtures and of QUILLMERE_NOTEBOOKS, each in one replay: every
// section tab of the notebook's root is clicked, then every page row in turn; after each the
// window settles and its dump must show that tab and that row selected, and the page and its
// section in the window's title. The run exits 0 and writes no "Cannot " sentence. Sections
// inside section groups are reached from the sidebar, which this window has not yet, so only the
// root's sections are visited.
TEST_F(ReplayRun, EveryRootSectionAndPageOfEachNotebookIsVisited) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const std::vector<fs::path> notebooks = testing::notebook_folders();
    ASSERT_FALSE(notebooks.empty());
    constexpr float WIDTH = VISIT_WIDTH;
    constexpr float HEIGHT = VISIT_HEIGHT;
    std::size_t sections = 0;
    std::size_t pages = 0;
    for (const fs::path& folder : notebooks) {
        SCOPED_TRACE(folder.string());
        const ScratchFolder home;
        const fs::path copy = testing::writable_copy(folder, home / "Copy");
        auto library = std::make_shared<library::Library>(
            library::Library::notebook(copy.string(), home_ / "c"));
        const auto first = library->first_section();
        ASSERT_TRUE(first.has_value());
        struct Visit {
            std::vector<std::string> tabs;
            std::vector<std::string> pages;
            std::string window;
            std::string selected;
        };
        std::vector<Visit> visits;
        std::string script = "resize " + std::to_string(int(WIDTH)) + " " +
                             std::to_string(int(HEIGHT)) + "\nsettle\n";
        const std::vector<library::Tab> tabs = library->tabs("");
        for (const library::Tab& tab : tabs) {
            const Listed want = listed(library, tab.path);
            if (want.pages.empty()) continue;
            ++sections;
            if (tab.path != *first) script += "access click " + tab.name + "\nsettle\n";
            for (std::size_t k = 0; k < want.pages.size(); ++k) {
                if (row_y(k) + 15 > HEIGHT) break;
                script += "move " + std::to_string(WIDTH - 6 - 180) + " " +
                          std::to_string(row_y(k)) + "\npress\nrelease\nsettle\n";
                const fs::path dump = home.path() / ("v" + std::to_string(visits.size()) + ".txt");
                script += "accessibility " + dump.string() + "\n";
                // The page visited selected, the others not.
                Visit visit;
                visit.tabs = want.tabs;
                for (std::size_t j = 0; j < want.pages.size(); ++j) {
                    std::string line = want.pages[j];
                    const std::string mark = " [selected]";
                    if (line.ends_with(mark)) line.resize(line.size() - mark.size());
                    if (j == k) line += mark;
                    visit.pages.push_back(line);
                }
                visit.window = want.windows[k];
                visit.selected = dump.string();
                visits.push_back(std::move(visit));
                ++pages;
            }
        }
        script += "quit\n";
        ASSERT_EQ(run(script, {copy.string()}), 0) << said();
        EXPECT_EQ(said().find("Cannot "), std::string::npos) << said();
        for (const Visit& visit : visits) {
            SCOPED_TRACE(visit.selected);
            const std::string text = read_text(visit.selected);
            EXPECT_EQ(testing::lines_under(text, "TabList \"Sections\""), visit.tabs) << text;
            EXPECT_EQ(testing::lines_under(text, "TabList \"Pages\""), visit.pages) << text;
            std::string window = text.substr(0, text.find('\n'));
            if (window.ends_with(" [focused]")) window.resize(window.size() - 10);
            EXPECT_EQ(window, visit.window) << "the window's title";
            EXPECT_FALSE(shows_dialog(text)) << "no notice is shown: " << text;
        }
    }
    std::printf("notebooks %zu, root sections %zu, pages %zu visited\n", notebooks.size(), sections,
                pages);
}

// The sections of a notebook as the sidebar lists them, every group unfolded: each with its
// row's position among the sidebar's entries (the notebook's row is 0) and its folder's path.
struct SidebarSection {
    std::string path;
    std::string folder;
    std::string name;
    std::size_t row = 0;
};

void sidebar_sections(const library::Library& library, const notebook::discover::Folder& folder,
                      std::size_t& row, std::vector<SidebarSection>& out) {
    for (const library::Tab& tab : library.tabs(folder.path))
        out.push_back(SidebarSection{tab.path, folder.path, tab.name, ++row});
    // Groups after the sections, in the table of contents' order; the recycle bin is not listed.
    std::vector<const notebook::discover::Folder*> groups;
    for (const std::string& path : folder.order) {
        for (const auto& group : folder.folders)
            if (group.path == path) groups.push_back(&group);
    }
    for (const auto& group : folder.folders)
        if (std::ranges::find(groups, &group) == groups.end()) groups.push_back(&group);
    for (const auto* group : groups) {
        if (notebook::discover::last_component(group->path) == "OneNote_RecycleBin") continue;
        ++row;
        sidebar_sections(library, *group, row, out);
    }
}

// The labels and texts of the outlines of page `k` of `stored` as its editor shows them; none
// for a page no editor is made of.
std::vector<std::pair<std::string, std::optional<std::string>>> outline_texts(
    const std::vector<onestore::testing::RealPage>& stored, std::size_t k,
    canvas::layout::TextEngine& engine) {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    if (k >= stored.size()) return out;
    auto made = canvas::gpu::page::PageScene::from_page(stored[k].page, engine);
    if (!made) return out;
    const auto shown = made->second.shown();
    for (std::size_t n = 0; n < shown.size(); ++n)
        out.emplace_back(shown[n]->title ? "Page title" : "Text outline " + std::to_string(n + 1),
                         page_text(*shown[n]));
    return out;
}

// What the visits from the sidebar came to.
struct SidebarVisits {
    std::size_t sections = 0;
    std::size_t grouped = 0;
    std::size_t pages = 0;
    // Pages whose rows lie below the window's edge.
    std::size_t unreached = 0;
    // Pages shown as stored, without an editor.
    std::size_t read_only = 0;
};

// Tall enough for the longest page list of the fixtures (36 rows).
constexpr float SIDEBAR_HEIGHT = 1240;
// Sidebar entry k under its header of 28 and the list's padding of 2, rows 24 high.
float entry_y(std::size_t k) {
    return STRIP + 28 + 2 + 24 * static_cast<float>(k) + 12;
}

// The sections of a notebook as the sidebar lists them, from a library opened on it.
std::vector<SidebarSection> sidebar_of(const library::Library& library) {
    std::size_t rows = 0;
    std::vector<SidebarSection> listed_sections;
    sidebar_sections(library, library.session()->root(), rows, listed_sections);
    EXPECT_LT(entry_y(rows) + 12, SIDEBAR_HEIGHT) << "every row fits the window";
    return listed_sections;
}

// One case per section of the fixtures' notebooks, so that the visits run side by side, then one
// for the notebooks under QUILLMERE_NOTEBOOKS, found when it runs (no notebook: every section of
// each is visited in one run).
std::vector<testing::RealSection> sidebar_cases() {
    const auto fixtures = base::testing::real_fixtures().parent_path() / "notebooks";
    std::vector<testing::RealSection> cases;
    for (auto& where : testing::real_sections()) {
        if (where.notebook.parent_path() == fixtures) cases.push_back(std::move(where));
    }
    cases.emplace_back();
    return cases;
}

class ReplaySidebar : public ReplayRun, public ::testing::WithParamInterface<testing::RealSection> {
  protected:
    // Visits `only` (a section's path in the notebook; every section when none) and its pages.
    void visit_from_sidebar(const std::filesystem::path& folder,
                            const std::optional<std::string>& only, SidebarVisits& tally);
};

// Every section of the notebook folder `folder` (or `only` among them), in one replay that shows
// the sidebar and clicks every section row of every folder, the sections inside section groups
// too, then every page row of that section in turn; after each the window settles, and its dump
// must show the section's row selected in the tree "My Notebooks", its folder's sections as the
// tabs with its own selected, and the page visited selected, shown through its editor with the
// keys (a page shown read-only says so in its tree, and standard error says why). The run exits 0
// with no "Cannot " sentence and no dialog.
void ReplaySidebar::visit_from_sidebar(const std::filesystem::path& folder,
                                       const std::optional<std::string>& only,
                                       SidebarVisits& tally) {
    namespace fs = std::filesystem;
    constexpr float WIDTH = VISIT_WIDTH;
    constexpr float HEIGHT = SIDEBAR_HEIGHT;
    auto& [sections, grouped, pages, unreached, read_only] = tally;
    {
        SCOPED_TRACE(folder.string());
        const ScratchFolder home;
        const fs::path copy = testing::writable_copy(folder, home / "Copy");
        auto library = std::make_shared<library::Library>(
            library::Library::notebook(copy.string(), home_ / "c"));
        ASSERT_NE(library->session(), nullptr);
        std::vector<SidebarSection> listed_sections = sidebar_of(*library);
        if (only) {
            std::erase_if(listed_sections, [&](const auto& at) { return at.path != *only; });
            if (listed_sections.empty()) GTEST_SKIP() << *only << " is not listed in the sidebar";
        }

        struct Visit {
            std::string dump;
            std::vector<std::string> tabs;
            std::vector<std::string> pages;
            std::string row;
            // The page's own title, as standard error names it.
            std::string title;
            // Its outlines' labels and texts as the editor holds them (none: blank).
            std::vector<std::pair<std::string, std::optional<std::string>>> outlines;
        };
        auto engine = canvas::layout::TextEngine::create();
        std::vector<Visit> visits;
        std::string script = "resize " + std::to_string(int(WIDTH)) + " " +
                             std::to_string(int(HEIGHT)) +
                             "\nsettle\naccess click Notebook List\nsettle\n" +
                             // The sidebar slides in, which settling does not wait for.
                             "wait 500\nsettle\n";
        const auto visit = [&](Visit made) {
            made.dump = (home.path() / ("v" + std::to_string(visits.size()) + ".txt")).string();
            script += "accessibility " + made.dump + "\n";
            visits.push_back(std::move(made));
        };
        for (const SidebarSection& at : listed_sections) {
            ++sections;
            if (!at.folder.empty()) ++grouped;
            script += "move 60 " + std::to_string(entry_y(at.row)) + "\npress\nrelease\nsettle\n";
            Visit shown;
            for (const library::Tab& tab : library->tabs(at.folder))
                shown.tabs.push_back(testing::named_line("Tab", tab.name, tab.path == at.path));
            shown.row = testing::named_line("TreeItem", at.name, true);
            auto read = testing::read_section(library, at.path);
            ASSERT_TRUE(read.has_value()) << at.path;
            const auto stored = onestore::testing::real_pages({copy / at.path});
            std::vector<std::string> titles;
            for (const auto& entry : read->pages)
                titles.push_back(entry.title.empty() ? "Untitled page" : entry.title);
            if (titles.empty()) {
                visit(shown);
                continue;
            }
            for (std::size_t k = 0; k < titles.size(); ++k) {
                if (row_y(k) + 15 > HEIGHT) {
                    unreached += titles.size() - k;
                    break;
                }
                // The first page is shown on opening; the others are clicked.
                if (k > 0) {
                    script += "move " + std::to_string(WIDTH - 6 - 180) + " " +
                              std::to_string(row_y(k)) + "\npress\nrelease\nsettle\n";
                }
                Visit page = shown;
                page.title = read->pages[k].title;
                page.outlines = outline_texts(stored, k, engine);
                for (std::size_t j = 0; j < titles.size(); ++j)
                    page.pages.push_back(testing::named_line("Tab", titles[j], j == k));
                visit(std::move(page));
                ++pages;
            }
        }
        script += "quit\n";
        // A hundred pages and more, each settled: slow under the sanitizers on a busy machine.
        ASSERT_EQ(run(script, {copy.string()}, std::chrono::seconds(900)), 0) << said();
        EXPECT_EQ(said().find("Cannot "), std::string::npos) << said();
        for (const Visit& v : visits) {
            SCOPED_TRACE(v.dump);
            const std::string text = read_text(v.dump);
            const std::vector<std::string> tree =
                testing::lines_under(text, "Tree \"My Notebooks\"");
            EXPECT_EQ(std::ranges::count(tree, v.row), 1) << text;
            EXPECT_EQ(testing::lines_under(text, "TabList \"Sections\""), v.tabs) << text;
            if (!v.pages.empty()) {
                EXPECT_EQ(testing::lines_under(text, "TabList \"Pages\""), v.pages) << text;
                // The page shows through its editor, with the keys; one shown read-only says so,
                // and standard error says why.
                if (text.find("\n    Group \"Page\" -- \"Read-only\"") != std::string::npos) {
                    ++read_only;
                    const std::size_t at = said().find("Showing the page " + v.title + " read-only: ");
                    EXPECT_NE(at, std::string::npos) << said();
                    if (at != std::string::npos)
                        std::printf("%s\n", said().substr(at, said().find('\n', at) - at).c_str());
                } else {
                    EXPECT_NE(text.find("\n    Group \"Page\"\n"), std::string::npos) << text;
                    // Every outline of the page, by its label, holding its text.
                    // The text as shown: a vertical tab breaks the line. A blank outline's
                    // value is whatever white space it holds.
                    for (const auto& [label, value] : v.outlines) {
                        std::string line = "MultilineTextInput ";
                        base::unicode::append_quoted(line, label);
                        if (value) {
                            std::string shown = *value;
                            std::ranges::replace(shown, '\v', '\n');
                            line += " = ";
                            base::unicode::append_quoted(line, shown);
                        }
                        const auto ends = [&](std::string_view after) {
                            return text.find(line + std::string(after)) != std::string::npos;
                        };
                        EXPECT_TRUE(ends("\n") || ends(" [focused]\n") || (!value && ends(" = ")))
                            << line << "\n" << text;
                    }
                    EXPECT_EQ(std::ranges::count(testing::lines_under(text, "Group \"Page\""),
                                                 true,
                                                 [](const std::string& l) {
                                                     return l.find("MultilineTextInput ") !=
                                                            std::string::npos;
                                                 }),
                              std::ptrdiff_t(v.outlines.size()))
                        << text;
                }
            }
            EXPECT_FALSE(shows_dialog(text)) << "no notice is shown: " << text;
        }
    }
}

TEST_P(ReplaySidebar, EverySectionOfEveryFolderAndEveryPageIsVisitedFromTheSidebar) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto& where = GetParam();
    SidebarVisits tally;
    std::size_t notebooks = 1;
    if (!where.notebook.empty()) {
        visit_from_sidebar(where.notebook, where.file.generic_string(), tally);
    } else {
        std::vector<std::filesystem::path> own;
        for (const auto& folder : testing::notebook_folders()) {
            if (folder.parent_path() != base::testing::real_fixtures().parent_path() / "notebooks")
                own.push_back(folder);
        }
        if (own.empty()) GTEST_SKIP() << "QUILLMERE_NOTEBOOKS names no notebook";
        notebooks = own.size();
        for (const auto& folder : own) visit_from_sidebar(folder, std::nullopt, tally);
    }
    std::printf(
        "notebooks %zu, sections %zu (%zu inside section groups), pages %zu visited (%zu "
        "through their editors, %zu read-only), %zu below the window\n",
        notebooks, tally.sections, tally.grouped, tally.pages, tally.pages - tally.read_only,
        tally.read_only, tally.unreached);
}

INSTANTIATE_TEST_SUITE_P(Sections, ReplaySidebar, ::testing::ValuesIn(sidebar_cases()),
                         [](const ::testing::TestParamInfo<testing::RealSection>& param) {
                             return param.param.notebook.empty()
                                        ? std::string("QUILLMERE_NOTEBOOKS")
                                        : testing::real_section_name(param);
                         });

// Snapshots of real pages as the window shows them through their editors, against the same page
// drawn read-only by the reference back end: the focused page differs only by its active
// outline's chrome and the caret inside it, which stands where the editor's selection is.
// The window in points; the pane lies inside the frame's padding of 6, under the title strip of
// 34 and the tab row of 28, and left of the page list. Xvfb's scale is 1, so points are pixels.
constexpr std::uint32_t SNAP_WIDTH = 1000;
constexpr std::uint32_t SNAP_HEIGHT = 700;
constexpr std::array<std::uint32_t, 4> SNAP_PANE{
    6, std::uint32_t(STRIP) + 28 + 6, SNAP_WIDTH - 6 - std::uint32_t(PAGE_LIST_WIDTH),
    SNAP_HEIGHT - 6};
constexpr canvas::interaction::Viewport SNAP_VIEWPORT{SNAP_PANE[2] - SNAP_PANE[0],
                                                      SNAP_PANE[3] - SNAP_PANE[1]};
// The overlay scroll bars lie along the pane's right and bottom edges.
constexpr std::uint32_t BAR = 12;

// Pixel rectangles (left, top, right, bottom) of the pane.
using Box = std::array<float, 4>;

// The window's outline of the page runs along the pane's edge, with fillets of 3 where it joins
// the selected row: that ring is the window's, not the page's.
constexpr std::uint32_t EDGE = 3;

// Pane pixels of the snapshot farther than `tolerance` from `expected` (pane-sized) in any
// channel, outside `skip` and the edge ring; the first such one is written to `first`.
std::size_t differing(const testing::Picture& shot, const testing::Picture& expected, int tolerance,
                      const std::vector<Box>& skip, std::string& first) {
    std::size_t out = 0;
    for (std::uint32_t y = EDGE; y + EDGE < expected.height; ++y)
        for (std::uint32_t x = EDGE; x + EDGE < expected.width; ++x) {
            const bool skipped = std::ranges::any_of(skip, [&](const Box& r) {
                return float(x) >= r[0] && float(x) <= r[2] && float(y) >= r[1] && float(y) <= r[3];
            });
            if (skipped) continue;
            const std::uint8_t* a = shot.at(x + SNAP_PANE[0], y + SNAP_PANE[1]);
            const std::uint8_t* b = expected.at(x, y);
            for (std::size_t c = 0; c < 3; ++c)
                if (std::abs(int(a[c]) - int(b[c])) > tolerance) {
                    if (out == 0)
                        first = std::to_string(x) + ", " + std::to_string(y) + ": " +
                                std::to_string(a[0]) + " " + std::to_string(a[1]) + " " +
                                std::to_string(a[2]) + " against " + std::to_string(b[0]) + " " +
                                std::to_string(b[1]) + " " + std::to_string(b[2]);
                    ++out;
                    break;
                }
        }
    return out;
}

// The page as the window's editor shows it in the snapshots' viewport, laid out by `engine`.
[[nodiscard]] std::expected<canvas::interaction::PageView, std::string> view_at_snapshots(
    const onestore::page::Page& page, canvas::layout::TextEngine& engine,
    const canvas::gpu::Paper& paper) {
    auto made = canvas::gpu::page::PageScene::from_page(page, engine);
    if (!made) return std::unexpected(std::string(made.error().message()));
    auto& [scene, editor] = *made;
    {
        const canvas::gpu::page::EditorOf of(editor);
        scene.settle(&of, canvas::interaction::POINT_PIXELS, paper);
    }
    return canvas::interaction::PageView::create(std::move(editor), &engine, std::move(scene),
                                                 SNAP_VIEWPORT, 1);
}

// The middle of the caret at UTF-16 `offset` of leaf `leaf` of `o`, in the pane's pixels.
std::array<float, 2> caret_in(const canvas::interaction::PageView& view,
                              const canvas::editor::TextOutline& o, std::uint64_t leaf,
                              std::uint32_t offset) {
    const auto rect = canvas::editor::OutlineGeometry::caret_at(
        o.document, o.layout.paragraphs, leaf, offset, canvas::layout::TextAffinity::Upstream,
        1 / view.pixels_per_point);
    EXPECT_TRUE(rect);
    if (!rect) return {0, 0};
    const float x = o.limits.x.value_or(0) + float(rect->x0 + rect->x1) / 2;
    const float y = o.limits.y.value_or(0) + float(rect->y0 + rect->y1) / 2;
    return {x * view.pixels_per_point + view.offset[0], y * view.pixels_per_point + view.offset[1]};
}

// The strips of the overlay scroll bars the view shows.
std::vector<Box> bar_strips(const canvas::interaction::PageView& view) {
    std::vector<Box> out;
    const auto range = view.scroll();
    if (range[3] > range[1])
        out.push_back({float(SNAP_VIEWPORT[0] - BAR), 0, float(SNAP_VIEWPORT[0]),
                       float(SNAP_VIEWPORT[1])});
    if (range[2] > range[0])
        out.push_back({0, float(SNAP_VIEWPORT[1] - BAR), float(SNAP_VIEWPORT[0]),
                       float(SNAP_VIEWPORT[1])});
    return out;
}

// `primitives` drawn by the reference back end as the view places them, pane-sized. The glyph
// cache is cleared first: shapes sample its white texel.
testing::Picture drawn(const canvas::interaction::PageView& view,
                       canvas::gpu::page::Primitives primitives, const canvas::gpu::Paper& paper) {
    auto device = draw::render::dual::Gpu::reference(16'384);
    draw::render::Renderer renderer(device.atlas_texture(), device.image_uploader());
    renderer.clear_glyph_cache();
    draw::render::Layer layer;
    layer.primitives = std::move(primitives);
    layer.offset = {view.offset[0], view.offset[1]};
    layer.scale = view.pixels_per_point;
    layer.paper = draw::render::Rgb{paper.page[0], paper.page[1], paper.page[2]};
    const std::vector<draw::render::Layer> layers{std::move(layer)};
    const auto built = renderer.frame(layers, SNAP_VIEWPORT[0], SNAP_VIEWPORT[1]);
    EXPECT_TRUE(built) << built.error().message();
    auto target = device.target(SNAP_VIEWPORT);
    if (!built || !target) return {};
    device.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target,
                  SNAP_VIEWPORT, {paper.page[0], paper.page[1], paper.page[2], 1},
                  renderer.images());
    return testing::Picture{SNAP_VIEWPORT[0], SNAP_VIEWPORT[1], target->read()};
}

class ReplaySnapshots : public ReplayRun, public ::testing::WithParamInterface<std::string> {};

// Each page of the section is opened from its row, which gives the page the keys, and snapped once
// its caret has stopped blinking (five seconds without input), the pointer away from the page:
// within 2/255 of the page drawn read-only wherever the pane shows it, but for the active
// outline's chrome; and the caret's column differs from that drawing where `caret_at` puts the
// editor's selection, and a few pixels either side of it does not.
TEST_P(ReplaySnapshots, EveryPageShowsThroughItsEditorAsStoredWithItsCaretWhereTheSelectionIs) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const fs::path source = base::testing::real_fixtures().parent_path() / "sections" / GetParam();
    const fs::path folder = home_ / "Snapped";
    fs::create_directories(folder);
    fs::copy_file(source, folder / GetParam());
    fs::permissions(folder / GetParam(), fs::perms::owner_write, fs::perm_options::add);
    auto pages = onestore::testing::real_pages({source});
    ASSERT_FALSE(pages.empty());
    ASSERT_LT(row_y(pages.size() - 1) + 15, float(SNAP_HEIGHT)) << "every row fits the window";

    std::string script =
        "resize " + std::to_string(SNAP_WIDTH) + " " + std::to_string(SNAP_HEIGHT) + "\nsettle\n";
    const auto file = [&](std::size_t k, const char* extension) {
        return (home_ / ("p" + std::to_string(k) + extension)).string();
    };
    for (std::size_t k = 0; k < pages.size(); ++k) {
        script += "move " + std::to_string(SNAP_WIDTH - 6 - 180) + " " + std::to_string(row_y(k)) +
                  "\npress\nrelease\nsettle\nmove 500 10\nwait 5200\nsettle\naccessibility " +
                  file(k, ".txt") + "\nsnapshot " + file(k, ".png") + "\nsettle\n";
    }
    script += "quit\n";
    ASSERT_EQ(run(script, {folder.string()}, std::chrono::seconds(600)), 0) << said();
    EXPECT_EQ(said().find("read-only"), std::string::npos) << said();

    const ui::theme::Theme theme = theme::for_mode(false, false, false);
    const canvas::gpu::Paper paper{{theme.paper[0], theme.paper[1], theme.paper[2], 1},
                                   {theme.ink[0], theme.ink[1], theme.ink[2], 1}};
    auto engine = canvas::layout::TextEngine::create();
    std::size_t carets = 0;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        SCOPED_TRACE(pages[k].name + " \"" + pages[k].page.title + "\"");
        const std::string dump = read_text(file(k, ".txt"));
        // The page's tree under the page area, the outline holding the selection focused.
        EXPECT_NE(dump.find("\n    Group \"Page\"\n"), std::string::npos) << dump;
        EXPECT_NE(dump.find("\n      MultilineTextInput "), std::string::npos) << dump;
        EXPECT_EQ(dump.substr(dump.find("\n      MultilineTextInput ")).find(" [focused]\n") !=
                      std::string::npos,
                  true)
            << dump;
        const auto snapped = testing::read_png(file(k, ".png"));
        ASSERT_TRUE(snapped) << said();
        ASSERT_EQ(snapped->width, SNAP_WIDTH);
        ASSERT_EQ(snapped->height, SNAP_HEIGHT);

        // The view the window makes, and the page as stored drawn in its place.
        auto made = canvas::gpu::page::PageScene::from_page(pages[k].page, engine);
        ASSERT_TRUE(made) << made.error().message();
        auto& [scene, editor] = *made;
        const float ppp = canvas::interaction::POINT_PIXELS;
        {
            const canvas::gpu::page::EditorOf of(editor);
            scene.settle(&of, ppp, paper);
        }
        const auto view = canvas::interaction::PageView::create(std::move(editor), &engine,
                                                                std::move(scene), SNAP_VIEWPORT, 1);
        const bool rtl = pages[k].page.rtl;
        auto stored_scene = canvas::gpu::page::PageScene::create(std::move(pages[k].page), engine);
        ASSERT_TRUE(stored_scene) << stored_scene.error().message();
        stored_scene->settle(nullptr, ppp, paper);
        auto stored =
            canvas::interaction::PageView::create(std::move(*stored_scene), SNAP_VIEWPORT, 1, rtl);
        stored.offset = view.offset;
        const auto reference = stored.primitives(paper);
        ASSERT_TRUE(reference) << reference.error().message();
        // The stored drawing has no rule lines; the page's are drawn first.
        const auto& ed = *view.editor;
        auto ruled = canvas::interaction::rule_primitives(
            ed.rule_lines, {ed.margin_origin.x, ed.margin_origin.y}, stored.visible(),
            1 / stored.pixels_per_point, paper);
        ruled.insert(ruled.end(), reference->begin(), reference->end());
        const testing::Picture expected = drawn(stored, std::move(ruled), paper);
        ASSERT_EQ(expected.pixels.size(), std::size_t(SNAP_VIEWPORT[0]) * SNAP_VIEWPORT[1] * 4);

        std::vector<Box> skip = bar_strips(view);
        const auto* active = view.editor->active();
        ASSERT_NE(active, nullptr);
        const float p = view.pixels_per_point;
        const float u = 1 / p;
        const auto pixel = [&](float x, float y) {
            return std::array<float, 2>{x * p + view.offset[0], y * p + view.offset[1]};
        };
        const float x0 = active->limits.x.value_or(0), y0 = active->limits.y.value_or(0);
        const canvas::interaction::Chrome c = canvas::interaction::outline_chrome(*active, u);
        const auto top_left = pixel(x0 + c.left, y0 + c.top);
        const auto bottom_right = pixel(x0 + c.right, y0 + c.bottom);
        skip.push_back(
            {top_left[0] - 2, top_left[1] - 2, bottom_right[0] + 2, bottom_right[1] + 2});
        std::string first;
        EXPECT_EQ(differing(*snapped, expected, 2, skip, first), 0U) << first;

        const auto& at = active->selection.positions[1];
        if (active->selection.positions[0] != at) continue;
        const auto rect = canvas::editor::OutlineGeometry::caret_at(
            active->document, active->layout.paragraphs, at.paragraph, at.offset,
            active->selection.affinities[1], u);
        ASSERT_TRUE(rect);
        const auto middle =
            pixel(x0 + float(rect->x0 + rect->x1) / 2, y0 + float(rect->y0 + rect->y1) / 2);
        if (!(middle[0] >= 8 && middle[1] >= 2 && middle[0] + 8 < float(SNAP_VIEWPORT[0]) &&
              middle[1] + 2 < float(SNAP_VIEWPORT[1])))
            continue;
        ++carets;
        // Rows of the caret's middle: whether the snapshot differs from the stored drawing in the
        // columns `dx` from the caret's.
        const auto differs_at = [&](int from, int to) {
            bool any = false;
            for (int dx = from; dx <= to; ++dx)
                for (int dy = -2; dy <= 2; ++dy) {
                    const auto x = std::uint32_t(int(middle[0]) + dx);
                    const auto y = std::uint32_t(int(middle[1]) + dy);
                    const std::uint8_t* a = snapped->at(x + SNAP_PANE[0], y + SNAP_PANE[1]);
                    const std::uint8_t* b = expected.at(x, y);
                    for (int ch = 0; ch < 3; ++ch)
                        any = any || std::abs(int(a[ch]) - int(b[ch])) > 2;
                }
            return any;
        };
        EXPECT_TRUE(differs_at(-1, 1)) << "no caret at " << middle[0] << ", " << middle[1];
        EXPECT_FALSE(differs_at(-7, -4) || differs_at(4, 7))
            << "the caret is not where the selection is, at " << middle[0] << ", " << middle[1];
    }
    std::printf("pages %zu, carets seen %zu\n", pages.size(), carets);
    EXPECT_GT(carets, 0U);
}

INSTANTIATE_TEST_SUITE_P(Sections, ReplaySnapshots,
                         ::testing::Values("pictures-and-ink.one", "tables.one"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return base::testing::test_name(param.param);
                         });

// Typing into a page of a copy of study-notes through the window: a click into the first body
// paragraph, the typing, deletion and Enter keys as "type", "key" and "preedit" steps, a word
// double-clicked and typed over, then quitting. "Shown": the snapshot (the caret steady) matches
// the reference back end's drawing of an editor given the same input in this process, and not
// the page as stored. "Kept": the section, read again after the quit, holds the typed text.
class ReplayTyping : public ReplayRun, public ::testing::WithParamInterface<std::string> {};

TEST_P(ReplayTyping, IntoAPageOfStudyNotes) {
    const bool shown = GetParam() == "Shown";
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    using canvas::interaction::PageView;
    const fs::path source = base::testing::real_fixtures().parent_path() / "notebooks" /
                            "study-notes" / "Overview.one";
    const fs::path folder = home_ / "Typed";
    fs::create_directories(folder);
    fs::copy_file(source, folder / "Overview.one");
    fs::permissions(folder / "Overview.one", fs::perms::owner_write, fs::perm_options::add);
    auto pages = onestore::testing::real_pages({source});
    ASSERT_FALSE(pages.empty());

    const ui::theme::Theme theme = theme::for_mode(false, false, false);
    const canvas::gpu::Paper paper{{theme.paper[0], theme.paper[1], theme.paper[2], 1},
                                   {theme.ink[0], theme.ink[1], theme.ink[2], 1}};
    auto engine = canvas::layout::TextEngine::create();
    auto made = view_at_snapshots(pages[0].page, engine, paper);
    ASSERT_TRUE(made) << made.error();
    PageView& view = *made;
    // The end of the first body outline's first paragraph, in window points.
    const auto body = std::ranges::find_if(view.editor->outlines, [](const auto& o) {
        return !o.title && o.document.paragraph(0) != nullptr;
    });
    ASSERT_NE(body, view.editor->outlines.end());
    const auto caret_pixel = [&](const canvas::editor::TextOutline& o, std::uint64_t leaf,
                                 std::uint32_t offset) { return caret_in(view, o, leaf, offset); };
    const std::uint32_t length =
        std::uint32_t(onestore::page::text::utf16_length(body->document.paragraph(0)->text));
    const auto into = caret_pixel(*body, 0, length);
    const std::string move_into = "move " + std::to_string(into[0] + SNAP_PANE[0]) + " " +
                                  std::to_string(into[1] + SNAP_PANE[1]) + "\n";

    // The same input through a view here: a click, then the steps.
    auto t = canvas::interaction::Clock::now();
    view.pointer = into;
    ASSERT_TRUE(view.pointer_pressed(t));
    ASSERT_TRUE(view.pointer_released());
    struct Step {
        const char* line;
        std::function<std::expected<canvas::interaction::Response, canvas::interaction::ViewError>()> act;
    };
    using draw::edit::Key;
    using draw::edit::NamedKey;
    const std::vector<Step> steps = {
        {"key Space", [&] { return view.key(NamedKey::Space, " "); }},
        {"type Quick", [&] { return view.commit_text("Quick"); }},
        {"key Space", [&] { return view.key(NamedKey::Space, " "); }},
        {"type brwn", [&] { return view.commit_text("brwn"); }},
        {"key Left", [&] { return view.key(NamedKey::ArrowLeft, std::nullopt); }},
        {"key Left", [&] { return view.key(NamedKey::ArrowLeft, std::nullopt); }},
        {"type o", [&] { return view.commit_text("o"); }},
        {"key End", [&] { return view.key(NamedKey::End, std::nullopt); }},
        {"type xx", [&] { return view.commit_text("xx"); }},
        {"key Backspace", [&] { return view.key(NamedKey::Backspace, std::nullopt); }},
        {"key Backspace", [&] { return view.key(NamedKey::Backspace, std::nullopt); }},
        {"key Enter", [&] { return view.key(NamedKey::Enter, std::nullopt); }},
        {"preedit caf", [&] { return view.compose("caf", std::nullopt); }},
        {"preedit caf\xc3\xa9", [&] { return view.compose("caf\xc3\xa9", std::nullopt); }},
        {"type caf\xc3\xa9", [&] { return view.commit_text("caf\xc3\xa9"); }},
        {"key Space", [&] { return view.key(NamedKey::Space, " "); }},
        {"type fox", [&] { return view.commit_text("fox"); }},
        {"key Home", [&] { return view.key(NamedKey::Home, std::nullopt); }},
        {"key Delete", [&] { return view.key(NamedKey::Delete, std::nullopt); }},
        {"type C", [&] { return view.commit_text("C"); }},
    };
    std::string script = "resize " + std::to_string(SNAP_WIDTH) + " " +
                         std::to_string(SNAP_HEIGHT) + "\nsettle\n" + move_into +
                         "press\nrelease\nsettle\n";
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        const auto done = step.act();
        ASSERT_TRUE(done) << done.error();
        script += std::string(step.line) + "\n";
    }
    // "Quick" double-clicked and typed over.
    const auto* active = view.editor->active();
    ASSERT_NE(active, nullptr);
    const auto quick = caret_pixel(*active, active->selection.positions[1].paragraph - 1,
                                   length + 3);
    view.pointer = quick;
    ASSERT_TRUE(view.pointer_pressed(t + std::chrono::seconds(10)));
    ASSERT_TRUE(view.pointer_released());
    ASSERT_TRUE(view.pointer_pressed(t + std::chrono::seconds(10) + std::chrono::milliseconds(50)));
    ASSERT_TRUE(view.pointer_released());
    ASSERT_TRUE(view.commit_text("Slow"));
    const std::string typed_line =
        view.editor->active_outline()
            .document.paragraph(view.editor->active_outline().selection.positions[1].paragraph)
            ->text;
    ASSERT_NE(typed_line.find("Slow brown"), std::string::npos) << typed_line;
    std::printf("typed into \"%s\" of \"%s\"\n", typed_line.c_str(), pages[0].page.title.c_str());
    const std::string move_quick = "move " + std::to_string(quick[0] + SNAP_PANE[0]) + " " +
                                   std::to_string(quick[1] + SNAP_PANE[1]) + "\n";
    script += "settle\n" + move_quick + "batch\npress\nrelease\npress\nrelease\nend\ntype Slow\n";
    const fs::path shot = home_ / "typed.png";
    script += "settle\nmove 500 10\nwait 5200\nsettle\nsnapshot " + shot.string() +
              "\nsettle\nquit\n";
    ASSERT_EQ(run(script, {folder.string()}, std::chrono::seconds(300)), 0) << said();
    EXPECT_EQ(said().find("Couldn't change the page"), std::string::npos) << said();

    if (!shown) {
        // Read again from the file: the typed paragraphs are there.
        auto reread = onestore::testing::real_pages({folder / "Overview.one"});
        ASSERT_FALSE(reread.empty());
        std::string all;
        auto again = canvas::editor::CanvasEditor::from_page(std::move(reread[0].page), engine);
        ASSERT_TRUE(again) << again.error();
        for (const auto& o : again->outlines)
            for (const auto* p : o.document.paragraphs()) all += p->text + "\n";
        EXPECT_NE(all.find("Slow brown"), std::string::npos) << all;
        EXPECT_NE(all.find("Caf\xc3\xa9 fox"), std::string::npos) << all;
        return;
    }
    const auto snapped = testing::read_png(shot);
    ASSERT_TRUE(snapped) << said();
    view.focused = true;
    view.caret_alpha = 1;
    view.pointer = {-100, -100};
    view.hovered = false;
    const auto primitives = view.primitives(page_colours(theme, true));
    ASSERT_TRUE(primitives) << primitives.error().message();
    const testing::Picture expected = drawn(view, std::move(*primitives), paper);
    const std::vector<Box> skip = bar_strips(view);
    std::string first;
    EXPECT_EQ(differing(*snapped, expected, 2, skip, first), 0U) << first;
    // The typing shows: the page as stored looks otherwise.
    {
        auto stored_scene = canvas::gpu::page::PageScene::create(pages[0].page, engine);
        ASSERT_TRUE(stored_scene) << stored_scene.error().message();
        stored_scene->settle(nullptr, canvas::interaction::POINT_PIXELS, paper);
        auto stored = PageView::create(std::move(*stored_scene), SNAP_VIEWPORT, 1, pages[0].page.rtl);
        stored.offset = view.offset;
        const auto untyped = stored.primitives(paper);
        ASSERT_TRUE(untyped) << untyped.error().message();
        EXPECT_GT(differing(*snapped, drawn(stored, *untyped, paper), 2, skip, first), 200U);
    }

}

INSTANTIATE_TEST_SUITE_P(Typed, ReplayTyping, ::testing::Values("Shown", "Kept"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

// Queued edits left in the section caches under `cache`, and how many caches there are.
std::pair<std::int64_t, std::size_t> queued_in(const std::filesystem::path& cache) {
    std::int64_t queued = 0;
    std::size_t caches = 0;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(cache, error);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->path().extension() != ".sqlite") continue;
        auto connection = notebook::cache_connection(entry->path());
        EXPECT_TRUE(connection) << entry->path() << ": " << connection.error();
        if (!connection) continue;
        auto count = connection->query_integer("SELECT count(*) FROM edits");
        EXPECT_TRUE(count.has_value()) << entry->path();
        if (!count) continue;
        if (*count > 0) std::printf("%s: %lld edits queued\n", entry->path().string().c_str(),
                                    static_cast<long long>(*count));
        queued += *count;
        ++caches;
    }
    return {queued, caches};
}

// Commands, ink and undo on the first page of a section, the Pen and Eraser chords given in the
// settings' "keys": a click into the first body paragraph, typing, a word double-clicked, Ctrl+B,
// Ctrl+. and Ctrl+1 (To Do), a new paragraph split into a table by Tab and typed into, the Pen
// chord and two strokes, Ctrl+Z once, the Eraser chord and a press on the first stroke, then
// quitting. Each snapshot (the caret steady) matches the reference back end's drawing of an
// editor given the same input in this process; the program's cache holds no edit after it ends,
// and the section read again holds the text, the bold run, the bullet, the To Do tag and the
// table, and no drawing of the run's. On Overview in a copy of study-notes, and on the first root
// section that fits of each notebook of QUILLMERE_NOTEBOOKS.
class CommandsInkAndUndo : public ReplayRun {
  protected:
    [[nodiscard]] bool on(const std::filesystem::path& notebook,
                          const std::filesystem::path& section, bool chosen);
};

// A step of the run that must be taken for the next to mean anything.
#define REQUIRE_STEP(taken)       \
    do {                          \
        const bool done = taken;  \
        EXPECT_TRUE(done);        \
        if (!done) return true;   \
    } while (false)

// The steps below on the first page of `section` in the copy `notebook`. Where `chosen` is
// false the section is one of QUILLMERE_NOTEBOOKS taken on trial: a section whose first page
// cannot take the steps (no body paragraph, or its end out of view) is passed over, and false
// says so.
bool CommandsInkAndUndo::on(const std::filesystem::path& notebook,
                            const std::filesystem::path& section, bool chosen) {
    namespace fs = std::filesystem;
    using canvas::interaction::PageView;
    using canvas::interaction::Tool;
    using canvas::editor::format::Formatting;
    auto pages = onestore::testing::real_pages({section});
    if (!chosen && pages.empty()) return false;
    EXPECT_FALSE(pages.empty());
    if (pages.empty()) return true;
    const fs::path settings = home_ / "settings.json";
    {
        std::ofstream(settings) << R"({"keys": {"Pen": ["Option+Shift+Command+j"], )"
                                << R"("Eraser": ["Option+Shift+Command+k"]}})";
    }

    const ui::theme::Theme theme = theme::for_mode(false, false, false);
    const canvas::gpu::Paper paper{{theme.paper[0], theme.paper[1], theme.paper[2], 1},
                                   {theme.ink[0], theme.ink[1], theme.ink[2], 1}};
    auto engine = canvas::layout::TextEngine::create();
    auto made = view_at_snapshots(pages[0].page, engine, paper);
    if (!chosen && !made) return false;
    EXPECT_TRUE(made) << made.error();
    if (!made) return true;
    PageView& view = *made;
    const auto body = std::ranges::find_if(view.editor->outlines, [](const auto& o) {
        return !o.title && o.document.paragraph(0) != nullptr;
    });
    if (!chosen && body == view.editor->outlines.end()) return false;
    EXPECT_NE(body, view.editor->outlines.end());
    if (body == view.editor->outlines.end()) return true;
    const auto caret_pixel = [&](const canvas::editor::TextOutline& o, std::uint64_t leaf,
                                 std::uint32_t offset) { return caret_in(view, o, leaf, offset); };
    const auto move_to = [](std::array<float, 2> at) {
        return "move " + std::to_string(at[0] + SNAP_PANE[0]) + " " +
               std::to_string(at[1] + SNAP_PANE[1]) + "\n";
    };
    const std::uint32_t length =
        std::uint32_t(onestore::page::text::utf16_length(body->document.paragraph(0)->text));

    using Act = std::function<bool()>;
    const auto ok = [](const auto& done) {
        EXPECT_TRUE(done) << done.error().message();
        return done.has_value();
    };
    const auto formatted = [&](Formatting command) {
        if (!ok(view.editor->format(*view.engine, std::move(command)))) return false;
        return ok(view.edited());
    };
    using draw::edit::NamedKey;
    const auto key = [&](NamedKey named) {
        return [&view, &ok, named] { return ok(view.key(named, std::nullopt)); };
    };
    const auto type = [&](std::string text) {
        return [&view, &ok, text] { return ok(view.commit_text(text)); };
    };
    // The script's lines and the same input here, step by step; each snapshot's expected
    // picture is drawn when its line is reached.
    std::string script = "resize " + std::to_string(SNAP_WIDTH) + " " +
                         std::to_string(SNAP_HEIGHT) + "\nsettle\n";
    std::vector<testing::Picture> expected;
    std::vector<std::vector<Box>> bars;
    std::vector<fs::path> shots;
    const auto snapshot = [&] {
        view.focused = true;
        view.caret_alpha = 1;
        view.pointer = {-100, -100};
        view.hovered = false;
        const auto primitives = view.primitives(page_colours(theme, true));
        ASSERT_TRUE(primitives) << primitives.error().message();
        expected.push_back(drawn(view, std::move(*primitives), paper));
        bars.push_back(bar_strips(view));
        shots.push_back(home_ / ("edit" + std::to_string(shots.size()) + ".png"));
        script += "settle\nmove 500 10\nwait 5200\nsettle\nsnapshot " + shots.back().string() +
                  "\nsettle\n";
    };
    const auto step = [&](const std::string& lines, const Act& act) {
        SCOPED_TRACE(lines);
        script += lines;
        return act();
    };
    auto t = canvas::interaction::Clock::now();
    const auto click = [&](std::array<float, 2> at, int clicks) {
        for (int c = 0; c < clicks; ++c) {
            view.pointer = at;
            if (!ok(view.pointer_pressed(t + std::chrono::milliseconds(50 * c)))) return false;
            if (!ok(view.pointer_released())) return false;
        }
        t += std::chrono::seconds(10);
        return true;
    };
    // A stroke of eleven points along a gentle slope from `from`.
    const auto stroke_lines = [&](std::array<float, 2> from) {
        std::string lines = move_to(from) + "press\n";
        for (int i = 1; i <= 10; ++i) lines += move_to({from[0] + 20.0f * i, from[1] + 2.0f * i});
        return lines + "release\n";
    };
    const auto stroke = [&](std::array<float, 2> from) {
        view.pointer = from;
        if (!ok(view.pointer_pressed(t))) return false;
        for (int i = 1; i <= 10; ++i) {
            if (!ok(view.pointer_moved({from[0] + 20.0f * i, from[1] + 2.0f * i}))) return false;
        }
        t += std::chrono::seconds(10);
        return ok(view.pointer_released());
    };
    const std::string control = "modifiers control\n";
    const std::string none = "modifiers\n";
    const std::string chord = "modifiers control option shift\n";

    const auto into = caret_pixel(*body, 0, length);
    // Room for the typed words after it, and below it for the strokes.
    const bool in_view = into[0] >= 0 && into[0] + 300 < float(SNAP_VIEWPORT[0]) &&
                         into[1] >= 0 && into[1] + 200 < float(SNAP_VIEWPORT[1]);
    if (!chosen && !in_view) return false;
    EXPECT_TRUE(in_view) << into[0] << ", " << into[1];
    REQUIRE_STEP(step(move_to(into) + "press\nrelease\nsettle\n", [&] { return click(into, 1); }));
    REQUIRE_STEP(step("key Space\n", key(NamedKey::Space)));
    REQUIRE_STEP(step("type Quick brown fox\n", type("Quick brown fox")));
    const auto* active = view.editor->active();
    EXPECT_NE(active, nullptr);
    if (active == nullptr) return true;
    // The middle of "brown", seven characters after the paragraph's old end.
    const auto brown = caret_pixel(*active, active->selection.positions[1].paragraph, length + 9);
    REQUIRE_STEP(step("settle\n" + move_to(brown) + "batch\npress\nrelease\npress\nrelease\nend\n",
                     [&] { return click(brown, 2); }));
    REQUIRE_STEP(step(control + "key b\n" + none, [&] {
        return formatted(Formatting{Formatting::Toggle{canvas::editor::format::Toggle::Bold}});
    }));
    REQUIRE_STEP(step(control + "key .\n" + none,
                     [&] { return formatted(Formatting{Formatting::Bullets{}}); }));
    const auto to_do = canvas::editor::format::NoteTag::defaults().at(0);
    REQUIRE_STEP(step(control + "key 1\n" + none,
                     [&] { return formatted(Formatting{Formatting::Tag{to_do, 0}}); }));
    snapshot();

    // A new paragraph, split by Tab into a table's two cells, the second typed into.
    REQUIRE_STEP(step("key End\n", key(NamedKey::End)));
    REQUIRE_STEP(step("key Enter\n", key(NamedKey::Enter)));
    REQUIRE_STEP(step("type Left Right\n", type("Left Right")));
    for (int i = 0; i < 5; ++i) REQUIRE_STEP(step("key Left\n", key(NamedKey::ArrowLeft)));
    REQUIRE_STEP(step("key Tab\n", key(NamedKey::Tab)));
    REQUIRE_STEP(step("type Cell\n", type("Cell")));
    snapshot();

    // Two strokes with the first pen, one taken back, the other erased.
    // Pen 0 takes the section's colour.
    const library::Library listed_notebook =
        library::Library::notebook(notebook.string(), home_ / "pens");
    const PenTip tip =
        pen_set(listed_notebook.section_color(section.filename().string())
                    .value_or(DEFAULT_SECTION_COLOUR))[0];
    const canvas::editor::ink::Pen pen{tip.colour, tip.width, tip.highlighter};
    const float low = float(SNAP_VIEWPORT[1]) - 110;
    const std::array<float, 2> first{150, low}, second{150, low + 50};
    REQUIRE_STEP(step(chord + "key j\n" + none + "settle\n", [&] {
        (void)view.set_tool(Tool{Tool::Pen{pen}});
        return true;
    }));
    REQUIRE_STEP(step(stroke_lines(first), [&] { return stroke(first); }));
    REQUIRE_STEP(step("settle\n" + stroke_lines(second), [&] { return stroke(second); }));
    snapshot();
    REQUIRE_STEP(step(control + "key z\n" + none, [&] {
        if (!ok(view.editor->undo(*view.engine))) return false;
        if (!ok(view.follow_pictures())) return false;
        return ok(view.edited());
    }));
    snapshot();
    const std::array<float, 2> on_first{first[0] + 100, first[1] + 10};
    REQUIRE_STEP(step(chord + "key k\n" + none + "settle\n", [&] {
        (void)view.set_tool(Tool{Tool::Eraser{}});
        return true;
    }));
    REQUIRE_STEP(step(move_to(on_first) + "press\nrelease\n", [&] { return click(on_first, 1); }));
    snapshot();
    script += "quit\n";

    const auto status = run(script, {"--settings", settings.string(), section.string()},
                            std::chrono::seconds(300));
    EXPECT_EQ(status, 0) << said();
    if (status != 0) return true;
    EXPECT_EQ(said().find("Couldn't change the page"), std::string::npos) << said();
    EXPECT_EQ(said().find("cannot run"), std::string::npos) << said();

    // Each snapshot against this process's drawing of the same steps.
    for (std::size_t k = 0; k < shots.size(); ++k) {
        SCOPED_TRACE(shots[k].string());
        const auto snapped = testing::read_png(shots[k]);
        EXPECT_TRUE(snapped) << said();
        if (!snapped) return true;
        std::string first_off;
        EXPECT_EQ(differing(*snapped, expected[k], 2, bars[k], first_off), 0U)
            << first_off;
    }

    // The program published every edit before it ended.
    const auto [queued, caches] = queued_in(home_ / "c");
    EXPECT_GE(caches, 1U);
    EXPECT_EQ(queued, 0);

    // The section read again: what the run made, and no drawing more than before.
    const auto count_ink = [](const auto& page) {
        std::size_t n = 0;
        for (const auto& object : page.objects) {
            if (std::holds_alternative<onestore::page::ink::Ink>(object.value)) ++n;
        }
        return n;
    };
    auto reread = onestore::testing::real_pages({section});
    EXPECT_FALSE(reread.empty());
    if (reread.empty()) return true;
    EXPECT_EQ(count_ink(reread[0].page), count_ink(pages[0].page)) << "both strokes are gone";
    bool bold_brown = false, bulleted_tagged = false, table = false, cell = false;
    std::function<void(const std::vector<onestore::page::PageParagraph>&, bool)> visit =
        [&](const std::vector<onestore::page::PageParagraph>& paragraphs, bool in_table) {
            for (const auto& p : paragraphs) {
                if (const auto* held = p.content.table()) {
                    table = true;
                    for (const auto& row : held->rows)
                        for (const auto& c : row.cells) visit(c.paragraphs, true);
                    continue;
                }
                const auto* text = p.content.get_if<onestore::page::TextObject>();
                if (text == nullptr) continue;
                // A paragraph split by Tab keeps the text after the caret in the new cell; in
                // a cell Tab goes on to the next one.
                if (in_table && text->text.text.starts_with("Cell")) cell = true;
                const auto at = text->text.text.find("Quick brown fox");
                if (at == std::string::npos) continue;
                bulleted_tagged = !p.lists.empty() && (!p.tags.empty() || !text->tags.empty());
                std::uint64_t from = 0;
                for (const auto& span : text->text.spans) {
                    if (from <= at + 6 && at + 6 < span.end && (*span.format).bold == true)
                        bold_brown = true;
                    from = span.end;
                }
            }
        };
    for (const auto& object : reread[0].page.objects) {
        if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value))
            visit(outline->paragraphs, false);
    }
    EXPECT_TRUE(bold_brown) << "the bold run";
    EXPECT_TRUE(bulleted_tagged) << "the bullet and the To Do tag";
    EXPECT_TRUE(table) << "the table";
    EXPECT_TRUE(cell) << "the typed cell";
    return true;
}

#undef REQUIRE_STEP

TEST_F(CommandsInkAndUndo, ReachTheWindowAndTheSection) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const fs::path fixture_notebooks = base::testing::real_fixtures().parent_path() / "notebooks";
    std::size_t copies = 0, ran = 0;
    for (const fs::path& folder : testing::notebook_folders()) {
        SCOPED_TRACE(folder.string());
        const fs::path under = home_ / std::to_string(copies++);
        fs::create_directories(under);
        if (folder.parent_path() == fixture_notebooks) {
            if (folder.filename() != "study-notes") continue;
            const fs::path notebook = testing::study_notes(under);
            EXPECT_TRUE(on(notebook, notebook / "Overview.one", true));
            ++ran;
            if (HasFailure()) return;
            continue;
        }
        const fs::path notebook = testing::writable_copy(folder, under / folder.filename());
        std::vector<fs::path> roots;
        for (const auto& entry : fs::directory_iterator(notebook)) {
            if (entry.is_regular_file() && entry.path().extension() == ".one")
                roots.push_back(entry.path());
        }
        std::ranges::sort(roots);
        const auto taken = std::ranges::find_if(roots, [&](const fs::path& section) {
            return on(notebook, section, false);
        });
        if (taken == roots.end()) {
            std::printf("%s: no root section fits\n", folder.string().c_str());
            continue;
        }
        std::printf("%s: %s\n", folder.string().c_str(), taken->filename().string().c_str());
        ++ran;
        if (HasFailure()) return;
    }
    EXPECT_GE(ran, 1U);
}

// The keystroke tables of the editor's typing, deletion, Enter and paste tests, played through the
// window on the first page of a section: a click at the end of the first body paragraph, bursts,
// a caret round trip, a composition committed and one cancelled; Backspace and Delete inside a
// ligature, after a surrogate pair and after a letter with its mark, Ctrl+Backspace and
// Ctrl+Delete; Enter at a paragraph's end and middle, Shift+Enter, Backspace and Delete across
// breaks; Ctrl+V of a clipboard with CR LF, a lone CR, control characters and one line; then a
// word double-clicked and typed over, and quitting. The same input goes through an editor in this
// process: each group's snapshot matches the reference back end's drawing of it, the section read
// again from its file holds the text its outlines hold, and the program's caches hold no edit.
// On Overview in a copy of study-notes, and on the first root section that fits of each notebook
// of QUILLMERE_NOTEBOOKS.
class TypingTables : public ReplayRun {
  protected:
    [[nodiscard]] bool on(const std::filesystem::path& section, bool chosen);
};

// The clipboard text as the replay's "clipboard" line writes it.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F || c == ' ') {
            constexpr char HEX[] = "0123456789abcdef";
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Each outline's paragraph texts, in the editor's order.
std::vector<std::vector<std::string>> outline_paragraphs(const canvas::editor::CanvasEditor& editor) {
    std::vector<std::vector<std::string>> out;
    for (const auto& o : editor.outlines) {
        auto& texts = out.emplace_back();
        for (const auto* p : o.document.paragraphs()) texts.push_back(p->text);
    }
    return out;
}

// The steps on the first page of `section`. Where `chosen` is false the section is one of
// QUILLMERE_NOTEBOOKS taken on trial: a section whose first page cannot take the steps (no body
// paragraph, or its end out of view) is passed over, and false says so.
bool TypingTables::on(const std::filesystem::path& section, bool chosen) {
    namespace fs = std::filesystem;
    using canvas::interaction::PageView;
    using canvas::interaction::Response;
    using canvas::interaction::ViewError;
    using draw::edit::NamedKey;
    using Done = std::expected<Response, ViewError>;
    auto pages = onestore::testing::real_pages({section});
    if (!chosen && pages.empty()) return false;
    EXPECT_FALSE(pages.empty());
    if (pages.empty()) return true;

    const ui::theme::Theme theme = theme::for_mode(false, false, false);
    const canvas::gpu::Paper paper{{theme.paper[0], theme.paper[1], theme.paper[2], 1},
                                   {theme.ink[0], theme.ink[1], theme.ink[2], 1}};
    auto engine = canvas::layout::TextEngine::create();
    auto made = view_at_snapshots(pages[0].page, engine, paper);
    if (!chosen && !made) return false;
    EXPECT_TRUE(made) << made.error();
    if (!made) return true;
    PageView& view = *made;
    const auto body = std::ranges::find_if(view.editor->outlines, [](const auto& o) {
        return !o.title && o.document.paragraph(0) != nullptr;
    });
    if (!chosen && body == view.editor->outlines.end()) return false;
    EXPECT_NE(body, view.editor->outlines.end());
    if (body == view.editor->outlines.end()) return true;
    const auto move_to = [](std::array<float, 2> at) {
        return "move " + std::to_string(at[0] + SNAP_PANE[0]) + " " +
               std::to_string(at[1] + SNAP_PANE[1]) + "\n";
    };
    const std::uint32_t length =
        std::uint32_t(onestore::page::text::utf16_length(body->document.paragraph(0)->text));
    const auto into = caret_in(view, *body, 0, length);
    // Room for the typing after it, and below it for the paragraphs it adds.
    const bool in_view = into[0] >= 0 && into[0] + 300 < float(SNAP_VIEWPORT[0]) &&
                         into[1] >= 0 && into[1] + 200 < float(SNAP_VIEWPORT[1]);
    if (!chosen && !in_view) return false;
    EXPECT_TRUE(in_view) << into[0] << ", " << into[1];

    // The script's lines and the same input here, step by step; each snapshot's expected picture
    // is drawn when its line is reached. The first failing step ends the steps.
    std::string script = "resize " + std::to_string(SNAP_WIDTH) + " " +
                         std::to_string(SNAP_HEIGHT) + "\nsettle\n";
    std::vector<testing::Picture> expected;
    std::vector<std::vector<Box>> bars;
    std::vector<fs::path> shots;
    bool failed = false;
    const auto step = [&](const std::string& lines, const std::function<Done()>& act) {
        if (failed) return;
        script += lines;
        const auto done = act();
        if (!done) {
            ADD_FAILURE() << lines << done.error();
            failed = true;
        }
    };
    const auto snapshot = [&] {
        if (failed) return;
        view.focused = true;
        view.caret_alpha = 1;
        view.pointer = {-100, -100};
        view.hovered = false;
        const auto primitives = view.primitives(page_colours(theme, true));
        ASSERT_TRUE(primitives) << primitives.error().message();
        expected.push_back(drawn(view, std::move(*primitives), paper));
        bars.push_back(bar_strips(view));
        shots.push_back(home_ / ("typed" + std::to_string(shots.size()) + ".png"));
        fs::remove(shots.back());
        script += "settle\nmove 500 10\nwait 5200\nsettle\nsnapshot " + shots.back().string() +
                  "\nsettle\n";
    };
    const auto key = [&](const char* name, NamedKey named, int times = 1) {
        for (int i = 0; i < times; ++i)
            step(std::string("key ") + name + "\n", [&view, named] {
                // The window gives a key its text only for Space.
                return view.key(named, named == NamedKey::Space
                                           ? std::optional<std::string_view>(" ")
                                           : std::nullopt);
            });
    };
    const auto chord = [&](const char* modifiers, const char* name, NamedKey named) {
        const bool shift = std::string_view(modifiers) == "shift";
        step(std::string("modifiers ") + modifiers + "\nkey " + name + "\nmodifiers\n",
             [&view, shift, named] {
                 view.modifiers.shift = shift;
                 view.modifiers.control = view.modifiers.command = !shift;
                 auto done = view.key(named, std::nullopt);
                 view.modifiers = {};
                 return done;
             });
    };
    const auto type = [&](std::string text) {
        step("type " + text + "\n", [&view, text] { return view.commit_text(text); });
    };
    // The script's preedit puts the input method's cursor at the text's end.
    const auto preedit = [&](std::string text) {
        step("preedit " + text + "\n", [&view, text] {
            return view.compose(text, std::pair{text.size(), text.size()});
        });
    };
    // Ctrl+V of a clipboard another program filled: plain text, one paragraph per line, in
    // United States English, the language the window pastes with.
    const auto paste = [&](std::string text) {
        step("clipboard " + escaped(text) + "\nmodifiers control\nkey v\nmodifiers\nsettle\n",
             [&view, text]() -> Done {
                 if (auto pasted = view.editor->paste(*view.engine, text, 1033); !pasted)
                     return std::unexpected(ViewError::of(pasted.error()));
                 auto done = view.edited();
                 if (!done) return std::unexpected(ViewError::of(done.error()));
                 return *done;
             });
    };
    auto t = canvas::interaction::Clock::now();
    const auto click = [&](std::array<float, 2> at, int clicks) {
        std::string lines = (clicks > 1 ? "settle\n" : "") + move_to(at);
        if (clicks > 1) lines += "batch\n";
        for (int c = 0; c < clicks; ++c) lines += "press\nrelease\n";
        if (clicks > 1) lines += "end\n";
        step(lines, [&view, &t, at, clicks]() -> Done {
            view.pointer = at;
            for (int c = 0; c < clicks; ++c) {
                auto pressed = view.pointer_pressed(t + std::chrono::milliseconds(50 * c));
                if (!pressed) return pressed;
                auto released = view.pointer_released();
                if (!released) return released;
            }
            t += std::chrono::seconds(10);
            return Response{};
        });
        script += "settle\n";
    };

    // Typing: a burst, a burst kept across a caret round trip, a composition committed and one
    // cancelled.
    click(into, 1);
    key("Space", NamedKey::Space);
    type("a");
    type("b");
    type("c");
    key("Left", NamedKey::ArrowLeft);
    key("Right", NamedKey::ArrowRight);
    type("d");
    key("Space", NamedKey::Space);
    type("Marker");
    key("Space", NamedKey::Space);
    preedit("ka");
    preedit("kat");
    type("kat");
    preedit("xy");
    preedit("");
    snapshot();

    // Deletion: one letter of the ligature in "office" either way, a surrogate pair and a letter
    // with its mark whole, a word back and a word ahead.
    key("Space", NamedKey::Space);
    type("office");
    key("Left", NamedKey::ArrowLeft, 3);
    key("Backspace", NamedKey::Backspace);
    type("f");
    key("Left", NamedKey::ArrowLeft);
    key("Delete", NamedKey::Delete);
    key("End", NamedKey::End);
    key("Space", NamedKey::Space);
    type("x\U0001F600");
    key("Backspace", NamedKey::Backspace);
    key("Space", NamedKey::Space);
    type("cafe\u0301");
    key("Backspace", NamedKey::Backspace);
    chord("control", "Backspace", NamedKey::Backspace);
    type("one two");
    key("Left", NamedKey::ArrowLeft, 3);
    chord("control", "Delete", NamedKey::Delete);
    snapshot();

    // Enter at the end and in the middle, a line break, and the breaks taken back by Backspace
    // at a line's start and Delete at a paragraph's end.
    key("End", NamedKey::End);
    key("Enter", NamedKey::Enter);
    type("first");
    key("Left", NamedKey::ArrowLeft, 2);
    key("Enter", NamedKey::Enter);
    chord("shift", "Enter", NamedKey::Enter);
    type("second");
    key("Home", NamedKey::Home);
    key("Backspace", NamedKey::Backspace);
    key("End", NamedKey::End);
    key("Enter", NamedKey::Enter);
    type("third");
    key("Home", NamedKey::Home);
    key("Backspace", NamedKey::Backspace);
    key("End", NamedKey::End);
    key("Delete", NamedKey::Delete);
    snapshot();

    // Paste into x|y: lines ended by CR LF, a lone CR, controls but tab and vertical tab, and one
    // line inline.
    key("Enter", NamedKey::Enter);
    type("xy");
    key("Left", NamedKey::ArrowLeft);
    paste("a\r\nb\r\n");
    paste("c\rd");
    paste("e\x01\tf\x0Bg\x1B");
    paste("one line");
    snapshot();

    // "Marker" double-clicked and typed over.
    std::optional<std::array<float, 2>> marker;
    if (!failed) {
        const auto& active = view.editor->active_outline();
        for (std::uint64_t leaf = 0; const auto* p : active.document.paragraphs()) {
            if (const auto at = p->text.find("Marker"); at != std::string::npos) {
                const auto offset = onestore::page::text::utf16_length(p->text.substr(0, at));
                marker = caret_in(view, active, leaf, std::uint32_t(offset + 3));
                break;
            }
            ++leaf;
        }
        EXPECT_TRUE(marker) << "the typed word is on the page";
    }
    if (marker) {
        click(*marker, 2);
        type("Slow");
        snapshot();
    }
    if (failed || !marker) return true;
    script += "quit\n";

    const auto status = run(script, {section.string()}, std::chrono::seconds(600));
    EXPECT_EQ(status, 0) << said();
    if (status != 0) return true;
    EXPECT_EQ(said().find("Couldn't change the page"), std::string::npos) << said();
    EXPECT_EQ(said().find("cannot run"), std::string::npos) << said();

    for (std::size_t k = 0; k < shots.size(); ++k) {
        SCOPED_TRACE(shots[k].string());
        const auto snapped = testing::read_png(shots[k]);
        EXPECT_TRUE(snapped) << said();
        if (!snapped) return true;
        std::string first_off;
        EXPECT_EQ(differing(*snapped, expected[k], 2, bars[k], first_off), 0U) << first_off;
    }

    // Everything the window took is in the section file at exit: nothing stays queued, and the
    // page read again from the file holds what the editor's outlines hold.
    const auto [queued, caches] = queued_in(home_ / "c");
    EXPECT_GE(caches, 1U);
    EXPECT_EQ(queued, 0);
    auto reread = onestore::testing::real_pages({section});
    EXPECT_FALSE(reread.empty());
    if (reread.empty()) return true;
    auto again = canvas::editor::CanvasEditor::from_page(std::move(reread[0].page), engine);
    EXPECT_TRUE(again) << again.error();
    if (!again) return true;
    EXPECT_EQ(outline_paragraphs(*again), outline_paragraphs(*view.editor));
    return true;
}

TEST_F(TypingTables, ReachTheWindowAndTheSection) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const fs::path fixture_notebooks = base::testing::real_fixtures().parent_path() / "notebooks";
    std::size_t copies = 0, ran = 0;
    for (const fs::path& folder : testing::notebook_folders()) {
        SCOPED_TRACE(folder.string());
        const fs::path under = home_ / std::to_string(copies++);
        fs::create_directories(under);
        if (folder.parent_path() == fixture_notebooks) {
            if (folder.filename() != "study-notes") continue;
            const fs::path notebook = testing::study_notes(under);
            EXPECT_TRUE(on(notebook / "Overview.one", true));
            ++ran;
            if (HasFailure()) return;
            continue;
        }
        const fs::path notebook = testing::writable_copy(folder, under / folder.filename());
        std::vector<fs::path> roots;
        for (const auto& entry : fs::directory_iterator(notebook)) {
            if (entry.is_regular_file() && entry.path().extension() == ".one")
                roots.push_back(entry.path());
        }
        std::ranges::sort(roots);
        const auto taken =
            std::ranges::find_if(roots, [&](const fs::path& section) { return on(section, false); });
        if (taken == roots.end()) {
            std::printf("%s: no root section fits\n", folder.string().c_str());
            continue;
        }
        std::printf("%s: %s\n", folder.string().c_str(), taken->filename().string().c_str());
        ++ran;
        if (HasFailure()) return;
    }
    EXPECT_GE(ran, 1U);
}

// Every section the sidebar lists in the fixtures' notebooks has a case of its own above.
TEST_F(ReplayRun, EverySectionTheSidebarListsHasItsVisit) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto cases = sidebar_cases();
    std::size_t notebooks = 0;
    for (const auto& folder : testing::notebook_folders()) {
        if (folder.parent_path() != base::testing::real_fixtures().parent_path() / "notebooks")
            continue;
        ++notebooks;
        SCOPED_TRACE(folder.string());
        const ScratchFolder home;
        const auto copy = testing::writable_copy(folder, home / "Copy");
        auto library = std::make_shared<library::Library>(
            library::Library::notebook(copy.string(), home_ / "c"));
        ASSERT_NE(library->session(), nullptr);
        for (const SidebarSection& at : sidebar_of(*library)) {
            EXPECT_TRUE(std::ranges::any_of(cases, [&](const testing::RealSection& c) {
                return c.notebook == folder && c.file.generic_string() == at.path;
            })) << at.path;
        }
    }
    EXPECT_GT(notebooks, 0u);
}

// A folder whose one section cannot be read says on the page which and why, in the user's words;
// the reader's own text, with its offset, goes to standard error only.
TEST_F(ReplayRun, AFolderWithOnlyAnUnreadableSectionSaysWhich) {
    namespace fs = std::filesystem;
    const fs::path folder = home_ / "Broken";
    fs::create_directories(folder);
    {
        std::ofstream out(folder / "Junk.one", std::ios::binary);
        out << std::string(4096, 'Z');
    }
    const auto dump = home_ / "a.txt";
    ASSERT_EQ(run("settle\naccessibility " + dump.string() + "\nquit\n", {folder.string()}), 0)
        << said();
    const std::string text = read_text(dump);
    const std::string sentence =
        "The notebook has no sections it can show: \u201CJunk\u201D can't be opened: it's damaged "
        "or isn't a OneNote section.";
    EXPECT_NE(text.find("\"" + sentence + "\""), std::string::npos) << text;
    EXPECT_EQ(text.find("0x"), std::string::npos) << text;
    EXPECT_NE(said().find("Cannot show the section Junk.one: Invalid notebook file Junk.one: "),
              std::string::npos)
        << said();
}

// A section file in no notebook, given on the command line, opens alone: its one tab, selected,
// and its pages, the first selected; the snapshot holds the first page's title.
TEST_F(ReplayRun, ASectionFileAloneOpensAsItsOnlyTab) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    fs::create_directories(home_ / "Loose");
    const fs::path file = home_ / "Loose" / "Many Pages.one";
    fs::copy_file(base::testing::real_fixtures().parent_path() / "sections" / "many-pages.one",
                  file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    const auto dump = home_ / "a.txt";
    const auto shot = home_ / "a.png";
    ASSERT_EQ(run("settle\naccessibility " + dump.string() + "\nsnapshot " + shot.string() +
                      "\nsettle\nquit\n",
                  {file.string()}),
              0)
        << said();
    EXPECT_EQ(said().find("Cannot "), std::string::npos) << said();
    auto lone = std::make_shared<library::Library>(library::Library::section(file, home_ / "c"));
    const Listed want = listed(lone, lone->address());
    ASSERT_GE(want.pages.size(), 2u);
    const std::string text = read_text(dump);
    EXPECT_EQ(testing::lines_under(text, "TabList \"Sections\""),
              (std::vector<std::string>{"Tab \"Many Pages\" [selected]"}))
        << text;
    EXPECT_EQ(testing::lines_under(text, "TabList \"Pages\""), want.pages) << text;
    expect_title_in(shot, want.first, said());
}

// Open Notebook, from the welcome view's From File System and by its chord, answered by the
// replay with a notebook folder: its first section's first page is shown.
TEST_F(ReplayRun, AnAnsweredOpenNotebookDialogShowsTheNotebooksFirstPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto library = std::make_shared<library::Library>(
        library::Library::notebook(notebook.string(), home_ / "probe"));
    const auto first = library->first_section();
    ASSERT_TRUE(first.has_value());
    const Listed want = listed(library, *first);
    ASSERT_FALSE(want.pages.empty());
    struct Case {
        std::string how;
        std::string lines;
    };
    const std::vector<Case> cases{
        {"the welcome view", "access click Open Notebook\nsettle\naccess click From File System\n"},
        {"Ctrl+O", "modifiers control\nkey o\nmodifiers\n"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].how);
        const auto before = home_ / ("b" + std::to_string(k) + ".txt");
        const auto dump = home_ / ("a" + std::to_string(k) + ".txt");
        ASSERT_EQ(run("settle\naccessibility " + before.string() + "\nanswer " + notebook.string() +
                      "\n" + cases[k].lines + "settle\naccessibility " + dump.string() +
                      "\nquit\n"),
                  0)
            << said();
        // No notebook open before: the earlier case's run left none behind.
        EXPECT_TRUE(testing::lines_under(read_text(before), "TabList \"Sections\"").empty());
        const std::string text = read_text(dump);
        EXPECT_EQ(testing::lines_under(text, "TabList \"Sections\""), want.tabs) << text;
        EXPECT_EQ(testing::lines_under(text, "TabList \"Pages\""), want.pages) << text;
    }
}

// A section file inside a notebook's section group opens the notebook at that section, not at
// its first: the group's tabs with that one selected, and its pages.
TEST_F(ReplayRun, ASectionFileInsideANotebookOpensTheNotebookThere) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    const std::string section = "Notes/Javascript.one";
    const auto dump = home_ / "a.txt";
    ASSERT_EQ(
        run("settle\naccessibility " + dump.string() + "\nquit\n", {(notebook / section).string()}),
        0)
        << said();
    auto library = std::make_shared<library::Library>(
        library::Library::notebook(notebook.string(), home_ / "c"));
    ASSERT_NE(library->first_section(), section);
    std::vector<std::string> tabs;
    for (const library::Tab& tab : library->tabs("Notes")) {
        tabs.push_back(testing::named_line("Tab", tab.name, tab.path == section));
    }
    ASSERT_NE(std::ranges::find(tabs, "Tab \"Javascript\" [selected]"), tabs.end());
    const Listed want = listed(library, section);
    ASSERT_FALSE(want.pages.empty());
    const std::string text = read_text(dump);
    EXPECT_EQ(testing::lines_under(text, "TabList \"Sections\""), tabs) << text;
    EXPECT_EQ(testing::lines_under(text, "TabList \"Pages\""), want.pages) << text;
}

// A section file alone that cannot be shown says why on the page, in a sentence of ours, and
// keeps its tab: one that is not there names the file; a password-protected one says so rather
// than calling it damaged.
TEST_F(ReplayRun, ASectionFileAloneThatCannotBeShownSaysWhyInTheWindow) {
    namespace fs = std::filesystem;
    const fs::path missing = home_ / "Nowhere" / "Gone.one";
    struct Case {
        fs::path file;
        std::optional<fs::path> copied_from;
        std::string sentence;
    };
    const std::vector<Case> cases{
        {missing, std::nullopt,
         "Quillmere can't find the section file \u201C" + missing.string() + "\u201D."},
        {home_ / "Locked" / "Gone.one", base::testing::real_fixtures() / "protected.one",
         "The section is password protected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        if (c.copied_from) {
            if (!fs::exists(*c.copied_from)) GTEST_SKIP() << "no real fixtures";
            fs::create_directories(c.file.parent_path());
            fs::copy_file(*c.copied_from, c.file);
            fs::permissions(c.file, fs::perms::owner_write, fs::perm_options::add);
        }
        const auto dump = home_ / "a.txt";
        ASSERT_EQ(run("settle\naccessibility " + dump.string() + "\nquit\n", {c.file.string()}), 0)
            << said();
        const std::string text = read_text(dump);
        EXPECT_NE(text.find("Label = \"" + c.sentence + "\""), std::string::npos) << text;
        EXPECT_EQ(text.find("No notebooks open"), std::string::npos) << text;
        EXPECT_EQ(testing::lines_under(text, "TabList \"Sections\""),
                  (std::vector<std::string>{"Tab \"Gone\" [selected]"}))
            << text;
    }
}

// Another program changes the shown section's file while the window shows it: cut short,
// overwritten with garbage, replaced by another section, deleted, and made again. After each, the
// replay waits a second and settles, and the page states what happened; the new versions are
// shown, the section refused to be read keeps its last version read.
TEST_F(ReplayRun, ASectionChangedOutsideSaysSoOnThePage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const fs::path folder = home_ / "Watched";
    fs::create_directories(folder);
    const fs::path sections = base::testing::real_fixtures().parent_path() / "sections";
    const fs::path file = folder / "Shown.one";
    fs::copy_file(sections / "many-pages.one", file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    const auto pages_of = [&](const fs::path& source) {
        auto lone =
            std::make_shared<library::Library>(library::Library::section(source, home_ / "probe"));
        return listed(lone, lone->address()).pages;
    };
    const std::vector<std::string> before = pages_of(sections / "many-pages.one");
    const std::vector<std::string> other = pages_of(sections / "tables.one");
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(other.empty());
    const auto put = [&](const fs::path& from) {
        // Written beside it and renamed over it, as editors and sync clients do.
        fs::copy_file(from, folder / "new.tmp", fs::copy_options::overwrite_existing);
        fs::permissions(folder / "new.tmp", fs::perms::owner_write, fs::perm_options::add);
        fs::rename(folder / "new.tmp", file);
    };
    const std::string unreadable =
        "This section changed outside Quillmere and can't be read: showing the last version read";
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string sentence;
        const std::vector<std::string>& pages;
    };
    const std::vector<Case> cases{
        {"cut short", [&] { fs::resize_file(file, 0); }, unreadable, before},
        {"overwritten with garbage",
         [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'Z'); },
         unreadable, before},
        {"replaced by another section", [&] { put(sections / "tables.one"); },
         "This section was replaced outside Quillmere: showing the new version", other},
        {"deleted", [&] { fs::remove(file); }, "This section was deleted outside Quillmere", other},
        {"made again", [&] { put(sections / "tables.one"); },
         "This section changed outside Quillmere: showing the new version", other},
    };
    const auto dump = [&](std::size_t k) { return home_ / ("d" + std::to_string(k) + ".txt"); };
    std::string script = "settle\naccessibility " + dump(0).string() + "\n";
    for (std::size_t k = 1; k <= cases.size(); ++k) {
        script += "wait 1000\nsettle\naccessibility " + dump(k).string() + "\n";
    }
    {
        std::ofstream out(home_ / "script.txt", std::ios::binary);
        out << script << "quit\n";
    }
    testing::Program program;
    program.arguments = {"--cache", (home_ / "c").string(), folder.string()};
    program.environment = {{"HOME", home_.path().string()},
                           {"DISPLAY", server()->display()},
                           {"LIBGL_ALWAYS_SOFTWARE", "1"},
                           {"QUILLMERE_REPLAY", (home_ / "script.txt").string()}};
    program.standard_error = (home_ / "err.txt").string();
    const pid_t pid = program.start();
    // Each change is made as soon as the window has written what it showed before it: the replay's
    // second then runs from the change.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(dump(k)) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(fs::exists(dump(k))) << said();
        cases[k].act();
    }
    ASSERT_EQ(testing::Program::finish(pid), 0) << said();
    const std::string first = read_text(dump(0));
    EXPECT_EQ(first.find("outside Quillmere"), std::string::npos) << first;
    EXPECT_EQ(testing::lines_under(first, "TabList \"Pages\""), before) << first;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        const std::string text = read_text(dump(k + 1));
        EXPECT_NE(text.find("\"" + cases[k].sentence + "\""), std::string::npos) << text;
        EXPECT_EQ(testing::lines_under(text, "TabList \"Pages\""), cases[k].pages) << text;
    }
}

// A settle waits for what the toolkit eases: once the sidebar was shown and hidden again, the
// settled dump holds none of its rows, which it keeps while it slides closed.
TEST_F(ReplayRun, ASettleWaitsForTheSidebarToFinishSliding) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    const auto shown = home_ / "shown.txt";
    const auto hidden = home_ / "hidden.txt";
    ASSERT_EQ(run("settle\naccess click Notebook List\nsettle\naccessibility " + shown.string() +
                      "\naccess click Notebook List\nsettle\naccessibility " + hidden.string() +
                      "\nquit\n",
                  {notebook.string()}),
              0)
        << said();
    const std::string open = read_text(shown);
    const std::string closed = read_text(hidden);
    EXPECT_FALSE(testing::lines_under(open, "Tree \"My Notebooks\"").empty()) << open;
    EXPECT_EQ(closed.find("Tree \"My Notebooks\""), std::string::npos) << closed;
}

// With every frame recorded, the threads writing them do not keep the window busy: the run
// settles and ends, and the frames are in the folder.
TEST_F(ReplayRun, RecordedFramesLetTheReplaySettle) {
    const auto frames = home_ / "frames";
    std::filesystem::create_directories(frames);
    ASSERT_EQ(run("settle\nwait 100\nsettle\nquit\n", {}, std::chrono::seconds(50),
                  {{"QUILLMERE_FRAMES", frames.string()}}),
              0)
        << said();
    EXPECT_EQ(said().find("never settled"), std::string::npos) << said();
    std::size_t written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(frames)) {
        if (entry.path().extension() == ".png") ++written;
    }
    EXPECT_GE(written, 2u);
}

// A faulty line ends the start with its sentence before any window; a label the window does not
// have ends the run once it is looked for.
TEST_F(ReplayRun, AFaultyScriptOrAMissingLabelEndsTheRun) {
    struct Case {
        const char* script;
        const char* sentence;
    };
    const Case cases[] = {
        {"settle\nmove 1\nquit\n", "move takes X Y"},
        {"batch\nsettle\nend\n", "A replay input batch accepts only input events"},
        {"settle\naccess click Nowhere\nquit\n", "Replay label \"Nowhere\" is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run(c.script), 1) << said();
        EXPECT_NE(said().find(c.sentence), std::string::npos) << said();
    }
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// The dump's window line: the page shown and its section file.
std::string window_line(const std::string& dump) { return dump.substr(0, dump.find('\n')); }

// On a copy of the study notes: pages of three sections visited (two by their tabs, one from the
// notebook list), then Alt+Left twice, Alt+Right and the mouse's back button, each followed by the
// page expected; after the exit "recent" holds the three places, the last shown first, beside the
// user's chord for the version list.
TEST_F(ReplayRun, BackAndForwardTravelThePanesTrailAndRecentPlacesAreKept) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const fs::path copy = testing::study_notes(home_.path());
    auto library =
        std::make_shared<library::Library>(library::Library::notebook(copy.string(), home_ / "c"));
    const std::vector<std::string> paths = {"Overview.one", "Quick Notes.one",
                                            "Tools/Acronyms.one"};
    std::vector<Listed> sections;
    for (const std::string& path : paths) {
        sections.push_back(listed(library, path));
        ASSERT_FALSE(sections.back().windows.empty()) << path;
    }
    const fs::path settings = home_ / "settings.json";
    { std::ofstream(settings) << R"({"keys": {"PageVersions": ["Command+F7"]}})"; }
    struct Step {
        std::string lines;
        std::size_t section;
    };
    const std::vector<Step> steps = {
        {"", 0},
        {"access click Quick Notes\n", 1},
        {"modifiers control\nkey \\\nmodifiers\nsettle\naccess click Acronyms\n", 2},
        {"modifiers option\nkey Left\nmodifiers\n", 1},
        {"modifiers option\nkey Left\nmodifiers\n", 0},
        {"modifiers option\nkey Right\nmodifiers\n", 1},
        {"move 600 400\npress back\nrelease back\n", 0},
    };
    std::string script = "resize 1000 700\nsettle\n";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        script += steps[i].lines + "settle\naccessibility " +
                  (home_ / ("d" + std::to_string(i) + ".txt")).string() + "\n";
    }
    script += "quit\n";
    ASSERT_EQ(run(script, {"--settings", settings.string(), copy.string()}), 0) << said();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string dump = read_text(home_ / ("d" + std::to_string(i) + ".txt"));
        const std::string& want = sections[steps[i].section].windows.front();
        EXPECT_EQ(window_line(dump).substr(0, want.size()), want) << dump;
    }
    auto saved = settings::Settings::parse([&] {
        const std::string text = read_text(settings);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }());
    ASSERT_TRUE(saved.has_value()) << saved.error();
    std::vector<std::string> recent;
    for (const auto& place : saved->settings.recent) {
        EXPECT_EQ(place.notebook, copy.string());
        recent.push_back(place.section);
    }
    EXPECT_EQ(recent, (std::vector<std::string>{"Overview.one", "Quick Notes.one",
                                                "Tools/Acronyms.one"}));
    EXPECT_EQ(saved->settings.keys["PageVersions"], std::vector<std::string>{"Command+F7"});
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// What a section alone lists of one page's versions, read as the window reads it.
struct Versioned {
    std::string title;
    onestore::revisions::ExGuid page;
    std::vector<std::string> labels;
    std::vector<onestore::revisions::ExGuid> versions;
    std::vector<std::string> texts;  // of the first version, as restored
    onestore::page::Page banded;     // the first version with its changes on the band
};

// A pixel of the version band, in its own colour, as both the window and the reference draw it.
bool band_coloured(const std::uint8_t* p) {
    return p[0] == 0xD6 && p[1] == 0xFF && p[2] == 0xD6;
}

// The first stretch of rows of `picture` holding pixels `band` takes, from its leftmost to its
// rightmost one: a banded paragraph with its text.
std::array<std::uint32_t, 4> first_band(const testing::Picture& picture,
                                        bool (*band)(const std::uint8_t*)) {
    std::array<std::uint32_t, 4> box{picture.width, picture.height, 0, 0};
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        bool row = false;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            if (!band(picture.at(x, y))) continue;
            row = true;
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), y + 1};
        }
        if (!row && box[2] != 0) break;
    }
    return box;
}

// The banded paragraph at `shot` in the snapshot against the reference's at `drawn`: the same
// size, band and text pixel for pixel but for 1 %.
void compare_band(const testing::Picture& picture, const testing::Picture& alone,
                  std::array<std::uint32_t, 4> shot, std::array<std::uint32_t, 4> drawn) {
    ASSERT_LT(shot[0], shot[2]) << "no paragraph on the version band in the snapshot";
    // The pane can cut the band at its right edge, where the list of versions stands; it never
    // ends short on the page's paper.
    const std::uint32_t width = shot[2] - shot[0];
    ASSERT_LE(width, drawn[2] - drawn[0]) << "the band's width";
    if (width < drawn[2] - drawn[0]) {
        ASSERT_LT(shot[2], picture.width) << "the band's width";
        const std::uint8_t* beyond = picture.at(shot[2], shot[1]);
        EXPECT_FALSE(beyond[0] == 0xFF && beyond[1] == 0xFF && beyond[2] == 0xFF)
            << "the band ends short of the reference's on the page";
    }
    ASSERT_EQ(shot[3] - shot[1], drawn[3] - drawn[1]) << "the band's height";
    const auto dark = [](const std::uint8_t* p) { return p[0] + p[1] + p[2] < 3 * 128; };
    std::size_t differing = 0;
    std::size_t inked = 0;
    for (std::uint32_t y = 0; y < drawn[3] - drawn[1]; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* want = alone.at(drawn[0] + x, drawn[1] + y);
            const std::uint8_t* got = picture.at(shot[0] + x, shot[1] + y);
            differing += band_coloured(want) != band_coloured(got) || dark(want) != dark(got);
            inked += dark(want);
        }
    }
    EXPECT_GT(inked, 0u) << "the banded paragraph has text";
    EXPECT_LE(differing * 100, std::size_t{width} * (drawn[3] - drawn[1]))
        << "more than 1 % of the banded paragraph's pixels differ from the reference";
}

// `page` as the window lays it out (through its editor), drawn alone by the reference back end
// at the window's scale into 1600 × 1200 pixels from its origin on the light theme's paper.
testing::Picture edited_alone(const onestore::page::Page& page) {
    constexpr std::array<std::uint32_t, 2> SIZE{1600, 1200};
    const ui::theme::Theme theme = theme::for_mode(false, false, false);
    auto engine = canvas::layout::TextEngine::create();
    auto made = canvas::gpu::page::PageScene::from_page(page, engine);
    EXPECT_TRUE(made) << made.error().message();
    if (!made) return {};
    const auto view = canvas::interaction::PageView::create(
        std::move(made->second), &engine, std::move(made->first), {SIZE[0], SIZE[1]}, 1);
    // With the editor's chrome as the window draws it, the keyboard focus elsewhere.
    auto primitives = view.primitives(page_colours(theme, false));
    EXPECT_TRUE(primitives) << primitives.error().message();
    if (!primitives) return {};
    draw::render::Layer layer;
    layer.primitives = std::move(*primitives);
    layer.scale = 96.0f / 72.0f;
    layer.paper = draw::render::Rgb{theme.paper[0], theme.paper[1], theme.paper[2]};
    auto gpu = draw::render::dual::Gpu::reference(16'384);
    draw::render::Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
    const std::vector<draw::render::Layer> layers{std::move(layer)};
    const auto built = renderer.frame(layers, SIZE[0], SIZE[1]);
    EXPECT_TRUE(built) << built.error().message();
    auto target = gpu.target({SIZE[0], SIZE[1]});
    if (!built || !target) return {};
    gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target,
               {SIZE[0], SIZE[1]}, theme.paper, renderer.images());
    return testing::Picture{SIZE[0], SIZE[1], target->read()};
}

using Rows = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The stretches of rows of `picture` holding pixels of the version band, each from its top to
// the row under it, top to bottom: one a banded paragraph, or a run of them one under another.
Rows band_rows(const testing::Picture& picture) {
    Rows rows;
    bool open = false;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        bool row = false;
        for (std::uint32_t x = 0; x < picture.width && !row; ++x)
            row = band_coloured(picture.at(x, y));
        if (row && !open) rows.emplace_back(y, y + 1);
        if (row) rows.back().second = y + 1;
        open = row;
    }
    return rows;
}

std::string said_rows(const Rows& rows) {
    std::string text;
    for (const auto& [top, bottom] : rows) {
        text += " " + std::to_string(top) + "-" + std::to_string(bottom);
    }
    return text;
}

// The snapshot `picture` of `banded` shown: its first banded paragraph lies as the reference
// back end draws the banded version alone, and below it the window bands the same paragraphs
// as the reference, as far down as the page shows.
void check_snapshot(const testing::Picture& picture, const onestore::page::Page& banded) {
    const testing::Picture alone = edited_alone(banded);
    const auto drawn = first_band(alone, band_coloured);
    const auto shot = first_band(picture, band_coloured);
    // A version the same as the one after it has nothing on the band, there as here.
    if (drawn[0] >= drawn[2]) {
        EXPECT_GE(shot[0], shot[2]) << "a band where the reference drew none";
        return;
    }
    compare_band(picture, alone, shot, drawn);
    if (::testing::Test::HasFatalFailure()) return;
    // The page's paper ends, down the band's left edge, where the pane does.
    const std::uint8_t* paper = alone.at(0, 0);
    std::int64_t shown_to = shot[3];
    for (std::uint32_t y = shot[3]; y < picture.height; ++y) {
        const std::uint8_t* p = picture.at(shot[0], y);
        if (band_coloured(p) || (p[0] == paper[0] && p[1] == paper[1] && p[2] == paper[2])) {
            shown_to = y + 1;
        }
    }
    const std::int64_t shift = std::int64_t{shot[1]} - drawn[1];
    Rows wanted;
    for (const auto& [top, bottom] : band_rows(alone)) {
        if (top + shift >= shown_to) break;
        wanted.emplace_back(top + shift, std::min(bottom + shift, shown_to));
    }
    EXPECT_EQ(band_rows(picture), wanted)
        << "the window bands other paragraphs than the reference: window"
        << said_rows(band_rows(picture)) << ", reference" << said_rows(wanted) << ", page shown to "
        << shown_to;
}

class ReplayVersions : public ReplayRun {
  protected:
    // The walk below on a copy of the section file `source` named `name`; `ran` is false when
    // the section cannot be read alone or holds no page with three versions told apart. The
    // snapshot is held to the reference back end's drawing when `drawn` is set.
    void walk(const std::filesystem::path& source, const std::string& name, bool drawn,
              bool& ran);
};

void ReplayVersions::walk(const std::filesystem::path& source, const std::string& name,
                          bool drawn, bool& ran) {
    namespace fs = std::filesystem;
    ran = false;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const fs::path file = home_ / name;
    fs::copy_file(source, file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    using Found = std::pair<Session, std::shared_ptr<library::Library>>;
    const auto find = [&](const fs::path& cache) -> std::expected<Found, std::string> {
        auto library = std::make_shared<library::Library>(library::Library::section(file, cache));
        const std::string path = library->tabs("").front().path;
        auto section = library::Library::open_by(library, path, std::make_shared<library::Wake>(),
                                                 library::Clock::now() + std::chrono::seconds(30));
        if (!section) return std::unexpected(section.error().to_string());
        std::optional<onestore::revisions::ExGuid> wanted;
        auto read = read_session(std::move(*section), library, path, wanted);
        if (!read) return std::unexpected(read.error().to_string());
        return Found{std::move(read->session), library};
    };
    std::optional<Versioned> chosen;
    {
        auto found = find(home_ / ("look " + name));
        if (!found) {
            std::printf("%s cannot be read alone: %s\n", source.string().c_str(),
                        found.error().c_str());
            return;
        }
        auto& [session, library] = *found;
        for (const auto& [page, list] : session.versions) {
            const auto entry = std::ranges::find(session.pages, page,
                                                 &onestore::section::PageEntry::space);
            if (list.size() < 3 || entry == session.pages.end() || entry->title.empty()) continue;
            if (std::ranges::count(session.pages, entry->title,
                                   &onestore::section::PageEntry::title) != 1) {
                continue;
            }
            Versioned v{entry->title, page, {}, {}, {}, {}};
            for (const auto& version : list) {
                v.labels.push_back(sub_row_text(version.modified, version.author));
                v.versions.push_back(version.version);
            }
            // Three versions told apart by their rows.
            if (std::ranges::count(v.labels, v.labels[0]) != 1 ||
                std::ranges::count(v.labels, v.labels[1]) != 1 ||
                std::ranges::count(v.labels, v.labels[2]) != 1 || v.labels[0].empty()) {
                continue;
            }
            // The first version banded against the one listed after it, read here on its own
            // rather than through the window's reader.
            auto first = session.replica->version(page, v.versions[0]);
            auto after = session.replica->version(page, v.versions[1]);
            if (!first || !after) {
                ADD_FAILURE() << (first ? after.error() : first.error()).to_string();
                continue;
            }
            v.texts = testing::outline_texts(*first);
            const auto changed = canvas::conflict::changes(*first, &*after);
            (void)canvas::conflict::banded::mark(*first, changed, 0xD6FFD6);  // light green
            v.banded = std::move(*first);
            chosen = std::move(v);
            break;
        }
        (void)notebook::session::Section::close(std::move(session.section));
        library->close_kept();
    }
    if (!chosen) return;
    ran = true;
    const fs::path settings = home_ / "settings.json";
    { std::ofstream(settings) << R"({"keys": {"PageVersions": ["Command+F7"]}})"; }
    const std::string banner =
        "access click This is an earlier version of the page. It will be deleted over time.\n"
        "settle\n";
    const auto dump = [&](int n) {
        return "accessibility " + (home_ / ("v" + std::to_string(n) + ".txt")).string() + "\n";
    };
    const std::string script =
        "resize 1200 800\nsettle\naccess click " + chosen->title + "\nsettle\n" + dump(0) +
        "modifiers control\nkey F7\nmodifiers\nsettle\n" + dump(1) + "access click " +
        chosen->labels[0] + "\nsettle\n" + dump(2) + "snapshot " + (home_ / "v.png").string() +
        "\nsettle\n" + banner + "access click Restore Version\nsettle\n" + dump(3) +
        "access click " + chosen->labels[1] + "\nsettle\n" + banner +
        "access click Delete Version\nsettle\n" + dump(4) + "access click " + chosen->labels[2] +
        "\nsettle\n" + banner + "access click Delete All Versions in Section\nsettle\n" + dump(5) +
        "access click Delete Versions\nsettle\n" + dump(6) + "quit\n";
    ASSERT_EQ(run(script, {"--settings", settings.string(), file.string()},
                  std::chrono::seconds(120), {{"TZ", "UTC"}}),
              0)
        << said();
    const auto rows = [&](int n) {
        return testing::lines_under(read_text(home_ / ("v" + std::to_string(n) + ".txt")),
                                    "TabList \"Pages\"");
    };
    const auto listed_rows = [&](int n) {
        std::size_t count = 0;
        for (const std::string& line : rows(n)) {
            for (const std::string& label : chosen->labels) count += line.find(label) != line.npos;
        }
        return count;
    };
    EXPECT_EQ(listed_rows(0), 0u);
    EXPECT_EQ(listed_rows(1), chosen->labels.size()) << read_text(home_ / "v1.txt");
    const std::string shown = read_text(home_ / "v2.txt");
    EXPECT_NE(shown.find("This is an earlier version of the page."), std::string::npos) << shown;
    EXPECT_EQ(read_text(home_ / "v3.txt").find("This is an earlier version"), std::string::npos);
    EXPECT_EQ(listed_rows(4) + 1, listed_rows(3)) << read_text(home_ / "v4.txt");
    EXPECT_NE(read_text(home_ / "v5.txt").find("Delete Versions"), std::string::npos)
        << "the question is asked";
    EXPECT_EQ(listed_rows(6), 0u) << read_text(home_ / "v6.txt");

    // The version shown on its band.
    const auto picture = testing::read_png(home_ / "v.png");
    ASSERT_TRUE(picture.has_value()) << said();
    if (drawn) check_snapshot(*picture, chosen->banded);
    // The banner holds both its lines: rows of its colour at least two lines of text high.
    std::uint32_t banner_rows = 0;
    for (std::uint32_t y = 0; y < picture->height; ++y) {
        std::uint32_t run = 0;
        for (std::uint32_t x = 0; x < picture->width; ++x) {
            const std::uint8_t* p = picture->at(x, y);
            run += p[0] == 0xFF && p[1] == 0xEE && p[2] == 0xC2;
        }
        banner_rows += run >= picture->width / 2;
    }
    EXPECT_GE(banner_rows, 36u) << "the banner is cut short";
    auto again = find(home_ / "c");
    ASSERT_TRUE(again) << again.error();
    auto& [session, library] = *again;
    EXPECT_EQ(testing::outline_texts(*session.replica->page(chosen->page)), chosen->texts);
    EXPECT_TRUE(std::ranges::all_of(session.versions,
                                    [](const auto& pair) { return pair.second.empty(); }));
    (void)notebook::session::Section::close(std::move(session.section));
    library->close_kept();
}

// On a copy of "page-versions.one" with "PageVersions" bound to Ctrl+F7: the chord lists a page's
// versions under it, a click on one shows it with its changes on the version band and the banner
// above it; "Restore Version" makes it the page, "Delete Version" takes one row away, and "Delete
// All Versions in Section", once asked, leaves none. Read again, the section holds the restored
// page and no versions.
TEST_F(ReplayVersions, APagesVersionsAreListedShownRestoredAndDeleted) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    bool ran = false;
    walk(base::testing::real_fixtures().parent_path() / "sections" / "page-versions.one",
         "page-versions.one", true, ran);
    EXPECT_TRUE(ran) << "no page with three versions told apart";
}

// The same walk on every section file under QUILLMERE_NOTEBOOKS with a page of three versions
// told apart, each copied and opened alone, the snapshot held to the reference's drawing.
TEST_F(ReplayVersions, TheSameOnTheSectionsUnderQuillmereNotebooks) {
    namespace fs = std::filesystem;
    const char* more = std::getenv("QUILLMERE_NOTEBOOKS");
    if (more == nullptr || *more == 0) GTEST_SKIP() << "QUILLMERE_NOTEBOOKS is not set";
    std::vector<fs::path> files;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(more, error);
         entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->is_regular_file() && entry->path().extension() == ".one") {
            files.push_back(entry->path());
        }
    }
    std::ranges::sort(files);
    std::size_t walked = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].string());
        bool ran = false;
        walk(files[i], "section " + std::to_string(i) + ".one", true, ran);
        if (HasFatalFailure()) return;
        walked += ran ? 1 : 0;
        if (!ran) std::printf("No page with three versions told apart: %s\n", files[i].c_str());
    }
    std::printf("%zu of %zu sections walked\n", walked, files.size());
    if (walked == 0) GTEST_SKIP() << "no section with a page of three versions told apart";
}

}  // namespace
}  // namespace quillmere
