#pragma once

// The global ID tables that compact IDs are read through, as each revision declares them.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/flat_index.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::objects {

// A global ID table as a vector by entry index, for lookups that allocate and branch little; a
// table too sparse for one is looked up in the map.
class IdLookup {
  public:
    IdLookup() = default;
    explicit IdLookup(const SharedIdTable& table);

    // The GUID at `index`, or null.
    const revisions::Guid* find(std::uint32_t index) const {
        if (index < flat_.size()) {
            const revisions::Guid& guid = flat_[index];
            const bool zero = (ExGuid::raw(guid, 0) | ExGuid::raw(guid, 8)) == 0;
            return zero ? nullptr : &guid;
        }
        if (!sparse_) return nullptr;
        const auto found = table_->find(index);
        return found == table_->end() ? nullptr : &found->second;
    }

  private:
    const revisions::GlobalIdTable* table_ = nullptr;
    bool sparse_ = false;
    // Absent entries are zero: no table holds the zero GUID.
    std::vector<revisions::Guid> flat_;
};

// One global ID table as the replay reads it: the GUIDs by index, or, for a table too sparse for
// that, its entries in index order; beside each GUID its number among the GUIDs of all tables. A
// view into the `IdTables` that keeps it, valid until the next table is added.
class IdTable {
  public:
    using Entry = std::pair<std::uint32_t, revisions::Guid>;
    // A GUID and its number.
    struct Numbered {
        revisions::Guid guid;
        std::uint32_t number;
    };
    // An entry of a sparse table.
    struct Sparse {
        std::uint32_t index;
        Numbered entry;
    };

    IdTable() = default;
    IdTable(std::span<const Numbered> dense, std::span<const Sparse> sparse, std::uint32_t size)
        : dense_(dense), sparse_(sparse), size_(size) {}

    // The GUID at `index`, or null.
    const revisions::Guid* find(std::uint32_t index) const {
        const Numbered* found = numbered(index);
        return found == nullptr ? nullptr : &found->guid;
    }
    // The GUID at `index`, or null; `number` is set to its number when it is there.
    const revisions::Guid* find(std::uint32_t index, std::uint32_t& number) const {
        const Numbered* found = numbered(index);
        if (found == nullptr) return nullptr;
        number = found->number;
        return &found->guid;
    }
    // A compact ID read from `cursor` and resolved, failing as `bytes::Cursor::compact` does.
    [[nodiscard]] std::expected<ExGuid, store::Error> compact(bytes::Cursor& cursor) const;

    std::uint32_t size() const { return size_; }
    // Calls `visit(index, guid)` for every entry from `from` up to `end`, in index order.
    template <typename Visit>
    void each(std::uint32_t from, std::uint64_t end, Visit&& visit) const {
        if (!sparse_.empty()) {
            auto it = std::lower_bound(
                sparse_.begin(), sparse_.end(), from,
                [](const Sparse& entry, std::uint32_t at) { return entry.index < at; });
            for (; it != sparse_.end() && it->index < end; ++it) visit(it->index, it->entry.guid);
            return;
        }
        const std::uint64_t last = std::min<std::uint64_t>(end, dense_.size());
        for (std::uint64_t index = from; index < last; ++index) {
            if (const auto* guid = find(static_cast<std::uint32_t>(index))) {
                visit(static_cast<std::uint32_t>(index), *guid);
            }
        }
    }
    // Whether the table holds exactly `entries` (in index order, no index twice).
    bool holds(std::span<const Entry> entries) const;
    // The table in the form objects hold.
    revisions::GlobalIdTable map() const;

  private:
    const Numbered* numbered(std::uint32_t index) const {
        if (index < dense_.size()) {
            const Numbered& found = dense_[index];
            const bool zero = (ExGuid::raw(found.guid, 0) | ExGuid::raw(found.guid, 8)) == 0;
            return zero ? nullptr : &found;
        }
        return sparse_.empty() ? nullptr : find_sparse(index);
    }
    const Numbered* find_sparse(std::uint32_t index) const;

    // Absent entries are zero: no table holds the zero GUID.
    std::span<const Numbered> dense_;
    std::span<const Sparse> sparse_;
    std::uint32_t size_ = 0;
};

// The tables of one replay, numbered from 0, the empty table, their entries kept in two pools.
// Objects hold a table in its map form, made once per table when first asked for and shared by
// every object declared under the table.
class IdTables {
  public:
    static constexpr std::uint32_t EMPTY = 0;

    IdTables();

    // A new table of `entries`, in index order, no index twice.
    std::uint32_t add(std::span<const IdTable::Entry> entries);
    IdTable at(std::uint32_t number) const {
        const Stored& stored = tables_[number];
        if (stored.sparse) {
            return IdTable({}, std::span(sparse_).subspan(stored.first, stored.size), stored.size);
        }
        return IdTable(std::span(dense_).subspan(stored.first, stored.span), {}, stored.size);
    }
    // How many distinct GUIDs the tables hold: their numbers are below it.
    std::uint32_t guids() const { return static_cast<std::uint32_t>(guids_.size()); }
    const SharedIdTable& shared(std::uint32_t number) const;
    std::size_t size() const { return tables_.size(); }
    // Gives back what growing left unused.
    void shrink();

  private:
    struct Stored {
        std::uint32_t first;  // in the pool of its kind
        std::uint32_t span;   // dense: GUIDs it takes
        std::uint32_t size;   // entries
        bool sparse;
    };
    // The number of `guid`, given one when new.
    std::uint32_t number_of(const revisions::Guid& guid);

    std::vector<Stored> tables_;
    std::vector<IdTable::Numbered> dense_;
    std::vector<IdTable::Sparse> sparse_;
    // The GUIDs by number, and once there are many, an index of them.
    std::vector<revisions::Guid> guids_;
    FlatIndex<ExGuid, revisions::ExGuidHash> guid_index_;
    std::uint32_t next_guid_ = 0;
    mutable std::vector<SharedIdTable> shared_;
};

// Whether a node is one of the six global ID table nodes.
bool is_global_id_node(std::uint16_t id);

// The global ID tables of one dependency chain while it is replayed, revision by revision: the
// table in force, the one the previous revision left (the source of imports), and the entries of a
// table still being listed. Tables are numbered in an `IdTables`.
class GlobalIds {
  public:
    // Tables of its own.
    GlobalIds();
    explicit GlobalIds(IdTables& tables) : tables_(&tables) {}

    // Every revision starts with an empty table; the one the previous revision ended with becomes
    // the source of imports.
    void start_revision();
    // Starts a revision whose dependency ended with table `last`.
    void start_revision_after(std::uint32_t last);
    // A table left open fails the revision.
    [[nodiscard]] std::expected<void, store::Error> end_revision();

    // Handles one of the six table nodes.
    [[nodiscard]] std::expected<void, store::Error> handle(const store::Node& node);

    std::uint32_t number() const { return current_; }
    IdTable table() const { return tables_->at(current_); }
    // The table in force in the form objects hold.
    const SharedIdTable& current() const { return tables_->shared(current_); }
    bool open() const { return open_; }

  private:
    using Entry = IdTable::Entry;

    [[nodiscard]] std::expected<void, store::Error> start(const store::Node& node);
    [[nodiscard]] std::expected<void, store::Error> entry(const store::Node& node);
    [[nodiscard]] std::expected<void, store::Error> import(const store::Node& node,
                                                           std::uint32_t from, std::uint32_t count,
                                                           std::uint32_t to);
    [[nodiscard]] std::expected<void, store::Error> end(const store::Node& node);

    std::unique_ptr<IdTables> own_;
    IdTables* tables_;
    std::uint32_t previous_ = IdTables::EMPTY;
    std::uint32_t current_ = IdTables::EMPTY;
    bool open_ = false;
    std::vector<Entry> pending_;
};

}  // namespace onestore::objects
