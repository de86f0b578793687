/*
 * Sorts errno values into the platform layer's kinds and renders errors as text. The code is kept
 * beside its kind, so callers can branch on the kind while the text still shows the system's own
 * wording. Both text forms take the kind's name from one table indexed by the enum's value.
 */
#include "base/os/error.hpp"

#include <array>
#include <cerrno>
#include <system_error>

namespace base::os {

namespace {

// The order must follow the enum, since a kind's value is its index: NotFound is 2 and finds the
// third name. The assertion below checks only the count, so two swapped names would still compile.
constexpr std::array NAMES = {
    std::string_view{"WouldBlock"},
    std::string_view{"ResourceBusy"},
    std::string_view{"NotFound"},
    std::string_view{"AlreadyExists"},
    std::string_view{"InvalidInput"},
    std::string_view{"InvalidData"},
    std::string_view{"PermissionDenied"},
    std::string_view{"Unsupported"},
    std::string_view{"WriteZero"},
    std::string_view{"UnexpectedEof"},
    std::string_view{"FileTooLarge"},
    std::string_view{"NotADirectory"},
    std::string_view{"DirectoryNotEmpty"},
    std::string_view{"Interrupted"},
    std::string_view{"StaleNetworkFileHandle"},
    std::string_view{"Other"},
};
static_assert(NAMES.size() == static_cast<std::size_t>(LAST_KIND) + 1, "every kind has its name");

Kind kind_of_code(int code) {
    switch (code) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Where both codes share one value, a second label would be a duplicate case and fail to
        // compile.
        case EWOULDBLOCK:
#endif
            return Kind::WouldBlock;
        case EBUSY:
        case ETXTBSY:
            return Kind::ResourceBusy;
        case ENOENT:
            return Kind::NotFound;
        case EEXIST:
            return Kind::AlreadyExists;
        case EINVAL:
        case ENAMETOOLONG:
            return Kind::InvalidInput;
        case EPERM:
        case EACCES:
        case EROFS:
            return Kind::PermissionDenied;
        case ENOSYS:
        case EOPNOTSUPP:
            return Kind::Unsupported;
        case EFBIG:
            return Kind::FileTooLarge;
        case ENOTDIR:
            return Kind::NotADirectory;
        case ENOTEMPTY:
            return Kind::DirectoryNotEmpty;
        case EINTR:
            return Kind::Interrupted;
        case ESTALE:
            return Kind::StaleNetworkFileHandle;
        // Codes without a case, such as EISDIR, end here; their number survives in the error's
        // code.
        default:
            return Kind::Other;
    }
}

}  // namespace

std::string_view name(Kind kind) {
    return NAMES.at(static_cast<std::size_t>(kind));
}

Error Error::from_code(int code) {
    return Error{kind_of_code(code), code, {}};
}

std::string Error::to_string() const {
    std::string text{name(kind)};
    if (!message.empty()) {
        text += ": ";
        text += message;
    }
    if (code != 0) {
        // The colon is written once, after the kind. Code 2 alone gives "NotFound: " and the
        // system's text; with the message "index" it gives "NotFound: index " and then that text.
        // Code 0 adds nothing.
        text += message.empty() ? ": " : " ";
        text += std::generic_category().message(code);
        text += " (os error " + std::to_string(code) + ")";
    }
    return text;
}

std::string Error::debug() const {
    std::string text = "Error { kind: ";
    text += name(kind);
    text += ", code: " + std::to_string(code) + ", message: \"" + message + "\" }";
    return text;
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.to_string();
}

}  // namespace base::os
