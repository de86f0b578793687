#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/revisions/exguid.hpp"
#include "onestore/store/error.hpp"
#include "onestore/store/store.hpp"

namespace onestore::objects {

// A global ID table as a vector by entry index, for lookups that allocate and branch little; a table
// too sparse for one is looked up in the map.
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
    // A compact ID read from `cursor` and resolved, failing as `bytes::Cursor::compact` does.
    std::expected<ExGuid, store::Error> compact(bytes::Cursor& cursor) const;

  private:
    const revisions::GlobalIdTable* table_ = nullptr;
    bool sparse_ = false;
    // Absent entries are zero: no table holds the zero GUID.
    std::vector<revisions::Guid> flat_;
};

// Whether a node is one of the six global ID table nodes.
bool is_global_id_node(std::uint16_t id);

// The global ID tables of one dependency chain while it is replayed, revision by revision: the
// table in force, the one the previous revision left (the source of imports), and the entries of a
// table still being listed.
class GlobalIds {
  public:
    GlobalIds();

    // Every revision starts with an empty table; the one the previous revision ended with becomes
    // the source of imports.
    void start_revision();
    // A table left open fails the revision.
    std::expected<void, store::Error> end_revision();

    // Handles one of the six table nodes.
    std::expected<void, store::Error> handle(const store::Node& node);

    const SharedIdTable& current() const { return current_; }
    const IdLookup& lookup() const { return lookup_; }
    bool open() const { return open_; }

  private:
    using Entry = std::pair<std::uint32_t, revisions::Guid>;

    std::expected<void, store::Error> start(const store::Node& node);
    std::expected<void, store::Error> entry(const store::Node& node);
    std::expected<void, store::Error> import(const store::Node& node, std::uint32_t from,
                                             std::uint32_t count, std::uint32_t to);
    std::expected<void, store::Error> end(const store::Node& node);

    SharedIdTable previous_;
    SharedIdTable current_;
    IdLookup lookup_;
    bool open_ = false;
    std::vector<Entry> pending_;
};

}  // namespace onestore::objects
