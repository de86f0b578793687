// One window per cache folder, between real processes under the test's own X server: a later
// start hands its paths to the running window and ends at once, another cache folder gets a
// window of its own, a start during the first one's start is served, and a killed first leaves
// the next start first.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "quillmere/platform/instance.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/program.hpp"

// SDL reaches the session bus through libdbus, which keeps its connection until exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus\n";
}

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;
using testing::read_text;
using testing::server;

// The window tree's dump of the welcome view.
constexpr std::string_view WELCOME = "  Heading \"No notebooks open\"\n";

class InstanceRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (server() == nullptr) GTEST_SKIP() << "Xvfb did not start";
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all);
    }

    // The program with `cache` as its cache folder, `script` as its replay (none: no replay)
    // and `more` after its options; its standard error in "`tag`.err".
    testing::Program program(const std::string& tag, const fs::path& cache,
                             std::optional<std::string> script,
                             std::vector<std::string> more = {}) const {
        testing::Program made;
        made.arguments = {"--cache", cache.string()};
        made.arguments.insert(made.arguments.end(), more.begin(), more.end());
        made.environment = {{"HOME", home_.path().string()},
                            {"DISPLAY", server()->display()},
                            {"LIBGL_ALWAYS_SOFTWARE", "1"},
                            {"XDG_RUNTIME_DIR", (home_ / "run").string()}};
        if (script) {
            const fs::path file = home_ / (tag + ".script");
            std::ofstream(file, std::ios::binary) << *script;
            made.environment["QUILLMERE_REPLAY"] = file.string();
        }
        made.standard_error = (home_ / (tag + ".err")).string();
        return made;
    }

    std::string said(const std::string& tag) const { return read_text(home_ / (tag + ".err")); }

    // Whether some process holds the first instance's lock of `cache`.
    bool first_runs(const fs::path& cache) const {
        const fs::path lock = home_ / "run" / "quillmere" /
                              (platform::instance::name_of(platform::instance::canonical_cache(cache)) +
                               ".lock");
        const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

    // Waits up to a minute for `done`.
    template <class F>
    static bool eventually(F done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // A lone section file to hand over: its path.
    fs::path section() const {
        fs::create_directories(home_ / "Loose");
        const fs::path file = home_ / "Loose" / "Many Pages.one";
        if (!fs::exists(file)) {
            fs::copy_file(base::testing::real_fixtures().parent_path() / "sections" /
                              "many-pages.one",
                          file);
            fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        }
        return file;
    }

    ScratchFolder home_;
};

constexpr const char* MANY_PAGES_TAB = "Tab \"Many Pages\" [selected]";

TEST_F(InstanceRun, ALaterStartHandsItsPathsToTheRunningWindowAndEndsAtOnce) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path cache = home_ / "cache";
    const fs::path up = home_ / "up.txt";
    const fs::path shown = home_ / "shown.txt";
    // A waits long enough after its first frame for the later starts to come and go.
    const pid_t a = program("a", cache,
                            "settle\naccessibility " + up.string() + "\nwait 4000\nsettle\n" +
                                "accessibility " + shown.string() + "\nquit\n")
                        .start();
    ASSERT_TRUE(eventually([&] { return fs::exists(up); })) << said("a");
    EXPECT_NE(read_text(up).find(WELCOME), std::string::npos) << read_text(up);

    // Without arguments it only raises the window; with a section file the window shows it.
    // Neither opens a display of its own: they end long before A.
    EXPECT_EQ(program("b0", cache, std::nullopt).run(std::chrono::seconds(20)), 0) << said("b0");
    EXPECT_EQ(program("b", cache, std::nullopt, {section().string()}).run(std::chrono::seconds(20)),
              0)
        << said("b");
    EXPECT_FALSE(fs::exists(shown)) << "B ended only after A";
    EXPECT_EQ(said("b").find("Cannot"), std::string::npos) << said("b");

    ASSERT_EQ(testing::Program::finish(a), 0) << said("a");
    const std::string text = read_text(shown);
    EXPECT_EQ(testing::lines_under(text, "TabList \"Sections\""),
              (std::vector<std::string>{MANY_PAGES_TAB}))
        << text;
}

TEST_F(InstanceRun, AnotherCacheFolderGetsAWindowOfItsOwn) {
    const fs::path first = home_ / "first.txt";
    const fs::path second = home_ / "second.txt";
    const pid_t a = program("a", home_ / "one",
                            "settle\naccessibility " + first.string() + "\nwait 1500\nquit\n")
                        .start();
    ASSERT_TRUE(eventually([&] { return first_runs(home_ / "one"); })) << said("a");
    EXPECT_EQ(program("c", home_ / "two", "settle\naccessibility " + second.string() + "\nquit\n")
                  .run(),
              0)
        << said("c");
    EXPECT_NE(read_text(second).find(WELCOME), std::string::npos) << said("c");
    EXPECT_EQ(said("c").find("Cannot reach"), std::string::npos) << said("c");
    EXPECT_EQ(testing::Program::finish(a), 0) << said("a");
}

TEST_F(InstanceRun, AStartDuringTheFirstOnesStartIsServedOnceItRuns) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path cache = home_ / "cache";
    const fs::path shown = home_ / "shown.txt";
    const fs::path file = section();
    // A settles once more after a pause: on a loaded machine B may reach A only after A's first
    // settle, and the open it hands over must land before A's dump.
    const pid_t a = program("a", cache,
                            "settle\nwait 3000\nsettle\naccessibility " + shown.string() +
                                "\nquit\n")
                        .start();
    // As soon as A holds the lock, long before its window is up.
    ASSERT_TRUE(eventually([&] { return first_runs(cache); })) << said("a");
    EXPECT_EQ(program("b", cache, std::nullopt, {file.string()}).run(std::chrono::seconds(30)), 0)
        << said("b");
    ASSERT_EQ(testing::Program::finish(a), 0) << said("a");
    const std::string text = read_text(shown);
    EXPECT_EQ(testing::lines_under(text, "TabList \"Sections\""),
              (std::vector<std::string>{MANY_PAGES_TAB}))
        << text << said("a");
}

TEST_F(InstanceRun, AfterTheFirstIsKilledTheNextStartIsFirst) {
    const fs::path cache = home_ / "cache";
    const fs::path up = home_ / "up.txt";
    const fs::path next = home_ / "next.txt";
    const pid_t a =
        program("a", cache, "settle\naccessibility " + up.string() + "\nwait 60000\nquit\n")
            .start();
    ASSERT_TRUE(eventually([&] { return fs::exists(up); })) << said("a");
    ::kill(a, SIGKILL);
    EXPECT_EQ(testing::Program::finish(a), 128 + SIGKILL);
    // Its socket file stays behind; the lock went with the process.
    EXPECT_FALSE(first_runs(cache));
    EXPECT_EQ(program("c", cache, "settle\naccessibility " + next.string() + "\nquit\n").run(), 0)
        << said("c");
    EXPECT_NE(read_text(next).find(WELCOME), std::string::npos) << said("c");
    EXPECT_EQ(said("c").find("Cannot reach"), std::string::npos) << said("c");
}

// The program registers with the desktop from where users install it, but not from a build
// folder (which holds "CACHEDIR.TAG") and not in a screenshot run.
TEST_F(InstanceRun, OnlyAnInstalledProgramRegistersAndNeverInAScreenshotRun) {
    // The same program file, linked outside the build folder.
    fs::create_directories(home_ / "installed");
    const fs::path installed = home_ / "installed" / "quillmere";
    fs::create_hard_link(QUILLMERE_EXECUTABLE, installed);
    const auto entry = [&](const char* data) {
        return home_ / data / "applications" / "quillmere.desktop";
    };
    struct Case {
        const char* data;
        std::string executable;
        bool screenshot;
        bool registers;
    };
    const std::vector<Case> cases = {
        {"built", QUILLMERE_EXECUTABLE, false, false},
        {"shot", installed.string(), true, false},
        {"installed", installed.string(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        testing::Program run = program(c.data, home_ / c.data, "settle\nquit\n");
        run.executable = c.executable;
        fs::create_directories(home_ / c.data);
        run.environment["XDG_DATA_HOME"] = (home_ / c.data).string();
        run.environment["XDG_CONFIG_HOME"] = (home_ / c.data / "config").string();
        if (c.screenshot) {
            run.environment.erase("QUILLMERE_REPLAY");
            run.arguments.push_back("--screenshot");
            run.arguments.push_back((home_ / c.data / "shot").string());
        }
        EXPECT_EQ(run.run(), 0) << said(c.data);
        EXPECT_EQ(fs::exists(entry(c.data)), c.registers);
        EXPECT_EQ(fs::exists(home_ / c.data / "mime" / "packages" / "quillmere.xml"), c.registers);
    }
    EXPECT_NE(read_text(entry("installed")).find("Exec=\"" + installed.string() + "\" %U\n"),
              std::string::npos)
        << read_text(entry("installed"));
}

}  // namespace
}  // namespace quillmere
