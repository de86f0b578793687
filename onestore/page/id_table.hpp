#pragma once

// A small open-addressing table keyed by object identity, for what one read of a page looks up
// again and again (the objects met, the styles found, the definitions recorded). One block of
// slots instead of a node per entry: a page meets hundreds of objects and keeps none of this.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "onestore/revisions/exguid.hpp"

namespace onestore::page {

template <class Value>
class IdTable {
  public:
    IdTable() = default;
    // Room for `expected` entries before the first growth.
    explicit IdTable(std::size_t expected) { rehash(capacity_for(expected)); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void reserve(std::size_t expected) {
        if (2 * expected > slots_.size()) rehash(capacity_for(expected));
    }

    // The value stored under `id`, or null.
    const Value* find(const revisions::ExGuid& id) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t at = home(id);; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (!slot.used) return nullptr;
            if (slot.id == id) return &slot.value;
        }
    }
    Value* find(const revisions::ExGuid& id) {
        return const_cast<Value*>(std::as_const(*this).find(id));
    }
    bool contains(const revisions::ExGuid& id) const { return find(id) != nullptr; }

    // Stores `value` under `id` unless `id` is there already; the stored value and whether it is
    // new.
    std::pair<Value*, bool> try_emplace(const revisions::ExGuid& id, Value value) {
        if (2 * (size_ + 1) > slots_.size()) rehash(capacity_for(size_ + 1));
        for (std::size_t at = home(id);; at = (at + 1) & mask()) {
            Slot& slot = slots_[at];
            if (slot.used && slot.id == id) return {&slot.value, false};
            if (!slot.used) {
                slot = Slot{id, std::move(value), true};
                ++size_;
                return {&slot.value, true};
            }
        }
    }

  private:
    struct Slot {
        revisions::ExGuid id;
        Value value{};
        bool used = false;
    };

    // A power of two at least twice `entries`, so that probes stay short.
    static std::size_t capacity_for(std::size_t entries) {
        return std::bit_ceil(std::max<std::size_t>(16, 2 * entries));
    }
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t home(const revisions::ExGuid& id) const {
        return revisions::ExGuidHash{}(id)&mask();
    }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
        size_ = 0;
        for (Slot& slot : old) {
            if (slot.used) try_emplace(slot.id, std::move(slot.value));
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace onestore::page
