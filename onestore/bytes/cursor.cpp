/*
 * Builds the cursor's identifier reads out of its plain ones: a GUID from sixteen bytes, an
 * extended GUID from a GUID and a number, a compact ID from one number and a table. The first read
 * that fails ends the whole read with its error.
 */
#include "onestore/bytes/cursor.hpp"

#include "base/result/try.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

#include <algorithm>

namespace onestore::bytes {

// Reads check the length before they advance, so this offset is where the failed read began.
store::Error Cursor::truncated() const {
    return store::Error{store::FormatKind::Truncated, offset_};
}

std::expected<revisions::Guid, store::Error> Cursor::guid() {
    ASSIGN_OR_RETURN(auto taken, take(16));
    revisions::Guid g;
    std::copy(taken.begin(), taken.end(), g.begin());
    return g;
}

std::expected<revisions::ExGuid, store::Error> Cursor::exguid() {
    // Kept because the reads below move the offset, and the error names the identifier's first
    // byte.
    const auto start = offset_;
    ASSIGN_OR_RETURN(auto g, guid());
    ASSIGN_OR_RETURN(auto n, u32());
    if (g == revisions::Guid{} && n != 0) {
        return std::unexpected(store::Error{store::FormatKind::ZeroGuidWithExtension, start});
    }
    return revisions::ExGuid{g, n};
}

std::expected<revisions::ExGuid, store::Error> Cursor::compact(
    const revisions::GlobalIdTable* table) {
    const auto start = offset_;
    ASSIGN_OR_RETURN(auto value, u32());
    // The low byte is the number and the upper 24 bits the table index: 0x00000503 gives index 5
    // and n 3.
    const std::uint32_t index = value >> 8;
    const std::uint32_t n = value & 0xFF;
    if (table == nullptr) {
        return std::unexpected(store::Error{store::FormatKind::MissingGlobalId, start});
    }
    const auto found = table->find(index);
    if (found == table->end()) {
        return std::unexpected(store::Error{store::FormatKind::MissingGlobalId, start});
    }
    return revisions::ExGuid{found->second, n};
}

}  // namespace onestore::bytes
