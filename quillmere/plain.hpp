#pragma once

// Failures worded for the user, and the current time as stamps want it. An I/O failure's kind
// comes from the system's error number when it has one (the Linux form of the Windows error-code
// table), else from the kind the program made it with.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/os/error.hpp"
#include "quillmere/error.hpp"

namespace quillmere {

enum class IoKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    ReadOnlyFilesystem,
    ConnectionRefused,
    ConnectionReset,
    HostUnreachable,
    NetworkUnreachable,
    ConnectionAborted,
    NotConnected,
    NetworkDown,
    BrokenPipe,
    TimedOut,
    AlreadyExists,
    WouldBlock,
    ResourceBusy,
    StorageFull,
    QuotaExceeded,
    TooManyOpenFiles,
    OutOfMemory,
    CrossesDevices,
    InvalidInput,
    InvalidData,
    Unsupported,
    InvalidFilename,
    NotSeekable,
    DirectoryNotEmpty,
    FileTooLarge,
    NotADirectory,
    IsADirectory,
    InputOutput,
    Deadlock,
    TooManyLinks,
    FilesystemLoop,
    AddressInUse,
    AddressNotAvailable,
    WriteZero,
    UnexpectedEof,
    Interrupted,
    // An error the program made with no kind of its own: its text is the sentence.
    Other,
    // A system error number with no kind of its own.
    Uncategorized,
};

// The kind of a system error number.
IoKind kind_of_errno(int code);
// The kind of a platform I/O error.
IoKind kind_of(const base::os::Error& error);

// The I/O kind inside `error`: a platform I/O error's, or that of the I/O error a notebook error
// carries; none for anything else.
std::optional<IoKind> io_kind(const Error& error);

// Why a notebook's structure lock was refused (the I/O kind stays WouldBlock): another change
// of ours holds it, not another program.
inline constexpr std::string_view STRUCTURE_BUSY =
    "Another change to this notebook is under way. Try again in a moment.";

// The sentence for a failed action on the thing `noun` names ("page"); a format error's offset
// and an I/O error's number are left to the log.
std::string plain(const Error& error, std::string_view noun);

// Now as file-time ticks (100 ns since 1601-01-01 UTC), never before 1970-01-01.
std::uint64_t filetime();
// A wall-clock time (since 1970-01-01 UTC) as file-time ticks, times before 1970 as 1970.
std::uint64_t filetime_of(std::chrono::nanoseconds since_1970);

// The tick of 1970-01-01 00:00 UTC.
inline constexpr std::uint64_t UNIX_EPOCH_TICKS = 116444736000000000;

}  // namespace quillmere
