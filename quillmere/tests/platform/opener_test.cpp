/*
 * Decides and checks what happens to a link or path that is to be opened: some open at once, some
 * only after a yes, and some not at all. Shell scripts placed first on PATH stand in for the
 * desktop's tools and write down what they were given, so nothing real is opened. The tests judge
 * targets directly or send them through the opening functions and then read the log. The tools may
 * run later than the call that starts them, so the log is polled. It grows through a test, and
 * later expectations include the lines of earlier runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/tests/support/processes.hpp"
#include "quillmere/platform/opener.hpp"
#include "quillmere/platform/process.hpp"
#include "quillmere/tests/support/files.hpp"
#include "quillmere/tests/support/program.hpp"

namespace quillmere::platform {
namespace {

using testing::read_text;
using testing::write_text;

// Fake "xdg-open" and "dbus-send" first on PATH: each appends its name and arguments, one a
// line, to a log, and fails when told to.
class Opener : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(own);
        for (const char* name : {"xdg-open", "dbus-send"}) {
            // The brackets show where each argument begins and ends, so a split argument gives two
            // lines and an empty one still gives a line. The script logs before it looks for its
            // "fail-" file and exits with 3, so a failing run leaves the same lines as a good one.
            write_text(bin / name,
                       "#!/bin/sh\n{ echo " + std::string(name) +
                           "; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >> '" +
                           log.string() + "'\n[ -e '" + (scratch.path() / "fail-").string() + name +
                           "' ] && exit 3\nexit 0\n");
            ASSERT_TRUE(make_executable(bin / name));
        }
        const char* path = std::getenv("PATH");
        // Copied into a string before PATH is changed, because the pointer from getenv may not
        // hold after setenv. An unset PATH is kept as empty.
        saved_path = path ? path : "";
        ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
    }
    // PATH belongs to the whole process, so the tests that run after this one would otherwise look
    // in a deleted folder first.
    void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }

    // The log once it holds `lines` lines; what it holds after a while otherwise.
    std::string logged(std::size_t lines) {
        // 250 rounds of 20 ms give a tool about 5 seconds to write its lines.
        for (int i = 0; i < 250; ++i) {
            const std::string text = read_text(log);
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) {
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Too few lines are no failure here. The caller's comparison fails and shows what did
        // arrive.
        return read_text(log);
    }

    // Declared first because the paths below are built from it, and members are initialized in the
    // order of their declaration.
    base::testing::ScratchFolder scratch;
    std::filesystem::path bin = scratch.path() / "bin";
    // The space in the name is deliberate: paths in this folder must work both as they are and
    // percent-encoded in a file URI.
    std::filesystem::path own = scratch.path() / "my notebook";
    std::filesystem::path log = scratch.path() / "log";
    std::string saved_path;
};

TEST_F(Opener, WhatOpensWhatAsksAndWhatIsRefused) {
    write_text(own / "tool", "#!/bin/sh\n");
    ASSERT_TRUE(make_executable(own / "tool"));
    write_text(own / "launcher.desktop", "[Desktop Entry]\n");
    write_text(own / "page.pdf", "%PDF");
    const std::vector<std::filesystem::path> folders{own};
    // A path inside a given folder opens, unless it is executable or a desktop entry. Being inside
    // goes by whole path parts after ".." is resolved, so a folder that only starts with the same
    // letters does not count. A file URI counts as local with no host or with localhost. A
    // scheme's case does not matter. Empty text, a leading dash, which a tool would read as an
    // option, and a line break are refused without asking.
    const struct {
        std::string target;
        Verdict verdict;
    } cases[] = {
        {"https://example.com/notes?a=1", Verdict::Open},
        {"HTTP://example.com/", Verdict::Open},
        {"mailto:ann@example.com", Verdict::Open},
        {(own / "page.pdf").string(), Verdict::Open},
        {own.string(), Verdict::Open},
        {"file://" + (own / "page.pdf").string(), Verdict::Open},
        {"file://localhost" + file_uri(own / "page.pdf").substr(7), Verdict::Open},
        {file_uri(own / "page.pdf"), Verdict::Open},
        {(own / "tool").string(), Verdict::Ask},
        {(own / "launcher.desktop").string(), Verdict::Ask},
        {(own / ".." / "elsewhere.pdf").string(), Verdict::Ask},
        {own.string() + "-twin/page.pdf", Verdict::Ask},
        {"/etc/passwd", Verdict::Ask},
        {"page.pdf", Verdict::Ask},
        {"file:///etc/passwd", Verdict::Ask},
        {"file://server/share/x", Verdict::Ask},
        {"javascript:alert(1)", Verdict::Ask},
        {"smb://server/share", Verdict::Ask},
        {"onenote:https://example.com/x", Verdict::Ask},
        {"", Verdict::Refuse},
        {"--help", Verdict::Refuse},
        {"https://example.com/\nsecond", Verdict::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(judge(c.target, folders), c.verdict);
    }
}

TEST_F(Opener, HandsTargetsToXdgOpenAsOneArgument) {
    // A shell would split or misread this name, so it only arrives whole if it is passed directly
    // as one argument.
    const std::filesystem::path spaced = own / "two words & 'quotes'.pdf";
    write_text(spaced, "%PDF");
    const std::vector<std::filesystem::path> folders{own};
    std::vector<std::string> asked;
    std::vector<std::function<void()>> answers;
    // Plays a user who has not answered yet: the question is noted and the action is kept, not
    // called.
    const Ask ask = [&](std::string question, std::function<void()> open) {
        asked.push_back(std::move(question));
        answers.push_back(std::move(open));
    };

    reveal("https://example.com/a b", folders, ask);
    // One run of xdg-open leaves two lines, its name and its single argument. The space in the
    // link is passed on unchanged.
    EXPECT_EQ(logged(2), "xdg-open\n[https://example.com/a b]\n");
    open_file(spaced, folders, ask);
    EXPECT_EQ(logged(4),
              "xdg-open\n[https://example.com/a b]\nxdg-open\n[" + spaced.string() + "]\n");
    EXPECT_TRUE(asked.empty());

    // Asked first: nothing runs until the answer is yes.
    reveal("smb://server/share", folders, ask);
    reveal("/etc/hosts", folders, ask);
    ASSERT_EQ(asked, (std::vector<std::string>{"Open smb://server/share?", "Open /etc/hosts?"}));
    // Only the second question gets its yes. The first stays unanswered, so the log grows from 4
    // lines to 6 and not to 8.
    answers[1]();
    EXPECT_EQ(logged(6).substr(logged(6).rfind("xdg-open")), "xdg-open\n[/etc/hosts]\n");

    ::testing::internal::CaptureStderr();
    // Refused outright: no question is asked and no tool runs, only the message is printed. The
    // line count below therefore grows by the failing link alone, from 6 to 8.
    reveal("-n", folders, ask);
    write_text(scratch.path() / "fail-xdg-open", "");
    reveal("https://example.com/fails", folders, ask);
    logged(8);
    // The failure is told once the handler has been reaped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Cannot open -n\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Cannot open https://example.com/fails\n"), std::string::npos) << said;
    // Still the two questions from before, so neither the refused target nor the failed one led to
    // asking.
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(Opener, ShowsAFileThroughTheFileManagerElseItsFolder) {
    const std::filesystem::path file = own / "a, b.one";
    show_file(file);
    EXPECT_EQ(logged(10),
              "dbus-send\n[--session]\n[--print-reply]\n[--dest=org.freedesktop.FileManager1]\n"
              "[--type=method_call]\n[/org/freedesktop/FileManager1]\n"
              "[org.freedesktop.FileManager1.ShowItems]\n[array:string:" +
                  file_uri(file) + "]\n[string:]\n");
    // In dbus-send's array argument a comma separates the items, so a bare one in the file name
    // would cut the URI in two. It has to be encoded although a URI may hold it.
    EXPECT_EQ(file_uri(file).substr(file_uri(file).rfind('/')), "/a%2C%20b.one");
    write_text(scratch.path() / "fail-dbus-send", "");
    // Starts the log afresh so that the first, successful run does not mix with the one that falls
    // back.
    std::filesystem::remove(log);
    show_file(file);
    // After dbus-send fails, xdg-open gets the folder and not the file, since given the file it
    // would open it instead of showing where it lies.
    EXPECT_EQ(logged(12).substr(logged(12).rfind("xdg-open")),
              "xdg-open\n[" + own.string() + "]\n");
}

}  // namespace
}  // namespace quillmere::platform
