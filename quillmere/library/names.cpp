/*
 * Turns paths and stored data into the text the window shows: a tab takes the section's own name
 * when the section was readable and carries one, and otherwise falls back on its path. The names a
 * user gave come from a JSON file that is read afresh at each lookup and counts as empty if any
 * part of it fails to parse. Closing sessions shares no state with the rest.
 */
#include "quillmere/library/names.hpp"

#include <iostream>

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/json/reader.hpp"

namespace quillmere::library {

namespace {

// 43 bytes, compared byte for byte.
constexpr std::string_view DELETED_PAGES = "OneNote_RecycleBin/OneNote_DeletedPages.one";

std::string last_component(const std::filesystem::path& path) {
    std::filesystem::path last = path.filename();
    // "/a/b/" names b.
    if (last.empty() && path.has_parent_path() && path.parent_path() != path) {
        last = path.parent_path().filename();
    }
    // Still empty for "/", which is its own parent and so skips the step above.
    return base::unicode::lossy_utf8(last.native());
}

}  // namespace

std::string file_name(const std::filesystem::path& path) {
    if (auto canonical = base::os::canonical(path)) {
        std::string last = last_component(*canonical);
        // A canonical form without a last component, such as "/", falls through to the path as
        // given.
        if (!last.empty()) return last;
    }
    return last_component(path);
}

std::string entry_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "Work/Plan.one" gives "Plan", and ".one" alone gives an empty name.
    if (last.size() >= 4 && last.ends_with(".one")) last.remove_suffix(4);
    return std::string(last);
}

std::string section_name(std::string_view path, const std::optional<std::string>& name) {
    if (name) return *name;
    // Tested as a suffix, so a recycle bin inside a deeper folder matches too.
    if (path.ends_with(DELETED_PAGES)) return "Deleted Pages";
    const std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    // Only the last extension goes: "a.b.one" becomes "a.b". A dot in first place, as in ".one",
    // belongs to the name, and ".." would otherwise be cut to ".".
    if (last != ".." && dot != std::string_view::npos && dot != 0) last = last.substr(0, dot);
    return base::unicode::lossy_utf8(last);
}

std::vector<Tab> tabs(std::span<const notebook::discover::Section* const> sections) {
    std::vector<Tab> made;
    made.reserve(sections.size());
    for (const auto* section : sections) {
        if (const auto* readable = section->readable()) {
            made.push_back(
                Tab{section->path, section_name(section->path, readable->name), readable->color});
        } else {
            // Locked or unreadable: its contents, and so its own name and colour, are unknown.
            made.push_back(Tab{section->path, section_name(section->path, std::nullopt), {}});
        }
    }
    return made;
}

std::map<std::string, std::string> read_display_names(const std::filesystem::path& file) {
    auto bytes = base::os::read_whole(file, DISPLAY_NAMES_LIMIT);
    if (!bytes) return {};
    onestore::json::Reader in{std::span<const std::uint8_t>(*bytes)};
    std::map<std::string, std::string> names;
    if (!in.open('{', "an object")) return {};
    while (true) {
        auto key = in.key();
        if (!key) return {};
        // No key, as opposed to a failed read, means the object has ended.
        if (!*key) break;
        std::string name(**key);
        if (!in.colon()) return {};
        auto value = in.string();
        if (!value) return {};
        // When a key is repeated, its last value wins.
        names.insert_or_assign(std::move(name), std::string(*value));
    }
    // A failure here drops the members already gathered, so a caller never sees part of a file.
    if (!in.finish()) return {};
    return names;
}

std::optional<std::string> display_name(const std::filesystem::path& cache,
                                        std::string_view address) {
    auto names = read_display_names(cache / "display-names.json");
    const auto found = names.find(std::string(address));
    if (found == names.end()) return std::nullopt;
    return std::move(found->second);
}

void close(std::vector<notebook::session::Section> sessions) {
    for (auto& session : sessions) {
        if (auto closed = notebook::session::Section::close(std::move(session)); !closed) {
            std::cerr << "Synchronization stopped: " << closed.error().to_string() << '\n';
        }
    }
}

}  // namespace quillmere::library
