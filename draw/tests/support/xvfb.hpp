#pragma once

// An X server of the test's own (Xvfb, no TCP), started on the first display it finds free and
// stopped by its process id; DISPLAY names it while it runs. It never resets: an X server resets
// when its last client leaves, and a window opened during the reset (a test's second run of the
// program in one process) finds no display.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

extern char** environ;

namespace draw::testing {

class Xvfb {
  public:
    // None when Xvfb cannot start (the caller reports it). `without` names an extension the
    // server leaves out.
    static std::optional<Xvfb> start(const char* without = nullptr) {
        int ready[2];
        if (pipe(ready) != 0) return std::nullopt;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(ready[1]);
        const char* argv[] = {"Xvfb",      "-displayfd", fd.c_str(), "-nolisten",
                              "tcp",       "-noreset",   "-screen",  "0",
                              "640x480x24", without ? "-extension" : nullptr, without, nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr,
                                         const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (spawned != 0) {
            close(ready[0]);
            return std::nullopt;
        }
        // Xvfb writes its display number and a line break once it accepts connections.
        std::string number;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        Xvfb server(pid);
        if (number.empty()) return std::nullopt;
        server.display_ = ":" + number;
        setenv("DISPLAY", server.display_.c_str(), 1);
        return server;
    }

    Xvfb(Xvfb&& other) noexcept : pid_(other.pid_), display_(std::move(other.display_)) {
        other.pid_ = 0;
    }
    Xvfb& operator=(Xvfb&&) = delete;
    ~Xvfb() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

    const std::string& display() const { return display_; }

  private:
    explicit Xvfb(pid_t pid) : pid_(pid) {}
    pid_t pid_;
    std::string display_;
};

}  // namespace draw::testing
