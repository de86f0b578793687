// The program started as a user starts it: where its diagnostics go (the log file when nobody
// reads standard error, else standard error itself), the banner, and the exit status of a start
// that fails.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "draw/tests/support/xvfb.hpp"
#include "quillmere/launch.hpp"
#include "quillmere/start.hpp"
#include "quillmere/tests/support/program.hpp"
#include "quillmere/tests/support/x11.hpp"

namespace quillmere {
namespace {

using base::testing::ScratchFolder;
using testing::Program;
using testing::read_text;

const std::string UNKNOWN = "; use one of default, d3d12, d3d11, gl.";

// A program that fails at once (an unknown renderer), with its own folders and no display.
Program failing(const ScratchFolder& home, const std::string& renderer) {
    Program program;
    program.arguments = {"--renderer", renderer};
    program.environment = {{"HOME", home.path().string()},
                           {"XDG_STATE_HOME", (home / "state").string()}};
    return program;
}

TEST(Start, NobodyReadingStandardErrorTwiceKeepsTheFirstLogAsTheOldOne) {
    const ScratchFolder home;
    Program first = failing(home, "first");
    first.standard_error = "/dev/null";
    EXPECT_EQ(first.run(), 1);
    Program second = failing(home, "second");
    second.standard_error = "/dev/null";
    EXPECT_EQ(second.run(), 1);

    const auto folder = home / "state" / "quillmere";
    const std::string line = banner() + "\n";
    EXPECT_EQ(read_text(folder / "quillmere.old.log"),
              line + "Error: Unknown renderer first" + UNKNOWN + "\n");
    EXPECT_EQ(read_text(folder / "quillmere.log"),
              line + "Error: Unknown renderer second" + UNKNOWN + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(banner().rfind("Quillmere 2026-10-19-r52 on Linux ", 0), 0u) << banner();
}

TEST(Start, AClosedStandardErrorOrTheJournalsStreamMakesALog) {
    const ScratchFolder home;
    Program closed = failing(home, "closed");
    EXPECT_EQ(closed.run(), 1);
    const auto log = home / "state" / "quillmere" / "quillmere.log";
    EXPECT_NE(read_text(log).find("Unknown renderer closed"), std::string::npos);

    // A service's standard error is the journal's stream, which it names.
    const auto journal = home / "journal";
    { std::ofstream(journal) << ""; }
    struct stat info {};
    ASSERT_EQ(::stat(journal.c_str(), &info), 0);
    Program service = failing(home, "service");
    service.standard_error = journal.string();
    service.environment["JOURNAL_STREAM"] =
        std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    EXPECT_EQ(service.run(), 1);
    EXPECT_NE(read_text(log).find("Unknown renderer service"), std::string::npos);
    EXPECT_EQ(read_text(journal), "");
}

TEST(Start, StandardErrorToAFileMakesNoLog) {
    const ScratchFolder home;
    Program program = failing(home, "filed");
    program.standard_error = (home / "err.txt").string();
    EXPECT_EQ(program.run(), 1);
    EXPECT_EQ(read_text(home / "err.txt"),
              banner() + "\nError: Unknown renderer filed" + UNKNOWN + "\n");
    EXPECT_FALSE(std::filesystem::exists(home / "state"));
}

TEST(Start, WithoutAFolderForTheLogStandardErrorStays) {
    const ScratchFolder home;
    Program program;
    program.arguments = {"--renderer", "nowhere"};
    program.standard_error = "/dev/null";
    // No HOME and no XDG_STATE_HOME: no log, and still the launch error's status.
    EXPECT_EQ(program.run(), 1);
}

// Each launch error ends the process with status 1 after its "Error: " line.
TEST(Start, ALaunchErrorExitsWithOne) {
    const ScratchFolder home;
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{"one", "two", "three"}, "Error: " + std::string(text(Sentence::Usage))},
        {{"--cache"}, "Error: Provide a directory after --cache."},
        {{"--pge", "x"}, "Error: --pge: No such file or directory (os error 2)"},
        // No display: the window could never be seen, so the start fails instead; a screenshot
        // run needs one too.
        {{}, "Error: No window system: there is no display to open the window on."},
        {{"--screenshot", "shot"},
         "Error: No window system: there is no display to open the window on."},
    };
    for (const Case& c : cases) {
        Program program;
        program.arguments = c.arguments;
        program.environment = {{"HOME", home.path().string()}};
        program.standard_error = (home / "err.txt").string();
        EXPECT_EQ(program.run(), 1) << c.line;
        const std::string said = read_text(home / "err.txt");
        EXPECT_NE(said.find("\n" + c.line), std::string::npos) << said;
    }
}

// "--help" and "--version" answer on standard output and exit with 0, with no display, no log and
// no banner; after another argument they are plain arguments like any other.
TEST(Start, HelpAndVersionAnswerOnStandardOutput) {
    const ScratchFolder home;
    const std::string usage(text(Sentence::Usage));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {{"--version"}, 0, "Quillmere " + std::string(BUILD) + "\n"},
        {{"--help"}, 0, usage + "\n"},
        {{"--help", "--screenshot"}, 0, usage + "\n"},
        {{"--cache", "--help"}, 1, ""},
    };
    for (const Case& c : cases) {
        Program program;
        program.arguments = c.arguments;
        program.environment = {{"HOME", home.path().string()},
                               {"XDG_STATE_HOME", (home / "state").string()}};
        program.standard_output = (home / "out.txt").string();
        program.standard_error = (home / "err.txt").string();
        EXPECT_EQ(program.run(), c.status) << c.arguments[0];
        const std::string out = read_text(home / "out.txt");
        EXPECT_EQ(out.substr(0, c.output.size()), c.output) << out;
        if (c.status == 0) {
            EXPECT_EQ(read_text(home / "err.txt"), "") << c.arguments[0];
            EXPECT_FALSE(std::filesystem::exists(home / "state"));
        }
    }
    const std::string help = *asked(std::vector<std::string>{"--help"});
    for (const char* option : {"--notebook", "--section", "--page", "--reference", "--cache",
                               "--settings", "--renderer", "--screenshot", "--substitute-font",
                               "--help", "--version"}) {
        EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
    EXPECT_NE(help.find("\nQUILLMERE_REPLAY="), std::string::npos);
    EXPECT_EQ(asked(std::vector<std::string>{}), std::nullopt);
    EXPECT_EQ(asked(std::vector<std::string>{"notes", "--help"}), std::nullopt);
}

// With nobody reading standard error the user is shown the error in a box, the error already in
// the log it points to, and the process stays until the box is closed. A termination meanwhile
// ends the program as the signal does, and the box with it: the window system shows it from a
// child process, which once stayed on screen by itself.
TEST(Start, TheStartErrorBoxWaitsToBeClosedOrEndsWithTheProgram) {
    auto server = draw::testing::Xvfb::start();
    if (!server) GTEST_SKIP() << "Xvfb did not start";
    for (const bool terminated : {false, true}) {
        SCOPED_TRACE(terminated ? "terminated" : "closed");
        const ScratchFolder home;
        Program program = failing(home, "boxed");
        program.standard_error = "/dev/null";
        program.environment["DISPLAY"] = server->display();
        const pid_t pid = program.start();
        testing::Display display;
        ASSERT_TRUE(display.open());
        const auto box = display.wait_for("Quillmere");
        ASSERT_TRUE(box.has_value()) << "no message box appeared";
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "it did not wait for the box";
        const std::string log = read_text(home / "state" / "quillmere" / "quillmere.log");
        EXPECT_NE(log.find("\nError: Unknown renderer boxed" + UNKNOWN + "\n"), std::string::npos)
            << log;
        if (!terminated) {
            display.close(*box);
            EXPECT_EQ(Program::finish(pid), 1);
            continue;
        }
        ::kill(pid, SIGTERM);
        EXPECT_EQ(Program::finish(pid, std::chrono::seconds(20)), 128 + SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (display.find("Quillmere") && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_FALSE(display.find("Quillmere").has_value()) << "the box outlived its program";
    }
}

}  // namespace
}  // namespace quillmere
