/*
 * Finds which pages of a section changed place between two versions. `order` reads a section's
 * page list, and the section overload of `moved` gathers both lists and series maps before handing
 * them to the overload that works on plain data. That one narrows the newer list to pages
 * comparable with the older and keeps the longest run in old order; the rest of the shared pages
 * are the moved ones.
 */
#include "notebook/merge/order.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

namespace notebook::merge {

namespace {

// The series `page` belongs to, or none.
std::optional<ExGuid> series_of(const SeriesMap& series, const ExGuid& page) {
    const auto found = series.find(page);
    if (found == series.end()) return std::nullopt;
    return found->second;
}

struct Candidate {
    ExGuid page;
    std::size_t old_index = 0;
};

// The candidates on a longest strictly increasing run of old indexes, by patience sorting with
// bisection over the pile tops: O(n log n).
std::set<ExGuid> longest_run(const std::vector<Candidate>& candidates) {
    // `tops[m]` indexes the candidate with the smallest old index that ends a run of length m + 1,
    // so old indexes rise strictly along `tops` and bisection works. For old indexes 2, 0, 1 the
    // second replaces the first on pile 0, the third opens pile 1 with the second as predecessor,
    // and the run kept is 0, 1.
    std::vector<std::size_t> tops;
    std::vector<std::optional<std::size_t>> predecessor(candidates.size());
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        // Strictly less: a page listed twice has one old index and so cannot follow itself in a
        // run.
        const auto at = std::partition_point(tops.begin(), tops.end(), [&](std::size_t top) {
            return candidates[top].old_index < candidates[c].old_index;
        });
        const auto m = static_cast<std::size_t>(at - tops.begin());
        if (m > 0) predecessor[c] = tops[m - 1];
        if (m == tops.size()) {
            tops.push_back(c);
        } else {
            tops[m] = c;
        }
    }
    std::set<ExGuid> kept;
    if (tops.empty()) return kept;
    for (std::optional<std::size_t> at = tops.back(); at; at = predecessor[*at]) {
        kept.insert(candidates[*at].page);
    }
    return kept;
}

}  // namespace

std::expected<Order, Error> order(onestore::section::Section& section) {
    auto pages = section.pages();
    if (!pages) return std::unexpected(Error::document(pages.error()));
    Order out;
    out.reserve(pages->size());
    for (const auto& entry : *pages) out.push_back({entry.space, entry.level});
    return out;
}

std::set<ExGuid> moved(const Order& older, const SeriesMap& older_series, const Order& newer,
                       const SeriesMap& newer_series) {
    std::set<ExGuid> out;
    if (older.empty()) return out;
    // Page to (index, level) in the older list; a page listed twice keeps its first place.
    std::map<ExGuid, std::pair<std::size_t, std::uint32_t>> positions;
    for (std::size_t i = 0; i < older.size(); ++i) {
        positions.try_emplace(older[i].page, i, older[i].level);
    }
    std::vector<Candidate> candidates;
    for (const auto& entry : newer) {
        const auto found = positions.find(entry.page);
        if (found == positions.end()) continue;
        // A page left out of the candidates here cannot be kept, so a changed level or series
        // makes it count as moved below.
        if (found->second.second != entry.level) continue;
        if (series_of(older_series, entry.page) != series_of(newer_series, entry.page)) continue;
        candidates.push_back({entry.page, found->second.first});
    }
    const auto kept = longest_run(candidates);
    for (const auto& entry : newer) {
        // Pages that are only in the newer list are new, not moved.
        if (positions.contains(entry.page) && !kept.contains(entry.page)) out.insert(entry.page);
    }
    return out;
}

std::expected<std::set<ExGuid>, Error> moved(onestore::section::Section& older,
                                             onestore::section::Section& newer) {
    auto older_series = older.series();
    if (!older_series) return std::unexpected(Error::document(older_series.error()));
    auto newer_series = newer.series();
    if (!newer_series) return std::unexpected(Error::document(newer_series.error()));
    auto older_order = order(older);
    if (!older_order) return std::unexpected(std::move(older_order.error()));
    auto newer_order = order(newer);
    if (!newer_order) return std::unexpected(std::move(newer_order.error()));
    return moved(*older_order, *older_series, *newer_order, *newer_series);
}

}  // namespace notebook::merge
