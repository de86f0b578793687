#if !defined(_WIN32)

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include "base/os/system.hpp"

namespace base::os {

namespace {

// "device:inode" in decimal, as systemd writes `JOURNAL_STREAM`.
bool is_journal_stream(const struct stat& info) {
    const std::optional<std::string> stream = environment("JOURNAL_STREAM");
    if (!stream) return false;
    const std::string_view text = *stream;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::uint64_t device = 0, inode = 0;
    const auto d = std::from_chars(text.data(), text.data() + colon, device);
    const auto i = std::from_chars(text.data() + colon + 1, text.data() + text.size(), inode);
    if (d.ec != std::errc{} || d.ptr != text.data() + colon) return false;
    if (i.ec != std::errc{} || i.ptr != text.data() + text.size()) return false;
    return static_cast<std::uint64_t>(info.st_dev) == device &&
           static_cast<std::uint64_t>(info.st_ino) == inode;
}

constexpr int TERMINATIONS[] = {SIGTERM, SIGINT, SIGHUP};
// The handler's end of the watcher's pipe, and the process that watches: a child forked off
// inherits the handler but not the watcher, so there the signal acts as it would have.
std::atomic<int> TERMINATION_WRITE{-1};
std::atomic<pid_t> WATCHER{0};

extern "C" void on_termination(int signal) {
    if (::getpid() != WATCHER.load()) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    while (::write(TERMINATION_WRITE.load(), &byte, 1) < 0 && errno == EINTR) {
    }
    errno = saved;
}

// Every process whose parent is `parent`, from each one's "stat" under /proc.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        pid_t pid = 0;
        const std::string_view name = entry->d_name;
        const auto parsed = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parsed.ec != std::errc{} || parsed.ptr != name.data() + name.size()) continue;
        const std::string path = "/proc/" + std::string(name) + "/stat";
        std::FILE* file = std::fopen(path.c_str(), "re");
        if (file == nullptr) continue;
        char text[512];
        const std::size_t length = std::fread(text, 1, sizeof text, file);
        std::fclose(file);
        // "pid (name) state ppid ...": the name may hold anything, so read from its last ')'.
        const std::string_view stat(text, length);
        const std::size_t close = stat.rfind(')');
        if (close == std::string_view::npos || close + 4 >= stat.size()) continue;
        const std::string_view after = stat.substr(close + 4);
        pid_t ppid = 0;
        const auto read = std::from_chars(after.data(), after.data() + after.size(), ppid);
        if (read.ec == std::errc{} && ppid == parent) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

// The watcher: waits for a termination, ends the children, then lets the signal end the process.
void watch_terminations(int read_end) {
    unsigned char which = 0;
    for (;;) {
        const ssize_t got = ::read(read_end, &which, 1);
        if (got == 1) break;
        if (got < 0 && errno == EINTR) continue;
        return;
    }
    for (const pid_t child : children_of(::getpid())) ::kill(child, SIGTERM);
    ::signal(which, SIG_DFL);
    ::kill(::getpid(), which);
}

}  // namespace

Result<void> end_children_on_termination() {
    if (WATCHER.load() != 0) return {};
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(Error::from_code(errno));
    try {
        // Detached: it blocks until a signal comes, and nothing waits for it at exit.
        std::thread(watch_terminations, ends[0]).detach();
    } catch (const std::system_error& failed) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::unexpected(Error::from_code(failed.code().value()));
    }
    TERMINATION_WRITE.store(ends[1]);
    WATCHER.store(::getpid());
    struct sigaction action {};
    action.sa_handler = on_termination;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : TERMINATIONS) {
        if (::sigaction(signal, &action, nullptr) != 0) return std::unexpected(Error::from_code(errno));
    }
    return {};
}

std::optional<std::string> environment(const std::string& name) {
    const char* value = ::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string system_release() {
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    return names.release;
}

bool standard_error_unattended() {
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0) return errno == EBADF;
    struct stat null {};
    if (S_ISCHR(info.st_mode) && ::stat("/dev/null", &null) == 0 && null.st_rdev == info.st_rdev) {
        return true;
    }
    return is_journal_stream(info);
}

Result<void> redirect_standard_error(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(Error::from_code(errno));
    // dup2 leaves the new descriptor inheritable, as standard error must be.
    int done = 0;
    while ((done = ::dup2(fd, STDERR_FILENO)) < 0 && errno == EINTR) {
    }
    const int code = errno;
    // A closed standard error makes the file descriptor 2 itself: then only the flag goes.
    if (fd == STDERR_FILENO) (void)::fcntl(fd, F_SETFD, 0);
    if (fd != STDERR_FILENO) ::close(fd);
    if (done < 0) return std::unexpected(Error::from_code(code));
    return {};
}

void keep_loaded_libraries() {
    // A second, no-load open marks each library as never to be unloaded; the handle it returns
    // is deliberately not closed.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                (void)dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

}  // namespace base::os

#endif
