#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "onestore/objects/object.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/exguid.hpp"
#include "onestore/store/error.hpp"

namespace onestore::document {

using revisions::ExGuid;
using revisions::Guid;

// One property no reader consumed, kept raw so that it travels with its element.
struct Field {
    // No payload; a Boolean's value is bit 31 of `id`.
    struct Flag {
        friend bool operator==(const Flag&, const Flag&) = default;
    };
    // A view of the stored bytes.
    struct Bytes {
        std::span<const std::uint8_t> bytes;
        // By content, wherever the bytes lie.
        friend bool operator==(const Bytes& a, const Bytes& b);
    };
    struct Objects {
        std::vector<ExGuid> ids;
        friend bool operator==(const Objects&, const Objects&) = default;
    };
    struct Spaces {
        std::vector<ExGuid> ids;
        friend bool operator==(const Spaces&, const Spaces&) = default;
    };
    struct Contexts {
        std::vector<ExGuid> ids;
        friend bool operator==(const Contexts&, const Contexts&) = default;
    };
    // Nested property sets [start, end) of the object's list of sets.
    struct Sets {
        std::size_t start = 0;
        std::size_t end = 0;
        friend bool operator==(const Sets&, const Sets&) = default;
    };
    using Value = std::variant<Flag, Bytes, Objects, Spaces, Contexts, Sets>;

    // As stored, Boolean bit included.
    std::uint32_t id = 0;
    Value value;

    friend bool operator==(const Field&, const Field&) = default;
};

// Remaining properties, one list per property set, the object's own set first.
using Remainder = std::vector<std::vector<Field>>;

// The typed, consuming view of one object's property sets. Every accessor finds the property by
// the low 31 bits of its identifier (bit 31 is a Boolean's value), removes it and converts it; an
// absent property is never an error. Accessors read the first set only: nested sets are reached by
// moving them out with `take_set`. Byte views borrow the object's stored data.
class Fields {
  public:
    // The sets (at least one) and the global ID table their compact IDs resolve through.
    Fields(std::vector<std::vector<properties::Property>> sets, objects::SharedIdTable ids);

    // Parses the object's property sets; refuses other object data and a repeated identifier
    // within one set.
    static std::expected<Fields, store::Error> create(const objects::Object& object);

    std::expected<std::optional<bool>, store::Error> boolean(std::uint32_t id);
    // As `boolean`, but the property stays for `remainder`.
    std::expected<std::optional<bool>, store::Error> peek_boolean(std::uint32_t id) const;
    std::expected<std::optional<std::uint8_t>, store::Error> u8(std::uint32_t id);
    std::expected<std::optional<std::uint16_t>, store::Error> u16(std::uint32_t id);
    std::expected<std::optional<std::uint32_t>, store::Error> u32(std::uint32_t id);
    // The stored single multiplied by `scale`; a non-finite product is refused.
    std::expected<std::optional<float>, store::Error> real(std::uint32_t id, float scale);
    template <std::size_t N>
    std::expected<std::optional<std::array<std::uint8_t, N>>, store::Error> fixed(std::uint32_t id);
    std::expected<std::optional<std::span<const std::uint8_t>>, store::Error> bytes(
        std::uint32_t id);
    // UTF-16LE text, see `unicode`.
    std::expected<std::optional<std::string>, store::Error> text(std::uint32_t id);
    // 16-byte identifiers laid end to end.
    std::expected<std::vector<Guid>, store::Error> guids(std::uint32_t id);
    // A reference list of exactly `stream`, resolved.
    std::expected<std::vector<ExGuid>, store::Error> refs(std::uint32_t id,
                                                          properties::ReferenceStream stream);
    // An object reference list of at most one entry.
    std::expected<std::optional<ExGuid>, store::Error> one(std::uint32_t id);
    // The value as parsed, unconverted.
    std::optional<properties::PropertyValue> take(std::uint32_t id);

    // Every property not read yet, converted; sets moved out give empty lists.
    std::expected<Remainder, store::Error> remainder() &&;

    std::size_t set_count() const { return sets_.size(); }
    // Moves nested set `index` out into a Fields of its own sharing the ID table; an empty set
    // takes its place until `put_set` returns it.
    Fields take_set(std::size_t index);
    // Puts what is left of `fields`' first set back at `index`.
    void put_set(std::size_t index, Fields&& fields);

    const objects::SharedIdTable& ids() const { return ids_; }
    // The first set as it stands.
    const std::vector<properties::Property>& top() const { return sets_.front(); }

  private:
    // The first set's property `id` (Boolean bit aside), or null.
    const properties::Property* locate(std::uint32_t id) const;
    std::optional<properties::Property> find(std::uint32_t id);
    // A Bytes property of exactly `size` bytes.
    std::expected<std::optional<std::span<const std::uint8_t>>, store::Error> sized(
        std::uint32_t id, std::size_t size);

    std::vector<std::vector<properties::Property>> sets_;
    objects::SharedIdTable ids_;
    // One bit per identifier hash of the first set's properties: most lookups are of properties
    // an object does not have, and this answers them without a search.
    std::uint64_t present_ = 0;
};

template <std::size_t N>
std::expected<std::optional<std::array<std::uint8_t, N>>, store::Error> Fields::fixed(
    std::uint32_t id) {
    auto value = sized(id, N);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), (*value)->data(), N);
    return out;
}

// UTF-16LE to UTF-8. One trailing zero unit is dropped; odd lengths and unpaired surrogates are
// refused.
std::expected<std::string, store::Error> unicode(std::span<const std::uint8_t> bytes);

// Whether the first entry of a measurement array is a measurement. Indent arrays never use theirs
// and files saved by the desktop program hold anything there (NaN patterns, text, pointers).
enum class FirstEntry : std::uint8_t { Measured, Unused };

// A count byte, then from byte `start` that many little-endian singles in half-inches; the result
// is in points. Absent gives an empty list. An unused first entry that is not a finite measurement
// reads as 0.
std::expected<std::vector<float>, store::Error> measurements(
    std::optional<std::span<const std::uint8_t>> bytes, std::size_t start,
    FirstEntry first = FirstEntry::Measured);

// 4-byte compact IDs resolved through `ids`. Error offsets count from the start of `data`; a null
// table resolves nothing.
std::expected<std::vector<ExGuid>, store::Error> references(std::span<const std::uint8_t> data,
                                                            const revisions::GlobalIdTable* ids);

}  // namespace onestore::document
