/*
 * Turns discovered sections into the entries that the structure operations work on, and answers
 * their questions about paths, names and tables of contents. The functions keep no state between
 * calls, so each answer rests on its arguments alone. The name tests fold ASCII case, while an
 * identity is matched exactly.
 */
#include "notebook/session/entry.hpp"

#include <algorithm>
#include <vector>

#include "onestore/section/read_only.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace notebook::session {

namespace {

// Bytes outside A to Z pass unchanged, so the bytes of a non-ASCII UTF-8 character must match
// exactly.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Entry Entry::of(const discover::Folder& folder, const discover::Section& section) {
    Entry entry;
    entry.name = std::string(discover::last_component(section.path));
    entry.set_aside = section.duplicate;
    if (!section.duplicate) {
        entry.identity = section.identity;
        return entry;
    }
    // A copy carries another section's file identity: the table knows it, if at all, by name.
    if (folder.toc) {
        // The first reference with a matching file name wins, and one without a file name is
        // passed over. With no match the identity stays empty, and `Notebook::rename` then leaves
        // the table alone.
        const auto reference = std::ranges::find_if(folder.unresolved, [&](const auto& r) {
            return r.filename && equal_ascii_case(*r.filename, entry.name);
        });
        if (reference != folder.unresolved.end()) entry.identity = reference->file;
    }
    return entry;
}

std::pair<std::string_view, std::string_view> split(std::string_view path) {
    // "a/b/c.one" gives ("a/b", "c.one"). Both views point into `path`, so its text must outlive
    // them.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view{}, path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

bool is_section_name(std::string_view name) {
    return discover::ends_with_ascii(name, ".one");
}

bool is_bin_path(std::string_view path) {
    return equal_ascii_case(path, RECYCLE_BIN);
}

Result<bool> lists(std::span<const std::uint8_t> bytes, const Identity16& identity) {
    auto file =
        onestore::section::ReadOnly::parse(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!file) return std::unexpected(Error::document(file.error()));
    auto table = file->table();
    if (!table) {
        // Told apart from an unreadable table because false lets `Notebook::rename` go on and add
        // the entry, while an error stops it.
        if (table.error().kind == onestore::store::EditKind::MissingTocRoot) return false;
        return std::unexpected(Error::document(table.error()));
    }
    return std::ranges::any_of(table->entries,
                               [&](const auto& entry) { return entry.identity == identity; });
}

}  // namespace notebook::session
