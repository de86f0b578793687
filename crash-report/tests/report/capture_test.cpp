// Child processes that fail by a broken invariant, an uncaught exception and a bad access: each
// leaves one "crash.txt", and a failure after a report writes no second one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/invariant/invariant.hpp"
#include "base/os/thread.hpp"
#include "base/tests/support/processes.hpp"
#include "crash-report/report/report.hpp"

namespace {

enum class Way { Invariant, Exception, BadAccess };

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Kept out of line so that the function has a frame of its own, whose name the test looks for in
// the backtrace. The table of cases also spells out where in this file the call stands, so moving
// it means changing the expected "At" text.
[[gnu::noinline]] void fail_by_invariant() {
    quillmere_invariant(false, "the pages of /home/ann/Work/Plans.one are in order");
}

// The message starts with "Work", a folder in the path that run_child conceals, so the report must
// show "<name> went missing". As above, the table holds the position of the throw.
[[gnu::noinline]] void fail_by_exception() {
    throw std::runtime_error("Work went missing");
}

// Address 16 is 0x10, which the expected panic text repeats as 0x0000000000000010.
[[gnu::noinline]] void fail_by_bad_access() {
    // Not null: the sanitizers would stop a null store before it faulted.
    volatile int* volatile nowhere = reinterpret_cast<int*>(16);
    *nowhere = 1;
}

void fail(Way way) {
    switch (way) {
        case Way::Invariant: fail_by_invariant(); break;
        case Way::Exception: fail_by_exception(); break;
        case Way::BadAccess: fail_by_bad_access(); break;
    }
}

// The child: crash reports armed as at start, then `way` on a named job thread; with
// `reported_before`, a report was already written on the main thread.
int run_child(const std::filesystem::path& folder, Way way, bool reported_before) {
    // Standard error goes to a file in the scratch folder, because the parent checks that the
    // report is written there as well.
    const int err = ::open((folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    crash_report::set_started();
    crash_report::install({"/home/ann", "Quillmere test, linux-x86_64\nSystem: Linux test\n",
                           std::nullopt, nullptr});
    // The return codes 3, 4 and 5 mark a child that did not fail as planned. They stay below 128,
    // so they cannot be taken for an end by signal, which the tests expect as 128 plus the signal.
    if (!crash_report::set_path(folder / "reports" / "crash.txt")) return 3;
    crash_report::set_renderer("OpenGL (llvmpipe)");
    crash_report::conceal("/home/ann/Work/Plans.one");
    if (reported_before) crash_report::hook({"the first failure", "first.cpp", 1, 2});
    auto started = base::os::spawn_detached(1 << 20, [way] {
        base::os::name_this_thread("crash-job");
        fail(way);
    });
    if (!started) return 4;
    // The failure happens on the other thread, so this one must keep the process alive until then.
    // Code 5 is reached only if the process outlives the 30 seconds.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 5;
}

// One way of failing and its traces: "ended" is the child's expected exit value, "panic" must be
// in both the report and standard error, "at" on the report's "At: " line, and "frame" somewhere
// after the "Backtrace:" heading.
struct CaptureCase {
    const char* what;
    Way way;
    int ended;
    std::string panic;
    std::string at;
    std::string frame;
};

TEST(Capture, EachWayOfFailingLeavesOneScrubbedReport) {
    const std::vector<CaptureCase> cases = {
        {"broken invariant", Way::Invariant, 128 + SIGABRT,
         "Panic: the pages of <path>", "capture_test.cpp:33:", "fail_by_invariant"},
        {"uncaught exception", Way::Exception, 128 + SIGABRT,
         "Panic: Uncaught exception: <name> went missing", "capture_test.cpp:37:",
         "fail_by_exception"},
        {"bad access", Way::BadAccess, 128 + SIGSEGV,
         "Panic: Native fault SIGSEGV touching 0x0000000000000010", "crash_report_test + 0x",
         "0: crash_report_test + 0x"},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const base::testing::ScratchFolder folder;
        base::testing::Child child(
            [&](const base::testing::Channel&) { return run_child(folder.path(), c.way, false); });
        EXPECT_EQ(child.wait(), c.ended);
        const std::string report = read_text(folder / "reports/crash.txt");
        // Pins the order of the opening lines. The check stops after "Uptime: " because the number
        // that follows depends on the run.
        EXPECT_TRUE(report.starts_with("Quillmere test, linux-x86_64\nSystem: Linux test\n"
                                       "Renderer: OpenGL (llvmpipe)\nThread: crash-job\nUptime: "))
            << report;
        EXPECT_NE(report.find(c.panic), std::string::npos) << report;
        const std::size_t at = report.find("\nAt: ");
        ASSERT_NE(at, std::string::npos) << report;
        // Only the "At: " line is searched, so a match in the backtrace cannot satisfy the check.
        // The search for its end starts at at + 1, past the line feed that the match itself begins
        // with.
        EXPECT_NE(report.substr(at, report.find('\n', at + 1) - at).find(c.at), std::string::npos)
            << report;
        const std::size_t backtrace = report.find("\n\nBacktrace:\n");
        ASSERT_NE(backtrace, std::string::npos) << report;
        const std::string stack = report.substr(backtrace);
        EXPECT_NE(stack.find(c.frame), std::string::npos) << report;
        EXPECT_EQ(stack.find("in no module"), std::string::npos) << report;
        // Trimmed: it begins at the failing code, not in the machinery that reported it.
        EXPECT_EQ(stack.find("crash_report::"), std::string::npos) << report;
        EXPECT_EQ(stack.find("broken_invariant"), std::string::npos) << report;
        EXPECT_EQ(report.find("/home/ann"), std::string::npos) << report;
        EXPECT_EQ(report.find("Plans"), std::string::npos) << report;
        // Standard error has it too.
        EXPECT_NE(read_text(folder / "stderr.txt").find(c.panic), std::string::npos);
    }
}

TEST(Capture, AFailureAfterAReportWritesNoSecondFile) {
    for (const Way way : {Way::Invariant, Way::Exception, Way::BadAccess}) {
        SCOPED_TRACE(static_cast<int>(way));
        const base::testing::ScratchFolder folder;
        base::testing::Child child(
            [&](const base::testing::Channel&) { return run_child(folder.path(), way, true); });
        // Which signal ends the child does not matter here, only that one did: an early return
        // from run_child would give 3, 4 or 5 and fail the check.
        EXPECT_GT(child.wait(), 128);
        const std::string report = read_text(folder / "reports/crash.txt");
        // The file must still describe the first report, made on the main thread, while the later
        // failure on crash-job shows up in standard error alone.
        EXPECT_NE(report.find("Thread: main\n"), std::string::npos) << report;
        EXPECT_NE(report.find("Panic: the first failure\nAt: first.cpp:1:2\n"), std::string::npos)
            << report;
        EXPECT_EQ(report.find("crash-job"), std::string::npos) << report;
        // The second failure still goes to standard error.
        const std::string errors = read_text(folder / "stderr.txt");
        EXPECT_NE(errors.find("Thread: crash-job"), std::string::npos) << errors;
    }
}

TEST(Capture, SetPathKeepsTheFirstAndRefusesAZero) {
    const base::testing::ScratchFolder folder;
    // Runs in a child because the report path is global and the first one set stays. The second
    // call still succeeds, though the path remains in "a"; the codes 1 to 4 tell which check
    // failed.
    base::testing::Child child([&](const base::testing::Channel&) {
        if (!crash_report::set_path(folder / "a" / "crash.txt")) return 1;
        if (!crash_report::set_path(folder / "b" / "crash.txt")) return 2;
        if (*crash_report::REPORT.load() != folder / "a" / "crash.txt") return 3;
        return std::filesystem::is_directory(folder / "a") ? 0 : 4;
    });
    EXPECT_EQ(child.wait(), 0);
    // The explicit length 3 keeps the zero byte inside the string; built from the literal alone,
    // it would end after "x" and be a valid path.
    const auto refused = crash_report::set_path(std::string("x\0y", 3));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, crash_report::Kind::InvalidInput);
}

}  // namespace
