#pragma once

// Objects made by hand for the element reader's tests: property blobs with full identifiers, a
// small global ID table, and storage that keeps the blobs alive while elements point into them.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::document::reader_test {

using onestore::testing::append_u32;
using onestore::testing::compact_id;
using onestore::testing::Prop;
using onestore::testing::PropertyBytes;
using onestore::testing::Streams;

// The GUID of table index k: sixteen bytes of k.
inline Guid guid_of(std::uint8_t k) {
    Guid g{};
    g.fill(k);
    return g;
}
inline ExGuid ex(std::uint8_t index, std::uint32_t n) {
    return ExGuid{guid_of(index), n};
}
// The compact ID that resolves to ex(index, n).
inline std::uint32_t cid(std::uint8_t index, std::uint32_t n) {
    return compact_id(index, n);
}

// An object stream and no space or context stream.
inline Streams objects_only(std::vector<std::uint32_t> ids) {
    return Streams{std::move(ids), std::nullopt, std::nullopt};
}

// Properties by their full identifier; the type bits of `id` decide how the data is laid out.
inline Prop raw(std::uint32_t id, std::vector<std::uint8_t> data) {
    return Prop{id, std::move(data)};
}
inline Prop p8(std::uint32_t id, std::uint8_t v) {
    return raw(id, {v});
}
inline Prop p16(std::uint32_t id, std::uint16_t v) {
    return raw(id, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
}
inline Prop p32(std::uint32_t id, std::uint32_t v) {
    PropertyBytes data;
    append_u32(data, v);
    return raw(id, std::move(data));
}
inline Prop pfloat(std::uint32_t id, float v) {
    return p32(id, std::bit_cast<std::uint32_t>(v));
}
inline Prop p64(std::uint32_t id, std::uint64_t v) {
    PropertyBytes data;
    append_u32(data, static_cast<std::uint32_t>(v));
    append_u32(data, static_cast<std::uint32_t>(v >> 32));
    return raw(id, std::move(data));
}
// A length-prefixed property.
inline Prop pbytes(std::uint32_t id, std::span<const std::uint8_t> bytes) {
    PropertyBytes data;
    append_u32(data, static_cast<std::uint32_t>(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
    return raw(id, std::move(data));
}
inline PropertyBytes utf16(std::u16string_view text) {
    PropertyBytes out;
    for (const char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}
// ASCII text as UTF-16LE, without a terminator.
inline PropertyBytes utf16_ascii(std::string_view text) {
    PropertyBytes out;
    for (const char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}
// Text as OneNote stores it, with its terminator.
inline Prop ptext(std::uint32_t id, std::u16string_view text) {
    auto bytes = utf16(text);
    bytes.push_back(0);
    bytes.push_back(0);
    return pbytes(id, bytes);
}
inline Prop pflag(std::uint32_t id, bool value) {
    return raw(value ? id | 0x80000000u : id, {});
}
// A single reference (types 0x8, 0xA, 0xC) takes nothing from the data.
inline Prop pref(std::uint32_t id) {
    return raw(id, {});
}
// A reference list (types 0x9, 0xB, 0xD) takes its count.
inline Prop prefs(std::uint32_t id, std::uint32_t count) {
    PropertyBytes data;
    append_u32(data, count);
    return raw(id, std::move(data));
}
// A set array under a full identifier.
inline Prop psets(std::uint32_t id, const std::vector<std::vector<Prop>>& elements) {
    auto prop = onestore::testing::set_array(id & 0x3FFFFFF, elements);
    prop.id = id;
    return prop;
}

// Made objects and the bytes they point into; elements read from them live as long as this does.
class Objects {
  public:
    Objects() {
        revisions::GlobalIdTable table;
        for (std::uint8_t k = 1; k <= 8; ++k) table[k] = guid_of(k);
        ids_ = std::make_shared<const revisions::GlobalIdTable>(std::move(table));
    }

    std::span<const std::uint8_t> keep(PropertyBytes bytes) {
        return blobs_.emplace_back(std::move(bytes));
    }

    objects::Object properties(std::uint32_t jcid, const Streams& streams,
                               const std::vector<Prop>& props) {
        return object(jcid,
                      objects::Properties{keep(onestore::testing::property_blob(streams, props))});
    }
    objects::Object object(std::uint32_t jcid, objects::ObjectData data) {
        return objects::Object{std::move(data), ids_, jcid, 1};
    }

    [[nodiscard]] std::expected<Element, store::Error> read(std::uint32_t jcid,
                                                            const Streams& streams,
                                                            const std::vector<Prop>& props,
                                                            bool table_of_contents = false) {
        return Element::parse_with(properties(jcid, streams, props), table_of_contents,
                                   no_payloads());
    }

    // For objects that hold no file data: being asked is a fault of the reader.
    static PayloadAccess no_payloads() {
        return [](const Guid&) -> std::expected<std::span<const std::uint8_t>, store::Error> {
            ADD_FAILURE() << "payload access called for an object without file data";
            return std::unexpected(store::Error{store::FormatKind::Truncated, 0});
        };
    }

  private:
    std::list<PropertyBytes> blobs_;
    objects::SharedIdTable ids_;
};

inline constexpr std::uint32_t UNKNOWN_JCID = 0x00060099;

}  // namespace onestore::document::reader_test
