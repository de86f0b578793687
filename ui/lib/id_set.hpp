#pragma once
// A set of Ids for one frame's walks: open addressing over the Id values, which are already
// hashes. A frame walks thousands of boxes; a node-based set allocates once per Id. One set is
// kept from frame to frame: clearing empties only the slots it filled, where zeroing the table
// would write tens of kilobytes each frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/lib/id.hpp"

namespace ui {

class IdSet {
  public:
    // Room for `count` Ids without growing.
    void reserve(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        if (capacity > slots_.size()) rehash(capacity);
    }

    void clear() {
        for (const std::size_t slot : filled_) slots_[slot] = 0;
        filled_.clear();
        size_ = 0;
        has_zero_ = false;
    }

    bool contains(Id id) const {
        if (id.value == 0) return has_zero_;
        if (slots_.empty()) return false;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = id.value & mask;; i = (i + 1) & mask) {
            if (slots_[i] == id.value) return true;
            if (slots_[i] == 0) return false;
        }
    }

    // True when the Id was not in the set.
    bool insert(Id id) {
        if (id.value == 0) {
            const bool fresh = !has_zero_;
            has_zero_ = true;
            return fresh;
        }
        if (2 * (size_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
        const bool fresh = place(id.value);
        if (fresh) ++size_;
        return fresh;
    }

  private:
    bool place(std::uint64_t value) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = value & mask;; i = (i + 1) & mask) {
            if (slots_[i] == value) return false;
            if (slots_[i] == 0) {
                slots_[i] = value;
                filled_.push_back(i);
                return true;
            }
        }
    }

    void rehash(std::size_t capacity) {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(capacity, 0);
        filled_.clear();
        for (const std::uint64_t value : old)
            if (value != 0) place(value);
    }

    std::vector<std::uint64_t> slots_;  // 0 marks an empty slot; Id 0 is kept aside
    std::vector<std::size_t> filled_;   // the slots holding an Id
    std::size_t size_ = 0;
    bool has_zero_ = false;
};

}  // namespace ui
