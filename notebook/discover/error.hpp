#pragma once

// The error of a notebook folder scan: its own sentence, and the I/O or format error it wraps.
// Only what the notebook error needs of it so far; the scan itself comes with folder discovery.

#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "onestore/os/error.hpp"
#include "onestore/store/error.hpp"

namespace notebook::discover {

// What a discovery error wraps.
using Cause = std::variant<onestore::os::Error, onestore::store::Error>;

class Error {
  public:
    // `sentence` is the whole text shown ("Directory changed during discovery: Notes").
    explicit Error(std::string sentence, std::optional<Cause> cause = std::nullopt)
        : sentence_(std::move(sentence)), cause_(std::move(cause)) {}

    const std::string& to_string() const { return sentence_; }
    const std::optional<Cause>& source() const { return cause_; }
    // Error { message: "...", cause: Error { ... } }
    std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;

  private:
    std::string sentence_;
    std::optional<Cause> cause_;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace notebook::discover
