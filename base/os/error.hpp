#pragma once

// The error of the platform layer: every file, folder and lock call fails with a kind the callers
// decide on, the system's code and a message.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace base::os {

// What kind of failure a file-system call met. The kinds survive from the operating system up to
// the status panel, so callers decide on them: `WouldBlock` means another process holds the file,
// `ResourceBusy` that it changed under us, `Interrupted` is retried.
enum class Kind : std::uint8_t {
    WouldBlock,
    ResourceBusy,
    NotFound,
    AlreadyExists,
    InvalidInput,
    InvalidData,
    PermissionDenied,
    Unsupported,
    WriteZero,
    UnexpectedEof,
    FileTooLarge,
    NotADirectory,
    DirectoryNotEmpty,
    Interrupted,
    // A handle to a copy that changed under it (a share's stale handle, a host's moved-on copy).
    StaleNetworkFileHandle,
    Other,
};

inline constexpr Kind LAST_KIND = Kind::Other;

// The diagnostic name of a kind ("WouldBlock").
std::string_view name(Kind kind);

// A plain I/O error: a kind, the system's error code when the system gave one (0 otherwise) and
// a message when there is more to say than the kind (a fixed sentence, or an inner error's text).
struct Error {
    Kind kind = Kind::Other;
    int code = 0;
    std::string message;

    // The error of a failed system call, from its errno value.
    [[nodiscard]] static Error from_code(int code);
    [[nodiscard]] static Error with(Kind kind, std::string_view message) {
        return Error{kind, 0, std::string(message)};
    }

    // "WouldBlock: Resource temporarily unavailable (os error 11)"
    std::string to_string() const;
    // Error { kind: WouldBlock, code: 11, message: "..." }
    std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace base::os
