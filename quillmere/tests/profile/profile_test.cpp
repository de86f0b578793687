// Phase timing lines: whole microseconds, never negative; and the lines a page switch writes when
// the program runs with QUILLMERE_PROFILE set.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "draw/tests/support/xvfb.hpp"
#include "quillmere/profile.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/program.hpp"

// SDL reaches the session bus through libdbus, which keeps its connection until exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus\n";
}

namespace quillmere {
namespace {

TEST(Profile, ALineIsTheNameAndWholeMicrosecondsBetweenTabs) {
    using namespace std::chrono_literals;
    const auto from = std::chrono::steady_clock::time_point{} + 1000s;
    struct Case {
        std::chrono::nanoseconds span;
        const char* line;
    };
    const Case cases[] = {
        {1500us, "profile\tbuild\t1500\n"},
        {999ns, "profile\tbuild\t0\n"},
        {2s + 1999ns, "profile\tbuild\t2000001\n"},
        {-5ms, "profile\tbuild\t0\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile_line("build", from, from + c.span), c.line) << c.span.count();
    }
}

using testing::server;

// How many lines of `text` are the profile line of `label` with a whole number.
std::size_t lines_of(const std::string& text, const std::string& label) {
    const std::regex line("^profile\t" + label + "\t[0-9]+$", std::regex::multiline);
    return static_cast<std::size_t>(std::distance(
        std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()));
}

// A replay on a copy of the study notes opens the second section and then its second page: the
// section's load writes its open, read and layout lines, the page's load its read and layout, and
// each switch its pictures line, every one a label, a tab and a whole number of microseconds.
TEST(ProfiledRun, ASwitchWritesItsPhases) {
    if (server() == nullptr) GTEST_SKIP() << "Xvfb did not start";
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const base::testing::ScratchFolder home;
    const auto notebook = testing::study_notes(home.path());
    auto library = std::make_shared<library::Library>(
        library::Library::notebook(notebook.string(), home / "c"));
    const std::vector<library::Tab> tabs = library->tabs("");
    ASSERT_GE(tabs.size(), 2u);
    auto read = testing::read_section(library, tabs[1].path);
    ASSERT_TRUE(read.has_value());
    ASSERT_GE(read->pages.size(), 2u) << "the second section has a second page to switch to";

    // The page list is 240 wide at the window's right, its rows 29 high under the title strip's 34,
    // and the frame's padding of 6.
    const std::string script = "resize 1200 900\nsettle\naccess click " + tabs[1].name +
                               "\nsettle\nmove 1014 111\npress\nrelease\nsettle\nquit\n";
    {
        std::ofstream out(home / "script.txt", std::ios::binary);
        out << script;
    }
    testing::Program program;
    program.arguments = {"--cache", (home / "c").string(), notebook.string()};
    program.environment = {{"HOME", home.path().string()},
                           {"DISPLAY", server()->display()},
                           {"LIBGL_ALWAYS_SOFTWARE", "1"},
                           {"QUILLMERE_PROFILE", "1"},
                           {"QUILLMERE_REPLAY", (home / "script.txt").string()}};
    program.standard_error = (home / "err.txt").string();
    ASSERT_EQ(program.run(), 0) << testing::read_text(home / "err.txt");
    const std::string said = testing::read_text(home / "err.txt");

    // The start's section, the second section, then its second page.
    struct Want {
        const char* label;
        std::size_t least;
    };
    const Want wants[] = {
        {"switch section open", 2},
        {"switch read", 3},
        {"switch layout", 3},
        {"switch pictures", 3},
    };
    for (const Want& want : wants) {
        EXPECT_GE(lines_of(said, want.label), want.least) << want.label << "\n" << said;
    }
    // A page of the open section opens no section.
    EXPECT_EQ(lines_of(said, "switch section open"), 2u) << said;
    // At the end, the UI thread's longest step and its kind.
    EXPECT_EQ(lines_of(said, "longest step \\((window event|user event|about to wait)\\)"), 1u)
        << said;
}

}  // namespace
}  // namespace quillmere
