#pragma once

// The error of the SQLite layer under the section caches: SQLite's extended result code and its
// text.

#include <ostream>
#include <string>

namespace notebook::sqlite {

// A failure SQLite reported: its extended result code and its own text for it.
struct Error {
    int code = 1;
    std::string message;

    // The primary result code (SQLITE_BUSY is 5 whatever the extended code says).
    int primary() const { return code & 0xFF; }
    bool is_busy() const { return primary() == 5; }
    // The error text SQLite gives for a bare result code ("database is locked").
    [[nodiscard]] static Error of_code(int code);
    // What a query for exactly one row gives when there is none (SQLite's "done" code).
    [[nodiscard]] static Error no_rows();

    // SqliteFailure(Error { code: Busy, extended_code: 5 }, Some("database is locked"))
    std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace notebook::sqlite
