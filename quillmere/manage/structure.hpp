#pragma once

// Changes of a notebook's structure that rewrite its files, run on a job of their own under the
// notebook's structure lock. Each builds its outcome: the notebook listed anew with the section
// it changed.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "quillmere/error.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/protection/secret.hpp"

namespace quillmere::manage {

// A section protected with `password` (none: unprotected), opened now with `key` (none: an
// unprotected section).
struct Password {
    std::string path;
    std::optional<protection::Secret> password;
    std::optional<library::Key> key;
};

using Structure = std::variant<Password>;

// The notebook after a change, and the section to show in it.
struct Changed {
    std::shared_ptr<library::Library> library;
    std::string section;
};

// The name of the temporary file a rewritten section goes to first, beside it.
std::string temporary_name(std::string_view file_name);
// The pending-edits refusal, as a thing in use.
inline constexpr std::string_view EDITS_WAIT = "Edits to the section wait to be published";
// The section file was written elsewhere after it was read: it stays as it is.
inline constexpr std::string_view CHANGED_MEANWHILE =
    "The section changed on disk while its password was being set, so it was left as it is. "
    "Try again.";

// The section rewritten whole with its new protection beside itself, then put in place only while
// it is still the file that was read; its cache is removed, the table of contents learns its new
// identity and the notebook is listed again, the new key kept there. Blocks: runs on a job.
[[nodiscard]] std::expected<Changed, Error> change(const std::shared_ptr<library::Library>& library,
                                                   Password change);
// The same on a session of the library's notebook the caller opened, over the storage it chose.
[[nodiscard]] std::expected<Changed, Error> change(const std::shared_ptr<library::Library>& library,
                                                   notebook::session::Notebook notebook,
                                                   Password change);

}  // namespace quillmere::manage
