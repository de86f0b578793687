#pragma once

// The program offered in the desktop's Open With lists of OneNote files and as the handler of its
// "quillmere" links, for this user only: a desktop entry, a MIME package for the three file
// types (the system's database knows none of them), and the desktop's databases brought up to
// date. It never becomes the default program of those files; a link handler is set only where
// none is chosen.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillmere/platform/folders.hpp"

namespace quillmere::platform {

// The files' MIME type and the links' scheme handler type.
inline constexpr std::string_view ONENOTE_TYPE = "application/onenote";
inline constexpr std::string_view SCHEME_TYPE = "x-scheme-handler/quillmere";
inline constexpr std::string_view DESKTOP_FILE = "quillmere.desktop";

// One argument of an Exec value: quoted, with '"', '`', '$' and '\' escaped and '%' doubled.
std::string exec_argument(std::string_view argument);
// The desktop entry that starts `program` with the files or link chosen.
std::string desktop_entry(const std::filesystem::path& program);
// The MIME package naming the three file types.
std::string_view mime_package();
// `mimeapps` ("mimeapps.list") with this program as the link handler, when it names none; none
// when it already names one.
std::optional<std::string> with_scheme_handler(std::string_view mimeapps);

// Whether `program` lies below a folder that holds "CACHEDIR.TAG" (a build folder).
bool below_cache_tag(const std::filesystem::path& program);

// Writes the entry, the package and the link handler into the user's folders that `environment`
// names, then runs "update-mime-database" and "update-desktop-database" where they are
// installed. Each step stands alone: a failure is one line on standard error, and the next is
// tried.
void offer_to_open(const std::filesystem::path& program, const Environment& environment);

}  // namespace quillmere::platform
