#pragma once

// Folder listings of the platform layer: one call gives a folder's entries with what a notebook
// scan needs of each (type, without following links; size; last-write time), bounded by the
// caller's limit so that a huge folder never grows a list without end.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/os/file.hpp"

namespace base::os {

struct FolderEntry {
    enum class Type : std::uint8_t { File, Folder, Link };
    // The name as the system stores it (bytes; POSIX names need not be UTF-8).
    std::string name;
    // A symbolic link or junction is a Link, never what it points to.
    Type type = Type::File;
    std::uint64_t size = 0;
    // Last-write time in nanoseconds since 1970-01-01 00:00 UTC; 0 for any earlier time.
    std::uint64_t modified = 0;
};

// The entries of `folder` without "." and "..", in the order the system gives them; FileTooLarge
// as soon as there would be more than `limit`.
[[nodiscard]] Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder,
                                                           std::uint64_t limit);

// What `path` is, without following a last link; NotFound when nothing is there.
[[nodiscard]] Result<FolderEntry::Type> type_of(const std::filesystem::path& path);

}  // namespace base::os
