#pragma once

// Folders and file attributes, beside file.hpp and dir.hpp: attribute queries that do or do not
// follow links, one-folder creation and removal, and plain renames. POSIX in folder_posix.cpp; a
// Windows form (FindFirstFileExW, GetFileAttributesExW, SetFileAttributesW, MoveFileExW) sits
// beside it.
//
// Attributes: POSIX files have no hidden, temporary or archive attributes, so the attribute
// setters are no-ops there; the read-only attribute is read from the owner's write bit.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/os/dir.hpp"
#include "base/os/file.hpp"

namespace base::os {

using EntryType = FolderEntry::Type;

// Windows attribute bits, the only ones callers set.
inline constexpr std::uint32_t ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t ATTRIBUTE_HIDDEN = 0x2;
inline constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint32_t ATTRIBUTE_TEMPORARY = 0x100;

struct Attributes {
    EntryType type = EntryType::File;
    std::uint64_t size = 0;
    // Last write, in nanoseconds since 1970-01-01 UTC; 0 for any earlier time.
    std::uint64_t modified = 0;
    // The Windows attribute bits as far as this system has them.
    std::uint32_t bits = 0;

    friend bool operator==(const Attributes&, const Attributes&) = default;
};

// What the path names; `follow` false reports a link itself (lstat), true what it leads to.
[[nodiscard]] Result<Attributes> attributes(const std::filesystem::path& path, bool follow);

// Sets the Windows attribute bits; a no-op on POSIX, where the path must still exist.
[[nodiscard]] Result<void> set_attributes(const std::filesystem::path& path, std::uint32_t bits);

// Creates one folder; its parent must exist, an existing name gives AlreadyExists. The parent is
// flushed.
[[nodiscard]] Result<void> create_folder(const std::filesystem::path& folder);
// Creates a folder with every missing parent; an existing folder is success.
[[nodiscard]] Result<void> create_folders(const std::filesystem::path& folder);
// The same, with the folders it makes readable by their owner alone (POSIX 0700; on Windows the
// user's own profile rights); each new name is flushed in its parent.
[[nodiscard]] Result<void> create_private_folders(const std::filesystem::path& folder);
// Removes an empty folder (DirectoryNotEmpty otherwise).
[[nodiscard]] Result<void> remove_folder(const std::filesystem::path& folder);

// The system's rename, which replaces an existing file at `to`; the folders are flushed after.
[[nodiscard]] Result<void> rename_replace(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

// Reads the whole file, at most `limit` bytes (FileTooLarge when it holds more).
[[nodiscard]] Result<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path,
                                                           std::uint64_t limit);

}  // namespace base::os
