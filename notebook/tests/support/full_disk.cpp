/*
 * Puts a SQLite VFS in front of the "unix" one and makes it the default while a `FullDisk` lives.
 * Opening a file decides once whether it is limited; each write to a limited file then compares
 * its end with the current limit, and the other calls are forwarded. Marker, limit and refusal
 * count are one set per process, so constructing a second `FullDisk` replaces the first one's
 * values and restarts its count.
 */
#include "notebook/tests/support/full_disk.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace notebook::testing {

namespace {

// `lock` guards `marker` and `limit`; `refused` is atomic and is counted without it.
struct Settings {
    std::mutex lock;
    std::string marker;
    std::int64_t limit = 0;
    std::atomic<int> refused{0};
};

// Allocated and never freed, so a database closed during static destruction can still use it.
Settings& settings() {
    static Settings* value = new Settings;
    return *value;
}

// Looked up by name: the default VFS is this wrapper while it is installed, and forwarding to that
// would recurse.
sqlite3_vfs* base_vfs() { return sqlite3_vfs_find("unix"); }

// Our file: the "unix" file it wraps follows it in the same allocation.
struct Wrapped {
    // Must stay the first member: SQLite holds a pointer to this header, and `of` casts it back to
    // the whole struct.
    sqlite3_file header;
    bool limited;
    sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

Wrapped* of(sqlite3_file* file) { return reinterpret_cast<Wrapped*>(file); }

// Closes the inner file only; the memory of both belongs to SQLite.
int x_close(sqlite3_file* f) { return of(f)->inner()->pMethods->xClose(of(f)->inner()); }
int x_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    return of(f)->inner()->pMethods->xRead(of(f)->inner(), out, amount, offset);
}
int x_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (of(f)->limited) {
        sqlite3_int64 size = 0;
        auto* inner = of(f)->inner();
        // Without the current size, growth cannot be told from an overwrite, so the write fails as
        // an I/O error and is not counted as refused.
        if (inner->pMethods->xFileSize(inner, &size) != SQLITE_OK) return SQLITE_IOERR_WRITE;
        std::int64_t limit = 0;
        {
            // The limit is copied out so that the lock is not held during file I/O.
            std::lock_guard guard(settings().lock);
            limit = settings().limit;
        }
        // Both tests are needed, as a full disk still takes overwrites. With a limit of 8192 and a
        // file of 12288 bytes, 4096 bytes at offset 8192 end at 12288 and pass, while the same at
        // 12288 end at 16384 and are refused. A write ending exactly at the limit passes.
        if (offset + amount > size && offset + amount > limit) {
            settings().refused.fetch_add(1);
            return SQLITE_FULL;
        }
    }
    return of(f)->inner()->pMethods->xWrite(of(f)->inner(), data, amount, offset);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return of(f)->inner()->pMethods->xTruncate(of(f)->inner(), size);
}
int x_sync(sqlite3_file* f, int flags) {
    return of(f)->inner()->pMethods->xSync(of(f)->inner(), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return of(f)->inner()->pMethods->xFileSize(of(f)->inner(), size);
}
int x_lock(sqlite3_file* f, int level) {
    return of(f)->inner()->pMethods->xLock(of(f)->inner(), level);
}
int x_unlock(sqlite3_file* f, int level) {
    return of(f)->inner()->pMethods->xUnlock(of(f)->inner(), level);
}
int x_check(sqlite3_file* f, int* out) {
    return of(f)->inner()->pMethods->xCheckReservedLock(of(f)->inner(), out);
}
int x_control(sqlite3_file* f, int op, void* arg) {
    return of(f)->inner()->pMethods->xFileControl(of(f)->inner(), op, arg);
}
int x_sector(sqlite3_file* f) { return of(f)->inner()->pMethods->xSectorSize(of(f)->inner()); }
int x_characteristics(sqlite3_file* f) {
    return of(f)->inner()->pMethods->xDeviceCharacteristics(of(f)->inner());
}

// Version 1 methods only: no shared memory (caches run in exclusive locking mode) and no mmap.
const sqlite3_io_methods METHODS = {
    1,       x_close, x_read,    x_write, x_truncate,        x_sync,
    x_file_size, x_lock,  x_unlock, x_check, x_control, x_sector, x_characteristics,
    nullptr, nullptr, nullptr,   nullptr, nullptr, nullptr,
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* wrapped = of(file);
    // Leaves `pMethods` null until the inner open succeeds; SQLite calls `xClose` on a failed open
    // if that pointer is set.
    std::memset(wrapped, 0, sizeof(Wrapped));
    const int opened = base_vfs()->xOpen(base_vfs(), name, wrapped->inner(), flags, out_flags);
    if (opened != SQLITE_OK) return opened;
    {
        std::lock_guard guard(settings().lock);
        // Journals and WAL files lack the main-database flag and stay unlimited, and a temporary
        // database may have no name. The answer is kept for the file's lifetime, whatever marker
        // is set later.
        wrapped->limited = (flags & SQLITE_OPEN_MAIN_DB) != 0 && name != nullptr &&
                           std::strstr(name, settings().marker.c_str()) != nullptr;
    }
    wrapped->header.pMethods = &METHODS;
    return SQLITE_OK;
}

int x_delete(sqlite3_vfs*, const char* name, int sync) {
    return base_vfs()->xDelete(base_vfs(), name, sync);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return base_vfs()->xAccess(base_vfs(), name, flags, out);
}
int x_full(sqlite3_vfs*, const char* name, int size, char* out) {
    return base_vfs()->xFullPathname(base_vfs(), name, size, out);
}
int x_random(sqlite3_vfs*, int size, char* out) {
    return base_vfs()->xRandomness(base_vfs(), size, out);
}
int x_sleep(sqlite3_vfs*, int micro) { return base_vfs()->xSleep(base_vfs(), micro); }
int x_time(sqlite3_vfs*, double* out) { return base_vfs()->xCurrentTime(base_vfs(), out); }
int x_last(sqlite3_vfs*, int size, char* out) {
    return base_vfs()->xGetLastError(base_vfs(), size, out);
}

sqlite3_vfs& vfs() {
    static sqlite3_vfs value = [] {
        sqlite3_vfs v{};
        v.iVersion = 1;
        // SQLite allocates this many bytes per file, so it must cover the wrapper and the inner
        // file behind it.
        v.szOsFile = static_cast<int>(sizeof(Wrapped)) + base_vfs()->szOsFile;
        v.mxPathname = base_vfs()->mxPathname;
        v.zName = "quillmere-full-disk";
        v.xOpen = x_open;
        v.xDelete = x_delete;
        v.xAccess = x_access;
        v.xFullPathname = x_full;
        v.xRandomness = x_random;
        v.xSleep = x_sleep;
        v.xCurrentTime = x_time;
        v.xGetLastError = x_last;
        return v;
    }();
    return value;
}

}  // namespace

FullDisk::FullDisk(std::string marker, std::int64_t limit) {
    {
        // Set before registering, so that the first file opened through the VFS sees these values.
        std::lock_guard guard(settings().lock);
        settings().marker = std::move(marker);
        settings().limit = limit;
    }
    settings().refused.store(0);
    // The 1 makes it the default VFS. Going on without it would let through the writes a test
    // expects refused, so failure ends the process.
    if (sqlite3_vfs_register(&vfs(), 1) != SQLITE_OK) std::abort();
}

FullDisk::~FullDisk() {
    // Affects later opens only: a file already open keeps its methods and its limit.
    sqlite3_vfs_unregister(&vfs());
}

int FullDisk::refused() const { return settings().refused.load(); }

}  // namespace notebook::testing
