#pragma once

// Children for the end-to-end tests: this test program run again, one test selected and its
// orders in the environment, reporting lines on a pipe; killed or left to end, then reaped.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace notebook::testing {

// One line a child reported, without its newline.
using OnLine = std::function<void(const std::string&)>;

class SelfChild {
  public:
    // Starts this program again with only `test` selected (environments are set up only when a
    // test is selected, and the child's takes over before it runs), the parent's environment
    // plus `environment`, and `pipe_variable` naming the descriptor its reports go to. `pid()`
    // is -1 when it could not start.
    SelfChild(std::string_view test,
              const std::vector<std::pair<std::string, std::string>>& environment,
              std::string_view pipe_variable);
    // Kills a child still running and reaps it.
    ~SelfChild();
    SelfChild(const SelfChild&) = delete;
    SelfChild& operator=(const SelfChild&) = delete;

    pid_t pid() const { return pid_; }
    // Reads whole lines until `until` or the end of the pipe, each given to `line`; false at the
    // end of the pipe.
    bool read_lines(std::chrono::steady_clock::time_point until, const OnLine& line);
    // Sends SIGKILL.
    void kill_now();
    // Waits for the child to end, then reads what it wrote before it did (still in the pipe);
    // the wait status.
    int reap(const OnLine& line);

  private:
    pid_t pid_ = -1;
    int read_end_ = -1;
    bool reaped_ = false;
    std::string pending_;
};

// The child's side: the report descriptor from `pipe_variable`, or -1 when it is not set (this
// program runs as the parent).
int report_pipe(const char* pipe_variable);
// Writes one line (its newline added) to the parent; false when the pipe took less.
bool report(int pipe, std::string_view line);

}  // namespace notebook::testing
