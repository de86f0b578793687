/*
 * Gives a folder scan its access to a notebook on a local disk, and holds the default answers for
 * sources that can do less. Local resolves relative paths through path, which checks the
 * components, follows links and refuses a result outside the root, before the base layers list,
 * read or rename anything. Listing also turns a cloud client's placeholders into entries under the
 * names they stand for. Failures come back as values, and the first one ends the call.
 */
#include "notebook/discover/source.hpp"

#include <algorithm>
#include <set>

#include "base/os/dir.hpp"
#include "base/os/file.hpp"
#include "base/result/try.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/json/reader.hpp"

namespace notebook::discover {

namespace os = base::os;

namespace {

// Code 0 and no message, so io_text shows such an error by the name of its kind.
[[nodiscard]] os::Error fail(os::Kind kind) {
    return os::Error{kind, 0, {}};
}

bool utf8(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    return onestore::json::valid_utf8(begin, begin + text.size());
}

// The inner name of a cloud placeholder (".X.one.icloud" stands for "X.one"), or none.
std::optional<std::string_view> placeholder_inner(std::string_view name) {
    constexpr std::string_view ENDING = ".icloud";
    if (name.size() <= 7 || name.front() != '.' || !name.ends_with(ENDING)) return std::nullopt;
    // ".Notes.one.icloud" has 17 bytes, so this takes 17 - 1 - 7 = 9 bytes from offset 1:
    // "Notes.one".
    const auto inner = name.substr(1, name.size() - 1 - ENDING.size());
    if (inner.empty()) return std::nullopt;
    if (!ends_with_ascii(inner, ".one") && !ends_with_ascii(inner, ".onetoc2")) {
        return std::nullopt;
    }
    return inner;
}

EntryKind kind_of(os::FolderEntry::Type type) {
    switch (type) {
        case os::FolderEntry::Type::Folder:
            return EntryKind::Folder;
        case os::FolderEntry::Type::Link:
            return EntryKind::Link;
        // Whatever is neither a folder nor a link counts as a file.
        default:
            return EntryKind::File;
    }
}

// Whether `path` lies inside `root`, component by component.
bool within(const std::filesystem::path& path, const std::filesystem::path& root) {
    // Comparing whole components keeps "/n/Work2" out of the root "/n/Work", which a plain text
    // prefix would let in. The root itself passes. Both paths must be canonical, because ".." is
    // compared here like any other name.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

// Local doesn't override this, so it has no separate copy to offer.
std::optional<std::vector<std::uint8_t>> Source::copy(std::string_view, const Identity&) {
    return std::nullopt;
}

IoResult<void> Source::restore(std::string_view, std::string_view) {
    return std::unexpected(fail(os::Kind::Unsupported));
}

bool relative_path(std::string_view relative) {
    if (relative.empty()) return true;
    for (;;) {
        const auto slash = relative.find('/');
        // Without a slash, find gives npos and substr takes the whole rest. "a/" checks "a" and
        // then the empty string.
        if (!component(relative.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        relative.remove_prefix(slash + 1);
    }
}

namespace source {

IoResult<std::filesystem::path> Local::path(std::string_view relative) const {
    if (!relative_path(relative)) return std::unexpected(fail(os::Kind::InvalidInput));
    auto resolved = os::canonical(relative.empty() ? root_ : root_ / std::string(relative));
    if (!resolved) return std::unexpected(resolved.error());
    // Checked after resolving, because a link below the root can lead out of it.
    if (!within(*resolved, root_)) return std::unexpected(fail(os::Kind::PermissionDenied));
    return resolved;
}

IoResult<std::vector<Entry>> Local::entries(std::string_view folder, std::uint64_t limit) {
    ASSIGN_OR_RETURN(auto at, path(folder));
    ASSIGN_OR_RETURN(auto listed, os::list_folder(at, limit));
    // Holds views into listed, which must stay unchanged while they are used. The set is complete
    // before the second loop starts because a placeholder may be listed ahead of its file.
    std::set<std::string_view> names;
    for (const auto& entry : listed) {
        // One name that isn't valid UTF-8 fails the whole listing.
        if (!utf8(entry.name)) return std::unexpected(fail(os::Kind::InvalidData));
        names.insert(entry.name);
    }
    std::vector<Entry> out;
    out.reserve(listed.size());
    for (const auto& entry : listed) {
        if (const auto inner = placeholder_inner(entry.name)) {
            // The file itself is here: its placeholder is only a leftover of the cloud client.
            if (names.contains(*inner)) continue;
            // Size and time are those of the placeholder, not of the file it stands for.
            out.push_back(
                Entry{std::string(*inner), EntryKind::Placeholder, entry.size, entry.modified});
            continue;
        }
        out.push_back(Entry{entry.name, kind_of(entry.type), entry.size, entry.modified});
    }
    return out;
}

IoResult<std::vector<std::uint8_t>> Local::read(std::string_view file, std::uint64_t limit) {
    ASSIGN_OR_RETURN(auto at, path(file));
    return onestore::commit::read_file_limited(at, limit);
}

IoResult<void> Local::restore(std::string_view from, std::string_view to) {
    // Only the folder part of the target goes through path below, so the whole of it is checked
    // here first.
    if (!relative_path(to)) return std::unexpected(fail(os::Kind::InvalidInput));
    ASSIGN_OR_RETURN(auto source, path(from));
    // The target is missing, so it cannot be resolved itself: its folder is, and must be inside.
    const auto slash = to.rfind('/');
    // "A/x.one" gives the folder "A" and the name "x.one"; "x.one" gives the empty path, which is
    // the root.
    ASSIGN_OR_RETURN(auto folder, path(slash == std::string_view::npos ? std::string_view{}
                                                                       : to.substr(0, slash)));
    const auto name = slash == std::string_view::npos ? to : to.substr(slash + 1);
    return os::rename_no_replace(source, folder / std::string(name));
}

// Builds the form that placeholder_inner takes apart, but for files of other endings too:
// "/n/x.one" gives "/n/.x.one.icloud".
std::optional<std::filesystem::path> placeholder(const std::filesystem::path& path) {
    if (!path.has_filename()) return std::nullopt;
    const auto name = path.filename().string();
    if (!utf8(name)) return std::nullopt;
    return path.parent_path() / ("." + name + ".icloud");
}

}  // namespace source

}  // namespace notebook::discover
