#pragma once

// An X server of the test's own (Xvfb, no TCP), started on the first display it finds free; DISPLAY
// names it while it runs. It never resets: an X server resets when its last client leaves, and a
// window opened during the reset (a test's second run of the program in one process) finds no
// display. A small guard process starts it and stops it once the test process lets go of the
// guard's pipe, which also happens when the test dies without running its destructors (a
// sanitizer's abort, a timeout's kill), so no server outlives its test.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>


namespace draw::testing {

class Xvfb {
  public:
    // None when Xvfb cannot start (the caller reports it). `without` names an extension the
    // server leaves out.
    static std::optional<Xvfb> start(const char* without = nullptr) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return std::nullopt;
        int life[2];
        if (pipe2(life, O_CLOEXEC) != 0) {
            close(ready[0]);
            close(ready[1]);
            return std::nullopt;
        }
        const std::string fd = std::to_string(ready[1]);
        const char* argv[] = {"Xvfb",      "-displayfd", fd.c_str(), "-nolisten",
                              "tcp",       "-noreset",   "-screen",  "0",
                              "640x480x24", without ? "-extension" : nullptr, without, nullptr};
        const pid_t guard = fork();
        if (guard == 0) {
            // Only async-signal-safe calls from here: the test process may hold other threads.
            // Every other descriptor goes, another server's pipe among them, whose guard would
            // otherwise wait for this one.
            keep_only(life[0], ready[1]);
            const pid_t server = fork();
            if (server == 0) {
                close(life[0]);
                fcntl(ready[1], F_SETFD, 0);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                execvp("Xvfb", const_cast<char* const*>(argv));
                _exit(127);
            }
            close(ready[1]);
            // Nothing is ever written: the read ends when the test process closes or dies.
            char c = 0;
            while (read(life[0], &c, 1) > 0) {
            }
            if (server > 0) {
                kill(server, SIGTERM);
                waitpid(server, nullptr, 0);
            }
            _exit(0);
        }
        close(ready[1]);
        close(life[0]);
        if (guard < 0) {
            close(ready[0]);
            close(life[1]);
            return std::nullopt;
        }
        Xvfb server(guard, life[1]);
        // Xvfb writes its display number and a line break once it accepts connections; the pipe
        // ends without one when it cannot start.
        std::string number;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        if (number.empty()) return std::nullopt;
        server.display_ = ":" + number;
        setenv("DISPLAY", server.display_.c_str(), 1);
        return server;
    }

    Xvfb(Xvfb&& other) noexcept
        : guard_(other.guard_), life_(other.life_), display_(std::move(other.display_)) {
        other.guard_ = 0;
        other.life_ = -1;
    }
    Xvfb& operator=(Xvfb&&) = delete;
    ~Xvfb() {
        if (guard_ <= 0) return;
        close(life_);
        int status = 0;
        waitpid(guard_, &status, 0);
    }

    const std::string& display() const { return display_; }

  private:
    static void keep_only(int a, int b) {
        const unsigned low = static_cast<unsigned>(a < b ? a : b);
        const unsigned high = static_cast<unsigned>(a < b ? b : a);
        if (low > 3) close_range(3, low - 1, 0);
        if (high > low + 1) close_range(low + 1, high - 1, 0);
        close_range(high + 1, ~0U, 0);
    }

    Xvfb(pid_t guard, int life) : guard_(guard), life_(life) {}
    pid_t guard_;
    int life_;
    std::string display_;
};

// The test or benchmark process's X server, for the windows it makes and the programs it
// starts: started on first use, stopped as the process exits, so that none is left running (a
// process that leaks its windows on purpose still stops its server); none when Xvfb cannot start.
inline Xvfb* server() {
    static std::optional<Xvfb> started = Xvfb::start();
    return started ? &*started : nullptr;
}

}  // namespace draw::testing
