// The POSIX form of the platform file layer (see file.hpp for the rules it keeps).
#if !defined(_WIN32)

#include <fcntl.h>
#include <stdlib.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <string>
#include <utility>

#include "base/os/file.hpp"
#include "base/result/try.hpp"

namespace base::os {

namespace {

[[nodiscard]] std::unexpected<Error> last_error() {
    return std::unexpected(Error::from_code(errno));
}

// Offsets beyond off_t's range cannot name a file position.
bool fits_off_t(std::uint64_t value) {
    return value <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

Identity identity_from(const struct stat& info) {
    return Identity{static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino),
                    static_cast<std::uint64_t>(info.st_nlink)};
}

// One open-file-description lock request; F_OFD_* need l_pid 0.
[[nodiscard]] Result<void> ofd_lock(int fd, short type, std::uint64_t offset,
                                    std::uint64_t length) {
    if (!fits_off_t(offset) || !fits_off_t(length)) {
        return std::unexpected(Error::from_code(EINVAL));
    }
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(offset);
    request.l_len = static_cast<off_t>(length);
    request.l_pid = 0;
    while (::fcntl(fd, F_OFD_SETLK, &request) != 0) {
        if (errno == EINTR) continue;
        // A conflicting lock is reported as EAGAIN or EACCES, depending on the system.
        if (errno == EAGAIN || errno == EACCES) {
            return std::unexpected(Error{Kind::WouldBlock, errno, {}});
        }
        return last_error();
    }
    return {};
}

}  // namespace

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      flush_failure_(std::exchange(other.flush_failure_, std::nullopt)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // Nobody can be told here; a caller that cares about the close calls `close` first.
        static_cast<void>(close());
        handle_ = std::exchange(other.handle_, -1);
        flush_failure_ = std::exchange(other.flush_failure_, std::nullopt);
    }
    return *this;
}

File::~File() {
    // A destructor cannot report; a caller that cares about the close calls `close` first.
    static_cast<void>(close());
}

Result<File> File::open_with(const std::filesystem::path& path, int flags) {
    while (true) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (fd >= 0) return File(fd);
        if (errno != EINTR) return last_error();
    }
}

Result<File> File::open(const std::filesystem::path& path, Access access) {
    // Non-blocking, so that a pipe or device under a file's name cannot hold the open (and the
    // process lock with it) for ever; only regular files are files here.
    auto file = open_with(path, (access == Access::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK);
    if (!file) return file;
    struct stat info {};
    if (::fstat(file->handle_, &info) != 0) return last_error();
    if (S_ISDIR(info.st_mode)) return std::unexpected(Error::from_code(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(Error::from_code(EINVAL));
    const int flags = ::fcntl(file->handle_, F_GETFL);
    if (flags < 0 || ::fcntl(file->handle_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return last_error();
    }
    return file;
}

Result<File> File::create_new(const std::filesystem::path& path) {
    return open_with(path, O_RDWR | O_CREAT | O_EXCL);
}

Result<File> File::open_or_create(const std::filesystem::path& path) {
    auto file = open_with(path, O_RDWR | O_CREAT | O_NONBLOCK);
    if (!file) return file;
    struct stat info {};
    if (::fstat(file->handle_, &info) != 0) return last_error();
    if (!S_ISREG(info.st_mode)) return std::unexpected(Error::from_code(EINVAL));
    const int flags = ::fcntl(file->handle_, F_GETFL);
    if (flags < 0 || ::fcntl(file->handle_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return last_error();
    }
    return file;
}

bool File::is_open() const {
    return handle_ >= 0;
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (!fits_off_t(offset)) return std::unexpected(Error::from_code(EINVAL));
    while (true) {
        const ssize_t got =
            ::pread(handle_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return last_error();
    }
}

Result<std::size_t> File::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!fits_off_t(offset)) return std::unexpected(Error::from_code(EINVAL));
    while (true) {
        const ssize_t put =
            ::pwrite(handle_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (put >= 0) return static_cast<std::size_t>(put);
        if (errno != EINTR) return last_error();
    }
}

Result<void> File::flush() {
    if (flush_failure_) return std::unexpected(*flush_failure_);
    while (::fsync(handle_) != 0) {
        if (errno == EINTR) continue;
        flush_failure_ = Error::from_code(errno);
        return std::unexpected(*flush_failure_);
    }
    return {};
}

Result<std::uint64_t> File::length() const {
    struct stat info {};
    if (::fstat(handle_, &info) != 0) return last_error();
    return static_cast<std::uint64_t>(info.st_size);
}

Result<Identity> File::identity() const {
    struct stat info {};
    if (::fstat(handle_, &info) != 0) return last_error();
    return identity_from(info);
}

Result<void> File::try_lock(std::uint64_t offset, std::uint64_t length, LockMode mode) {
    return ofd_lock(handle_, mode == LockMode::Shared ? F_RDLCK : F_WRLCK, offset, length);
}

Result<void> File::unlock(std::uint64_t offset, std::uint64_t length) {
    return ofd_lock(handle_, F_UNLCK, offset, length);
}

Result<void> File::try_lock_whole(LockMode mode) {
    // l_len 0 reaches past any end the file will ever have.
    return ofd_lock(handle_, mode == LockMode::Shared ? F_RDLCK : F_WRLCK, 0, 0);
}

Result<void> File::close() {
    if (handle_ < 0) return {};
    // The descriptor is gone after close whatever it reports; never close it twice.
    const int fd = std::exchange(handle_, -1);
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
}

Result<Identity> identity_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return last_error();
    return identity_from(info);
}

Result<void> flush_folder(const std::filesystem::path& folder) {
    const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
    int fd = -1;
    while ((fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
        if (errno != EINTR) return last_error();
    }
    Result<void> result;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // Some file systems cannot flush a folder; their names are as durable as they get.
        if (errno != EINVAL && errno != EROFS) result = last_error();
        break;
    }
    ::close(fd);
    return result;
}

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
        // A file system without the no-replace rename: a hard link refuses an existing name too.
        if (::link(from.c_str(), to.c_str()) != 0) return last_error();
        if (::unlink(from.c_str()) != 0) {
            const auto failure = last_error();
            ::unlink(to.c_str());
            return failure;
        }
    }
    auto folder = flush_folder(to.parent_path());
    if (!folder) return folder;
    if (from.parent_path() != to.parent_path()) return flush_folder(from.parent_path());
    return {};
}

std::uint64_t process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

Result<void> remove_tree(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return last_error();
    std::error_code code;
    std::filesystem::remove_all(path, code);
    if (code) return std::unexpected(Error::from_code(code.value()));
    return {};
}

Result<std::filesystem::path> canonical(const std::filesystem::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return last_error();
    std::filesystem::path result(resolved);
    ::free(resolved);
    return result;
}

Result<void> write_all_at(File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto put = file.write_at(offset, bytes);
        if (!put) {
            if (put.error().kind == Kind::Interrupted) continue;
            return std::unexpected(put.error());
        }
        if (*put == 0) return std::unexpected(Error{Kind::WriteZero, 0, {}});
        offset += *put;
        bytes = bytes.subspan(*put);
    }
    return {};
}

namespace {

// A hidden name beside `target` that no other writer picks: the target's name and random digits.
[[nodiscard]] Result<std::filesystem::path> temporary_beside(const std::filesystem::path& target) {
    std::array<std::uint8_t, 8> random{};
    std::size_t filled = 0;
    while (filled < random.size()) {
        const ssize_t got = ::getrandom(random.data() + filled, random.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char DIGITS[] = "0123456789abcdef";
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the chained operator+ in
    // optimised builds.
    std::string name(1, '.');
    name += target.filename().string();
    name += '.';
    for (const auto byte : random) {
        name += DIGITS[byte >> 4];
        name += DIGITS[byte & 0xF];
    }
    name += ".tmp";
    return target.parent_path() / name;
}

}  // namespace

namespace {

[[nodiscard]] Result<void> write_through_temporary(const std::filesystem::path& target,
                                                   const std::function<Result<void>(File&)>& fill,
                                                   bool replace) {
    if (target.filename().empty()) return std::unexpected(Error::from_code(EINVAL));
    // Refused early so that nothing is written for a name that is taken; the rename checks again.
    struct stat info {};
    if (!replace && ::lstat(target.c_str(), &info) == 0) {
        return std::unexpected(Error::from_code(EEXIST));
    }
    ASSIGN_OR_RETURN(auto temporary, temporary_beside(target));
    ASSIGN_OR_RETURN(auto file, File::create_new(temporary));
    auto written = fill(file);
    if (written) written = file.flush();
    if (written) written = file.close();
    if (written) {
        if (replace) {
            if (::rename(temporary.c_str(), target.c_str()) != 0) {
                written = last_error();
            } else {
                written = flush_folder(target.parent_path());
                // The name is in place; only its durability is in doubt.
                return written;
            }
        } else {
            written = rename_no_replace(temporary, target);
        }
    }
    if (!written) {
        // The rename is the last step: on any failure the temporary still has its own name. The
        // failure reported is the first one; closing and removing the temporary only tidy up.
        static_cast<void>(file.close());
        ::unlink(temporary.c_str());
    }
    return written;
}

}  // namespace

Result<void> write_new_file(const std::filesystem::path& target,
                            const std::function<Result<void>(File&)>& fill) {
    return write_through_temporary(target, fill, false);
}

Result<void> replace_file(const std::filesystem::path& target,
                          std::span<const std::uint8_t> bytes) {
    return write_through_temporary(
        target, [bytes](File& file) { return write_all_at(file, 0, bytes); }, true);
}

Result<void> write_new_file(const std::filesystem::path& target,
                            std::span<const std::uint8_t> bytes) {
    return write_new_file(target, [bytes](File& file) { return write_all_at(file, 0, bytes); });
}

}  // namespace base::os

#endif
