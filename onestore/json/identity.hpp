#pragma once

// The JSON forms of identities and of the collections built from them: one identity (a string
// holding its identity text), an optional one (or null), lists (input order, repeats kept), sets
// and identity-keyed maps (identity order; a repeated key keeps the later value), and pair lists.
// Each reads from text and bytes (a `Reader`) and from value trees, and writes into any `Writer`.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"

namespace onestore::json {

using revisions::ExGuid;

using IdentityList = std::vector<ExGuid>;
using IdentitySet = std::set<ExGuid>;
using IdentityNumbers = std::map<ExGuid, std::uint64_t>;
using IdentityMap = std::map<ExGuid, ExGuid>;
using IdentityStrings = std::vector<std::pair<ExGuid, std::string>>;
using IdentityCounts = std::vector<std::pair<ExGuid, std::uint32_t>>;

// The identity of an identity text, or the identity error "Invalid extended GUID at byte 0x0".
[[nodiscard]] std::expected<ExGuid, Error> parse_identity(std::string_view text);

[[nodiscard]] std::expected<ExGuid, Error> read_identity(Reader& in);
[[nodiscard]] std::expected<ExGuid, Error> read_identity(const Tree& value);
[[nodiscard]] std::expected<std::optional<ExGuid>, Error> read_optional_identity(Reader& in);
[[nodiscard]] std::expected<std::optional<ExGuid>, Error> read_optional_identity(const Tree& value);
[[nodiscard]] std::expected<IdentityList, Error> read_identity_list(Reader& in);
[[nodiscard]] std::expected<IdentityList, Error> read_identity_list(const Tree& value);
[[nodiscard]] std::expected<IdentitySet, Error> read_identity_set(Reader& in);
[[nodiscard]] std::expected<IdentitySet, Error> read_identity_set(const Tree& value);
[[nodiscard]] std::expected<IdentityNumbers, Error> read_identity_numbers(Reader& in);
[[nodiscard]] std::expected<IdentityNumbers, Error> read_identity_numbers(const Tree& value);
[[nodiscard]] std::expected<IdentityMap, Error> read_identity_map(Reader& in);
[[nodiscard]] std::expected<IdentityMap, Error> read_identity_map(const Tree& value);
[[nodiscard]] std::expected<IdentityStrings, Error> read_identity_strings(Reader& in);
[[nodiscard]] std::expected<IdentityStrings, Error> read_identity_strings(const Tree& value);
[[nodiscard]] std::expected<IdentityCounts, Error> read_identity_counts(Reader& in);
[[nodiscard]] std::expected<IdentityCounts, Error> read_identity_counts(const Tree& value);

// An object keyed by identity texts, each value read by `read`; a repeated identity keeps the
// later value.
template <class F>
[[nodiscard]] auto read_identity_keyed(Reader& in, F&& read)
    -> std::expected<std::map<ExGuid, ReadValue<F>>, Error> {
    std::map<ExGuid, ReadValue<F>> map;
    RETURN_IF_ERROR(in.open('{', "a map"));
    for (;;) {
        ASSIGN_OR_RETURN(auto key, in.key());
        if (!key) return map;
        auto id = parse_identity(*key);
        if (!id) return std::unexpected(in.at_last(id.error()));
        RETURN_IF_ERROR(in.colon());
        ASSIGN_OR_RETURN(auto value, read(in));
        map.insert_or_assign(*id, std::move(value));
    }
}

template <class F>
[[nodiscard]] auto read_identity_keyed(const Tree& value, F&& read)
    -> std::expected<std::map<ExGuid, typename std::invoke_result_t<F, const Tree&>::value_type>,
                     Error> {
    std::map<ExGuid, typename std::invoke_result_t<F, const Tree&>::value_type> map;
    if (!value.is_object()) return std::unexpected(Error::invalid_type(found::of(value), "a map"));
    for (const auto& [key, member] : value.items()) {
        ASSIGN_OR_RETURN(auto id, parse_identity(key));
        ASSIGN_OR_RETURN(auto read_value, read(member));
        map.insert_or_assign(id, std::move(read_value));
    }
    return map;
}

// A two-element array: an identity, then a value read by `second`.
template <class In, class F>
auto read_identity_pair(In& in, F&& second) {
    return read_pair(in, [](auto& e) { return read_identity(e); }, second);
}

void write_identity(Writer& out, const ExGuid& id);
void write_optional_identity(Writer& out, const std::optional<ExGuid>& id);
void write_identity_list(Writer& out, std::span<const ExGuid> ids);
void write_identity_set(Writer& out, const IdentitySet& ids);
void write_identity_numbers(Writer& out, const IdentityNumbers& map);
void write_identity_map(Writer& out, const IdentityMap& map);
void write_identity_strings(Writer& out, const IdentityStrings& pairs);
void write_identity_counts(Writer& out, const IdentityCounts& pairs);

// An object keyed by identity texts in identity order, each value written by `write`.
template <class T, class F>
void write_identity_keyed(Writer& out, const std::map<ExGuid, T>& map, F&& write) {
    out.begin_object();
    for (const auto& [id, value] : map) {
        out.key(id.to_string());
        write(out, value);
    }
    out.end_object();
}

}  // namespace onestore::json
