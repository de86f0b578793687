#pragma once

// Dense numbers for keys: each key gets the next number the first time it is seen. Open
// addressing over the numbers, so a lookup allocates nothing and a copy is two vector copies.
// Internal to the read side.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "onestore/invariant/invariant.hpp"

namespace onestore::objects {

template <typename Key, typename Hash>
class FlatIndex {
  public:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

    // The number of `key`, given one when new, and whether it was.
    std::pair<std::uint32_t, bool> insert(const Key& key) {
        if (2 * (keys_.size() + 1) > buckets_.size()) grow();
        std::size_t at = bucket(key);
        for (;; at = (at + 1) & (buckets_.size() - 1)) {
            const std::uint32_t held = buckets_[at];
            if (held == 0) break;
            if (keys_[held - 1] == key) return {held - 1, false};
        }
        quillmere_invariant(keys_.size() < NONE, "fewer keys than numbers");
        const auto number = static_cast<std::uint32_t>(keys_.size());
        keys_.push_back(key);
        buckets_[at] = number + 1;
        return {number, true};
    }
    // The number of `key`, or NONE.
    std::uint32_t find(const Key& key) const {
        if (buckets_.empty()) return NONE;
        for (std::size_t at = bucket(key);; at = (at + 1) & (buckets_.size() - 1)) {
            const std::uint32_t held = buckets_[at];
            if (held == 0) return NONE;
            if (keys_[held - 1] == key) return held - 1;
        }
    }

    // Room for `count` keys without growing.
    void reserve(std::size_t count) {
        std::size_t buckets = 64;
        while (buckets < 2 * count) buckets *= 2;
        if (buckets <= buckets_.size()) return;
        keys_.reserve(count);
        buckets_.assign(buckets / 2, 0);
        grow();
    }

    // Gives back what growing left unused: the keys' slack, and buckets down to at most four
    // fifths full, which lookups still probe briefly. The next insert grows them again.
    void shrink() {
        keys_.shrink_to_fit();
        std::size_t buckets = 64;
        while (4 * buckets < 5 * keys_.size()) buckets *= 2;
        if (buckets >= buckets_.size()) return;
        buckets_.assign(buckets / 2, 0);
        buckets_.shrink_to_fit();
        grow();
    }
    // Forgets every key, keeping what was allocated.
    void clear() {
        keys_.clear();
        buckets_.clear();
    }

    // The keys by number.
    const std::vector<Key>& keys() const { return keys_; }
    std::size_t size() const { return keys_.size(); }

  private:
    std::size_t bucket(const Key& key) const { return Hash{}(key) & (buckets_.size() - 1); }
    void grow() {
        buckets_.assign(std::max<std::size_t>(64, buckets_.size() * 2), 0);
        for (std::uint32_t number = 0; number < keys_.size(); ++number) {
            std::size_t at = bucket(keys_[number]);
            while (buckets_[at] != 0) at = (at + 1) & (buckets_.size() - 1);
            buckets_[at] = number + 1;
        }
    }

    std::vector<Key> keys_;
    // 1 + number, 0 for an empty bucket; the size is a power of two, at most half full but after
    // `shrink`.
    std::vector<std::uint32_t> buckets_;
};

}  // namespace onestore::objects
