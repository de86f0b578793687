/*
 * Runs a test's body in a forked process joined to its parent by two pipes, and makes scratch
 * folders. The report pipe carries lines from child to parent. The control pipe carries no bytes:
 * closing the parent's end is the release, so a parent that dies releases the child as well.
 */
#include "base/tests/support/processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/invariant/invariant.hpp"
#include "base/os/reaper.hpp"

namespace base::testing {

ScratchFolder::ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillmere-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so the pattern must be a mutable string.
    quillmere_invariant(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // A folder that still cannot go stays: a test's end is no place to fail.
    (void)base::os::remove_settled(path_);
}

void Channel::report(const std::string& line) const {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(report_, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

void Channel::wait_for_release() const {
    char byte = 0;
    while (::read(control_, &byte, 1) < 0 && errno == EINTR) {
    }
}

Child::Child(const std::function<int(const Channel&)>& body) {
    int report[2];
    int control[2];
    quillmere_invariant(::pipe2(report, O_CLOEXEC) == 0 && ::pipe2(control, O_CLOEXEC) == 0,
                        "a test can make pipes");
    // Pending stdio output would otherwise be copied into the child and could be printed twice.
    std::fflush(nullptr);
    pid_ = ::fork();
    quillmere_invariant(pid_ >= 0, "a test can fork");
    // Each side closes the ends it does not use, since a pipe reports end of file only when no
    // write end is left open.
    if (pid_ == 0) {
        ::close(report[0]);
        ::close(control[1]);
        const int code = body(Channel(report[1], control[0]));
        // No exit handlers: the parent's test framework and leak checks are not the child's.
        ::_exit(code);
    }
    ::close(report[1]);
    ::close(control[0]);
    report_ = report[0];
    control_ = control[1];
}

Child::~Child() {
    // The kill comes first because the child may still be blocked waiting for its release.
    if (!reaped_) {
        kill_now();
        wait();
    }
    if (report_ >= 0) ::close(report_);
    if (control_ >= 0) ::close(control_);
}

std::string Child::read_line() {
    std::string line;
    char byte = 0;
    // Reading single bytes leaves the following lines in the pipe.
    while (true) {
        const ssize_t got = ::read(report_, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || byte == '\n') return line;
        line += byte;
    }
}

void Child::release() {
    if (control_ >= 0) {
        ::close(control_);
        control_ = -1;
    }
}

void Child::kill_now() {
    // A reaped pid may already belong to another process.
    if (!reaped_) ::kill(pid_, SIGKILL);
}

int Child::wait() {
    if (!reaped_) {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        // The status is kept, so wait can be called again; a killed child gives 128 + 9 = 137.
        reaped_ = true;
    }
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    return -1;
}

}  // namespace base::testing
