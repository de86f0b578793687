#pragma once

// A page of an open section found by its title, as the command line names one.

#include <string_view>

#include "notebook/session/section.hpp"
#include "onestore/section/section.hpp"
#include "quillmere/library/library.hpp"

namespace quillmere::library {

// The first page whose title equals `title` byte for byte; none is "No page titled "T" in P", P
// the section's path as the user gave it.
[[nodiscard]] Result<onestore::section::PageEntry> page_titled(
    const notebook::session::Section& section, std::string_view title, std::string_view path);

}  // namespace quillmere::library
