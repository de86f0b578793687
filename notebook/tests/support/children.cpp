/*
 * Runs the test program again as a child process and carries its reports back over a pipe. The
 * constructor passes the descriptor number in an environment variable; the child looks it up with
 * report_pipe and sends lines with report, which the parent splits again in read_lines. The
 * parent's calls share the pid, the read end and a flag that the child was reaped.
 */
#include "notebook/tests/support/children.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace notebook::testing {

namespace {
// Where the child finds its end of the pipe: high enough to stay clear of what it opens itself.
constexpr int CHILD_END = 100;
}  // namespace

SelfChild::SelfChild(std::string_view test,
                     const std::vector<std::pair<std::string, std::string>>& environment,
                     std::string_view pipe_variable) {
    int ends[2];
    // Both ends close on exec, so the child keeps only the duplicate made below, which does not
    // inherit that flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    // The write end stays open in the child only: the parent sees the end of the pipe when the
    // child is gone.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], CHILD_END);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
    env_text.push_back(std::string(pipe_variable) + "=" + std::to_string(CHILD_END));
    // Pointers are taken only once env_text is complete, since a growing vector moves its strings.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + std::string(test);
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // The members stay at -1 here, so later reads, kills and waits do nothing.
    if (spawned != 0) {
        ::close(ends[0]);
        return;
    }
    pid_ = pid;
    read_end_ = ends[0];
}

SelfChild::~SelfChild() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (read_end_ >= 0) ::close(read_end_);
}

// Reads may split lines anywhere: after "ab\ncd" the callback gets "ab", and "cd" waits in
// pending_ for its newline, even across calls. True means only that the pipe has not ended.
bool SelfChild::read_lines(std::chrono::steady_clock::time_point until, const OnLine& line) {
    if (read_end_ < 0) return false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd p{read_end_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return true;
        char buffer[4096];
        const ssize_t got = ::read(read_end_, buffer, sizeof buffer);
        if (got <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(got));
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            line(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
    }
}

void SelfChild::kill_now() {
    // The child stays a zombie until reap or the destructor waits for it.
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

int SelfChild::reap(const OnLine& line) {
    int status = 0;
    if (pid_ > 0 && !reaped_) {
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
    }
    // The second limits one round only; the loop goes on until the pipe ends.
    while (read_lines(std::chrono::steady_clock::now() + std::chrono::seconds(1), line)) {
    }
    return status;
}

int report_pipe(const char* pipe_variable) {
    const char* pipe = std::getenv(pipe_variable);
    return pipe == nullptr ? -1 : std::atoi(pipe);
}

bool report(int pipe, std::string_view line) {
    std::string text(line);
    // Line and newline go out in one write, so "ok" must report 3 bytes written.
    text.push_back('\n');
    return ::write(pipe, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace notebook::testing
