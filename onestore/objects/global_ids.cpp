/*
 * Turns the global ID table nodes of each revision into numbered tables, through which the index
 * in a compact ID becomes a GUID. `GlobalIds` takes a start node, entries, then an end node:
 * entries collect in `pending_`, some copied from the table the previous revision left, and the
 * end node checks the list as a whole and gives it a table number. `IdTables` keeps the entries in
 * two pools and `IdTable` is a borrowed view into them, so no view may be used across an `add`. A
 * revision begins with `start_revision` or `start_revision_after` and closes with `end_revision`.
 */
#include "onestore/objects/global_ids.hpp"

#include <algorithm>
#include <memory>
#include <tuple>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::objects {

namespace node_id = store::node_id;

namespace {

using store::Error;
using store::FormatKind;

// Indexes are 24 bits; the top value is not a valid entry.
constexpr std::uint32_t MAX_INDEX = 0xFFFFFE;
// One past the largest 24-bit value, used as an exclusive end; 64 bits wide so it compares
// directly with sums that may pass 32 bits.
constexpr std::uint64_t INDEX_LIMIT = 0x1000000;
// As many entries as there are valid indexes, 0 to 0xFFFFFE: a longer list would have to repeat
// one.
constexpr std::size_t MAX_ENTRIES = 0xFFFFFF;

using store::fail;

}  // namespace

// Keeps only a raw pointer, so the table must outlive the lookup. A null or empty table leaves
// `flat_` empty and `sparse_` false, and `find` then returns null for any index.
IdLookup::IdLookup(const SharedIdTable& table) : table_(table.get()) {
    if (table == nullptr || table->empty()) return;
    // Tables list their indices from 0 up, nearly without gaps; a vector then costs little more
    // than the map.
    const std::uint32_t last = table->rbegin()->first;
    // With 10 entries the bound is 84: a last index of 83 gives a vector of 84 slots, and 84
    // leaves the lookups to the map.
    if (std::uint64_t{last} >= 2 * table->size() + 64) {
        sparse_ = true;
        return;
    }
    flat_.resize(std::size_t{last} + 1);
    for (const auto& [index, guid] : *table) flat_[index] = guid;
}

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

// The sizes are compared first because `each` visits `size_` entries, which keeps `at` inside
// `entries`. The visit cannot stop early, so after a mismatch `same` merely skips the remaining
// comparisons.
bool IdTable::holds(std::span<const Entry> entries) const {
    if (entries.size() != size_) return false;
    std::size_t at = 0;
    bool same = true;
    each(0, INDEX_LIMIT, [&](std::uint32_t index, const revisions::Guid& guid) {
        same = same && entries[at].first == index && entries[at].second == guid;
        ++at;
    });
    return same;
}

// A binary search, so it depends on `add` having received its entries in index order.
const IdTable::Numbered* IdTable::find_sparse(std::uint32_t index) const {
    const auto it =
        std::lower_bound(sparse_.begin(), sparse_.end(), index,
                         [](const Sparse& entry, std::uint32_t at) { return entry.index < at; });
    return it != sparse_.end() && it->index == index ? &it->entry : nullptr;
}

std::expected<ExGuid, store::Error> IdTable::compact(bytes::Cursor& cursor) const {
    // Taken before the read moves the cursor, so a missing entry is reported where the ID begins.
    const auto start = cursor.offset();
    ASSIGN_OR_RETURN(auto value, cursor.u32());
    // The upper 24 bits are the table index and the low 8 bits go into the result: 0x00000203
    // looks up index 2 and yields that GUID with 3.
    const revisions::Guid* guid = find(value >> 8);
    if (guid == nullptr) return fail(FormatKind::MissingGlobalId, start);
    return ExGuid{*guid, value & 0xFF};
}

revisions::GlobalIdTable IdTable::map() const {
    revisions::GlobalIdTable out;
    each(0, INDEX_LIMIT, [&out](std::uint32_t index, const revisions::Guid& guid) {
        // Entries arrive in ascending index order, so the end is the right hint and no insertion
        // has to search the tree.
        out.emplace_hint(out.end(), index, guid);
    });
    return out;
}

IdTables::IdTables() {
    // Takes number 0, so `EMPTY` can be passed to `at` before any table has been added.
    tables_.push_back(Stored{0, 0, 0, false});
}

std::uint32_t IdTables::add(std::span<const IdTable::Entry> entries) {
    quillmere_invariant(tables_.size() < 0xFFFFFFFFu, "fewer tables than numbers");
    Stored stored{0, 0, static_cast<std::uint32_t>(entries.size()), false};
    // Tables list their indices from 0 up, nearly without gaps; GUIDs by index then cost little
    // more than the entries.
    const std::uint32_t last = entries.empty() ? 0 : entries.back().first;
    if (!entries.empty() && std::uint64_t{last} >= 2 * entries.size() + 64) {
        stored.sparse = true;
        stored.first = static_cast<std::uint32_t>(sparse_.size());
        for (const auto& [index, guid] : entries) {
            sparse_.push_back(IdTable::Sparse{index, {guid, number_of(guid)}});
        }
    } else {
        stored.first = static_cast<std::uint32_t>(dense_.size());
        // Entries at 0, 1 and 3 take a span of 4 with a size of 3; slot 2 stays zero, which
        // lookups read as absent.
        stored.span = entries.empty() ? 0 : last + 1;
        dense_.resize(dense_.size() + stored.span, IdTable::Numbered{});
        for (const auto& [index, guid] : entries) {
            dense_[stored.first + index] = IdTable::Numbered{guid, number_of(guid)};
        }
    }
    tables_.push_back(stored);
    return static_cast<std::uint32_t>(tables_.size() - 1);
}

// The map is built on the first request for its number. The reference points into `shared_`, which
// may be reallocated by a later call once tables have been added; copy the pointer to keep it
// longer.
const SharedIdTable& IdTables::shared(std::uint32_t number) const {
    if (shared_.size() < tables_.size()) shared_.resize(tables_.size());
    SharedIdTable& made = shared_[number];
    if (made == nullptr) made = std::make_shared<const revisions::GlobalIdTable>(at(number).map());
    return made;
}

void IdTables::shrink() {
    tables_.shrink_to_fit();
    dense_.shrink_to_fit();
    sparse_.shrink_to_fit();
    // The index only speeds up numbering new GUIDs: it is built again if more come.
    guid_index_ = {};
    guids_.shrink_to_fit();
}

std::uint32_t IdTables::number_of(const revisions::Guid& guid) {
    const auto same = [&guid](const revisions::Guid& known) {
        return ExGuid::raw(known, 0) == ExGuid::raw(guid, 0) &&
               ExGuid::raw(known, 8) == ExGuid::raw(guid, 8);
    };
    // Tables import their GUIDs in the order the tables before listed them: the GUID after the
    // last one numbered comes first.
    if (next_guid_ < guids_.size() && same(guids_[next_guid_])) return next_guid_++;
    // A space's tables mostly hold a few GUIDs: they are looked through until there are many.
    constexpr std::size_t FEW = 16;
    std::uint32_t number = 0;
    // The scan still serves when 16 GUIDs are known and may append a seventeenth; the call after
    // that which gets past the guess builds the index.
    if (guids_.size() <= FEW) {
        while (number < guids_.size() && !same(guids_[number])) ++number;
        if (number == guids_.size()) {
            if (guids_.empty()) guids_.reserve(FEW);
            guids_.push_back(guid);
        }
    } else {
        // Made once there are many, and again after `shrink` let it go.
        if (guid_index_.size() != guids_.size()) {
            // Inserting in number order makes the index hand out the same numbers as the positions
            // in `guids_`; the two must stay in step.
            for (const auto& known : guids_) guid_index_.insert(ExGuid{known, 0});
        }
        bool added = false;
        std::tie(number, added) = guid_index_.insert(ExGuid{guid, 0});
        if (added) guids_.push_back(guid);
    }
    // May equal the size of `guids_` after a new GUID, hence the bounds check before the guess. If
    // A, B, C have numbers 0, 1, 2, finding A by search lets B and C match without one.
    next_guid_ = number + 1;
    return number;
}

// `own_` is declared before `tables_`, so it is already set when its pointer is taken.
GlobalIds::GlobalIds() : own_(std::make_unique<IdTables>()), tables_(own_.get()) {}

void GlobalIds::start_revision() {
    start_revision_after(current_);
}

// `last` must be a number from the same `IdTables`. Entries of an unfinished table are dropped
// here.
void GlobalIds::start_revision_after(std::uint32_t last) {
    previous_ = last;
    current_ = IdTables::EMPTY;
    open_ = false;
    pending_.clear();
}

std::expected<void, store::Error> GlobalIds::end_revision() {
    // No node is at hand to blame, so the offset is 0.
    if (open_) return fail(FormatKind::UnterminatedIdTable, 0);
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
    if (open_) return fail(FormatKind::UnterminatedIdTable, node.offset);
    // Objects declared under the old table keep their own number for it.
    current_ = IdTables::EMPTY;
    open_ = true;
    return {};
}

std::expected<void, store::Error> GlobalIds::entry(const store::Node& node) {
    if (!open_) return fail(FormatKind::IdEntryOutsideTable, node.offset);
    const std::size_t before = pending_.size();
    auto cursor = node.data_cursor();
    if (node.id == node_id::GLOBAL_ID_TABLE_ENTRY) {
        ASSIGN_OR_RETURN(auto index, cursor.u32());
        ASSIGN_OR_RETURN(auto guid, cursor.guid());
        pending_.emplace_back(index, guid);
    } else {
        ASSIGN_OR_RETURN(auto from, cursor.u32());
        // Two of the node kinds copy a range: one carries source, count and target, the other just
        // source and target for a single entry.
        std::uint32_t count = 1;
        if (node.id == node_id::GLOBAL_ID_TABLE_ENTRY_3) {
            ASSIGN_OR_RETURN(auto copied, cursor.u32());
            count = copied;
        }
        ASSIGN_OR_RETURN(auto to, cursor.u32());
        auto imported = import(node, from, count, to);
        if (!imported) return imported;
    }
    if (pending_.size() > MAX_ENTRIES) return fail(FormatKind::InvalidIdEntry, node.offset);
    // Starts at `before`, since earlier nodes had their entries checked when they were added.
    for (std::size_t i = before; i < pending_.size(); ++i) {
        if (pending_[i].first > MAX_INDEX || pending_[i].second == revisions::Guid{}) {
            return fail(FormatKind::InvalidIdEntry, node.offset);
        }
    }
    return {};
}

std::expected<void, store::Error> GlobalIds::import(const store::Node& node, std::uint32_t from,
                                                    std::uint32_t count, std::uint32_t to) {
    // Summed in 64 bits, so 0xFFFFFFFF plus 1 is refused rather than wrapping to 0.
    const std::uint64_t from_end = std::uint64_t{from} + count;
    if (from_end > 0xFFFFFFFFu) return fail(FormatKind::IdImportOverflows, node.offset);
    const std::uint64_t to_end = std::uint64_t{to} + count;
    const IdTable previous = tables_->at(previous_);
    // `to_end` is exclusive: one entry to 0xFFFFFE ends at 0xFFFFFF and passes, while two end at
    // 0x1000000 and fail. Bounding the count by the table's size also limits what one node can
    // append.
    if (count > previous.size() || to_end >= INDEX_LIMIT) {
        return fail(FormatKind::IdImportExceedsTable, node.offset);
    }
    std::uint32_t appended = 0;
    previous.each(from, from_end, [&](std::uint32_t index, const revisions::Guid& guid) {
        // Offsets within the range are kept: 3 entries from 2 to 10 turn indexes 2, 3, 4 into 10,
        // 11, 12. If 3 is absent, only two are appended and the count check below fails.
        pending_.emplace_back(to + (index - from), guid);
        ++appended;
    });
    if (appended < count) return fail(FormatKind::IdImportMissingEntry, node.offset);
    return {};
}

std::expected<void, store::Error> GlobalIds::end(const store::Node& node) {
    if (!open_) return fail(FormatKind::IdTableEndWithoutStart, node.offset);
    // Tables are nearly always listed in index order.
    if (!std::is_sorted(pending_.begin(), pending_.end())) {
        std::sort(pending_.begin(), pending_.end());
    }
    // Sorting has made equal indexes neighbours, so comparing adjacent entries finds any repeat.
    // `holds` and `add` below rely on this order and uniqueness.
    for (std::size_t i = 1; i < pending_.size(); ++i) {
        if (pending_[i].first == pending_[i - 1].first) {
            return fail(FormatKind::InvalidIdEntry, node.offset);
        }
    }
    // GUIDs are sorted in a copy, because `pending_` has to stay in index order.
    std::vector<revisions::Guid> guids;
    guids.reserve(pending_.size());
    for (const auto& entry : pending_) guids.push_back(entry.second);
    std::sort(guids.begin(), guids.end());
    if (std::adjacent_find(guids.begin(), guids.end()) != guids.end()) {
        return fail(FormatKind::IdTableRepeatsGuid, node.offset);
    }
    // A revision that lists the table the previous one left shares it, and so do the objects
    // declared under either: readers that key work by table then do it once.
    if (tables_->at(previous_).holds(pending_)) {
        current_ = previous_;
    } else {
        // An empty list that follows a non-empty table also comes here and gets a new number, so
        // `EMPTY` need not be the only table without entries.
        current_ = tables_->add(pending_);
    }
    open_ = false;
    pending_.clear();
    return {};
}

}  // namespace onestore::objects
