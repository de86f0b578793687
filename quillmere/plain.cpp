/*
 * Sorts the program's errors into kinds, words them as one sentence for the user, and turns clock
 * times into file-time ticks. An error goes from plain through io_kind to kind_of, which goes by
 * the system's error number when there is one and by the program's own kind otherwise; plain then
 * picks the sentence for that kind. An error with no I/O failure inside is worded as damage or by
 * its own text. The time functions stand apart from this, and nothing here keeps state.
 */
#include "quillmere/plain.hpp"

#include <cerrno>

#include "base/os/clock.hpp"

namespace quillmere {

// InvalidData, WriteZero, UnexpectedEof and Other never come from here, so these four kinds show
// that the error carried no system number.
IoKind kind_of_errno(int code) {
    switch (code) {
        case ENOENT:
            return IoKind::NotFound;
        case EPERM:
        case EACCES:
            return IoKind::PermissionDenied;
        case EROFS:
            return IoKind::ReadOnlyFilesystem;
        case ECONNREFUSED:
            return IoKind::ConnectionRefused;
        case ECONNRESET:
            return IoKind::ConnectionReset;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return IoKind::HostUnreachable;
        case ENETUNREACH:
            return IoKind::NetworkUnreachable;
        case ECONNABORTED:
            return IoKind::ConnectionAborted;
        case ENOTCONN:
            return IoKind::NotConnected;
        case ENETDOWN:
            return IoKind::NetworkDown;
        case EPIPE:
            return IoKind::BrokenPipe;
        case ETIMEDOUT:
            return IoKind::TimedOut;
        case EEXIST:
            return IoKind::AlreadyExists;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // On Linux both names have the same value, and a second label with that value would not
        // compile.
        case EWOULDBLOCK:
#endif
            return IoKind::WouldBlock;
        case EBUSY:
        case ETXTBSY:
            return IoKind::ResourceBusy;
        case ENOSPC:
            return IoKind::StorageFull;
        case EDQUOT:
            return IoKind::QuotaExceeded;
        case EMFILE:
        case ENFILE:
            return IoKind::TooManyOpenFiles;
        case ENOMEM:
            return IoKind::OutOfMemory;
        case EXDEV:
            return IoKind::CrossesDevices;
        case EINVAL:
            return IoKind::InvalidInput;
        case ENOSYS:
        case EOPNOTSUPP:
            return IoKind::Unsupported;
        case ENAMETOOLONG:
            return IoKind::InvalidFilename;
        case ESPIPE:
            return IoKind::NotSeekable;
        case ENOTEMPTY:
            return IoKind::DirectoryNotEmpty;
        case EFBIG:
            return IoKind::FileTooLarge;
        case ENOTDIR:
            return IoKind::NotADirectory;
        case EISDIR:
            return IoKind::IsADirectory;
        case EIO:
            return IoKind::InputOutput;
        case EDEADLK:
            return IoKind::Deadlock;
        case EMLINK:
            return IoKind::TooManyLinks;
        case ELOOP:
            return IoKind::FilesystemLoop;
        case EADDRINUSE:
            return IoKind::AddressInUse;
        case EADDRNOTAVAIL:
            return IoKind::AddressNotAvailable;
        case EINTR:
            return IoKind::Interrupted;
        default:
            // ESTALE is among the numbers that land here, which agrees with kind_of's answer for
            // StaleNetworkFileHandle.
            return IoKind::Uncategorized;
    }
}

// A non-zero number wins over the kind stored beside it: kind Other with code ENOSPC comes out as
// StorageFull.
IoKind kind_of(const base::os::Error& error) {
    if (error.code != 0) return kind_of_errno(error.code);
    // Without a default, a compiler that warns about enum switches can point out a kind added
    // later that has no case here.
    switch (error.kind) {
        case base::os::Kind::WouldBlock:
            return IoKind::WouldBlock;
        case base::os::Kind::ResourceBusy:
            return IoKind::ResourceBusy;
        case base::os::Kind::NotFound:
            return IoKind::NotFound;
        case base::os::Kind::AlreadyExists:
            return IoKind::AlreadyExists;
        case base::os::Kind::InvalidInput:
            return IoKind::InvalidInput;
        case base::os::Kind::InvalidData:
            return IoKind::InvalidData;
        case base::os::Kind::PermissionDenied:
            return IoKind::PermissionDenied;
        case base::os::Kind::Unsupported:
            return IoKind::Unsupported;
        case base::os::Kind::WriteZero:
            return IoKind::WriteZero;
        case base::os::Kind::UnexpectedEof:
            return IoKind::UnexpectedEof;
        case base::os::Kind::FileTooLarge:
            return IoKind::FileTooLarge;
        case base::os::Kind::NotADirectory:
            return IoKind::NotADirectory;
        case base::os::Kind::DirectoryNotEmpty:
            return IoKind::DirectoryNotEmpty;
        case base::os::Kind::Interrupted:
            return IoKind::Interrupted;
        // A network file whose handle the server no longer knows: no kind of its own here.
        case base::os::Kind::StaleNetworkFileHandle:
            return IoKind::Uncategorized;
        case base::os::Kind::Other:
            return IoKind::Other;
    }
    return IoKind::Other;
}

// Looks for an I/O error in the error itself, then one level down in a notebook error. None tells
// plain that the failure was not an I/O one.
std::optional<IoKind> io_kind(const Error& error) {
    if (const auto* io = error.io_error()) return kind_of(*io);
    if (const auto* notebook = error.notebook_error()) {
        if (const auto* io = notebook->io_error()) return kind_of(*io);
    }
    return std::nullopt;
}

// The tests go from the special to the general: the refused structure lock, errors without an I/O
// kind, then the kinds. The noun must read well after "This": "page" gives "This page was moved or
// deleted."
std::string plain(const Error& error, std::string_view noun) {
    // Its own words: the notebook is not in use elsewhere, another change of ours is.
    if (const auto* io = error.io_error();
        io && io->kind == base::os::Kind::WouldBlock && io->message == STRUCTURE_BUSY) {
        // This has to come before the switch, where WouldBlock would say that the page is in use.
        // The whole message is compared, so a refusal made with other words gets that general
        // sentence.
        return std::string(STRUCTURE_BUSY);
    }
    const std::optional<IoKind> kind = io_kind(error);
    const auto with_noun = [noun](std::string_view before, std::string_view after) {
        return std::string(before) + std::string(noun) + std::string(after);
    };
    if (!kind) {
        // A format error's text (what failed at which byte) is for the log, not the user.
        const auto* notebook = error.notebook_error();
        if (error.store_error() || (notebook && notebook->document_error())) {
            return with_noun("This ", " is damaged and can't be read.");
        }
        // Neither an I/O failure nor a damaged format: the error's own text reaches the user
        // unchanged.
        return error.to_string();
    }
    switch (*kind) {
        case IoKind::NotFound:
            return with_noun("This ", " was moved or deleted.");
        case IoKind::PermissionDenied:
        case IoKind::ReadOnlyFilesystem:
            return with_noun("You don't have permission to use this ", ".");
        // For the network kinds the noun is left out, since the trouble lies with the connection.
        case IoKind::ConnectionRefused:
        case IoKind::ConnectionReset:
        case IoKind::HostUnreachable:
        case IoKind::NetworkUnreachable:
        case IoKind::ConnectionAborted:
        case IoKind::NotConnected:
        case IoKind::NetworkDown:
        case IoKind::BrokenPipe:
        case IoKind::TimedOut:
            return "The server can't be reached. Check your connection, then try again.";
        case IoKind::AlreadyExists:
            return "Something with that name is already there. Choose another name.";
        case IoKind::WouldBlock:
        case IoKind::ResourceBusy:
            return with_noun("This ", " is in use. Try again in a moment.");
        case IoKind::StorageFull:
        case IoKind::QuotaExceeded:
            return "The disk is full. Free up space, then try again.";
        // Only an error without a system number gets here, so its own text is shown instead of a
        // general sentence.
        case IoKind::Other:
            return error.to_string();
        // Takes the rest, such as TooManyOpenFiles, IsADirectory and Uncategorized. A kind added
        // to IoKind also ends here, with no compiler warning, until it gets a case.
        default:
            return with_noun("Something went wrong with this ", ". Try again.");
    }
}

std::uint64_t filetime() {
    return filetime_of(base::os::system_time());
}

std::uint64_t filetime_of(std::chrono::nanoseconds since_1970) {
    // Zero and negative times must stop here, because the cast below would make a negative count a
    // huge unsigned one.
    if (since_1970.count() <= 0) return UNIX_EPOCH_TICKS;
    // The division drops what is left of a tick: 199 ns is 1 tick, and one second is 10,000,000
    // ticks, giving 116444736010000000. The largest 64-bit count adds about 9.2e16 ticks, so the
    // sum cannot overflow.
    return UNIX_EPOCH_TICKS + static_cast<std::uint64_t>(since_1970.count()) / 100;
}

}  // namespace quillmere
