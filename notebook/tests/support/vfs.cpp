/*
 * Puts a thin layer between SQLite and its "unix" VFS that can refuse opens, writes, truncates and
 * syncs, and counts reads. `vfs_open` lays a `Shim` in front of the real file, and the file
 * methods consult the shared `State` under its lock before they fail a call or hand it to the real
 * file. The setters of `FaultyVfs` change that `State`, which SQLite's calls reach through
 * `pAppData` or the pointer in the shim. The object registers itself when built; its destructor
 * waits for the open files to close before it puts the previous default back.
 */
#include "notebook/tests/support/vfs.hpp"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace notebook::testing {

namespace {

// One armed failure. With `times` at 0, as by default, it is disarmed whatever the other fields
// say.
struct Fault {
    Target target = Target::Any;
    int code = SQLITE_OK;
    int times = 0;  // < 0: until cleared
};

// The test is not symmetric: a fault on `Any` hits every file, but a file of kind `Any`, which is
// neither main database, log nor main journal, is hit by a fault on `Any` alone.
bool hits(Target fault, Target file) {
    return fault == Target::Any || fault == file;
}

// Both the path given to `only` and the names SQLite opens pass through here, so that they compare
// equal as strings. `weakly_canonical` also takes paths whose last parts do not exist yet, such as
// a database about to be created.
std::string normal(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(path, ignored).string();
}

}  // namespace

struct FaultyVfs::State {
    // Guards the fields that setters and file methods share, since connections may run on other
    // threads. `fire`, `applies` and `refuse_growth` do not take it themselves: their callers must
    // hold it, and it is not recursive.
    std::mutex lock;
    sqlite3_vfs* real = nullptr;
    Fault write;
    Fault sync;
    std::optional<Target> growth_target;
    // One allowance shared by all target files, not one per file.
    std::uint64_t growth_left = 0;
    bool read_only = false;
    bool refuse_create = false;
    std::optional<std::string> database;
    int failures = 0;
    // Indexed by the number of the `Target`, from `Main` at 0 to `Any` at 3; a new target needs a
    // larger array and a longer sum in `bytes_read`.
    std::uint64_t read[4] = {};
    // Files open through this VFS; it may not go before they are closed.
    int open_files = 0;
    std::condition_variable closed;

    bool applies(const std::string& file_database) const {
        return !database || *database == file_database;
    }
    // Whether the armed fault fires now; counts it down.
    bool fire(Fault& fault, Target file, const std::string& file_database) {
        // A call on another file or database leaves the count alone. Armed with 2, the fault fails
        // two matching calls and then rests at 0; a negative count is not lowered and so keeps
        // firing.
        if (fault.times == 0 || !hits(fault.target, file) || !applies(file_database)) return false;
        if (fault.times > 0) --fault.times;
        ++failures;
        return true;
    }
};

namespace {

using State = FaultyVfs::State;

// Our file: its own header, then the real file of the VFS below.
struct Shim {
    // Must stay the first member: SQLite holds a pointer to this header, and `shim_of` casts that
    // same address to the whole `Shim`.
    sqlite3_file base;
    State* state;
    Target kind;
    // A plain owning pointer, because SQLite provides raw memory for the file and runs no
    // constructor or destructor on it. `vfs_open` allocates the string and `shim_close` deletes
    // it.
    std::string* database;
    alignas(8) unsigned char real_storage[1];
};

// The real file starts at `real_storage` and runs on past the end of the struct, into the extra
// room that `szOsFile` asks SQLite for.
sqlite3_file* real_of(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<Shim*>(file)->real_storage);
}
Shim* shim_of(sqlite3_file* file) {
    return reinterpret_cast<Shim*>(file);
}
const sqlite3_io_methods* methods_of(sqlite3_file* file) {
    return real_of(file)->pMethods;
}

int shim_close(sqlite3_file* file) {
    auto* shim = shim_of(file);
    // The real file is closed before the count of open files goes down, so a count of zero means
    // that no real file is still open.
    const int rc = methods_of(file)->xClose(real_of(file));
    delete shim->database;
    shim->database = nullptr;
    {
        std::lock_guard guard(shim->state->lock);
        --shim->state->open_files;
    }
    shim->state->closed.notify_all();
    return rc;
}

int shim_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    auto* shim = shim_of(file);
    {
        std::lock_guard guard(shim->state->lock);
        // Counts the bytes asked for, before the read runs, so a short read counts in full. Pages
        // handed out by `shim_fetch` do not pass here.
        if (shim->state->applies(*shim->database) && amount > 0) {
            shim->state->read[static_cast<int>(shim->kind)] += static_cast<std::uint64_t>(amount);
        }
    }
    return methods_of(file)->xRead(real_of(file), buffer, amount, offset);
}

// Whether growing the file to `end` bytes is refused; takes the growth from the allowance.
bool refuse_growth(sqlite3_file* file, sqlite3_int64 end) {
    auto* shim = shim_of(file);
    State& state = *shim->state;
    if (!state.growth_target || !hits(*state.growth_target, shim->kind) ||
        !state.applies(*shim->database)) {
        return false;
    }
    sqlite3_int64 size = 0;
    // When the size cannot be read the growth is let through and nothing is taken from the
    // allowance.
    if (methods_of(file)->xFileSize(real_of(file), &size) != SQLITE_OK) return false;
    if (end <= size) return false;
    // Only bytes beyond the present end count; overwriting is free. A 4096-byte file written up to
    // 8192 grows by 4096: an allowance of 5000 drops to 904, while one of 1000 refuses the call
    // and stays at 1000.
    const auto growth = static_cast<std::uint64_t>(end - size);
    if (growth > state.growth_left) {
        ++state.failures;
        return true;
    }
    state.growth_left -= growth;
    return false;
}

int shim_write(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
    auto* shim = shim_of(file);
    {
        std::lock_guard guard(shim->state->lock);
        // `fire` lowers the count but leaves `code` in place, so it can still be read here. A code
        // of SQLITE_OK is turned into a write error, since OK would tell SQLite that bytes which
        // were dropped had been written.
        if (shim->state->fire(shim->state->write, shim->kind, *shim->database)) {
            return shim->state->write.code == SQLITE_OK ? SQLITE_IOERR_WRITE
                                                        : shim->state->write.code;
        }
        // Comes after the armed fault, so a write that the fault fails takes nothing from the
        // allowance.
        if (refuse_growth(file, offset + amount)) return SQLITE_FULL;
    }
    return methods_of(file)->xWrite(real_of(file), bytes, amount, offset);
}

int shim_truncate(sqlite3_file* file, sqlite3_int64 size) {
    auto* shim = shim_of(file);
    // Held across the real calls too, so that the size measured before the cut and the allowance
    // given back belong together.
    std::lock_guard guard(shim->state->lock);
    if (refuse_growth(file, size)) return SQLITE_FULL;
    sqlite3_int64 before = 0;
    const bool sized = methods_of(file)->xFileSize(real_of(file), &before) == SQLITE_OK;
    const int code = methods_of(file)->xTruncate(real_of(file), size);
    // A file cut shorter gives its room back, as on a real disk.
    State& state = *shim->state;
    // `size < before` keeps the unsigned difference from wrapping. Cutting 8192 bytes down to 4096
    // gives 4096 back.
    if (code == SQLITE_OK && sized && size < before && state.growth_target &&
        hits(*state.growth_target, shim->kind) && state.applies(*shim->database)) {
        state.growth_left += static_cast<std::uint64_t>(before - size);
    }
    return code;
}

int shim_sync(sqlite3_file* file, int flags) {
    auto* shim = shim_of(file);
    {
        std::lock_guard guard(shim->state->lock);
        // A failed sync is not passed on. Unlike in `shim_write`, the code is returned as armed,
        // so SQLITE_OK here skips the sync silently and still counts as a failure.
        if (shim->state->fire(shim->state->sync, shim->kind, *shim->database)) {
            return shim->state->sync.code;
        }
    }
    return methods_of(file)->xSync(real_of(file), flags);
}

// This method and the lock and control methods below have no faults and forward straight to the
// real file.
int shim_file_size(sqlite3_file* file, sqlite3_int64* size) {
    return methods_of(file)->xFileSize(real_of(file), size);
}
int shim_lock(sqlite3_file* file, int level) {
    return methods_of(file)->xLock(real_of(file), level);
}
int shim_unlock(sqlite3_file* file, int level) {
    return methods_of(file)->xUnlock(real_of(file), level);
}
int shim_check_reserved(sqlite3_file* file, int* out) {
    return methods_of(file)->xCheckReservedLock(real_of(file), out);
}
int shim_file_control(sqlite3_file* file, int op, void* arg) {
    return methods_of(file)->xFileControl(real_of(file), op, arg);
}
int shim_sector_size(sqlite3_file* file) {
    return methods_of(file)->xSectorSize(real_of(file));
}
int shim_device_characteristics(sqlite3_file* file) {
    return methods_of(file)->xDeviceCharacteristics(real_of(file));
}
int shim_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    // The shim declares version 3 methods whatever the real file has, so SQLite may call this on
    // an older one. The version is checked before a pointer is used that an older method table
    // does not contain.
    if (methods_of(file)->iVersion < 2) return SQLITE_IOERR;
    return methods_of(file)->xShmMap(real_of(file), page, size, extend, out);
}
int shim_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    if (methods_of(file)->iVersion < 2) return SQLITE_IOERR;
    return methods_of(file)->xShmLock(real_of(file), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file* file) {
    if (methods_of(file)->iVersion >= 2) methods_of(file)->xShmBarrier(real_of(file));
}
int shim_shm_unmap(sqlite3_file* file, int remove) {
    // Without shared memory nothing was mapped, so there is nothing to undo and OK is the right
    // answer.
    if (methods_of(file)->iVersion < 2) return SQLITE_OK;
    return methods_of(file)->xShmUnmap(real_of(file), remove);
}
int shim_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    // OK with a null pointer tells SQLite that the page is not mapped, and it falls back to an
    // ordinary read.
    if (methods_of(file)->iVersion < 3) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return methods_of(file)->xFetch(real_of(file), offset, amount, out);
}
int shim_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    if (methods_of(file)->iVersion < 3) return SQLITE_OK;
    return methods_of(file)->xUnfetch(real_of(file), offset, page);
}

// Filled by position, so the order must follow `sqlite3_io_methods`. Version 3 is what makes
// SQLite look at the shared-memory and fetch entries.
const sqlite3_io_methods SHIM_METHODS = {
    3,
    shim_close,
    shim_read,
    shim_write,
    shim_truncate,
    shim_sync,
    shim_file_size,
    shim_lock,
    shim_unlock,
    shim_check_reserved,
    shim_file_control,
    shim_sector_size,
    shim_device_characteristics,
    shim_shm_map,
    shim_shm_lock,
    shim_shm_barrier,
    shim_shm_unmap,
    shim_fetch,
    shim_unfetch,
};

State& state_of(sqlite3_vfs* vfs) {
    return *static_cast<State*>(vfs->pAppData);
}
sqlite3_vfs* real_vfs(sqlite3_vfs* vfs) {
    return state_of(vfs).real;
}

// The database a file belongs to: its own name, less "-wal" or "-journal".
std::string database_of(const char* name, Target kind) {
    std::string text = name == nullptr ? std::string() : std::string(name);
    // The kind reported by the open flags decides which ending is cut, not the name alone:
    // "/tmp/a.sqlite-wal" opened as a log belongs to "/tmp/a.sqlite", but a main database with
    // that name keeps it whole.
    const std::string suffix = kind == Target::Wal       ? "-wal"
                               : kind == Target::Journal ? "-journal"
                                                         : "";
    if (!suffix.empty() && text.size() > suffix.size() &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        text.resize(text.size() - suffix.size());
    }
    return normal(text);
}

int vfs_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    State& state = state_of(vfs);
    auto* shim = shim_of(file);
    // Cleared before any early return: a null method table tells SQLite that the open left nothing
    // to close.
    shim->base.pMethods = nullptr;
    // Other files, such as temporary databases, become `Any`.
    const Target kind = (flags & SQLITE_OPEN_MAIN_DB) != 0        ? Target::Main
                        : (flags & SQLITE_OPEN_WAL) != 0          ? Target::Wal
                        : (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 ? Target::Journal
                                                                  : Target::Any;
    {
        std::lock_guard guard(state.lock);
        if (kind == Target::Main && state.read_only) {
            // Read-write and create are taken out together, as neither goes with a read-only open.
            flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        }
        // A folder nobody may write: SQLite cannot make the log or journal beside its database.
        if (state.refuse_create && (kind == Target::Wal || kind == Target::Journal) &&
            (flags & SQLITE_OPEN_CREATE) != 0 && state.applies(database_of(name, kind))) {
            ++state.failures;
            return SQLITE_CANTOPEN;
        }
    }
    const int rc = state.real->xOpen(state.real, name, real_of(file), flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    // The shim is filled in only once the real open has succeeded, so the string and the count of
    // open files below always have an `xClose` to balance them.
    shim->state = &state;
    shim->kind = kind;
    shim->database = new std::string(name == nullptr ? std::string() : database_of(name, kind));
    shim->base.pMethods = &SHIM_METHODS;
    std::lock_guard guard(state.lock);
    ++state.open_files;
    return SQLITE_OK;
}

// The calls on the VFS itself are forwarded with the real VFS as their first argument, so that it
// finds its own data there and not this `State`.
int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    return real_vfs(vfs)->xDelete(real_vfs(vfs), name, sync_dir);
}
int vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return real_vfs(vfs)->xAccess(real_vfs(vfs), name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return real_vfs(vfs)->xFullPathname(real_vfs(vfs), name, size, out);
}
void* vfs_dl_open(sqlite3_vfs* vfs, const char* name) {
    return real_vfs(vfs)->xDlOpen(real_vfs(vfs), name);
}
void vfs_dl_error(sqlite3_vfs* vfs, int size, char* out) {
    real_vfs(vfs)->xDlError(real_vfs(vfs), size, out);
}
void (*vfs_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return real_vfs(vfs)->xDlSym(real_vfs(vfs), handle, symbol);
}
void vfs_dl_close(sqlite3_vfs* vfs, void* handle) {
    real_vfs(vfs)->xDlClose(real_vfs(vfs), handle);
}
int vfs_randomness(sqlite3_vfs* vfs, int size, char* out) {
    return real_vfs(vfs)->xRandomness(real_vfs(vfs), size, out);
}
int vfs_sleep(sqlite3_vfs* vfs, int microseconds) {
    return real_vfs(vfs)->xSleep(real_vfs(vfs), microseconds);
}
int vfs_current_time(sqlite3_vfs* vfs, double* out) {
    return real_vfs(vfs)->xCurrentTime(real_vfs(vfs), out);
}
int vfs_last_error(sqlite3_vfs* vfs, int size, char* out) {
    return real_vfs(vfs)->xGetLastError(real_vfs(vfs), size, out);
}
int vfs_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return real_vfs(vfs)->xCurrentTimeInt64(real_vfs(vfs), out);
}
int vfs_set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    return real_vfs(vfs)->xSetSystemCall(real_vfs(vfs), name, call);
}
sqlite3_syscall_ptr vfs_get_system_call(sqlite3_vfs* vfs, const char* name) {
    return real_vfs(vfs)->xGetSystemCall(real_vfs(vfs), name);
}
const char* vfs_next_system_call(sqlite3_vfs* vfs, const char* name) {
    return real_vfs(vfs)->xNextSystemCall(real_vfs(vfs), name);
}

// Ends the whole test process, because going on with a half-installed default VFS would affect
// every later connection.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "test VFS set-up failed: %s\n", what);
    std::abort();
}

}  // namespace

FaultyVfs::FaultyVfs() : state_(std::make_unique<State>()), vfs_(std::make_unique<sqlite3_vfs>()) {
    // Starting SQLite registers its built-in VFSes, so it has to come before the lookups.
    if (sqlite3_initialize() != SQLITE_OK) fail("SQLite does not start");
    // Taken before this VFS registers, since afterwards the default would be this one.
    previous_ = sqlite3_vfs_find(nullptr);
    state_->real = sqlite3_vfs_find("unix");
    if (state_->real == nullptr || previous_ == nullptr) fail("no \"unix\" VFS");
    sqlite3_vfs& vfs = *vfs_;
    // Version 3 covers the 64-bit clock and the system-call methods, whose forwarders rely on the
    // "unix" VFS having them as well.
    vfs.iVersion = 3;
    // SQLite allocates this many bytes per open file: the shim's own header plus what the real VFS
    // needs. With a header of 32 bytes and a real file of 120 that makes 152.
    vfs.szOsFile = static_cast<int>(offsetof(Shim, real_storage)) + state_->real->szOsFile;
    vfs.mxPathname = state_->real->mxPathname;
    vfs.zName = "quillmere-faulty";
    vfs.pAppData = state_.get();
    vfs.xOpen = vfs_open;
    vfs.xDelete = vfs_delete;
    vfs.xAccess = vfs_access;
    vfs.xFullPathname = vfs_full_pathname;
    vfs.xDlOpen = vfs_dl_open;
    vfs.xDlError = vfs_dl_error;
    vfs.xDlSym = vfs_dl_sym;
    vfs.xDlClose = vfs_dl_close;
    vfs.xRandomness = vfs_randomness;
    vfs.xSleep = vfs_sleep;
    vfs.xCurrentTime = vfs_current_time;
    vfs.xGetLastError = vfs_last_error;
    vfs.xCurrentTimeInt64 = vfs_current_time_int64;
    vfs.xSetSystemCall = vfs_set_system_call;
    vfs.xGetSystemCall = vfs_get_system_call;
    vfs.xNextSystemCall = vfs_next_system_call;
    if (sqlite3_vfs_register(vfs_.get(), 1) != SQLITE_OK) fail("the VFS does not register");
}

FaultyVfs::~FaultyVfs() {
    {
        // A thread of the code under test may still be closing its connection.
        std::unique_lock guard(state_->lock);
        // The wait releases the lock while it sleeps, so `shim_close` can take it and lower the
        // count. The time limit turns a connection that is never closed into an abort with a
        // message instead of a hang.
        if (!state_->closed.wait_for(guard, std::chrono::seconds(20),
                                     [&] { return state_->open_files == 0; })) {
            fail("a connection outlives the test VFS");
        }
    }
    sqlite3_vfs_unregister(vfs_.get());
    sqlite3_vfs_register(previous_, 1);
}

void FaultyVfs::fail_write(Target target, int code, int times) {
    std::lock_guard guard(state_->lock);
    // Replaces whatever was armed before, including a count not yet used up.
    state_->write = Fault{target, code, times};
}

void FaultyVfs::fail_sync(Target target, int code, int times) {
    std::lock_guard guard(state_->lock);
    state_->sync = Fault{target, code, times};
}

void FaultyVfs::limit_growth(Target target, std::uint64_t allowance) {
    std::lock_guard guard(state_->lock);
    state_->growth_target = target;
    // Sets the allowance afresh; what was left of an earlier one is not added.
    state_->growth_left = allowance;
}

void FaultyVfs::open_read_only(bool on) {
    std::lock_guard guard(state_->lock);
    state_->read_only = on;
}

void FaultyVfs::refuse_create(bool on) {
    std::lock_guard guard(state_->lock);
    state_->refuse_create = on;
}

void FaultyVfs::only(std::optional<std::filesystem::path> database) {
    std::lock_guard guard(state_->lock);
    state_->database = database ? std::optional(normal(*database)) : std::nullopt;
}

void FaultyVfs::clear() {
    std::lock_guard guard(state_->lock);
    // The failure and read counters are left as they are, so a test can disarm the faults first
    // and look at the counts later.
    state_->write = Fault{};
    state_->sync = Fault{};
    state_->growth_target.reset();
    state_->growth_left = 0;
    state_->read_only = false;
    state_->refuse_create = false;
    state_->database.reset();
}

int FaultyVfs::failures() const {
    std::lock_guard guard(state_->lock);
    return state_->failures;
}

// The `only` filter is applied when bytes are read, not here, so changing the database later does
// not alter what was already counted.
std::uint64_t FaultyVfs::bytes_read(Target target) const {
    std::lock_guard guard(state_->lock);
    if (target != Target::Any) return state_->read[static_cast<int>(target)];
    return state_->read[0] + state_->read[1] + state_->read[2] + state_->read[3];
}

}  // namespace notebook::testing
