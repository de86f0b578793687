/*
 * Picks the items that can stay put by finding a longest strictly ascending run of desired
 * positions. A first pass refuses fixed items that are out of order among themselves and returns
 * everything when the whole order already agrees. Otherwise free items that conflict with a fixed
 * one are dropped, a tree of prefix maxima gives each remaining item its best predecessor, and the
 * chain is walked back from its end.
 */
#include "onestore/op/lower/kept.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace onestore::op::lower {
namespace {

// Stands for no chain end, no predecessor and no fixed item further on, so a real position must be
// smaller.
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// The best chain end so far: the longest, and of equally long ones the earliest.
struct Best {
    std::size_t length = 0;
    std::size_t index = NONE;
};

bool better(const Best& a, const Best& b) {
    // Length 0 never wins, so an untouched tree slot cannot displace anything.
    return a.length > b.length || (a.length == b.length && a.length > 0 && a.index < b.index);
}

// Prefix maxima over positions; a slot's value only ever gets better.
class PrefixBest {
  public:
    explicit PrefixBest(std::size_t size) : tree_(size + 1) {}
    void put(std::size_t slot, Best value) {
        // `i & (~i + 1)` is the lowest set bit of `i`. Adding it visits the nodes whose range
        // covers the slot: with a large enough tree, slot 2 updates nodes 3, 4 and 8.
        for (std::size_t i = slot + 1; i < tree_.size(); i += i & (~i + 1)) {
            if (better(value, tree_[i])) tree_[i] = value;
        }
    }
    // The best of slots [0, end).
    Best below(std::size_t end) const {
        Best out;
        // Removing the lowest bit splits the prefix into disjoint ranges: `end` 7 reads nodes 7, 6
        // and 4.
        for (std::size_t i = end; i > 0; i -= i & (~i + 1)) {
            if (better(tree_[i], out)) out = tree_[i];
        }
        return out;
    }

  private:
    std::vector<Best> tree_;
};

}  // namespace

std::expected<std::set<revisions::ExGuid>, OpError> kept_set(
    std::span<const Placed> pairs, const std::function<bool(const revisions::ExGuid&)>& fixed,
    std::string_view refusal) {
    const std::size_t n = pairs.size();
    std::vector<bool> is_fixed(n);
    std::optional<std::size_t> last_fixed;
    bool ascending = true;
    for (std::size_t i = 0; i < n; ++i) {
        is_fixed[i] = fixed(pairs[i].first);
        if (is_fixed[i]) {
            if (last_fixed && *last_fixed >= pairs[i].second) {
                return std::unexpected(OpError::unsupported(refusal));
            }
            last_fixed = pairs[i].second;
        }
        if (i > 0 && pairs[i - 1].second >= pairs[i].second) ascending = false;
    }
    std::set<revisions::ExGuid> kept;
    if (ascending) {
        for (const auto& [id, position] : pairs) kept.insert(id);
        return kept;
    }
    // A free item is ruled out when a fixed item before it stands later, or one after it earlier.
    std::vector<std::size_t> fixed_after_min(n + 1, NONE);
    // Entry i covers items i to the last, so the test below reads i + 1 to look strictly after an
    // item.
    for (std::size_t i = n; i-- > 0;) {
        fixed_after_min[i] = fixed_after_min[i + 1];
        if (is_fixed[i]) fixed_after_min[i] = std::min(fixed_after_min[i], pairs[i].second);
    }
    // Positions ranked, so that equal positions share a slot and "smaller" stays strict.
    std::vector<std::size_t> ranks(n);
    for (std::size_t i = 0; i < n; ++i) ranks[i] = pairs[i].second;
    std::ranges::sort(ranks);
    ranks.erase(std::ranges::unique(ranks).begin(), ranks.end());
    PrefixBest best(ranks.size());
    std::vector<std::size_t> length(n, 0);
    std::vector<std::size_t> predecessor(n, NONE);
    std::optional<std::size_t> fixed_before_max;
    Best end;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t position = pairs[i].second;
        const bool ruled_out =
            !is_fixed[i] && ((fixed_before_max && *fixed_before_max > position) ||
                             (fixed_after_min[i + 1] != NONE && fixed_after_min[i + 1] < position));
        if (is_fixed[i]) fixed_before_max = std::max(fixed_before_max.value_or(0), position);
        if (ruled_out) continue;
        const std::size_t slot =
            static_cast<std::size_t>(std::ranges::lower_bound(ranks, position) - ranks.begin());
        // The item's own slot is left out, so equal positions never chain. For free items at 2, 0,
        // 1 the lengths come out as 1, 1, 2, and the last two stay.
        const Best before = best.below(slot);
        length[i] = before.length + 1;
        predecessor[i] = before.index;
        const Best here{length[i], i};
        best.put(slot, here);
        if (better(here, end)) end = here;
    }
    for (std::size_t i = end.index; end.length > 0 && i != NONE; i = predecessor[i]) {
        kept.insert(pairs[i].first);
    }
    // A free item at the same position as a fixed one is not ruled out above and can take its
    // place in the chain, which ends in refusal here.
    for (std::size_t i = 0; i < n; ++i) {
        if (is_fixed[i] && !kept.contains(pairs[i].first)) {
            return std::unexpected(OpError::unsupported(refusal));
        }
    }
    return kept;
}

}  // namespace onestore::op::lower
