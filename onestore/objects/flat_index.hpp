#pragma once

// Dense numbers for keys: each key gets the next number the first time it is seen. Open
// addressing over the numbers, so a lookup allocates nothing and a copy is two vector copies.
// With `SharedKeys` on, the keys by number lie in a vector that others may hold too (`shared`),
// and copies share it. Internal to the read side.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/invariant/invariant.hpp"

namespace onestore::objects {

template <typename Key, typename Hash, bool SharedKeys = false>
class FlatIndex {
  public:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

    // The number of `key`, given one when new, and whether it was.
    std::pair<std::uint32_t, bool> insert(const Key& key) {
        std::vector<Key>& keys = own_keys();
        if (2 * (keys.size() + 1) > buckets_.size()) grow();
        std::size_t at = bucket(key);
        for (;; at = (at + 1) & (buckets_.size() - 1)) {
            const std::uint32_t held = buckets_[at];
            if (held == 0) break;
            if (keys[held - 1] == key) return {held - 1, false};
        }
        quillmere_invariant(keys.size() < NONE, "fewer keys than numbers");
        const auto number = static_cast<std::uint32_t>(keys.size());
        // Shared keys outlive the index in their holders: they grow by half, not double.
        if (SharedKeys && keys.size() == keys.capacity()) {
            keys.reserve(std::max<std::size_t>(keys.size() + 1, keys.capacity() * 3 / 2));
        }
        keys.push_back(key);
        buckets_[at] = number + 1;
        return {number, true};
    }
    // The number of `key`, or NONE.
    std::uint32_t find(const Key& key) const {
        if (buckets_.empty()) return NONE;
        const std::vector<Key>& keys = this->keys();
        for (std::size_t at = bucket(key);; at = (at + 1) & (buckets_.size() - 1)) {
            const std::uint32_t held = buckets_[at];
            if (held == 0) return NONE;
            if (keys[held - 1] == key) return held - 1;
        }
    }

    // Room for `count` keys without growing.
    void reserve(std::size_t count) {
        std::size_t buckets = 64;
        while (buckets < 2 * count) buckets *= 2;
        if (buckets <= buckets_.size()) return;
        own_keys().reserve(count);
        buckets_.assign(buckets / 2, 0);
        grow();
    }

    // Gives back what growing left unused: the keys' slack, and buckets down to at most four
    // fifths full, which lookups still probe briefly. The next insert grows them again.
    void shrink() {
        own_keys().shrink_to_fit();
        std::size_t buckets = 64;
        while (4 * buckets < 5 * size()) buckets *= 2;
        if (buckets >= buckets_.size()) return;
        buckets_.assign(buckets / 2, 0);
        buckets_.shrink_to_fit();
        grow();
    }
    // Forgets every key, keeping what was allocated.
    void clear() {
        own_keys().clear();
        buckets_.clear();
    }

    // The keys by number.
    const std::vector<Key>& keys() const {
        if constexpr (SharedKeys) {
            return *keys_;
        } else {
            return keys_;
        }
    }
    std::size_t size() const { return keys().size(); }
    // The vector of the keys itself, for holders that outlive the index; only the index adds to
    // it.
    const std::shared_ptr<std::vector<Key>>& shared() const requires SharedKeys { return keys_; }

  private:
    std::vector<Key>& own_keys() {
        if constexpr (SharedKeys) {
            return *keys_;
        } else {
            return keys_;
        }
    }
    std::size_t bucket(const Key& key) const { return Hash{}(key) & (buckets_.size() - 1); }
    void grow() {
        const std::vector<Key>& keys = this->keys();
        buckets_.assign(std::max<std::size_t>(64, buckets_.size() * 2), 0);
        for (std::uint32_t number = 0; number < keys.size(); ++number) {
            std::size_t at = bucket(keys[number]);
            while (buckets_[at] != 0) at = (at + 1) & (buckets_.size() - 1);
            buckets_[at] = number + 1;
        }
    }

    using Keys = std::conditional_t<SharedKeys, std::shared_ptr<std::vector<Key>>, std::vector<Key>>;
    Keys keys_ = make_keys();
    static Keys make_keys() {
        if constexpr (SharedKeys) {
            return std::make_shared<std::vector<Key>>();
        } else {
            return {};
        }
    }
    // 1 + number, 0 for an empty bucket; the size is a power of two, at most half full but after
    // `shrink`.
    std::vector<std::uint32_t> buckets_;
};

}  // namespace onestore::objects
