#pragma once

// Small pieces the writer's modules share for global ID tables.

#include <cstdint>
#include <optional>

#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"

namespace onestore::write::tables {

// The table an object holds, an absent one read as empty.
inline const revisions::GlobalIdTable& of(const objects::SharedIdTable& table) {
    static const revisions::GlobalIdTable EMPTY;
    return table ? *table : EMPTY;
}

// The lowest index of `table` holding `guid`.
inline std::optional<std::uint32_t> index_of(const revisions::GlobalIdTable& table,
                                             const revisions::Guid& guid) {
    for (const auto& [index, entry] : table) {
        if (entry == guid) return index;
    }
    return std::nullopt;
}

// Orders tables by content: entries one by one in index order, a prefix first.
struct ContentLess {
    bool operator()(const revisions::GlobalIdTable* a, const revisions::GlobalIdTable* b) const {
        // One table shared by many objects compares equal without a walk through it.
        return a != b && *a < *b;
    }
};

}  // namespace onestore::write::tables
