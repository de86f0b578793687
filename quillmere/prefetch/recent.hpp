#pragma once

// A short most-recent-first list: each key at most once, at most `limit` entries, and what falls
// off handed back to the caller, who decides where it is let go of.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere::prefetch {

// Raster memory the scene cache may hold, counted from the newest.
inline constexpr std::uint64_t BUDGET = 134'217'728;

template <class K, class V>
class Recent {
  public:
    explicit Recent(std::size_t limit) : limit_(limit) {}

    std::optional<V> take(const K& key) {
        const auto found = find(key);
        if (found == entries_.end()) return std::nullopt;
        V value = std::move(found->second);
        entries_.erase(found);
        return value;
    }

    // The value replaced first, then those cut past the limit, newest cut first.
    std::vector<V> put(K key, V value) {
        std::vector<V> evicted;
        if (auto old = take(key)) evicted.push_back(std::move(*old));
        entries_.emplace_front(std::move(key), std::move(value));
        while (entries_.size() > limit_) cut(entries_.begin() + static_cast<std::ptrdiff_t>(limit_), evicted);
        return evicted;
    }

    bool contains(const K& key) const {
        return std::ranges::any_of(entries_, [&](const auto& entry) { return entry.first == key; });
    }

    // Keeps the longest run from the front within `limit` entries and `BUDGET` bytes.
    std::vector<V> trim(const std::function<std::uint64_t(const V&)>& weigh) {
        std::uint64_t total = 0;
        std::size_t keep = 0;
        for (; keep < entries_.size() && keep < limit_; ++keep) {
            const std::uint64_t weight = weigh(entries_[keep].second);
            total = weight > std::numeric_limits<std::uint64_t>::max() - total
                        ? std::numeric_limits<std::uint64_t>::max()
                        : total + weight;
            if (total > BUDGET) break;
        }
        std::vector<V> evicted;
        while (entries_.size() > keep) cut(entries_.begin() + static_cast<std::ptrdiff_t>(keep), evicted);
        return evicted;
    }

    // Every entry whose key `matches`, removed; newest first.
    template <class Matches>
    std::vector<V> remove_if(Matches matches) {
        std::vector<V> evicted;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (matches(it->first)) {
                evicted.push_back(std::move(it->second));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        return evicted;
    }

    const std::deque<std::pair<K, V>>& entries() const { return entries_; }
    std::size_t limit() const { return limit_; }

  private:
    auto find(const K& key) {
        return std::ranges::find_if(entries_, [&](const auto& entry) { return entry.first == key; });
    }
    void cut(typename std::deque<std::pair<K, V>>::iterator at, std::vector<V>& evicted) {
        evicted.push_back(std::move(at->second));
        entries_.erase(at);
    }

    std::deque<std::pair<K, V>> entries_;
    std::size_t limit_;
};

}  // namespace quillmere::prefetch
