/*
 * Finds sections and section groups in a notebook's folder tree by identity or by path. Both
 * lookups share one breadth-first walk over what entries lists for each folder, so of two matches
 * the one nearer the root wins.
 */
#include "quillmere/undo/change.hpp"

#include <algorithm>
#include <deque>

namespace quillmere::undo {

namespace {

constexpr std::string_view RECYCLE_BIN = "OneNote_RecycleBin";

// An identity of sixteen zero bytes counts as none, which keeps such a group out of the listing.
bool has_identity(const Identity& identity) {
    return std::any_of(identity.begin(), identity.end(), [](std::uint8_t b) { return b != 0; });
}

// The first entry of a folder, folders taken breadth first from the root, that `wanted` accepts.
template <class Wanted>
std::optional<std::pair<const notebook::discover::Folder*, Entry>> first_entry(
    const notebook::discover::Folder& root, const Wanted& wanted) {
    std::deque<const notebook::discover::Folder*> queue{&root};
    while (!queue.empty()) {
        const auto* folder = queue.front();
        queue.pop_front();
        for (auto& entry : entries(*folder)) {
            if (wanted(entry)) return std::pair{folder, std::move(entry)};
        }
        // Every child is queued, also those that entries leaves out, so sections inside the
        // recycle bin or inside a group without identity are still found.
        for (const auto& child : folder->folders) queue.push_back(&child);
    }
    return std::nullopt;
}

}  // namespace

std::vector<Entry> entries(const notebook::discover::Folder& folder) {
    std::vector<Entry> found;
    for (const auto& section : folder.sections) found.push_back({section.identity, section.path});
    for (const auto& child : folder.folders) {
        if (!has_identity(child.identity)) continue;
        if (notebook::discover::last_component(child.path) == RECYCLE_BIN) continue;
        found.push_back({child.identity, child.path});
    }
    return found;
}

std::optional<Identity> identity_at(const notebook::discover::Folder& root, std::string_view path) {
    auto found = first_entry(root, [&](const Entry& entry) { return entry.path == path; });
    if (!found) return std::nullopt;
    return found->second.identity;
}

// The folder in the result points into root, so it is valid only while that tree lives unchanged.
std::optional<Found> entry_of(const notebook::discover::Folder& root, const Identity& identity) {
    auto found = first_entry(root, [&](const Entry& entry) { return entry.identity == identity; });
    if (!found) return std::nullopt;
    return Found{found->first, std::move(found->second.path)};
}

}  // namespace quillmere::undo
