#if !defined(_WIN32)

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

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

}  // namespace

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
