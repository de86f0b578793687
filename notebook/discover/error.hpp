#pragma once

// The error of a notebook folder scan: which rule stopped it, the relative path it concerns (empty
// for the notebook folder), its fixed sentence, and the I/O or format error it wraps.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "base/os/error.hpp"
#include "onestore/vocabulary/error.hpp"

namespace notebook::discover {

// What a discovery error wraps.
using Cause = std::variant<base::os::Error, onestore::store::Error>;

class Error {
  public:
    enum class Kind : std::uint8_t {
        // A listing or read failed: "Cannot read P: ..."
        Io,
        // A file is not a usable store: "Invalid notebook file P: ..."
        Document,
        // "Discovery limit exceeded at P"
        Limit,
        // "Directory changed during discovery: P"
        Changed,
        // "Invalid or unsupported directory entry: P"
        Entry,
    };

    [[nodiscard]] static Error io(std::string path, base::os::Error error);
    [[nodiscard]] static Error document(std::string path, onestore::store::Error error);
    [[nodiscard]] static Error limit(std::string path);
    [[nodiscard]] static Error changed(std::string path);
    [[nodiscard]] static Error entry(std::string path);

    // An error with a sentence of its own (`Io` when it wraps an I/O error, `Document` when it
    // wraps a format error, otherwise `Entry`), for callers that only pass one on.
    explicit Error(std::string sentence, std::optional<Cause> cause = std::nullopt);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& to_string() const { return sentence_; }
    const std::optional<Cause>& source() const { return cause_; }
    // The wrapped I/O error, if any.
    const base::os::Error* io_error() const;
    // Error { message: "...", cause: Error { ... }, kind: Io, path: "Notes" }
    std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;

  private:
    Error(Kind kind, std::string path, std::string sentence, std::optional<Cause> cause)
        : kind_(kind),
          path_(std::move(path)),
          sentence_(std::move(sentence)),
          cause_(std::move(cause)) {}

    Kind kind_ = Kind::Entry;
    std::string path_;
    std::string sentence_;
    std::optional<Cause> cause_;
};

std::string_view name(Error::Kind kind);

std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace notebook::discover
