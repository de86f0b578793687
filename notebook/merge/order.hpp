#pragma once

// The page list of a section as the merge reads it (each page with its level), and the pages whose
// place changed between two versions of one section. A page counts as moved only when it is in
// both versions; of the pages that kept their level and page series, the longest run that kept its
// relative order stays put and only the others moved, so the set is as small as it can be.

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <vector>

#include "notebook/error.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/section/section.hpp"

namespace notebook::merge {

using onestore::revisions::ExGuid;

// One page of a section's page list: its object space and its indentation level (1 for a
// top-level page, 2 and 3 for subpages).
struct OrderEntry {
    ExGuid page;
    std::uint32_t level = 1;

    friend bool operator==(const OrderEntry&, const OrderEntry&) = default;
};

// A section's pages in page-list order.
using Order = std::vector<OrderEntry>;

// Each page to the page series that lists it, as `Section::series` answers; a page may have none.
using SeriesMap = std::map<ExGuid, ExGuid>;

// The section's page list with levels (titles dropped); a section that cannot list its pages
// fails with its store error as a Document error.
[[nodiscard]] std::expected<Order, Error> order(onestore::section::Section& section);

// The pages of `older` that `newer` holds in another place: at another level, in another page
// series, or off the longest run of pages that kept their relative order. Reads both sections.
[[nodiscard]] std::expected<std::set<ExGuid>, Error> moved(onestore::section::Section& older,
                                                           onestore::section::Section& newer);

// The same on page lists and series maps already read.
std::set<ExGuid> moved(const Order& older, const SeriesMap& older_series, const Order& newer,
                       const SeriesMap& newer_series);

}  // namespace notebook::merge
