#pragma once

// A VFS over SQLite's own "unix" one that fails chosen calls, for the cases a real disk gives only
// by chance: a write that never reaches the file, a sync that fails after the bytes are there, a
// disk that has no room to grow, a database that opens read-only. While a `FaultyVfs` lives it is
// SQLite's default VFS, so every connection the code under test opens goes through it; with no
// fault armed it only passes calls on.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

struct sqlite3_vfs;

namespace notebook::testing {

// Which files of a database a fault hits.
enum class Target : std::uint8_t { Main, Wal, Journal, Any };

class FaultyVfs {
  public:
    // Registers itself as the default VFS; the one before becomes the default again when it goes.
    FaultyVfs();
    ~FaultyVfs();
    FaultyVfs(const FaultyVfs&) = delete;
    FaultyVfs& operator=(const FaultyVfs&) = delete;

    // The next `times` writes to a target file return `code` and write nothing (times < 0:
    // every write until `clear`).
    void fail_write(Target target, int code, int times = 1);
    // The next `times` syncs of a target file return `code`; what was written stays in the file.
    void fail_sync(Target target, int code, int times = 1);
    // From now on the target files may grow by `allowance` bytes in all; a write or truncate that
    // would go beyond returns SQLITE_FULL and changes nothing, as on a nearly full disk. A file
    // cut shorter gives its room back.
    void limit_growth(Target target, std::uint64_t allowance);
    // Main databases opened from now on open read-only, as on a file the user may not write.
    void open_read_only(bool on);
    // A "-wal" or "-journal" SQLite would create fails to open (SQLITE_CANTOPEN), as in a folder
    // the user may not write.
    void refuse_create(bool on);
    // Faults apply only to the files of the database at this path (its "-wal" and "-journal"
    // included); none: to every database.
    void only(std::optional<std::filesystem::path> database);
    // Disarms every fault.
    void clear();

    // How many calls a fault has failed so far.
    int failures() const;
    // How many bytes were read so far from the target files (of the `only` database, when named).
    std::uint64_t bytes_read(Target target) const;

    struct State;

  private:
    std::unique_ptr<State> state_;
    std::unique_ptr<sqlite3_vfs> vfs_;
    sqlite3_vfs* previous_ = nullptr;
};

}  // namespace notebook::testing
