/*
 * Lists a folder through one open descriptor: the directory stream is built on it and each name is
 * looked up relative to it, so a rename of the folder midway does not mix two folders. The
 * single-path query shares the mapping from mode to type, and neither follows a link it looks at.
 * Any failure but a vanished entry drops the partial list.
 */
#include "base/os/dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace base::os {

namespace {

// Pipes, sockets and devices come out as File too, so File does not prove a regular file.
FolderEntry::Type type_of_mode(mode_t mode) {
    if (S_ISLNK(mode)) return FolderEntry::Type::Link;
    if (S_ISDIR(mode)) return FolderEntry::Type::Folder;
    return FolderEntry::Type::File;
}

std::uint64_t nanoseconds(const struct timespec& time) {
    // A negative second count would wrap to a huge unsigned time.
    if (time.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(time.tv_nsec);
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder,
                                             std::uint64_t limit) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::from_code(errno));
    std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
    // The stream owns the descriptor only once fdopendir succeeds; until then it is closed here,
    // with errno saved first because close may change it.
    if (!dir) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(Error::from_code(code));
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(Error::from_code(errno));
            return entries;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        // With a limit of 2, two entries succeed and a third name fails before it is looked up.
        if (entries.size() >= limit) return std::unexpected(Error{Kind::FileTooLarge, 0, {}});
        struct stat facts {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone between the listing and the look: the folder changed, which a second listing
            // tells its caller.
            if (errno == ENOENT) continue;
            return std::unexpected(Error::from_code(errno));
        }
        entries.push_back(FolderEntry{entry->d_name, type_of_mode(facts.st_mode),
                                      static_cast<std::uint64_t>(facts.st_size),
                                      nanoseconds(facts.st_mtim)});
    }
}

Result<FolderEntry::Type> type_of(const std::filesystem::path& path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) return std::unexpected(Error::from_code(errno));
    return type_of_mode(facts.st_mode);
}

}  // namespace base::os
