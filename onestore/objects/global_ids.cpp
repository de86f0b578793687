#include "onestore/objects/global_ids.hpp"

#include <algorithm>
#include <memory>

#include "onestore/bytes/cursor.hpp"
#include "onestore/invariant/invariant.hpp"

namespace onestore::objects {

namespace node_id = store::node_id;

namespace {

using store::Error;
using store::Kind;

// Indexes are 24 bits; the top value is not a valid entry.
constexpr std::uint32_t MAX_INDEX = 0xFFFFFE;
constexpr std::uint64_t INDEX_LIMIT = 0x1000000;
constexpr std::size_t MAX_ENTRIES = 0xFFFFFF;

std::unexpected<Error> fail(Kind kind, std::uint64_t offset) {
    return std::unexpected(Error{kind, offset});
}

SharedIdTable empty_table() {
    return std::make_shared<const revisions::GlobalIdTable>();
}

}  // namespace

bool is_global_id_node(std::uint16_t id) {
    switch (id) {
        case node_id::GLOBAL_ID_TABLE_START:
        case node_id::GLOBAL_ID_TABLE_START_2:
        case node_id::GLOBAL_ID_TABLE_ENTRY:
        case node_id::GLOBAL_ID_TABLE_ENTRY_2:
        case node_id::GLOBAL_ID_TABLE_ENTRY_3:
        case node_id::GLOBAL_ID_TABLE_END:
            return true;
        default:
            return false;
    }
}

IdLookup::IdLookup(const SharedIdTable& table) : table_(table.get()) {
    if (table == nullptr || table->empty()) return;
    // Tables list their indices from 0 up, nearly without gaps; a vector then costs little more
    // than the map.
    const std::uint32_t last = table->rbegin()->first;
    if (std::uint64_t{last} >= 2 * table->size() + 64) {
        sparse_ = true;
        return;
    }
    flat_.resize(std::size_t{last} + 1);
    for (const auto& [index, guid] : *table) flat_[index] = guid;
}

std::expected<ExGuid, store::Error> IdLookup::compact(bytes::Cursor& cursor) const {
    const auto start = cursor.offset();
    auto value = cursor.u32();
    if (!value) return std::unexpected(value.error());
    const revisions::Guid* guid = find(*value >> 8);
    if (guid == nullptr) return fail(Kind::MissingGlobalId, start);
    return ExGuid{*guid, *value & 0xFF};
}

GlobalIds::GlobalIds() : previous_(empty_table()), current_(empty_table()) {}

void GlobalIds::start_revision() {
    previous_ = current_;
    current_ = empty_table();
    lookup_ = IdLookup();
    open_ = false;
    pending_.clear();
}

std::expected<void, store::Error> GlobalIds::end_revision() {
    if (open_) return fail(Kind::UnterminatedIdTable, 0);
    return {};
}

std::expected<void, store::Error> GlobalIds::handle(const store::Node& node) {
    switch (node.id) {
        case node_id::GLOBAL_ID_TABLE_START:
        case node_id::GLOBAL_ID_TABLE_START_2:
            return start(node);
        case node_id::GLOBAL_ID_TABLE_ENTRY:
        case node_id::GLOBAL_ID_TABLE_ENTRY_2:
        case node_id::GLOBAL_ID_TABLE_ENTRY_3:
            return entry(node);
        case node_id::GLOBAL_ID_TABLE_END:
            return end(node);
        default:
            quillmere_invariant(false, "only global ID table nodes reach the table state");
            return {};
    }
}

std::expected<void, store::Error> GlobalIds::start(const store::Node& node) {
    if (open_) return fail(Kind::UnterminatedIdTable, node.offset);
    // Objects declared under the old table keep their own reference to it.
    current_ = empty_table();
    lookup_ = IdLookup();
    open_ = true;
    return {};
}

std::expected<void, store::Error> GlobalIds::entry(const store::Node& node) {
    if (!open_) return fail(Kind::IdEntryOutsideTable, node.offset);
    const std::size_t before = pending_.size();
    auto cursor = node.data_cursor();
    if (node.id == node_id::GLOBAL_ID_TABLE_ENTRY) {
        auto index = cursor.u32();
        if (!index) return std::unexpected(index.error());
        auto guid = cursor.guid();
        if (!guid) return std::unexpected(guid.error());
        pending_.emplace_back(*index, *guid);
    } else {
        auto from = cursor.u32();
        if (!from) return std::unexpected(from.error());
        std::uint32_t count = 1;
        if (node.id == node_id::GLOBAL_ID_TABLE_ENTRY_3) {
            auto copied = cursor.u32();
            if (!copied) return std::unexpected(copied.error());
            count = *copied;
        }
        auto to = cursor.u32();
        if (!to) return std::unexpected(to.error());
        auto imported = import(node, *from, count, *to);
        if (!imported) return imported;
    }
    if (pending_.size() > MAX_ENTRIES) return fail(Kind::InvalidIdEntry, node.offset);
    for (std::size_t i = before; i < pending_.size(); ++i) {
        if (pending_[i].first > MAX_INDEX || pending_[i].second == revisions::Guid{}) {
            return fail(Kind::InvalidIdEntry, node.offset);
        }
    }
    return {};
}

std::expected<void, store::Error> GlobalIds::import(const store::Node& node, std::uint32_t from,
                                                    std::uint32_t count, std::uint32_t to) {
    const std::uint64_t from_end = std::uint64_t{from} + count;
    if (from_end > 0xFFFFFFFFu) return fail(Kind::IdImportOverflows, node.offset);
    const std::uint64_t to_end = std::uint64_t{to} + count;
    if (count > previous_->size() || to_end >= INDEX_LIMIT) {
        return fail(Kind::IdImportExceedsTable, node.offset);
    }
    std::uint32_t appended = 0;
    for (auto it = previous_->lower_bound(from); it != previous_->end() && it->first < from_end;
         ++it) {
        pending_.emplace_back(to + (it->first - from), it->second);
        ++appended;
    }
    if (appended < count) return fail(Kind::IdImportMissingEntry, node.offset);
    return {};
}

std::expected<void, store::Error> GlobalIds::end(const store::Node& node) {
    if (!open_) return fail(Kind::IdTableEndWithoutStart, node.offset);
    std::sort(pending_.begin(), pending_.end());
    for (std::size_t i = 1; i < pending_.size(); ++i) {
        if (pending_[i].first == pending_[i - 1].first) {
            return fail(Kind::InvalidIdEntry, node.offset);
        }
    }
    std::vector<revisions::Guid> guids;
    guids.reserve(pending_.size());
    for (const auto& entry : pending_) guids.push_back(entry.second);
    std::sort(guids.begin(), guids.end());
    if (std::adjacent_find(guids.begin(), guids.end()) != guids.end()) {
        return fail(Kind::IdTableRepeatsGuid, node.offset);
    }
    auto table = std::make_shared<revisions::GlobalIdTable>();
    // Entries arrive sorted, so each insertion lands at the end.
    for (const auto& entry : pending_) table->emplace_hint(table->end(), entry.first, entry.second);
    // A revision that lists the table the previous one left shares it, and so do the objects
    // declared under either: readers that key work by table then do it once.
    if (*table == *previous_) {
        current_ = previous_;
    } else {
        current_ = std::move(table);
    }
    lookup_ = IdLookup(current_);
    open_ = false;
    pending_.clear();
    return {};
}

}  // namespace onestore::objects
