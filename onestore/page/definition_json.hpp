#pragma once

// The JSON forms of a page's definitions: the map keyed by identity (an object; identity order;
// a repeated identity keeps the later definition) and the pair list (an array of
// [identity, definition] pairs, in order, repeats kept).

#include <expected>
#include <map>
#include <utility>
#include <vector>

#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/page/page.hpp"

namespace onestore::page {

using DefinitionPairs = std::vector<std::pair<ExGuid, Definition>>;

[[nodiscard]] std::expected<Definitions, json::Error> read_definitions(json::Reader& in);
[[nodiscard]] std::expected<Definitions, json::Error> read_definitions(const json::Tree& value);
void write_definitions(json::Writer& out, const Definitions& definitions);

[[nodiscard]] std::expected<DefinitionPairs, json::Error> read_definition_pairs(json::Reader& in);
[[nodiscard]] std::expected<DefinitionPairs, json::Error> read_definition_pairs(
    const json::Tree& value);
void write_definition_pairs(json::Writer& out, const DefinitionPairs& pairs);

}  // namespace onestore::page
