#pragma once

// A thin owner of SQLite's C objects: a connection closes when it goes, a statement is finalized
// when it goes and reset after each use. Values always travel through bound parameters; the only
// SQL text this program builds at run time joins fixed pieces (a table name of two literals).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notebook/sqlite/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace notebook::sqlite {

template <class T>
using Result = std::expected<T, Error>;

// The type of a column value (SQLite's fundamental types).
enum class Type : std::uint8_t { Integer, Float, Text, Blob, Null };

class Connection;

// A prepared statement. Its bindings and its step state last until `reset` (or the next use of a
// cached statement).
class Statement {
  public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1.
    [[nodiscard]] Result<void> bind(int index, std::int64_t value);
    [[nodiscard]] Result<void> bind_text(int index, std::string_view value);
    [[nodiscard]] Result<void> bind_blob(int index, std::span<const std::uint8_t> value);
    [[nodiscard]] Result<void> bind_null(int index);

    // True while a row is there to read; false when the statement has run to its end.
    [[nodiscard]] Result<bool> step();
    // Steps through to the end, ignoring rows.
    [[nodiscard]] Result<void> run();

    // Columns count from 0 and are read while a row is there.
    Type type(int column) const;
    // SQLite's conversion error when the value is not an integer.
    [[nodiscard]] Result<std::int64_t> integer(int column) const;
    // The text of a Text value, none for NULL; other types are a conversion error.
    [[nodiscard]] Result<std::optional<std::string>> text(int column) const;
    // A view of a Text value (none for NULL), valid until the next step or reset.
    [[nodiscard]] Result<std::optional<std::string_view>> text_view(int column) const;
    // A view of a Blob value, valid until the next step or reset; an empty blob may read as NULL.
    std::span<const std::uint8_t> blob(int column) const;

    // Back to the start with no bindings.
    void reset();

  private:
    friend class Connection;
    Statement(sqlite3_stmt* handle, sqlite3* db) : handle_(handle), db_(db) {}
    [[nodiscard]] Error failure(int code) const;

    sqlite3_stmt* handle_ = nullptr;
    sqlite3* db_ = nullptr;
};

// A statement borrowed from a connection's cache; reset when the borrow ends.
class Borrowed {
  public:
    explicit Borrowed(Statement& statement) : statement_(&statement) {}
    Borrowed(Borrowed&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    Borrowed& operator=(Borrowed&&) = delete;
    ~Borrowed() {
        if (statement_ != nullptr) statement_->reset();
    }
    Statement* operator->() const { return statement_; }
    Statement& operator*() const { return *statement_; }

  private:
    Statement* statement_;
};

// Something a connection keeps until its database is closed (a descriptor whose close would drop
// the file's locks while the connection still relies on them).
struct Tie {
    virtual ~Tie() = default;
};

// An open database. Move-only; closes when it goes. Used by one thread at a time.
class Connection {
  public:
    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens an existing database for reading and writing, with extended result codes; never
    // creates the file and never reads the path as a URI.
    [[nodiscard]] static Result<Connection> open_existing(const std::filesystem::path& path);
    // Opens or creates a database for reading and writing (new caches and test files).
    [[nodiscard]] static Result<Connection> open_or_create(const std::filesystem::path& path);

    bool is_open() const { return db_ != nullptr; }

    // Runs statements of fixed text, one after the other.
    [[nodiscard]] Result<void> execute(std::string_view sql);
    [[nodiscard]] Result<Statement> prepare(std::string_view sql);
    // The statement for `sql`, prepared on first use and kept for the connection's life.
    [[nodiscard]] Result<Borrowed> cached(std::string_view sql);
    // The first column of the first row of a fixed query, as text or integer.
    [[nodiscard]] Result<std::optional<std::string>> query_text(std::string_view sql);
    [[nodiscard]] Result<std::int64_t> query_integer(std::string_view sql);

    [[nodiscard]] Result<void> busy_timeout(int milliseconds);
    // Copies this connection's main database into `target`'s main database in one step of the
    // online backup (all pages at once, one consistent snapshot). A step that leaves the copy
    // incomplete (SQLite's OK, BUSY or LOCKED) fails with that code; so does any other failure.
    [[nodiscard]] Result<void> back_up_into(Connection& target);
    std::int64_t last_insert_rowid() const;
    // Whether the connection is outside any transaction.
    bool autocommit() const;
    // Whether the main database's file no longer stands under the name it was opened by (removed,
    // renamed or replaced since): what is written then reaches no file anyone opens again.
    [[nodiscard]] Result<bool> moved() const;

    // Writes zeros after the end of the main database's write-ahead log until it holds `bytes`,
    // and syncs them. A commit into blocks the log already has makes its sync flush data alone;
    // one that grows the file also waits for the file system's record of the growth, which on
    // ext4 doubles the sync. SQLite reads no frame past the last it wrote, and a zero frame ends
    // a recovery's scan, so the zeros change nothing it reads. Nothing happens without an open
    // log or when it is long enough already; a failure leaves the log as long as it was. Called
    // inside a write transaction, so that no other writer appends meanwhile.
    [[nodiscard]] Result<void> extend_log(std::int64_t bytes);

    // Closes now, reporting a failure (the connection is gone either way); what is tied to it goes
    // after the database.
    [[nodiscard]] Result<void> close();

    // Keeps `tie` until the database is closed, in place of any earlier one.
    void tie(std::unique_ptr<Tie> tie) { tie_ = std::move(tie); }
    // Gives back what is tied, which then outlives the connection only as its taker keeps it.
    std::unique_ptr<Tie> untie() { return std::move(tie_); }
    const Tie* tied() const { return tie_.get(); }

    sqlite3* native() const { return db_; }

  private:
    [[nodiscard]] static Result<Connection> open_with(const std::filesystem::path& path, int flags);
    [[nodiscard]] Error failure(int code) const;

    // Declared first, so that it goes last.
    std::unique_ptr<Tie> tie_;
    sqlite3* db_ = nullptr;
    std::map<std::string, Statement, std::less<>> cache_;
};

}  // namespace notebook::sqlite
