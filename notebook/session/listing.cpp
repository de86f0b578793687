/*
 * Compares two discovered trees and reports what moved, vanished, appeared or changed order. Each
 * tree is first flattened into two maps, one from key to path and one from folder path to its
 * ordered child keys; the comparison then works on the maps alone. Because keys rest on identity
 * where there is one, a renamed section is one move, not a removal and an addition.
 */
#include "notebook/session/listing.hpp"

#include <set>

#include "notebook/location/location.hpp"

namespace notebook::session {

namespace fs = std::filesystem;

fs::path listing(const fs::path& cache, std::string_view location) {
    return cache / "listings" / (location::folder_name(location) + ".json");
}

namespace entries {

void walk(const discover::Folder& folder, Maps& maps) {
    std::vector<Key> children;
    for (const auto& section : folder.sections) {
        Key key{section.identity};
        maps.keys[key] = section.path;
        children.push_back(std::move(key));
    }
    for (const auto& sub : folder.folders) {
        // A folder without a table has only its path as key, so renaming it from "a" to "b" gives
        // Removed "a" and Added "b".
        Key key = sub.toc ? Key{sub.identity} : Key{sub.path};
        maps.keys[key] = sub.path;
        children.push_back(std::move(key));
        walk(sub, maps);
    }
    // Sections come before folders in the child list, so a change in how the two interleave is not
    // seen.
    maps.children[folder.path] = std::move(children);
}

}  // namespace entries

std::vector<Change> changes(const discover::Folder& old_root, const discover::Folder& new_root) {
    entries::Maps before;
    entries::Maps after;
    entries::walk(old_root, before);
    entries::walk(new_root, after);
    std::vector<Change> found;
    for (const auto& [folder, keys] : before.children) {
        for (const auto& key : keys) {
            const std::string& old_path = before.keys.at(key);
            const auto now = after.keys.find(key);
            if (now == after.keys.end()) {
                found.push_back(Removed{old_path});
            } else if (now->second != old_path) {
                // Full paths are compared, so when a folder with a table goes from "a" to "b", its
                // section "a/x.one" is reported as moved too.
                found.push_back(Moved{old_path, now->second});
            }
        }
    }
    for (const auto& [folder, keys] : after.children) {
        for (const auto& key : keys) {
            if (!before.keys.contains(key)) found.push_back(Added{after.keys.at(key)});
        }
    }
    for (const auto& [folder, old_keys] : before.children) {
        const auto now = after.children.find(folder);
        // Folders are matched by path here, so one whose old path is gone gets no Reordered.
        if (now == after.children.end()) continue;
        const std::set<Key> old_set(old_keys.begin(), old_keys.end());
        const std::set<Key> new_set(now->second.begin(), now->second.end());
        std::vector<Key> old_common;
        std::vector<Key> new_common;
        for (const auto& key : old_keys) {
            if (new_set.contains(key)) old_common.push_back(key);
        }
        for (const auto& key : now->second) {
            if (old_set.contains(key)) new_common.push_back(key);
        }
        // Only keys in both lists count: A, B, C becoming A, C is no reorder, but becoming C, A
        // is, since A, C differs from C, A.
        if (old_common != new_common) found.push_back(Reordered{folder});
    }
    return found;
}

}  // namespace notebook::session
