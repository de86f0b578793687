/*
 * Wraps SQLite's C interface in owning connection and statement objects and turns its result codes
 * into Result errors. A Connection opens the database and runs SQL either directly or through
 * prepared statements, which it keeps in a cache keyed by their exact text. A Statement is bound,
 * stepped and then read column by column; what it reads is checked against the stored type, except
 * for blobs. Statements hold the raw database handle, so those in the cache are finalized before
 * the connection closes. The remaining calls copy a whole database into another, query the
 * connection's state and reserve space in the log.
 */
#include "notebook/sqlite/sqlite.hpp"

#include "base/result/try.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace notebook::sqlite {

namespace {

// The comparison works because `open_with` turns on extended result codes, so the code a call
// returned and the one the connection recorded have the same form. With a null handle, or when the
// connection last recorded something else, the generic text for `code` is used.
[[nodiscard]] Error error_of(sqlite3* db, int code) {
    // The connection's message is only about this failure while the code matches.
    if (db != nullptr && ::sqlite3_extended_errcode(db) == code) {
        // The message is copied here because SQLite may overwrite its buffer on the next call.
        return Error{code, ::sqlite3_errmsg(db)};
    }
    return Error::of_code(code);
}

[[nodiscard]] Result<void> checked(sqlite3* db, int code) {
    if (code == SQLITE_OK) return {};
    return std::unexpected(error_of(db, code));
}

// SQLite's conversion error: a value read as a type it does not hold.
[[nodiscard]] Error mismatch() {
    return Error::of_code(SQLITE_MISMATCH);
}

}  // namespace

// The source is left with null handles, so its destructor finalizes nothing; SQLite accepts a null
// statement there.
Statement::Statement(Statement&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test, self-assignment would finalize the very handle it is about to keep.
    if (this != &other) {
        ::sqlite3_finalize(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    ::sqlite3_finalize(handle_);
}

Error Statement::failure(int code) const {
    return error_of(db_, code);
}

// Parameter indexes start at 1, unlike the column numbers of the readers below, which start at 0.
Result<void> Statement::bind(int index, std::int64_t value) {
    return checked(db_, ::sqlite3_bind_int64(handle_, index, value));
}

Result<void> Statement::bind_text(int index, std::string_view value) {
    // The length is passed as an int. A size of 2147483648 would turn negative in the cast, and
    // SQLite takes a negative length as text up to the first NUL.
    if (value.size() > INT_MAX) return std::unexpected(Error::of_code(SQLITE_TOOBIG));
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so `value` need not outlive
    // it.
    return checked(db_, ::sqlite3_bind_text(handle_, index, value.data(),
                                            static_cast<int>(value.size()), SQLITE_TRANSIENT));
}

Result<void> Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
    if (value.size() > INT_MAX) return std::unexpected(Error::of_code(SQLITE_TOOBIG));
    // A zero-length blob is still a blob, not NULL: give SQLite a non-null pointer.
    static const std::uint8_t NOTHING = 0;
    const void* data = value.empty() ? &NOTHING : value.data();
    return checked(db_, ::sqlite3_bind_blob(handle_, index, data, static_cast<int>(value.size()),
                                            SQLITE_TRANSIENT));
}

Result<void> Statement::bind_null(int index) {
    return checked(db_, ::sqlite3_bind_null(handle_, index));
}

// True means a row is ready to be read, false that the statement has finished. Views taken from a
// row stop being valid at the next step or reset.
Result<bool> Statement::step() {
    const int code = ::sqlite3_step(handle_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return std::unexpected(failure(code));
}

Result<void> Statement::run() {
    while (true) {
        ASSIGN_OR_RETURN(auto row, step());
        if (!row) return {};
    }
}

Type Statement::type(int column) const {
    switch (::sqlite3_column_type(handle_, column)) {
        case SQLITE_INTEGER:
            return Type::Integer;
        case SQLITE_FLOAT:
            return Type::Float;
        case SQLITE_TEXT:
            return Type::Text;
        case SQLITE_BLOB:
            return Type::Blob;
        default:
            return Type::Null;
    }
}

// SQLite would convert silently, reading NULL as 0 and the text "12" as 12, so the type is tested
// first and anything but an integer is an error.
Result<std::int64_t> Statement::integer(int column) const {
    if (type(column) != Type::Integer) return std::unexpected(mismatch());
    return ::sqlite3_column_int64(handle_, column);
}

// NULL gives an empty optional, and other types than text give a mismatch. The view points into
// SQLite's memory and must be used before the statement is stepped, reset or finalized; `text`
// makes a copy that lasts.
Result<std::optional<std::string_view>> Statement::text_view(int column) const {
    const Type kind = type(column);
    if (kind == Type::Null) return std::optional<std::string_view>{};
    if (kind != Type::Text) return std::unexpected(mismatch());
    const auto* bytes = ::sqlite3_column_text(handle_, column);
    // The size is asked for after the text, so that it counts the bytes of the UTF-8 form just
    // fetched; NULs inside the text are kept.
    const int size = ::sqlite3_column_bytes(handle_, column);
    return std::optional<std::string_view>(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)));
}

Result<std::optional<std::string>> Statement::text(int column) const {
    ASSIGN_OR_RETURN(auto view, text_view(column));
    if (!view) return std::optional<std::string>{};
    return std::optional<std::string>(std::string(*view));
}

// Unlike the other readers, this one does not test the type: NULL and a zero-length blob both come
// back empty, and `type` tells them apart. The span lives no longer than a view from `text_view`.
std::span<const std::uint8_t> Statement::blob(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(::sqlite3_column_blob(handle_, column));
    const int size = ::sqlite3_column_bytes(handle_, column);
    if (bytes == nullptr || size <= 0) return {};
    return {bytes, static_cast<std::size_t>(size)};
}

// Resetting alone keeps the bound values, so they are cleared too; otherwise the next use of a
// kept statement could run with old parameters.
void Statement::reset() {
    ::sqlite3_reset(handle_);
    ::sqlite3_clear_bindings(handle_);
}

// The cached statements may move along because they hold the database handle itself, not a pointer
// to this object.
Connection::Connection(Connection&& other) noexcept
    : tie_(std::move(other.tie_)),
      db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)) {
    // A moved-from map may still hold entries, and none may stay behind for a handle that now
    // belongs elsewhere.
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Nobody can be told here; a caller that cares about the close calls `close` first.
        static_cast<void>(close());
        tie_ = std::move(other.tie_);
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
        other.cache_.clear();
    }
    return *this;
}

Connection::~Connection() {
    // A destructor cannot report; a caller that cares about the close calls `close` first.
    static_cast<void>(close());
}

Error Connection::failure(int code) const {
    return error_of(db_, code);
}

Result<Connection> Connection::open_with(const std::filesystem::path& path, int flags) {
    // Created before the open call, so that its destructor closes the handle SQLite may hand out
    // even when opening fails.
    Connection connection;
    // SQLITE_OPEN_URI is not passed; Debian's build may still read "file:" names as URIs, so only
    // absolute paths come here.
    const int code = ::sqlite3_open_v2(path.c_str(), &connection.db_, flags, nullptr);
    if (code != SQLITE_OK) {
        // The handle is there (to say why) unless memory ran out; it closes with `connection`.
        return std::unexpected(connection.db_ != nullptr
                                   ? Error{code, ::sqlite3_errmsg(connection.db_)}
                                   : Error::of_code(code));
    }
    ::sqlite3_extended_result_codes(connection.db_, 1);
    return connection;
}

// Without SQLITE_OPEN_CREATE a missing database is an error instead of a new, empty file.
Result<Connection> Connection::open_existing(const std::filesystem::path& path) {
    return open_with(std::filesystem::absolute(path), SQLITE_OPEN_READWRITE);
}

Result<Connection> Connection::open_or_create(const std::filesystem::path& path) {
    return open_with(std::filesystem::absolute(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// Tries three ways in turn: a statement already kept, a single new statement that is prepared and
// kept, and sqlite3_exec for the rest. "BEGIN;" leaves nothing after its semicolon and is kept,
// while "A; B" leaves " B" and goes to exec.
Result<void> Connection::execute(std::string_view sql) {
    // A single statement stays prepared: the same few (a transaction's bounds, a pragma, a
    // clean-up) run with every edit, and parsing them each time cost more than running them.
    if (const auto found = cache_.find(sql); found != cache_.end()) {
        return Borrowed(found->second)->run();
    }
    if (sql.size() <= INT_MAX) {
        sqlite3_stmt* handle = nullptr;
        const char* tail = nullptr;
        const int code =
            ::sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &handle, &tail);
        // `tail` points just past the first statement, and it is used only when preparing
        // succeeded.
        const std::string_view rest = code == SQLITE_OK
                                          ? sql.substr(static_cast<std::size_t>(tail - sql.data()))
                                          : std::string_view{};
        // The handle is null when the text holds no statement, such as a lone comment; there is
        // nothing to keep then.
        if (code == SQLITE_OK && handle != nullptr &&
            rest.find_first_not_of(" \t\r\n;") == std::string_view::npos) {
            // The key is a copy of the text, since `sql` is only a view. The Statement owns the
            // handle from here on, even if running it fails.
            auto& kept = cache_.emplace(std::string(sql), Statement(handle, db_)).first->second;
            return Borrowed(kept)->run();
        }
        // Several statements, or one that does not prepare: exec runs them and words the error.
        ::sqlite3_finalize(handle);
    }
    // The text is fixed by the program; exec needs it NUL-terminated.
    const std::string text(sql);
    char* message = nullptr;
    const int code = ::sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (code == SQLITE_OK) return {};
    Error error{::sqlite3_extended_errcode(db_),
                message != nullptr ? std::string(message) : std::string(::sqlite3_errstr(code))};
    // The extended code is kept only if its low byte agrees with what exec returned: 2067 goes
    // with 19, as 2067 & 0xFF is 19. Otherwise the connection's code belongs to something else.
    if ((error.code & 0xFF) != (code & 0xFF)) error.code = code;
    ::sqlite3_free(message);
    return std::unexpected(error);
}

// Compiles only the first statement of `sql` and ignores what follows it. The caller owns the
// result and must let it go before `close`, which otherwise reports an error.
Result<Statement> Connection::prepare(std::string_view sql) {
    if (sql.size() > INT_MAX) return std::unexpected(Error::of_code(SQLITE_TOOBIG));
    sqlite3_stmt* handle = nullptr;
    const int code =
        ::sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    if (code != SQLITE_OK) {
        ::sqlite3_finalize(handle);
        return std::unexpected(failure(code));
    }
    return Statement(handle, db_);
}

// The statement stays in `cache_`, so the borrowed one must not be used after `close`, which
// empties the cache. SQL that fails to prepare adds no entry.
Result<Borrowed> Connection::cached(std::string_view sql) {
    auto found = cache_.find(sql);
    if (found == cache_.end()) {
        ASSIGN_OR_RETURN(auto statement, prepare(sql));
        found = cache_.emplace(std::string(sql), std::move(statement)).first;
    }
    return Borrowed(found->second);
}

// No row and a NULL in the first column give the same empty optional. Rows after the first are not
// read.
Result<std::optional<std::string>> Connection::query_text(std::string_view sql) {
    ASSIGN_OR_RETURN(auto statement, cached(sql));
    ASSIGN_OR_RETURN(auto row, (statement)->step());
    if (!row) return std::optional<std::string>{};
    return (statement)->text(0);
}

// Here a missing row is an error, with the same code as a NULL or another value that is not an
// integer.
Result<std::int64_t> Connection::query_integer(std::string_view sql) {
    ASSIGN_OR_RETURN(auto statement, cached(sql));
    ASSIGN_OR_RETURN(auto row, (statement)->step());
    if (!row) return std::unexpected(Error::of_code(SQLITE_MISMATCH));
    return (statement)->integer(0);
}

Result<void> Connection::busy_timeout(int milliseconds) {
    return checked(db_, ::sqlite3_busy_timeout(db_, milliseconds));
}

Result<void> Connection::back_up_into(Connection& target) {
    sqlite3_backup* backup = ::sqlite3_backup_init(target.db_, "main", db_, "main");
    // SQLite records a failure to start the backup on the destination connection, so the error is
    // read from `target`.
    if (backup == nullptr)
        return std::unexpected(error_of(target.db_, ::sqlite3_errcode(target.db_)));
    // A page count of -1 asks for all remaining pages in a single step.
    const int stepped = ::sqlite3_backup_step(backup, -1);
    // The backup is finished whatever the step gave, as this releases it. The step's code is still
    // tested first, because finishing does not report a step that was merely busy or locked.
    const int finished = ::sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) {
        // Only DONE means every page was copied.
        Error error = error_of(target.db_, stepped);
        // SQLITE_OK from a step means that pages remain, and SQLite's own text for that code would
        // read like success.
        if (stepped == SQLITE_OK) error = Error{SQLITE_OK, "The backup did not copy every page"};
        return std::unexpected(error);
    }
    return checked(target.db_, finished);
}

// The value belongs to the connection, not to a statement, so it must be read before another
// insert runs on it.
std::int64_t Connection::last_insert_rowid() const {
    return ::sqlite3_last_insert_rowid(db_);
}

// False while an explicit transaction is open. SQLite can roll one back by itself after some
// errors, and this shows whether that happened.
bool Connection::autocommit() const {
    return ::sqlite3_get_autocommit(db_) != 0;
}

Result<bool> Connection::moved() const {
    int moved = 0;
    const int code = ::sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    // A file system layer that cannot tell has nothing to report.
    if (code == SQLITE_NOTFOUND) return false;
    if (code != SQLITE_OK) return std::unexpected(failure(code));
    return moved != 0;
}

// Grows the log to at least `bytes` by writing zeros after its present end, leaving the existing
// content alone. A log already that long, or none open, counts as success.
Result<void> Connection::extend_log(std::int64_t bytes) {
    sqlite3_file* log = nullptr;
    const int code = ::sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
    if (code == SQLITE_NOTFOUND) return {};
    if (code != SQLITE_OK) return std::unexpected(failure(code));
    if (log == nullptr || log->pMethods == nullptr) return {};
    sqlite3_int64 size = 0;
    if (const int sized = log->pMethods->xFileSize(log, &size); sized != SQLITE_OK) {
        return std::unexpected(failure(sized));
    }
    if (size >= bytes) return {};
    // Room that could not be had whole is given back: on a nearly full disk the zeros would
    // only take the space other programs, and the database's own growth, need.
    const auto undone = [&](int failed) {
        // The result of truncating is dropped, since the caller needs the failure that led here.
        static_cast<void>(log->pMethods->xTruncate(log, size));
        return std::unexpected(failure(failed));
    };
    constexpr std::int64_t CHUNK = 1 << 16;
    const std::vector<char> zeros(CHUNK, 0);
    for (std::int64_t at = size; at < bytes; at += CHUNK) {
        // The last chunk is cut to fit. Growing from 100000 to 200000 writes 65536 bytes at 100000
        // and then 34464 at 165536.
        const auto count = static_cast<int>(std::min(CHUNK, bytes - at));
        if (const int wrote = log->pMethods->xWrite(log, zeros.data(), count, at);
            wrote != SQLITE_OK) {
            return undone(wrote);
        }
    }
    if (const int synced = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL); synced != SQLITE_OK) {
        return undone(synced);
    }
    return {};
}

// Can be called again: once the handle is gone, it only lets go of `tie_` and succeeds.
Result<void> Connection::close() {
    if (db_ == nullptr) {
        tie_.reset();
        return {};
    }
    // sqlite3_close refuses with SQLITE_BUSY while prepared statements exist, so the kept ones are
    // finalized first.
    cache_.clear();
    // The member is cleared before closing, so neither a second call nor the destructor closes the
    // same handle again, even after a failure.
    sqlite3* db = std::exchange(db_, nullptr);
    const int code = ::sqlite3_close(db);
    tie_.reset();
    if (code == SQLITE_OK) return {};
    // A refused close leaves the handle valid, so its message can still be read; this must come
    // before sqlite3_close_v2, which may free it.
    Error error = error_of(db, code);
    // Statements still open elsewhere would keep it alive; close it once they go.
    ::sqlite3_close_v2(db);
    return std::unexpected(error);
}

}  // namespace notebook::sqlite
