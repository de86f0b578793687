/*
 * Reads and writes definitions as JSON: one alone, a map keyed by identity, or a list of pairs. A
 * single template, definition_of, reads one record from either a streaming reader or a value tree,
 * and small lambdas hand it to the generic map and list readers. The writers spell out by hand the
 * same shapes those readers take, so a change to a member has to be made on both sides.
 */
#include "onestore/page/definition_json.hpp"

#include "onestore/document/format_json.hpp"
#include "onestore/document/json_values.hpp"
#include "onestore/json/identity.hpp"

namespace onestore::page {

using json::Error;

namespace {

// The order matters: definition_of gets a field's position here, 0 for "kind" and 1 for "format".
// Swapping the two without changing its lambda would parse each value as the other.
constexpr json::Field DEFINITION_FIELDS[] = {{"kind"}, {"format"}};
constexpr json::Record DEFINITION{"Definition", DEFINITION_FIELDS};

template <class In>
[[nodiscard]] std::expected<Definition, Error> definition_of(In& in) {
    Definition definition;
    auto done = json::read_record(in, DEFINITION, [&](std::size_t i, auto& v) {
        if (i == 0) return document::json_values::into(definition.kind, document::Kind::deserialize(v));
        return document::json_values::into(definition.format, document::read_format(v));
    });
    if (!done) return std::unexpected(done.error());
    return definition;
}

// A function template cannot be passed as an argument by itself; a generic lambda can, and it
// serves both input types.
constexpr auto DEFINITION_OF = [](auto& in) { return definition_of(in); };
constexpr auto PAIR_OF = [](auto& in) { return json::read_identity_pair(in, DEFINITION_OF); };

}  // namespace

void Definition::serialize(json::Writer& out) const {
    out.begin_object();
    out.key("kind");
    kind.serialize(out);
    out.key("format");
    document::write_format(out, format);
    out.end_object();
}

std::expected<Definition, Error> Definition::deserialize(json::Reader& in) {
    return definition_of(in);
}
std::expected<Definition, Error> Definition::deserialize(const json::Tree& value) {
    return definition_of(value);
}

namespace {

// The map read keeps identity order and one entry per identity.
template <class Map>
[[nodiscard]] std::expected<Definitions, Error> definitions_of(std::expected<Map, Error> map) {
    if (!map) return std::unexpected(map.error());
    std::vector<Definitions::value_type> entries;
    entries.reserve(map->size());
    // The map belongs to this function, so its definitions can be moved out. Entries must reach
    // from_sorted in the order the map yields them.
    for (auto& [id, definition] : *map) entries.emplace_back(id, std::move(definition));
    return Definitions::from_sorted(std::move(entries));
}

}  // namespace

std::expected<Definitions, Error> read_definitions(json::Reader& in) {
    return definitions_of(json::read_identity_keyed(in, DEFINITION_OF));
}
std::expected<Definitions, Error> read_definitions(const json::Tree& value) {
    return definitions_of(json::read_identity_keyed(value, DEFINITION_OF));
}

void write_definitions(json::Writer& out, const Definitions& definitions) {
    out.begin_object();
    for (const auto& [id, definition] : definitions) {
        out.key(id.to_string());
        definition.serialize(out);
    }
    out.end_object();
}

std::expected<DefinitionPairs, Error> read_definition_pairs(json::Reader& in) {
    return json::read_list(in, PAIR_OF);
}
std::expected<DefinitionPairs, Error> read_definition_pairs(const json::Tree& value) {
    return json::read_list(value, PAIR_OF);
}

void write_definition_pairs(json::Writer& out, const DefinitionPairs& pairs) {
    out.begin_array();
    for (const auto& [id, definition] : pairs) {
        out.begin_array();
        json::write_identity(out, id);
        definition.serialize(out);
        out.end_array();
    }
    out.end_array();
}

}  // namespace onestore::page
