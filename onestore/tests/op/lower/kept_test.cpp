// The keeping rule of placement: which stored items stay where they are.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "onestore/op/lower/kept.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::lower {
namespace {

using model::testing::id;

constexpr std::string_view REFUSAL = "Fixed items cannot move";

// The rule as first stated, quadratic: the oracle of the fast one.
std::optional<std::set<ExGuid>> oracle(const std::vector<Placed>& pairs,
                                       const std::set<ExGuid>& fixed) {
    const std::size_t n = pairs.size();
    std::optional<std::size_t> last;
    for (const auto& [item, position] : pairs) {
        if (!fixed.contains(item)) continue;
        if (last && *last >= position) return std::nullopt;
        last = position;
    }
    bool ascending = true;
    for (std::size_t i = 1; i < n; ++i)
        ascending = ascending && pairs[i - 1].second < pairs[i].second;
    std::set<ExGuid> kept;
    if (ascending) {
        for (const auto& [item, position] : pairs) kept.insert(item);
        return kept;
    }
    std::vector<std::size_t> length(n, 1);
    std::vector<std::optional<std::size_t>> predecessor(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!fixed.contains(pairs[i].first)) {
            bool ruled_out = false;
            for (std::size_t k = 0; k < n; ++k) {
                if (!fixed.contains(pairs[k].first)) continue;
                if ((k < i && pairs[k].second > pairs[i].second) ||
                    (k > i && pairs[k].second < pairs[i].second)) {
                    ruled_out = true;
                }
            }
            if (ruled_out) {
                length[i] = 0;
                continue;
            }
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (length[j] > 0 && pairs[j].second < pairs[i].second && length[j] + 1 > length[i]) {
                length[i] = length[j] + 1;
                predecessor[i] = j;
            }
        }
    }
    std::size_t end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (length[i] > length[end]) end = i;
    }
    if (n > 0 && length[end] > 0) {
        for (std::optional<std::size_t> i = end; i; i = predecessor[*i]) {
            kept.insert(pairs[*i].first);
        }
    }
    for (const auto& item : fixed) {
        bool present = false;
        for (const auto& [other, position] : pairs) present = present || other == item;
        if (present && !kept.contains(item)) return std::nullopt;
    }
    return kept;
}

std::optional<std::set<ExGuid>> fast(const std::vector<Placed>& pairs,
                                     const std::set<ExGuid>& fixed) {
    const auto kept = kept_set(
        pairs, [&](const ExGuid& item) { return fixed.contains(item); }, REFUSAL);
    if (!kept) {
        EXPECT_EQ(kept.error().to_string(), REFUSAL);
        return std::nullopt;
    }
    return *kept;
}

// Items 1..n in stored order at the given desired positions.
std::vector<Placed> stored_at(const std::vector<std::size_t>& positions) {
    std::vector<Placed> pairs;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        pairs.emplace_back(id(static_cast<std::uint32_t>(i + 1)), positions[i]);
    }
    return pairs;
}

std::set<ExGuid> ids(std::initializer_list<std::uint32_t> ns) {
    std::set<ExGuid> out;
    for (const auto n : ns) out.insert(id(n));
    return out;
}

TEST(OpLowerKept, TheLongestAgreeingChainStaysAndFixedItemsMustBeInIt) {
    const struct {
        const char* name;
        std::vector<std::size_t> positions;
        std::set<ExGuid> fixed;
        std::optional<std::set<ExGuid>> kept;
    } cases[] = {
        {"empty", {}, {}, ids({})},
        {"in order", {0, 1, 2}, {}, ids({1, 2, 3})},
        // a,b swapped: of two equally long chains the earliest, the first item, stays.
        {"a,b swap", {1, 0}, {}, ids({1})},
        {"last to the top", {1, 2, 3, 0}, {}, ids({1, 2, 3})},
        {"first to the end", {3, 0, 1, 2}, {}, ids({2, 3, 4})},
        // Fixed: the second must stay, so the first moves.
        {"fixed second of a swap", {1, 0}, ids({2}), ids({2})},
        {"fixed items out of order", {1, 0}, ids({1, 2}), std::nullopt},
        // A free item that a fixed one would have to pass is moved, even if that shortens the
        // chain.
        {"fixed in the middle", {2, 0, 1, 3}, ids({2}), ids({2, 3, 4})},
    };
    for (const auto& c : cases) {
        const auto pairs = stored_at(c.positions);
        EXPECT_EQ(fast(pairs, c.fixed), c.kept) << c.name;
        EXPECT_EQ(oracle(pairs, c.fixed), c.kept) << c.name;
    }
}

TEST(OpLowerKept, TheFastRuleEqualsTheQuadraticOneOnRandomCases) {
    std::mt19937 random(58);
    for (int round = 0; round < 10'000; ++round) {
        const std::size_t n = random() % 12;
        // Few distinct positions make ties of chain length common.
        std::vector<std::size_t> positions(n);
        std::iota(positions.begin(), positions.end(), std::size_t{0});
        std::shuffle(positions.begin(), positions.end(), random);
        // Now and then a repeated position, which no item may share with a predecessor.
        if (n > 1 && random() % 8 == 0) positions[random() % n] = positions[random() % n];
        std::set<ExGuid> fixed;
        for (std::size_t i = 0; i < n; ++i) {
            if (random() % 6 == 0) fixed.insert(id(static_cast<std::uint32_t>(i + 1)));
        }
        const auto pairs = stored_at(positions);
        ASSERT_EQ(fast(pairs, fixed), oracle(pairs, fixed)) << "round " << round;
    }
}

}  // namespace
}  // namespace onestore::op::lower
