#pragma once

// One conflict page: a copy of a page that another writer made when both sides had changed it,
// kept in an object space of its own and linked from the page it belongs to.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "onestore/exguid/exguid.hpp"

namespace onestore::pages {

struct ConflictPage {
    // The conflict page's object space.
    revisions::ExGuid space;
    // FILETIME of the conflict metadata's creation stamp.
    std::optional<std::uint64_t> created;
    std::string title;
    std::string author;
    // Objects marked as conflicting, ascending.
    std::vector<revisions::ExGuid> objects;

    friend bool operator==(const ConflictPage&, const ConflictPage&) = default;
};

}  // namespace onestore::pages
