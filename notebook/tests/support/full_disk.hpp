#pragma once

// A nearly full disk for the tests, as SQLite sees it: while installed, the default VFS refuses
// with SQLITE_FULL every write that would grow a main database file whose name holds `marker`
// beyond `limit` bytes. Everything else passes to the "unix" VFS unchanged.

#include <cstdint>
#include <string>

namespace notebook::testing {

class FullDisk {
  public:
    FullDisk(std::string marker, std::int64_t limit);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Writes refused so far.
    int refused() const;
};

}  // namespace notebook::testing
