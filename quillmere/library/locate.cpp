/*
 * Sorts a path by a fixed sequence of tests: the disk says whether it is a folder, then the
 * extension picks the kind. A section file takes a longer way, climbing its parent folders and
 * asking the disk at each for a table of contents to find the notebook it belongs to. Nothing is
 * kept between calls, and a folder that cannot be read counts as a plain "no" rather than an
 * error. Percent-decoding stands apart from this and works on text alone.
 */
#include "quillmere/library/locate.hpp"

#include <cstdint>

#include "base/os/dir.hpp"
#include "base/os/folder.hpp"
#include "base/unicode/unicode.hpp"

namespace quillmere::library {

namespace {

// A folder of a notebook tree holds a few dozen entries; a climb never lists a huge one whole.
constexpr std::uint64_t LISTING_LIMIT = 100000;

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string extension_of_name(std::string_view name) {
    if (name == "..") return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return lower_ascii(std::string(name.substr(dot + 1)));
}

// A path whose attributes cannot be read counts as no folder, so a missing "x.one" still goes on
// to the extension tests.
bool is_folder(const std::filesystem::path& path) {
    const auto found = base::os::attributes(path, true);
    return found && found->type == base::os::EntryType::Folder;
}

// Whether `folder` holds an entry with the extension "onetoc2"; a folder that cannot be listed
// holds none, which stops the climb.
bool holds_table_of_contents(const std::filesystem::path& folder) {
    const auto entries = base::os::list_folder(folder, LISTING_LIMIT);
    if (!entries) return false;
    for (const auto& entry : *entries) {
        if (extension_of_name(entry.name) == "onetoc2") return true;
    }
    return false;
}

// The topmost folder of an unbroken run with tables of contents is the notebook. With them in
// "Work" and "Work/Group", "Work/Group/x.one" gives folder "Work" and section "Group/x.one"; a
// folder without one ends the climb, whatever lies above it.
std::optional<Located> locate_section(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty()) return Located{Located::Section{path}};
    std::optional<std::filesystem::path> notebook;
    for (std::filesystem::path folder = parent;;) {
        if (!holds_table_of_contents(folder)) break;
        notebook = folder;
        const std::filesystem::path up = folder.parent_path();
        // The parent of a root is the root itself, so without this test the climb would never end
        // there.
        if (up.empty() || up == folder) break;
        folder = up;
    }
    if (!notebook) return Located{Located::Section{path}};
    std::string section;
    for (const auto& part : path.lexically_relative(*notebook)) {
        if (!section.empty()) section += '/';
        section += base::unicode::lossy_utf8(part.native());
    }
    return Located{Located::Notebook{*notebook, std::move(section)}};
}

}  // namespace

std::string extension_of(const std::filesystem::path& path) {
    return extension_of_name(path.filename().native());
}

std::optional<Located> locate(const std::filesystem::path& path) {
    // Asked before the extension, so a folder named "x.one" is a notebook; no table of contents is
    // required of it.
    if (is_folder(path)) return Located{Located::Notebook{path, std::nullopt}};
    const std::string extension = extension_of(path);
    if (extension == "one") return locate_section(path);
    if (extension == "onepkg") return Located{Located::Package{path}};
    if (extension == "onetoc2") {
        const std::filesystem::path parent = path.parent_path();
        if (parent.empty()) return std::nullopt;
        return Located{Located::Notebook{parent, std::nullopt}};
    }
    return std::nullopt;
}

std::string decode(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Bytes are gathered first and read as UTF-8 only at the end, since one character may span
    // several escapes: "%C3%A9" is one letter.
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hexadecimal digits after it stays as it is, as in "5%" or "%4".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            // Together with the loop's own step this passes the whole escape; decoded bytes are
            // not looked at again, so "%2541" gives "%41".
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return base::unicode::lossy_utf8(bytes);
}

}  // namespace quillmere::library
