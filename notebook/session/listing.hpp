#pragma once

// The listing cache's file path, and how `refresh` tells two discovered trees apart: entry keys,
// the maps walked from a tree, and the changes between two trees. The file's JSON form is
// discovery's (notebook/discover/listing.hpp).

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "notebook/discover/records.hpp"

namespace notebook::session {

// listings/F.json of the cache folder for the location; touches nothing.
std::filesystem::path listing(const std::filesystem::path& cache, std::string_view location);

// The identity by which `refresh` matches entries of two trees: a section's file identity, a
// folder's table-of-contents identity, or a folder's path when it has no table.
struct Key {
    std::variant<discover::Identity, std::string> value;
    friend auto operator<=>(const Key&, const Key&) = default;
    friend bool operator==(const Key&, const Key&) = default;
};

struct Moved {
    std::string from;
    std::string to;
    friend bool operator==(const Moved&, const Moved&) = default;
};
struct Removed {
    std::string path;
    friend bool operator==(const Removed&, const Removed&) = default;
};
struct Added {
    std::string path;
    friend bool operator==(const Added&, const Added&) = default;
};
struct Reordered {
    std::string folder;
    friend bool operator==(const Reordered&, const Reordered&) = default;
};

using Change = std::variant<Moved, Removed, Added, Reordered>;

namespace entries {

struct Maps {
    std::map<Key, std::string> keys;
    std::map<std::string, std::vector<Key>> children;
};

// Adds the folder's children, and recursively its subfolders', to the maps.
void walk(const discover::Folder& folder, Maps& maps);

}  // namespace entries

// The changes from one tree to the next, in the order: moves and removals, additions, reorders.
std::vector<Change> changes(const discover::Folder& old_root, const discover::Folder& new_root);

}  // namespace notebook::session
