#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "onestore/section/section.hpp"

namespace onestore::section {

// Every file-data object of a section, sorted by identity (byte order), each with its payload or
// the error met reading it.
struct Section::FileTable {
    std::vector<std::pair<Guid, FileResult>> entries;

    FileResult find(const Guid& identity) const {
        const auto found = std::ranges::lower_bound(entries, identity, {},
                                                    [](const auto& entry) { return entry.first; });
        if (found == entries.end() || found->first != identity) {
            return std::unexpected(store::Error{store::Kind::FileDataNotDeclared, 0});
        }
        if (const auto next = std::next(found); next != entries.end() && next->first == identity) {
            return std::unexpected(store::Error{store::Kind::DuplicateFileData, 0});
        }
        return found->second;
    }
};

}  // namespace onestore::section
