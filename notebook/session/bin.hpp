#pragma once

// The notebook's recycle bin: the section group "OneNote_RecycleBin" at the notebook's root, with
// a table of contents of its own that the root table lists like any group. A deleted section is
// moved in under a free name and entered in the bin's table; the application then removes it
// from its old folder's table.
//
// A move into the bin counts as done only when it is seen to have happened: a failed rename is
// success only when the source is gone and the target is the very file that was there (the same
// first 1024 bytes and length) and the rename did not report the target taken.

#include <optional>
#include <string>
#include <string_view>

#include "notebook/session/entry.hpp"
#include "notebook/session/storage.hpp"

namespace notebook::session {

struct BinTable {
    std::string path;
    Identity16 identity{};
    // Lists the bin in the root table; none when the root table lists it already.
    std::optional<Publication> publication;
};

struct Binned {
    std::string table;
    Identity16 identity{};
    // The file's name inside the bin.
    std::string name;
};

// The k-th name a file named `name` tries in the bin: `name` itself, then "A (2).one",
// "A (3).one", ... split at the last dot; a name without a dot becomes "name (k)".
std::string bin_name(std::string_view name, std::size_t k);

}  // namespace notebook::session
