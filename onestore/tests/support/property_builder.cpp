/*
 * Builds the bytes of property sets by hand, so that a test can state exactly what a reader will
 * meet. Each property helper pairs an ID with the data bytes it owns, and encode_set joins such
 * pairs into one set. nested and set_array call encode_set again, so an inner set is finished
 * before it becomes the data of an outer one. property_blob puts the reference streams before the
 * top-level set. Numbers are written low byte first, whatever the host's byte order.
 */
#include "onestore/tests/support/property_builder.hpp"

#include "base/invariant/invariant.hpp"

namespace onestore::testing {

namespace {

constexpr std::uint32_t TYPE_BOOL = 0x2;
constexpr std::uint32_t TYPE_FOUR_BYTES = 0x5;
constexpr std::uint32_t TYPE_LENGTH_PREFIXED = 0x7;
constexpr std::uint32_t TYPE_SET_ARRAY = 0x10;
constexpr std::uint32_t TYPE_SET = 0x11;

void append(PropertyBytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The header shares one word between the count and the flags: two IDs with bit 31 set give
// 0x80000002, followed by the two IDs.
void append_stream(PropertyBytes& out, std::uint32_t flags, const std::vector<std::uint32_t>& ids) {
    append_u32(out, static_cast<std::uint32_t>(ids.size()) | flags);
    for (const auto id : ids) append_u32(out, id);
}

}  // namespace

void append_u32(PropertyBytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

PropertyBytes encode_set(std::span<const Prop> props) {
    PropertyBytes out;
    const auto count = static_cast<std::uint16_t>(props.size());
    out.push_back(static_cast<std::uint8_t>(count));
    out.push_back(static_cast<std::uint8_t>(count >> 8));
    // Two passes, because the IDs of all the properties come before the data of the first; the
    // data must then follow in the same order as the IDs.
    for (const auto& prop : props) append_u32(out, prop.id);
    for (const auto& prop : props) append(out, prop.data);
    return out;
}

Prop flag(std::uint32_t number, bool value) {
    // The value travels in bit 31 of the ID itself, so the property owns no data.
    return Prop{prid(TYPE_BOOL, number, value), {}};
}

Prop u32_prop(std::uint32_t number, std::uint32_t value) {
    Prop prop{prid(TYPE_FOUR_BYTES, number), {}};
    append_u32(prop.data, value);
    return prop;
}

Prop blob_prop(std::uint32_t number, std::span<const std::uint8_t> bytes) {
    Prop prop{prid(TYPE_LENGTH_PREFIXED, number), {}};
    // Sized first: GCC 12 at -O3 misreads the growth of an empty vector as an overflow.
    prop.data.reserve(4 + bytes.size());
    append_u32(prop.data, static_cast<std::uint32_t>(bytes.size()));
    append(prop.data, bytes);
    return prop;
}

Prop reference(std::uint32_t type) {
    return Prop{prid(type), {}};
}

Prop reference_array(std::uint32_t type, std::uint32_t count) {
    Prop prop{prid(type), {}};
    append_u32(prop.data, count);
    return prop;
}

Prop nested(std::uint32_t number, std::span<const Prop> props) {
    return Prop{prid(TYPE_SET, number), encode_set(props)};
}

Prop set_array(std::uint32_t number, const std::vector<std::vector<Prop>>& elements) {
    Prop prop{prid(TYPE_SET_ARRAY, number), {}};
    append_u32(prop.data, static_cast<std::uint32_t>(elements.size()));
    // An empty array is its count alone; the ID shared by the elements is written only when there
    // are elements to follow it.
    if (elements.empty()) return prop;
    append_u32(prop.data, prid(TYPE_SET));
    for (const auto& element : elements) append(prop.data, encode_set(element));
    return prop;
}

PropertyBytes property_blob(const Streams& streams, std::span<const Prop> top,
                            std::size_t padding) {
    constexpr std::uint32_t EXTENDED = 1u << 30;
    constexpr std::uint32_t NO_SPACES = 1u << 31;
    // The flag needs both streams: contexts given without spaces are not written, and the header
    // then says only that there are no spaces.
    const std::uint32_t extended = streams.spaces && streams.contexts ? EXTENDED : 0;
    PropertyBytes out;
    append_stream(out, streams.spaces ? extended : NO_SPACES, streams.objects);
    if (streams.spaces) {
        append_stream(out, extended, *streams.spaces);
        if (streams.contexts) append_stream(out, 0, *streams.contexts);
    }
    append(out, encode_set(top));
    out.insert(out.end(), padding, 0xCC);
    return out;
}

PropertyBytes words(std::initializer_list<std::uint32_t> values) {
    PropertyBytes out;
    for (const auto v : values) append_u32(out, v);
    return out;
}

PropertyBytes concat(std::initializer_list<PropertyBytes> parts) {
    PropertyBytes out;
    for (const auto& part : parts) append(out, part);
    return out;
}

PropertyBytes u16_bytes(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

PropertyBytes padded(PropertyBytes bytes) {
    // Rounds up without growing a full block: 13 bytes become 16, 16 stay 16, and none stay none.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    return bytes;
}

PropertyBytes encoded(const create::PropertyList& list) {
    auto bytes = create::properties(list);
    quillmere_invariant(bytes.has_value(), "a test's property list encodes");
    return *bytes;
}

}  // namespace onestore::testing
