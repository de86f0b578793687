/*
 * Reads the program's own arguments, starts other programs without waiting for them, waits for a
 * process by its number, and sets a file's execute bits. Both ways of starting use posix_spawn and
 * then leave the child to a detached thread that collects its exit status. They report success as
 * soon as the child is spawned, even if that thread could not be started. Waiting on another
 * process goes through a process descriptor, so it need not be a child of this one.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/os/folder.hpp"
#include "base/os/thread.hpp"
#include "quillmere/platform/process.hpp"

extern char** environ;

namespace quillmere::platform {

namespace {

// The reaping threads do little but wait, so a small stack is enough; the callback given to the
// searched start runs on it too and has to fit.
constexpr std::size_t REAPER_STACK = 256 * 1024;

}  // namespace

// The kernel lists the arguments each ended by a zero byte: "app", 0, "-x", 0 gives "app" and
// "-x", and dropping the first leaves "-x". An empty argument is kept as an empty word.
std::optional<std::vector<std::string>> own_arguments() {
    auto bytes = base::os::read_whole("/proc/self/cmdline", 4 * 1024 * 1024);
    if (!bytes) return std::nullopt;
    std::vector<std::string> words;
    std::string word;
    for (std::uint8_t byte : *bytes) {
        if (byte == 0) {
            words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(static_cast<char>(byte));
        }
    }
    // Takes in a last word that has no zero byte after it.
    if (!word.empty()) words.push_back(std::move(word));
    if (words.empty()) return std::nullopt;
    words.erase(words.begin());
    return words;
}

std::expected<void, base::os::Error> start_program(const std::filesystem::path& path,
                                                   const std::vector<std::string>& arguments) {
    const std::string program = path.string();
    // The spawn call wants pointers to non-const characters but does not write through them. They
    // point into strings that must outlive the call, and the list must end with a null.
    std::vector<char*> words{const_cast<char*>(program.c_str())};
    for (const std::string& word : arguments) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    // The child starts with the signals a library may have blocked on this thread unblocked.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    // Errors come back as the return value, not through errno.
    const int spawned =
        ::posix_spawn(&child, program.c_str(), nullptr, &attributes, words.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return std::unexpected(base::os::Error::from_code(spawned));
    // Its end is collected on a thread so that it never lingers as a zombie while we run.
    auto reaped = base::os::spawn_detached(REAPER_STACK, [child] {
        int status = 0;
        // A signal can interrupt the wait, which is then simply taken up again.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    });
    (void)reaped;
    return {};
}

std::expected<void, base::os::Error> start_searched(const std::vector<std::string>& argv,
                                                    std::function<void(int status)> ended) {
    if (argv.empty()) {
        return std::unexpected(
            base::os::Error::with(base::os::Kind::InvalidInput, "No program to run"));
    }
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // The spawn variant with "p" searches PATH for the first word. Standard error is not
    // redirected, so the child shares ours.
    const int spawned = ::posix_spawnp(&child, words[0], &actions, nullptr, words.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::unexpected(base::os::Error::from_code(spawned));
    auto reaped = base::os::spawn_detached(REAPER_STACK, [child, ended = std::move(ended)] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
            // With any other failure there is no status to report, so the callback is not called.
            if (errno != EINTR) return;
        }
        // A program killed by signal 9 is reported as 137, the way shells do it.
        if (ended) ended(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    });
    (void)reaped;
    return {};
}

std::expected<Waited, base::os::Error> wait_for_process(std::uint32_t pid,
                                                        std::chrono::milliseconds limit) {
    // The descriptor stays tied to this process, so a later process that gets the same number
    // cannot be mistaken for it while we wait.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
        if (errno == ESRCH || errno == EINVAL) return Waited::Ended;
        return std::unexpected(base::os::Error::from_code(errno));
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd watched{fd, POLLIN, 0};
    while (true) {
        // Worked out anew each round, so interruptions do not lengthen the wait. A limit of zero,
        // or a deadline already past, becomes a poll that looks once and returns.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready =
            ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        // A process descriptor turns readable when its process ends.
        if (ready > 0) {
            ::close(fd);
            return Waited::Ended;
        }
        if (ready == 0) {
            ::close(fd);
            return Waited::Running;
        }
        if (errno != EINTR) {
            // Saved first, because closing the descriptor may change errno.
            const int code = errno;
            ::close(fd);
            return std::unexpected(base::os::Error::from_code(code));
        }
    }
}

std::expected<void, base::os::Error> make_executable(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::unexpected(base::os::Error::from_code(errno));
    }
    // The mask drops the file type and keeps the permission and special bits: 0644 becomes 0755,
    // and 0600 becomes 0711.
    const mode_t mode = (status.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH;
    if (::chmod(path.c_str(), mode) != 0) {
        return std::unexpected(base::os::Error::from_code(errno));
    }
    return {};
}

}  // namespace quillmere::platform
