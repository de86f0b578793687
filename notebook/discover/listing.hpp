#pragma once

// The JSON form of a notebook's listing cache: one compact object, path -> `Read`, written in
// ascending path order with every record's members in one fixed order. Reading takes the object
// or the array form of each record, skips unknown members, refuses a member given twice and
// fails as a whole on any other deviation: there is no partial result.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "notebook/discover/records.hpp"
#include "onestore/json/error.hpp"

namespace notebook::discover {

// The cache's reads; its contents stay empty.
[[nodiscard]] std::expected<Cache, onestore::json::Error> read_cache(
    std::span<const std::uint8_t> bytes);

// The compact JSON text of the cache's reads (its contents are never written).
std::vector<std::uint8_t> write_cache(const Cache& cache);

}  // namespace notebook::discover
