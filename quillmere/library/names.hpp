#pragma once

// The names the window shows for notebooks, entries and sections, the section tabs of a listing's
// folder, the user's own names for notebooks ("display-names.json" of the cache folder), and
// closing section sessions off the UI thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/discover/records.hpp"
#include "notebook/session/section.hpp"

namespace quillmere::library {

// One section tab.
struct Tab {
    // The section's path in the notebook (relative, "/"-separated).
    std::string path;
    std::string name;
    std::optional<std::uint32_t> color;

    friend bool operator==(const Tab&, const Tab&) = default;
};

// The last component of the path's canonical form, else of the path as given; empty when none.
std::string file_name(const std::filesystem::path& path);
// The text after the last "/" without a final ".one" (case-sensitive).
std::string entry_name(std::string_view path);
// The given name; else "Deleted Pages" for the recycle bin's deleted pages; else the stem of the
// path's last component.
std::string section_name(std::string_view path, const std::optional<std::string>& name);

// The tabs of one folder's sections, in the order given.
std::vector<Tab> tabs(std::span<const notebook::discover::Section* const> sections);

// The display-names file is a few hundred bytes; anything past this is not ours.
inline constexpr std::uint64_t DISPLAY_NAMES_LIMIT = 1024 * 1024;

// The members of a JSON object whose values are all strings; empty on any failure.
std::map<std::string, std::string> read_display_names(const std::filesystem::path& file);
// The user's name for the notebook at exactly this address, from the cache folder's file.
std::optional<std::string> display_name(const std::filesystem::path& cache,
                                        std::string_view address);

// Closes each session in turn; a sync worker that ended with an error is reported on standard
// error and the others are still closed.
void close(std::vector<notebook::session::Section> sessions);

}  // namespace quillmere::library
