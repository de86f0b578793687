#pragma once

// The program itself as a child process of a test: its arguments, an environment of the test's
// choosing, a standard error of its choosing (a file, the null device, or closed) and a standard
// output (a file or the null device).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "draw/tests/support/xvfb.hpp"
#include "quillmere/tests/support/server.hpp"

namespace quillmere::testing {

// The tests' windows reach no session bus: their X server is the test's own, and without an
// address D-Bus would try to start a bus for it.
inline constexpr const char* NO_SESSION_BUS = "unix:path=/nonexistent/quillmere-tests/bus";

// A file's whole text; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Program {
    // The program file; the build's own unless a test placed a link to it elsewhere.
    std::string executable = QUILLMERE_EXECUTABLE;
    // Where its standard error goes: a path, "/dev/null", or empty for closed.
    std::string standard_error;
    // Where its standard output goes: a path, or empty for the null device.
    std::string standard_output;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;

    // Starts it; its id.
    pid_t start() const {
        std::vector<std::string> strings{executable};
        strings.insert(strings.end(), arguments.begin(), arguments.end());
        std::vector<std::string> variables;
        for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
        if (!environment.contains("DBUS_SESSION_BUS_ADDRESS")) {
            variables.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + NO_SESSION_BUS);
        }
        // The sanitizers' options the test runs under hold for the program too (the leak check's
        // TLS setting among them, without which its check at exit now and then dies).
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && !environment.contains(name)) {
                variables.push_back(std::string(name) + "=" + value);
            }
        }
        std::vector<char*> argv, envp;
        for (auto& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : variables) envp.push_back(s.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            if (!standard_output.empty()) {
                const int out = ::open(standard_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(out, 1);
                if (out != 1) ::close(out);
            }
            if (standard_error.empty()) {
                ::close(2);
            } else {
                const int err = ::open(standard_error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(err, 2);
                if (err != 2) ::close(err);
            }
            if (null > 2) ::close(null);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }

    // Runs it to its end; its exit status, or none when it did not end within `limit` (it is
    // killed then).
    std::optional<int> run(std::chrono::seconds limit = std::chrono::seconds(120)) const {
        return finish(start(), limit);
    }

    static std::optional<int> finish(pid_t pid,
                                     std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (true) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
    }
};

}  // namespace quillmere::testing
