#pragma once

// Small open-addressing tables for what one read of a page looks up again and again (the objects
// met, the styles found, the formats layered). One block of slots instead of a node per entry: a
// page meets hundreds of objects and keeps none of this.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"

namespace onestore::page {

// Entries are kept in the order they came, and the table of slots holds only their positions:
// growing it moves four bytes per slot.
template <class Key, class Value, class Hash>
class FlatTable {
  public:
    // Scratch of a read comes from its arena.
    explicit FlatTable(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : slots_(memory), entries_(memory) {}

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Room for `expected` entries before the table grows.
    void reserve(std::size_t expected) {
        entries_.reserve(expected);
        if (!fits(expected)) rehash(capacity_for(expected));
    }

    // The value stored under `key`, or null. Valid until the next entry is added.
    const Value* find(const Key& key) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t at = home(key);; at = (at + 1) & mask()) {
            const std::uint32_t slot = slots_[at];
            if (slot == 0) return nullptr;
            const auto& entry = entries_[slot - 1];
            if (entry.first == key) return &entry.second;
        }
    }
    Value* find(const Key& key) { return const_cast<Value*>(std::as_const(*this).find(key)); }
    bool contains(const Key& key) const { return find(key) != nullptr; }

    // Stores `value` under `key` unless `key` is there already; the stored value (valid until the
    // next entry is added) and whether it is new.
    std::pair<Value*, bool> try_emplace(const Key& key, Value value) {
        if (!fits(entries_.size() + 1)) rehash(capacity_for(entries_.size() + 1));
        for (std::size_t at = home(key);; at = (at + 1) & mask()) {
            std::uint32_t& slot = slots_[at];
            if (slot == 0) {
                entries_.emplace_back(key, std::move(value));
                slot = static_cast<std::uint32_t>(entries_.size());
                return {&entries_.back().second, true};
            }
            auto& entry = entries_[slot - 1];
            if (entry.first == key) return {&entry.second, false};
        }
    }

  private:
    // At most three quarters full, so that probes stay short.
    bool fits(std::size_t entries) const { return 4 * entries <= 3 * slots_.size(); }
    static std::size_t capacity_for(std::size_t entries) {
        return std::bit_ceil(std::max<std::size_t>(16, (4 * entries + 2) / 3));
    }
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t home(const Key& key) const { return Hash{}(key)&mask(); }

    void rehash(std::size_t capacity) {
        slots_.assign(capacity, 0);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            std::size_t at = home(entries_[i].first);
            while (slots_[at] != 0) at = (at + 1) & mask();
            slots_[at] = static_cast<std::uint32_t>(i + 1);
        }
    }

    // Positions in `entries_` plus one; 0 is a free slot.
    std::pmr::vector<std::uint32_t> slots_;
    std::pmr::vector<std::pair<Key, Value>> entries_;
};

// Keyed by object identity.
template <class Value>
using IdTable = FlatTable<revisions::ExGuid, Value, revisions::ExGuidHash>;

}  // namespace onestore::page
