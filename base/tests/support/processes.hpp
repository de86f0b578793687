#pragma once

// Real child processes and scratch folders for the tests of files, locks and crashes.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace base::testing {

// A folder of its own under the system's temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// What a child process has to talk to its parent.
class Channel {
  public:
    Channel(int report, int control) : report_(report), control_(control) {}
    // Sends one line to the parent.
    void report(const std::string& line) const;
    // Waits until the parent lets go (or is gone).
    void wait_for_release() const;

  private:
    int report_;
    int control_;
};

// A forked child running `body`; its return value is the exit code. Forked, not spawned: start it
// only while the test runs no other thread. It is killed and reaped when the Child goes.
class Child {
  public:
    explicit Child(const std::function<int(const Channel&)>& body);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The next line the child reported; empty once it is gone.
    std::string read_line();
    // Lets the child's wait_for_release return.
    void release();
    void kill_now();
    // Waits for the child to end; its exit code, or 128 + the signal that ended it.
    int wait();

  private:
    pid_t pid_ = -1;
    int report_ = -1;
    int control_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace base::testing
