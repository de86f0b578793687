// The start after a crash, under the test's own X server: the offer, the upload to a server the
// test runs on 127.0.0.1, the review, declining, and a server that is down.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/support/processes.hpp"
#include "crash-report/report/report.hpp"
#include "quillmere/crash.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/tests/support/program.hpp"

namespace quillmere {
namespace {

using base::testing::ScratchFolder;
using testing::read_text;
using testing::server;

// An HTTP server on 127.0.0.1 that answers every request 200 and keeps what it was sent.
class Receiver {
  public:
    // The head stops before the blank line that ends the headers, so its last header has no line
    // break after it; the body starts after that blank line.
    struct Request {
        std::string head;
        std::string body;
    };

    // Port 0 in the zeroed address lets the system pick a free port, so tests running at once do
    // not collide. The thread starts only once the socket listens and its port is known.
    Receiver() {
        listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The order matters: getsockname can tell the chosen port only after bind. If any of the
        // three fails, the port stays 0 and no thread is started.
        if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listening_, 4) != 0 ||
            ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The serving thread is normally blocked in accept4. Shutting the listening socket down makes
    // that call fail, which ends serve(); the join then keeps the members alive until the thread
    // has stopped using them.
    ~Receiver() {
        ::shutdown(listening_, SHUT_RDWR);
        ::close(listening_);
        // Not joinable when the constructor returned early. A thread still joinable when destroyed
        // would end the whole test program.
        if (thread_.joinable()) thread_.join();
    }

    int port() const { return port_; }
    // Returns a copy made under the lock, since the serving thread may add a request while the
    // test looks at the list.
    std::vector<Request> requests() {
        const std::lock_guard held(lock_);
        return requests_;
    }

  private:
    // Runs on the receiver's thread and takes one client at a time, one request per connection,
    // until accept4 fails.
    void serve() {
        while (true) {
            const int client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            Request request;
            std::string data;
            char buffer[4096];
            // The total bytes the request takes, head included; npos until the whole head has
            // arrived.
            std::size_t wanted = std::string::npos;
            while (true) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                data.append(buffer, static_cast<std::size_t>(got));
                // A read may end anywhere, even inside the blank line, so all the data so far is
                // searched rather than the newest piece.
                const std::size_t end = data.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                if (wanted == std::string::npos) {
                    request.head = data.substr(0, end);
                    const std::size_t length = request.head.find("Content-Length: ");
                    // The 4 is the blank line's bytes and the 16 the length of "Content-Length: ".
                    // A head of 100 bytes that announces 20 gives 100 + 4 + 20 = 124. Without the
                    // header the request ends with its head.
                    wanted = end + 4 +
                             (length == std::string::npos ? 0 : std::stoul(request.head.substr(length + 16)));
                }
                if (data.size() >= wanted) break;
            }
            // The size check covers a request without a body and a client that hung up early;
            // substr throws when its start lies past the end.
            request.body = data.size() > request.head.size() + 4 ? data.substr(request.head.size() + 4)
                                                                 : std::string();
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::write(client, answer.data(), answer.size());
            ::close(client);
            // Locked only to store the finished request, so requests() does not wait while a
            // client is being read.
            const std::lock_guard held(lock_);
            requests_.push_back(std::move(request));
        }
    }

    int listening_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::vector<Request> requests_;
};

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
    // The socket is bound to learn a free port but never listens, and is closed before the port is
    // returned, so a connection to it is refused.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

// Compared byte for byte with the posted body and with the file left on disk, so the empty
// renderer and the final line break count too.
const std::string REPORT =
    "Quillmere 2026-10-19-r52, linux-x86_64\nSystem: Linux test\nRenderer: \nThread: main\n"
    "Uptime: 3 s\nPanic: boom\nAt: quillmere/app.cpp:1:1\n\nBacktrace:\n0: f\n";

// Each test gets its own scratch folder and runs the program as a separate process. The test sees
// only what that leaves behind: the report file, the accessibility dumps, the standard error and
// the requests received.
class CrashOffer : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the bodies can count on a
        // display.
        if (server() == nullptr) GTEST_SKIP() << "Xvfb did not start";
        std::filesystem::create_directories(home_ / "s");
    }

    std::filesystem::path report() const { return home_ / "s" / "crash.txt"; }
    void leave_report() const {
        std::ofstream out(report(), std::ios::binary);
        out << REPORT;
    }

    // Starts the program with `script` as its replay and the settings (so the crash report) in
    // the test's folder, uploading to `site`.
    pid_t start(const std::string& script, const std::string& site) {
        {
            // The inner scope closes the file, and so writes it out, before the program starts and
            // reads it.
            std::ofstream out(home_ / "script.txt", std::ios::binary);
            out << script;
        }
        testing::Program program;
        program.arguments = {"--cache", (home_ / "c").string(), "--settings",
                             (home_ / "s" / "settings.json").string()};
        program.environment = {{"HOME", home_.path().string()},
                               {"DISPLAY", server()->display()},
                               {"LIBGL_ALWAYS_SOFTWARE", "1"},
                               {"QUILLMERE_CRASH_SITE", site},
                               {"QUILLMERE_REPLAY", (home_ / "script.txt").string()}};
        program.standard_error = (home_ / "err.txt").string();
        return program.start();
    }
    // For scripts that reach their own quit: blocks until the program ends and gives its exit
    // code.
    std::optional<int> run(const std::string& script, const std::string& site) {
        return testing::Program::finish(start(script, site));
    }
    // Waits for `done` while the program runs (it waits in its script), then ends it.
    template <class F>
    bool until(pid_t pid, F done) {
        // At most 3000 tries 20 ms apart, so about a minute. The program is killed and reaped
        // whether or not the condition was met, which is why its exit status is ignored.
        bool reached = false;
        for (int i = 0; i < 3000 && !reached; ++i) {
            reached = done();
            if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        (void)testing::Program::finish(pid);
        return reached;
    }

    std::string said() const { return read_text(home_ / "err.txt"); }
    std::string site(int port) const { return "http://127.0.0.1:" + std::to_string(port); }

    ScratchFolder home_;
};

constexpr const char* OFFER = "Quillmere quit unexpectedly last time.";

TEST_F(CrashOffer, NoReportNoOffer) {
    Receiver receiver;
    ASSERT_EQ(run("settle\naccessibility " + (home_ / "a.txt").string() + "\nquit\n",
                  site(receiver.port())),
              0)
        << said();
    EXPECT_EQ(read_text(home_ / "a.txt").find(OFFER), std::string::npos);
}

// The long wait in the script keeps the program alive during the upload. The vanished file is the
// sign that sending is over, and the dump exists by then because the script writes it before the
// click.
TEST_F(CrashOffer, SendReportPostsItAsPlainTextAndTheFileGoes) {
    Receiver receiver;
    leave_report();
    const pid_t pid = start("settle\naccessibility " + (home_ / "a.txt").string() +
                                "\naccess click Send Report\nwait 100000\nquit\n",
                            site(receiver.port()));
    ASSERT_TRUE(until(pid, [&] { return !std::filesystem::exists(report()); })) << said();
    const std::string dump = read_text(home_ / "a.txt");
    EXPECT_NE(dump.find(OFFER), std::string::npos) << dump;
    const auto requests = receiver.requests();
    ASSERT_EQ(requests.size(), 1u) << said();
    EXPECT_TRUE(requests[0].head.starts_with("POST /crash HTTP/1.1\r\n")) << requests[0].head;
    EXPECT_NE(requests[0].head.find("Content-Type: text/plain; charset=utf-8\r\n"),
              std::string::npos)
        << requests[0].head;
    EXPECT_EQ(requests[0].body, REPORT);
}

// The dump is taken between the two clicks, so it shows the report opened for review. The program
// has exited before the checks, so no upload can still be under way.
TEST_F(CrashOffer, ShowReportThenDontSendRemovesItUnsent) {
    Receiver receiver;
    leave_report();
    ASSERT_EQ(run("settle\naccess click Show Report\nsettle\naccessibility " +
                      (home_ / "a.txt").string() + "\naccess click Don't Send\nsettle\nquit\n",
                  site(receiver.port())),
              0)
        << said();
    const std::string dump = read_text(home_ / "a.txt");
    EXPECT_NE(dump.find("Crash report"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Panic: boom"), std::string::npos) << dump;
    EXPECT_FALSE(std::filesystem::exists(report()));
    EXPECT_TRUE(receiver.requests().empty());
}

// Here the message on standard error is the sign that the attempt is over, as the file must stay.
TEST_F(CrashOffer, WithTheServerDownTheReportStaysAndIsOfferedAgain) {
    leave_report();
    const std::string down = site(closed_port());
    const pid_t pid = start("settle\naccess click Send Report\nwait 100000\nquit\n", down);
    ASSERT_TRUE(until(pid, [&] {
        return said().find("Cannot send the crash report: ") != std::string::npos;
    })) << said();
    const std::string errors = said();
    // First and last occurrence being the same means the failure was reported exactly once.
    EXPECT_EQ(errors.find("Cannot send the crash report: "),
              errors.rfind("Cannot send the crash report: "));
    EXPECT_EQ(read_text(report()), REPORT);

    // A second start with nothing new written: the offer can only come from the report that the
    // failed upload kept.
    ASSERT_EQ(run("settle\naccessibility " + (home_ / "b.txt").string() + "\nquit\n", down), 0)
        << said();
    EXPECT_NE(read_text(home_ / "b.txt").find(OFFER), std::string::npos);
    EXPECT_EQ(read_text(report()), REPORT);
}

// A null site stands for an unset variable, and warned tells whether anything is expected on
// standard error.
struct EndpointCase {
    const char* site;
    std::string expected;
    bool warned;
};

// An unset site falls back silently, a refused one with a warning. A trailing slash is not doubled
// before the added path. A host that merely begins with the loopback address is refused, so
// comparing prefixes would not do, and so is https with no host.
TEST(CrashEndpoint, OnlyHttpsOrLoopbackHttpReplacesTheBuiltInOne) {
    const std::string built_in(crash::ENDPOINT);
    const std::vector<EndpointCase> cases = {
        {nullptr, built_in, false},
        {"https://reports.example.org/", "https://reports.example.org/crash", false},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/crash", false},
        {"http://localhost:9", "http://localhost:9/crash", false},
        {"http://[::1]:9", "http://[::1]:9/crash", false},
        {"http://reports.example.org", built_in, true},
        {"http://127.0.0.1.example.org", built_in, true},
        {"ftp://127.0.0.1", built_in, true},
        {"https://", built_in, true},
    };
    for (const EndpointCase& c : cases) {
        ::testing::internal::CaptureStderr();
        // The lookup is passed in, so the cases need no change to the real environment. It answers
        // with the case's site whatever name is asked for.
        const std::string got = crash::endpoint([&](const std::string&) -> std::optional<std::string> {
            if (c.site == nullptr) return std::nullopt;
            return std::string(c.site);
        });
        const std::string warned = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.expected) << (c.site ? c.site : "(unset)");
        EXPECT_EQ(!warned.empty(), c.warned) << (c.site ? c.site : "(unset)");
    }
}

// What the library opens is named in no report: the section file's name and its folder's.
TEST(CrashConceal, ALoneSectionsNamesAreConcealed) {
    const ScratchFolder cache;
    // Building the library is what registers the names; the test creates no file at this path.
    const auto library = library::Library::section("/srv/Secret Plans/Budget 2027.one", cache.path());
    std::vector<std::string> names;
    {
        const std::lock_guard held(::crash_report::NAMES.lock);
        names = ::crash_report::NAMES.list;
    }
    // The section's name is listed without its extension, and both folders above it are listed
    // separately.
    for (const char* name : {"Budget 2027", "Secret Plans", "srv"}) {
        EXPECT_NE(std::ranges::find(names, name), names.end()) << name;
    }
    // The name holds a space and is still replaced as one piece, with the words around it kept.
    EXPECT_EQ(::crash_report::scrub("Budget 2027 failed", "", names), "<name> failed");
}

}  // namespace
}  // namespace quillmere
