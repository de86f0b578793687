// The POSIX form of folders and attributes (see folder.hpp).
#if !defined(_WIN32)

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os/folder.hpp"
#include "base/result/try.hpp"

namespace base::os {

namespace {

// Reads errno, so it has to be called straight after the failed call, before another library call
// can overwrite it.
[[nodiscard]] std::unexpected<Error> last_error() {
    return std::unexpected(Error::from_code(errno));
}

// Devices, sockets and pipes also come out as File. Link can only appear when the mode came from
// lstat, since stat has already followed the link.
EntryType type_of_mode(mode_t mode) {
    if (S_ISLNK(mode)) return EntryType::Link;
    if (S_ISDIR(mode)) return EntryType::Folder;
    return EntryType::File;
}

std::uint64_t nanoseconds(const struct timespec& time) {
    // Tested before the cast, which would turn a negative second count into a huge unsigned one.
    if (time.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(time.tv_nsec);
}

Attributes from_stat(const struct stat& info) {
    Attributes result;
    result.type = type_of_mode(info.st_mode);
    result.size = result.type == EntryType::File ? static_cast<std::uint64_t>(info.st_size) : 0;
    result.modified = nanoseconds(info.st_mtim);
    if (result.type == EntryType::Folder) result.bits |= ATTRIBUTE_DIRECTORY;
    if ((info.st_mode & S_IWUSR) == 0) result.bits |= ATTRIBUTE_READONLY;
    // NORMAL stands only when no other bit does: a writable file gives 0x80, a read-only one 0x1,
    // and a folder its owner cannot write 0x11.
    if (result.bits == 0) result.bits = ATTRIBUTE_NORMAL;
    return result;
}

}  // namespace

Result<Attributes> attributes(const std::filesystem::path& path, bool follow) {
    struct stat info {};
    const int got = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (got != 0) return last_error();
    return from_stat(info);
}

Result<void> set_attributes(const std::filesystem::path& path, std::uint32_t) {
    struct stat info {};
    // lstat, so a link that leads nowhere still counts as existing.
    if (::lstat(path.c_str(), &info) != 0) return last_error();
    return {};
}

Result<void> create_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0777) != 0) return last_error();
    return flush_folder(folder.parent_path());
}

Result<void> create_folders(const std::filesystem::path& folder) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) return std::unexpected(Error::from_code(code.value()));
    return {};
}

// Recurses upwards until it meets an existing folder, then makes the missing ones on the way back:
// with only a present, a/b/c makes a/b, then a/b/c. Folders that already exist keep their mode.
Result<void> create_private_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        return std::unexpected(Error::from_code(ENOTDIR));
    }
    if (errno != ENOENT) return last_error();
    // The root is its own parent, so the comparison stops the recursion there.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto parent = create_private_folders(folder.parent_path()); !parent) return parent;
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // Also reached for a trailing slash: the parent of a/b/ is a/b, which the recursion has
        // just made.
        if (errno != EEXIST) return last_error();
        // Another creator made the name meanwhile, or it is a link leading nowhere: only a
        // folder there now will do.
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return std::unexpected(Error::from_code(ENOTDIR));
        }
        return {};
    }
    return flush_folder(folder.parent_path());
}

Result<void> remove_folder(const std::filesystem::path& folder) {
    if (::rmdir(folder.c_str()) != 0) return last_error();
    return {};
}

Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    // The name has already changed here, so an error from either flush does not mean the rename
    // was undone.
    auto flushed = flush_folder(to.parent_path());
    if (!flushed) return flushed;
    if (from.parent_path() != to.parent_path()) return flush_folder(from.parent_path());
    return {};
}

Result<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path,
                                             std::uint64_t limit) {
    ASSIGN_OR_RETURN(auto file, File::open(path, Access::Read));
    std::vector<std::uint8_t> bytes;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (true) {
        auto got = file.read_at(offset, buffer);
        if (!got) {
            if (got.error().kind == Kind::Interrupted) continue;
            return std::unexpected(got.error());
        }
        if (*got == 0) break;
        // Read at most limit + 1 bytes: one past the limit is enough to refuse.
        if (offset + *got > limit) return std::unexpected(Error{Kind::FileTooLarge, 0, {}});
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<long>(*got));
        offset += *got;
    }
    return bytes;
}

}  // namespace base::os

#endif
