#pragma once

// What the structure operations of a notebook work on: an entry of a folder (a section file or a
// section group) as its table of contents knows it, by the 16-byte identity that keys it there,
// and the plain path helpers those operations share. Paths are notebook-relative, "/"-separated
// and compared byte for byte; names that the user gives are compared as Windows does, ignoring
// the case of ASCII letters.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "notebook/connection.hpp"
#include "notebook/discover/records.hpp"
#include "notebook/session/storage.hpp"

namespace notebook::session {

// The root-level section group that is the notebook's recycle bin.
inline constexpr std::string_view RECYCLE_BIN = "OneNote_RecycleBin";
// The name of a table of contents this program writes.
inline constexpr std::string_view TOC_NAME = "Open Notebook.onetoc2";
// The bin's section of deleted pages, and the colour it is made with.
inline constexpr std::string_view DELETED_PAGES = "OneNote_DeletedPages.one";
inline constexpr std::uint32_t DELETED_PAGES_COLOUR = 0xE1E1E1;

struct Entry {
    // The last path component: a section's file name with its extension, or a folder name.
    std::string name;
    // A section's file identity, a group's table identity; none for a copy set aside whose name no
    // unresolved reference of the folder's table carries.
    std::optional<Identity16> identity;
    // A section discovery set aside as a duplicate copy; never a folder.
    bool set_aside = false;

    // The entry of one discovered section of `folder`.
    static Entry of(const discover::Folder& folder, const discover::Section& section);

    friend bool operator==(const Entry&, const Entry&) = default;
};

// A path split at its last "/": (parent folder, name); the parent is "" at the root.
std::pair<std::string_view, std::string_view> split(std::string_view path);

// Equal ignoring the case of ASCII letters.
bool equal_ascii_case(std::string_view a, std::string_view b);

// A name whose ASCII-lower-cased form ends in ".one" is a section, any other a section group.
bool is_section_name(std::string_view name);

// Whether `path` is the recycle bin or would become it: the root-level name "OneNote_RecycleBin",
// in any ASCII letter case.
bool is_bin_path(std::string_view path);

// Whether the table of contents `bytes` lists an entry with `identity`. A table without a root or
// whose root is not a table's lists nothing; bytes that do not read are a Document error.
[[nodiscard]] Result<bool> lists(std::span<const std::uint8_t> bytes, const Identity16& identity);

}  // namespace notebook::session
