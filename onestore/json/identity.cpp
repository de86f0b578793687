/*
 * Turns identities and collections of them into JSON and back. Reading rests on parse_identity,
 * which tries a strict parse of the written layout first and leaves other text to
 * ExGuid::from_str; the collection readers hand it one string at a time through shared templates.
 * Each reader exists for a Reader and for a tree, and only the former adds a position to an
 * identity error. Writing goes straight into a Writer through write_identity, whose byte order is
 * the inverse of the one the strict parse applies.
 */
#include "onestore/json/identity.hpp"

#include "base/result/try.hpp"
#include "base/text/digits.hpp"
#include "onestore/json/numbers.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::json {

namespace {

// A repeated identity is no error: insert leaves the set as it was.
template <class In>
[[nodiscard]] std::expected<IdentitySet, Error> read_set(In& in) {
    IdentitySet set;
    auto done = read_elements(in, "a sequence", [&](auto& element) -> std::expected<void, Error> {
        ASSIGN_OR_RETURN(auto id, read_identity(element));
        set.insert(id);
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return set;
}

// These are generic lambdas so that one object serves both a Reader and a tree node; the name of
// an overloaded function could not be passed to the templates.
const auto IDENTITY = [](auto& in) { return read_identity(in); };
const auto U64 = [](auto& in) { return read_integer<std::uint64_t>(in); };
const auto U32 = [](auto& in) { return read_integer<std::uint32_t>(in); };
const auto STRING = [](auto& in) { return read_string(in); };
const auto PAIR_OF_STRING = [](auto& in) { return read_identity_pair(in, STRING); };
const auto PAIR_OF_U32 = [](auto& in) { return read_identity_pair(in, U32); };

// Character positions of the digit pairs of the braced text, in stored byte order.
constexpr std::size_t STORED_PAIRS[16] = {7,  5,  3,  1,  12, 10, 17, 15,
                                          20, 22, 25, 27, 29, 31, 33, 35};

// The identity of a text in exactly the written layout, without the detour through printing
// that `ExGuid::from_str` takes to refuse everything else; none for any other text, which then
// goes to `from_str` for its verdict.
std::optional<ExGuid> parse_written(std::string_view text) {
    // The fixed part takes 39 characters, braces, hyphens and comma included, and the number 1 to
    // 10 digits, hence 40 to 49. This check also keeps the fixed indexes below and number[0]
    // within the text.
    if (text.size() < 40 || text.size() > 49) return std::nullopt;
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
        text[37] != '}' || text[38] != ',') {
        return std::nullopt;
    }
    ExGuid id;
    for (std::size_t i = 0; i < 16; ++i) {
        // Byte 0 comes from characters 7 and 8, byte 3 from 1 and 2, so a text starting
        // `{12345678-` gives the bytes 78 56 34 12.
        const int high = base::text::hex_digit(static_cast<unsigned char>(text[STORED_PAIRS[i]]));
        const int low =
            base::text::hex_digit(static_cast<unsigned char>(text[STORED_PAIRS[i] + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        id.guid[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    const auto number = text.substr(39);
    // A plus sign or a leading zero is not the written form, so `+5` and `05` go to from_str,
    // while a lone `0` passes.
    if (number[0] == '+' || (number.size() > 1 && number[0] == '0')) return std::nullopt;
    const auto n = base::text::decimal_u32(number);
    if (!n) return std::nullopt;
    id.n = *n;
    // A zero GUID with a nonzero number is not accepted here, so that from_str rules on it.
    if (id.n != 0 && id.guid == revisions::Guid{}) return std::nullopt;
    return id;
}

}  // namespace

// Only from_str can produce the error. The strict parse merely saves time, so it must not accept a
// text that from_str would refuse or read differently.
std::expected<ExGuid, Error> parse_identity(std::string_view text) {
    if (const auto id = parse_written(text)) return *id;
    auto id = ExGuid::from_str(text);
    if (!id) return std::unexpected(Error::check(id.error().to_string()));
    return *id;
}

std::expected<ExGuid, Error> read_identity(Reader& in) {
    ASSIGN_OR_RETURN(auto text, in.string());
    auto id = parse_identity(text);
    if (!id) return std::unexpected(in.at_last(id.error()));
    return *id;
}

std::expected<ExGuid, Error> read_identity(const Tree& value) {
    // get_ref throws when the node holds another type, so the type is checked first and a mismatch
    // is returned as an error.
    if (!value.is_string())
        return std::unexpected(Error::invalid_type(found::of(value), "a string"));
    return parse_identity(value.get_ref<const std::string&>());
}

std::expected<std::optional<ExGuid>, Error> read_optional_identity(Reader& in) {
    return read_optional(in, IDENTITY);
}

std::expected<std::optional<ExGuid>, Error> read_optional_identity(const Tree& value) {
    return read_optional(value, IDENTITY);
}

std::expected<IdentityList, Error> read_identity_list(Reader& in) {
    return read_list(in, IDENTITY);
}

std::expected<IdentityList, Error> read_identity_list(const Tree& value) {
    return read_list(value, IDENTITY);
}

std::expected<IdentitySet, Error> read_identity_set(Reader& in) {
    return read_set(in);
}

std::expected<IdentitySet, Error> read_identity_set(const Tree& value) {
    return read_set(value);
}

std::expected<IdentityNumbers, Error> read_identity_numbers(Reader& in) {
    return read_identity_keyed(in, U64);
}

std::expected<IdentityNumbers, Error> read_identity_numbers(const Tree& value) {
    return read_identity_keyed(value, U64);
}

std::expected<IdentityMap, Error> read_identity_map(Reader& in) {
    return read_identity_keyed(in, IDENTITY);
}

std::expected<IdentityMap, Error> read_identity_map(const Tree& value) {
    return read_identity_keyed(value, IDENTITY);
}

std::expected<IdentityStrings, Error> read_identity_strings(Reader& in) {
    return read_list(in, PAIR_OF_STRING);
}

std::expected<IdentityStrings, Error> read_identity_strings(const Tree& value) {
    return read_list(value, PAIR_OF_STRING);
}

std::expected<IdentityCounts, Error> read_identity_counts(Reader& in) {
    return read_list(in, PAIR_OF_U32);
}

std::expected<IdentityCounts, Error> read_identity_counts(const Tree& value) {
    return read_list(value, PAIR_OF_U32);
}

void write_identity(Writer& out, const ExGuid& id) {
    // The identity text of `ExGuid::to_string`, formatted in place: identities are written for
    // every paragraph, table cell and stroke, and a std::string of this length is an allocation.
    static constexpr char HEX[] = "0123456789ABCDEF";
    // At most 49 bytes are used: 39 fixed ones and 10 digits.
    char text[64];
    std::size_t n = 0;
    const auto byte = [&](std::uint8_t b) {
        text[n++] = HEX[b >> 4];
        text[n++] = HEX[b & 0xF];
    };
    const auto& g = id.guid;
    text[n++] = '{';
    // The first three groups print their bytes in reverse, the last two in stored order: bytes 78
    // 56 34 12 come out as 12345678. STORED_PAIRS must match this.
    for (const int i : {3, 2, 1, 0}) byte(g[i]);
    text[n++] = '-';
    byte(g[5]);
    byte(g[4]);
    text[n++] = '-';
    byte(g[7]);
    byte(g[6]);
    text[n++] = '-';
    byte(g[8]);
    byte(g[9]);
    text[n++] = '-';
    for (int i = 10; i < 16; ++i) byte(g[i]);
    text[n++] = '}';
    text[n++] = ',';
    char digits[10];
    std::size_t count = 0;
    std::uint32_t number = id.n;
    // Digits come out lowest first and are copied back reversed: 305 is held as 5, 0, 3. The do
    // loop gives 0 its one digit, and ten places hold the largest 32-bit value, 4294967295.
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count != 0) text[n++] = digits[--count];
    out.string(std::string_view(text, n));
}

void write_optional_identity(Writer& out, const std::optional<ExGuid>& id) {
    if (id) {
        write_identity(out, *id);
    } else {
        out.null();
    }
}

namespace {

template <class Ids>
void write_identities(Writer& out, const Ids& ids) {
    out.begin_array();
    for (const auto& id : ids) write_identity(out, id);
    out.end_array();
}

}  // namespace

void write_identity_list(Writer& out, std::span<const ExGuid> ids) {
    write_identities(out, ids);
}

void write_identity_set(Writer& out, const IdentitySet& ids) {
    write_identities(out, ids);
}

void write_identity_numbers(Writer& out, const IdentityNumbers& map) {
    write_identity_keyed(out, map, [](Writer& w, std::uint64_t n) { w.unsigned_integer(n); });
}

// Keys are written from ExGuid::to_string but values by write_identity, so the two must keep
// giving the same text.
void write_identity_map(Writer& out, const IdentityMap& map) {
    write_identity_keyed(out, map, [](Writer& w, const ExGuid& id) { write_identity(w, id); });
}

// Pairs are nested arrays, not object members, so their order and repeated identities survive a
// round trip through read_identity_strings.
void write_identity_strings(Writer& out, const IdentityStrings& pairs) {
    out.begin_array();
    for (const auto& [id, text] : pairs) {
        out.begin_array();
        write_identity(out, id);
        out.string(text);
        out.end_array();
    }
    out.end_array();
}

void write_identity_counts(Writer& out, const IdentityCounts& pairs) {
    out.begin_array();
    for (const auto& [id, n] : pairs) {
        out.begin_array();
        write_identity(out, id);
        out.unsigned_integer(n);
        out.end_array();
    }
    out.end_array();
}

}  // namespace onestore::json

namespace onestore::revisions {

// Here rather than beside the identity's other forms, which stand below the JSON reader.
std::expected<ExGuid, json::Error> ExGuid::deserialize(const nlohmann::json& value) {
    return json::read_identity(value);
}

}  // namespace onestore::revisions
