#pragma once

// The platform file layer: every file-system call of the store code goes through here, so that a
// Windows form (CreateFileW share modes, LockFileEx, FlushFileBuffers, volume serial and file
// index) can sit beside the POSIX one in file_posix.cpp.
//
// POSIX rules kept by this layer:
// 1. Every descriptor is opened O_CLOEXEC, so a spawned program never inherits a store file.
// 2. Byte-range locks are open-file-description locks (F_OFD_SETLK): classic fcntl locks belong to
//    the process and vanish when any descriptor of the file is closed anywhere in it.
// 3. `flush` is fsync. A failed fsync is never retried and trusted: the kernel may have dropped the
//    dirty pages, so the file keeps reporting the first failure.
// 4. After a file is created or renamed, its folder is flushed so that the name is durable too.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "base/os/error.hpp"

namespace base::os {

template <class T>
using Result = std::expected<T, Error>;

#if defined(_WIN32)
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

enum class Access : std::uint8_t { Read, ReadWrite };
enum class LockMode : std::uint8_t { Shared, Exclusive };

// What tells one file from another while it is open: device, inode and link count on POSIX (volume
// serial, file index and link count on Windows).
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t links = 0;

    friend bool operator==(const Identity&, const Identity&) = default;
};

// An open file. Move-only; closes when it goes.
class File {
  public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens an existing regular file; never creates one, never waits (a folder, pipe or device
    // is refused).
    [[nodiscard]] static Result<File> open(const std::filesystem::path& path, Access access);
    // Creates a file that must not exist yet, for reading and writing.
    [[nodiscard]] static Result<File> create_new(const std::filesystem::path& path);
    // Opens a regular file for reading and writing, creating it when it is missing.
    [[nodiscard]] static Result<File> open_or_create(const std::filesystem::path& path);

    bool is_open() const;
    NativeHandle native() const { return handle_; }

    // Positioned reads and writes; a count short of the buffer is not an error (0 at the end).
    [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset,
                                              std::span<std::uint8_t> buffer) const;
    [[nodiscard]] Result<std::size_t> write_at(std::uint64_t offset,
                                               std::span<const std::uint8_t> bytes);
    // Makes everything written so far durable.
    [[nodiscard]] Result<void> flush();
    [[nodiscard]] Result<std::uint64_t> length() const;
    [[nodiscard]] Result<Identity> identity() const;

    // Locks a byte range without waiting: a conflicting holder gives WouldBlock.
    [[nodiscard]] Result<void> try_lock(std::uint64_t offset, std::uint64_t length, LockMode mode);
    [[nodiscard]] Result<void> unlock(std::uint64_t offset, std::uint64_t length);
    // Locks every byte the file can ever have, from offset 0, without waiting (POSIX: a length of
    // 0; Windows: both length words all ones). Released when the file closes.
    [[nodiscard]] Result<void> try_lock_whole(LockMode mode);

    // Closes now, reporting what the system says.
    [[nodiscard]] Result<void> close();

  private:
    explicit File(NativeHandle handle) : handle_(handle) {}
    [[nodiscard]] static Result<File> open_with(const std::filesystem::path& path, int flags);

#if defined(_WIN32)
    NativeHandle handle_ = nullptr;
#else
    NativeHandle handle_ = -1;
#endif
    // The first failed flush, kept for every later one.
    std::optional<Error> flush_failure_;
};

// The identity of the file a path names now, following links.
[[nodiscard]] Result<Identity> identity_of(const std::filesystem::path& path);

// Makes the names in a folder durable (after a create, rename or remove in it).
[[nodiscard]] Result<void> flush_folder(const std::filesystem::path& folder);

// Moves a file to a name that must not exist (AlreadyExists otherwise), then flushes the folder.
[[nodiscard]] Result<void> rename_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

// Removes a file name; a missing name is NotFound.
[[nodiscard]] Result<void> remove_file(const std::filesystem::path& path);

// Removes a folder with everything in it (links are removed, not followed); a missing folder is
// NotFound.
[[nodiscard]] Result<void> remove_tree(const std::filesystem::path& path);

// The absolute path the system resolves `path` to, links and "." and ".." taken out; the file must
// exist. Two names of one file give the same canonical path.
[[nodiscard]] Result<std::filesystem::path> canonical(const std::filesystem::path& path);

// The id of this process.
std::uint64_t process_id();

// Writes a new file so that its final name never shows a torn or partial file: the bytes go to a
// hidden temporary name in the same folder, are flushed, the temporary is moved to `target`
// without replacing anything (AlreadyExists when `target` exists) and the folder is flushed. On any
// failure the temporary is removed and `target` is left as it was.
[[nodiscard]] Result<void> write_new_file(const std::filesystem::path& target,
                                          std::span<const std::uint8_t> bytes);
// The same, with the temporary's contents written by `fill`; a failure of `fill` stops it.
[[nodiscard]] Result<void> write_new_file(const std::filesystem::path& target,
                                          const std::function<Result<void>(File&)>& fill);

// Writes a file whole the same way, but the temporary is moved over `target`, replacing a file
// there; a failure leaves `target` as it was.
[[nodiscard]] Result<void> replace_file(const std::filesystem::path& target,
                                        std::span<const std::uint8_t> bytes);

// Writes all of `bytes` at `offset`, retrying short and interrupted writes.
[[nodiscard]] Result<void> write_all_at(File& file, std::uint64_t offset,
                                        std::span<const std::uint8_t> bytes);

}  // namespace base::os
