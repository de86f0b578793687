/*
 * Converts file data references to and from JSON, reading either from a streaming reader or from a
 * parsed tree. Both readers accept a bare string for the variant without data, or an object with
 * exactly one member whose key picks the variant. They share `unit_named` and `variant_of`, which
 * keeps the accepted forms and the errors alike. The writer produces the same forms, so what it
 * writes can be read back.
 */
#include "onestore/files/reference_json.hpp"

#include <string>

#include "base/result/try.hpp"
#include "onestore/json/held.hpp"
#include "onestore/json/writer.hpp"

namespace onestore::files {

using json::Error;

namespace {

// Used by position below, so the order must stay as it is.
constexpr std::string_view NAMES[] = {"Internal", "External", "Invalid"};

// The joined list is built on the first call and then kept, so the returned reference stays valid.
const std::string& variant_names() {
    static const std::string names = json::name_list(NAMES);
    return names;
}

// A bare string can only be "Invalid". The two variants that carry data are known names in the
// wrong shape, so they get a type error and not the unknown-variant one.
[[nodiscard]] std::expected<FileDataReference, Error> unit_named(std::string_view name) {
    if (name == "Invalid") return FileDataReference{FileDataReference::Invalid{}};
    if (name == NAMES[0] || name == NAMES[1]) {
        return std::unexpected(Error::invalid_type(json::found::unit_variant(), "newtype variant"));
    }
    return std::unexpected(Error::unknown_variant(name, variant_names()));
}

// The data of the variant `name`.
template <class In>
[[nodiscard]] std::expected<FileDataReference, Error> variant_of(std::string_view name, In& data) {
    // `In` is either the streaming reader or a tree node; the `json` helpers called here take
    // both, and only the unit variant needs separate code.
    if (name == NAMES[0]) {
        ASSIGN_OR_RETURN(auto guid, json::read_fixed_in_held<16>(data, [](auto& in) {
                             return json::read_integer<std::uint8_t>(in);
                         }));
        return FileDataReference{FileDataReference::Internal{guid}};
    }
    if (name == NAMES[1]) {
        ASSIGN_OR_RETURN(auto text, json::read_string(data));
        return FileDataReference{FileDataReference::External{std::move(text)}};
    }
    if (name != NAMES[2]) return std::unexpected(Error::unknown_variant(name, variant_names()));
    // A unit variant's data: null or an empty object.
    if constexpr (std::is_same_v<In, json::Reader>) {
        // Asking for a key right after the brace tells an empty object from one with members; any
        // member is refused.
        if (data.peek() == '{') {
            RETURN_IF_ERROR(data.open('{', ""));
            ASSIGN_OR_RETURN(auto key, data.key());
            if (key) return std::unexpected(Error::invalid_type(json::found::map(), "unit"));
        } else {
            ASSIGN_OR_RETURN(auto null, data.null_or_value());
            if (!null) return std::unexpected(data.invalid_type("unit"));
        }
    } else if (!data.is_null() && !(data.is_object() && data.empty())) {
        return std::unexpected(Error::invalid_type(json::found::of(data), "unit"));
    }
    return FileDataReference{FileDataReference::Invalid{}};
}

[[nodiscard]] Error not_single() {
    return Error::invalid_value(json::found::map(), "map with a single key");
}

}  // namespace

std::expected<FileDataReference, Error> read_file_data_reference(json::Reader& in) {
    const int c = in.peek();
    if (c == '"') {
        ASSIGN_OR_RETURN(auto name, in.string());
        auto reference = unit_named(name);
        if (!reference) return std::unexpected(in.at_last(reference.error()));
        return reference;
    }
    if (c != '{') return std::unexpected(in.invalid_type("string or map"));
    RETURN_IF_ERROR(in.open('{', ""));
    // The values are held undecoded until the object ends, because the number of members has to be
    // known before one is read as a variant.
    json::HeldSlices held(in, false);
    std::string name;
    for (;;) {
        ASSIGN_OR_RETURN(auto key, in.key());
        if (!key) break;
        // Only the first key is remembered; a second member, even one repeating that key, makes
        // the count wrong and fails below.
        if (held.size() == 0) name = *key;
        RETURN_IF_ERROR(in.colon());
        RETURN_IF_ERROR(held.hold(in, {}));
    }
    // An empty object fails here too, with a count of zero.
    if (held.size() != 1) return std::unexpected(in.at_last(not_single()));
    auto reference = held.value(0, [&](json::Reader& data) { return variant_of(name, data); });
    if (!reference) return std::unexpected(in.at_last(reference.error()));
    return reference;
}

std::expected<FileDataReference, Error> read_file_data_reference(const nlohmann::json& value) {
    if (value.is_string()) return unit_named(value.get_ref<const std::string&>());
    if (!value.is_object()) {
        return std::unexpected(Error::invalid_type(json::found::of(value), "string or map"));
    }
    // This test also guarantees that `begin` below refers to a member.
    if (value.size() != 1) return std::unexpected(not_single());
    const auto member = value.items().begin();
    return variant_of(member.key(), member.value());
}

void write_file_data_reference(json::Writer& out, const FileDataReference& reference) {
    if (const auto* internal = std::get_if<FileDataReference::Internal>(&reference.value)) {
        out.begin_object();
        out.key(NAMES[0]);
        out.begin_array();
        // The GUID goes out as plain numbers in stored byte order, not as its text form.
        for (const std::uint8_t byte : internal->guid) out.unsigned_integer(byte);
        out.end_array();
        out.end_object();
    } else if (const auto* external = std::get_if<FileDataReference::External>(&reference.value)) {
        out.begin_object();
        out.key(NAMES[1]);
        out.string(external->name);
        out.end_object();
    } else {
        out.string(NAMES[2]);
    }
}

}  // namespace onestore::files
