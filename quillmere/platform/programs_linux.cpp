/*
 * Looks for programs on PATH, runs one to its end and finds the path of our own executable. A run
 * spawns the child with its standard streams redirected, reads its output through a pipe if
 * wanted, and only then collects its status. It blocks the calling thread throughout.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "quillmere/platform/programs.hpp"

extern char** environ;

namespace quillmere::platform {

namespace {

// Closes a descriptor when it goes.
struct Closing {
    // Below zero means there is nothing to close, as for both pipe ends when output is not
    // captured.
    int fd = -1;
    ~Closing() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    // A name with a slash would be a path and not something to search for.
    if (path == nullptr || name.empty() || name.find('/') != std::string_view::npos) return false;
    std::string_view rest(path);
    while (true) {
        const std::size_t colon = rest.find(':');
        // With no colon left the length is the largest possible, so this takes all that remains.
        // "/usr/bin::/bin" gives "/usr/bin", an empty entry and "/bin".
        const std::string_view folder = rest.substr(0, colon);
        // An empty entry is the current folder, which is never searched here.
        if (!folder.empty()) {
            const std::string candidate = std::string(folder) + "/" + std::string(name);
            if (::access(candidate.c_str(), X_OK) == 0) return true;
        }
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

std::expected<Ran, base::os::Error> run_program(const std::vector<std::string>& argv,
                                                bool capture) {
    if (argv.empty()) return std::unexpected(base::os::Error::with(base::os::Kind::InvalidInput,
                                                                   "No program to run"));
    int pipe_ends[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child; the copy made onto descriptor 1 does
    // not inherit that flag and stays open.
    if (capture && ::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return std::unexpected(base::os::Error::from_code(errno));
    }
    Closing read_end{pipe_ends[0]};
    Closing write_end{pipe_ends[1]};

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (capture) {
        ::posix_spawn_file_actions_adddup2(&actions, write_end.fd, 1);
    } else {
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, words[0], &actions, nullptr, words.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::unexpected(base::os::Error::from_code(spawned));
    // Our copy of the write end must go before reading starts: while it is open the pipe never
    // reports its end, and the loop below would wait forever. The -1 keeps the destructor from
    // closing the same number twice.
    if (write_end.fd >= 0) {
        ::close(write_end.fd);
        write_end.fd = -1;
    }

    Ran ran;
    // Read to the end before waiting for the child, since one that fills the pipe blocks until
    // somebody reads and would never exit.
    if (capture) {
        char buffer[4096];
        while (true) {
            const ssize_t got = ::read(read_end.fd, buffer, sizeof buffer);
            if (got > 0) {
                ran.output.append(buffer, static_cast<std::size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(base::os::Error::from_code(errno));
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

std::optional<std::filesystem::path> program_path() {
    std::error_code failed;
    // This link names the running executable; passing an error code makes a failure a missing
    // result, not an exception.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed || self.empty()) return std::nullopt;
    return self;
}

}  // namespace quillmere::platform
