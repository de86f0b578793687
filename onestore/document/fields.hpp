#pragma once

// Reading one stored property set into an element's fields: typed lookups that claim each property
// once, and the raw remainder kept for the properties no reader knows.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/document/compact.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/error.hpp"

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
    // The ID lists are boxes: one allocation each, and a Field stays small.
    struct Objects {
        VectorBox<ExGuid> ids;
        friend bool operator==(const Objects&, const Objects&) = default;
    };
    struct Spaces {
        VectorBox<ExGuid> ids;
        friend bool operator==(const Spaces&, const Spaces&) = default;
    };
    struct Contexts {
        VectorBox<ExGuid> ids;
        friend bool operator==(const Contexts&, const Contexts&) = default;
    };
    // Nested property sets [start, end) of the object's list of sets.
    struct Sets {
        std::size_t start = 0;
        std::size_t end = 0;
        friend bool operator==(const Sets&, const Sets&) = default;
    };
    using Value = std::variant<Flag, Bytes, Objects, Spaces, Contexts, Sets>;

    Field() = default;
    template <class Stored>
    requires std::is_constructible_v<Value, Stored&&>
    Field(std::uint32_t stored_id, Stored&& stored)
        : value(std::forward<Stored>(stored)), id(stored_id) {}

    // An element keeps a field per unread property, so the id lies in what the value leaves of
    // its last eight bytes: 24 bytes, not 32.
    [[no_unique_address]] Value value;
    // As stored, Boolean bit included.
    std::uint32_t id = 0;

    friend bool operator==(const Field&, const Field&) = default;
};

// Remaining properties, one list per property set, the object's own set first.
using Remainder = VectorBox<VectorBox<Field>>;

// The GUIDs of global ID table indices, remembering the last one found: the compact IDs of one
// object, and of the objects after it that share its table, mostly share their GUID. A null table
// resolves nothing.
class IdResolver {
  public:
    explicit IdResolver(const revisions::GlobalIdTable* table = nullptr) : table_(table) {}

    const revisions::GlobalIdTable* table() const { return table_; }
    // The GUID at `index`, or null.
    const Guid* find(std::uint32_t index) {
        if (last_ != nullptr && index == last_index_) return last_;
        if (table_ == nullptr) return nullptr;
        const auto found = table_->find(index);
        if (found == table_->end()) return nullptr;
        last_index_ = index;
        last_ = &found->second;
        return last_;
    }

  private:
    const revisions::GlobalIdTable* table_;
    const Guid* last_ = nullptr;
    std::uint32_t last_index_ = 0;
};

// The typed, consuming view of one object's property sets. Every accessor finds the property by
// the low 31 bits of its identifier (bit 31 is a Boolean's value), removes it and converts it; an
// absent property is never an error. Accessors read one set, the object's own unless `focus`
// names a nested one. Byte views borrow the object's stored data.
class Fields {
  public:
    // Room for the parsed sets and the lookup of the set the accessors read, kept from one object
    // to the next by readers of many objects.
    struct Scratch {
        properties::FlatSets flat;
        // By a hash of the identifier: 0 for no property, k + 1 for the set's k-th alone,
        // SEVERAL for more than one (or one too far into the set for a byte).
        std::array<std::uint8_t, 256> slots;
    };

    // The sets (at least one) and the global ID table their compact IDs resolve through.
    Fields(std::vector<std::vector<properties::Property>> sets, objects::SharedIdTable ids);

    // Parses the object's property sets; refuses other object data and a repeated identifier
    // within one set.
    [[nodiscard]] static std::expected<Fields, store::Error> create(const objects::Object& object);
    // The same into `scratch`, which the result borrows: it must outlive the result and serve no
    // other Fields meanwhile.
    [[nodiscard]] static std::expected<Fields, store::Error> create(const objects::Object& object,
                                                                    Scratch& scratch);
    // A Fields over `scratch` (which must outlive it) for readers of one object after another;
    // it reads nothing until `open`.
    explicit Fields(Scratch& scratch) : scratch_(&scratch) {}
    // Reads `object` in place of what the Fields read before, as `create` reads it; after a
    // refusal the Fields reads nothing useful until the next `open`.
    [[nodiscard]] std::expected<void, store::Error> open(const objects::Object& object);

    Fields(Fields&&) noexcept = default;
    Fields& operator=(Fields&&) noexcept = default;

    [[nodiscard]] std::expected<std::optional<bool>, store::Error> boolean(std::uint32_t id);
    // As `boolean`, but the property stays for `remainder`.
    [[nodiscard]] std::expected<std::optional<bool>, store::Error> peek_boolean(
        std::uint32_t id) const;
    [[nodiscard]] std::expected<std::optional<std::uint8_t>, store::Error> u8(std::uint32_t id);
    [[nodiscard]] std::expected<std::optional<std::uint16_t>, store::Error> u16(std::uint32_t id);
    [[nodiscard]] std::expected<std::optional<std::uint32_t>, store::Error> u32(std::uint32_t id);
    // The stored single multiplied by `scale`; a non-finite product is refused.
    [[nodiscard]] std::expected<std::optional<float>, store::Error> real(std::uint32_t id,
                                                                         float scale);
    template <std::size_t N>
    [[nodiscard]] std::expected<std::optional<std::array<std::uint8_t, N>>, store::Error> fixed(
        std::uint32_t id);
    [[nodiscard]] std::expected<std::optional<std::span<const std::uint8_t>>, store::Error> bytes(
        std::uint32_t id);
    // UTF-16LE text, see `unicode`.
    [[nodiscard]] std::expected<std::optional<std::string>, store::Error> text(std::uint32_t id);
    // 16-byte identifiers laid end to end.
    [[nodiscard]] std::expected<std::vector<Guid>, store::Error> guids(std::uint32_t id);
    // A reference list of exactly `stream`, resolved.
    [[nodiscard]] std::expected<std::vector<ExGuid>, store::Error> refs(
        std::uint32_t id, properties::ReferenceStream stream);
    // The compact IDs of a reference list of exactly `stream`, unresolved (4 bytes each); none
    // when absent. Refused as `refs` refuses.
    [[nodiscard]] std::expected<std::optional<std::span<const std::uint8_t>>, store::Error>
    compact_ids(std::uint32_t id, properties::ReferenceStream stream);
    // An object reference list of at most one entry.
    [[nodiscard]] std::expected<std::optional<ExGuid>, store::Error> one(std::uint32_t id);
    // The value as parsed, unconverted.
    std::optional<properties::PropertyValue> take(std::uint32_t id);

    // What the accessors build on, for readers that convert a value themselves: the unread
    // property `id`, now read, or one whose identifier is ABSENT. Refusals are the caller's.
    properties::FlatProperty claim(std::uint32_t id);
    // The identifier `claim` gives an absent property: no stored PropertyID has type 0x1F.
    static constexpr std::uint32_t ABSENT = 0xFFFFFFFF;
    // `one` of the compact IDs of a list of other than one entry.
    [[nodiscard]] std::expected<std::optional<ExGuid>, store::Error> one_of(
        std::span<const std::uint8_t> ids);
    // Whether the property is a reference list of exactly `stream`.
    static bool holds_references(const properties::FlatProperty& p,
                                 properties::ReferenceStream stream) {
        // The reference types are OBJECT_ID to CONTEXT_IDS, two to a stream.
        const std::uint32_t kind = p.kind();
        return kind >= properties::type::OBJECT_ID && kind <= properties::type::CONTEXT_IDS &&
               (kind - properties::type::OBJECT_ID) / 2 == static_cast<std::uint32_t>(stream);
    }

    // Why a claimed property cannot be read as the accessors read it, if it cannot: the checks of
    // the accessors, shared with readers that convert in place.
    static std::optional<store::Kind> flag_refusal(const properties::FlatProperty& p) {
        if (!is_flag(p)) return refusal(Refusal::NotAFlag);
        return std::nullopt;
    }
    static std::optional<store::Kind> bytes_refusal(const properties::FlatProperty& p) {
        if (!is_bytes(p)) return refusal(Refusal::NotBytes);
        return std::nullopt;
    }
    // Bytes of exactly `size`.
    static std::optional<store::Kind> sized_refusal(const properties::FlatProperty& p,
                                                    std::size_t size) {
        if (!is_bytes(p)) return refusal(Refusal::NotBytes);
        if (p.count != size) return refusal(Refusal::WrongLength);
        return std::nullopt;
    }
    static std::optional<store::Kind> references_refusal(const properties::FlatProperty& p,
                                                         properties::ReferenceStream stream) {
        if (!holds_references(p, stream)) return refusal(Refusal::WrongStream);
        return std::nullopt;
    }
    // The stored single at `four` multiplied by `scale`; `real_refusal` says whether it stands.
    static float real_at(const std::uint8_t* four, float scale) {
        return std::bit_cast<float>(bytes::load_u32(four)) * scale;
    }
    static std::optional<store::Kind> real_refusal(float product) {
        if (!std::isfinite(product)) return refusal(Refusal::NotFinite);
        return std::nullopt;
    }

    // Every property not read yet, converted; sets moved out give empty lists.
    [[nodiscard]] std::expected<Remainder, store::Error> remainder() &&;
    // The same into `result`, whatever it held.
    [[nodiscard]] std::expected<void, store::Error> remainder_into(Remainder& result) &&;

    std::size_t set_count() const { return sets().size(); }
    // The accessors read nested set `index` from now on; 0 returns them to the object's own set.
    void focus(std::size_t index);
    // Moves nested set `index` out into a Fields of its own sharing the ID table; an empty set
    // takes its place until `put_set` returns it.
    Fields take_set(std::size_t index);
    // Puts what is left of `fields`' first set back at `index`.
    void put_set(std::size_t index, Fields&& fields);

    // False when the set the accessors read surely lacks property `id`: a test of a few
    // instructions, for readers that ask for many properties an object does not have.
    bool may_hold(std::uint32_t id) const { return scratch_->slots[slot_of(id)] != 0; }

    const revisions::GlobalIdTable* ids() const { return resolver_.table(); }
    // Resolves the compact IDs of this object's properties.
    IdResolver& resolver() const { return resolver_; }
    // The slots behind `may_hold`, for readers that test many identifiers in a row: `may_hold(id)`
    // is `slots()[slot_of(id)] != 0`. The pointer stays while the Fields lives.
    const std::uint8_t* slots() const { return scratch_->slots.data(); }
    // The slot of an identifier (Boolean bit aside).
    static constexpr std::uint32_t slot_of(std::uint32_t id) {
        return ((id & 0x7FFFFFFF) * 0x9E3779B1u) >> 24;
    }
    // The properties of the set the accessors read that are not read yet.
    std::size_t unread() const;

  private:
    Fields(Scratch& scratch, const revisions::GlobalIdTable* ids);

    std::span<const properties::FlatSet> sets() const { return scratch_->flat.sets(); }
    // The unread property `id` (Boolean bit aside) of the set the accessors read, or null.
    properties::FlatProperty* locate(std::uint32_t id) const;
    // `locate` through the whole set, for a slot that several properties share.
    properties::FlatProperty* search(std::uint32_t id) const;
    // As `locate`, and the property is read.
    std::optional<properties::FlatProperty> find(std::uint32_t id);
    // A Bytes property of exactly `size` bytes.
    [[nodiscard]] std::expected<std::optional<std::span<const std::uint8_t>>, store::Error> sized(
        std::uint32_t id, std::size_t size);

    // What a read property's identifier becomes.
    static constexpr std::uint32_t READ = ABSENT;
    // Bit 31 of a PropertyID is a Boolean's value, not part of its identity.
    static constexpr std::uint32_t IDENTITY_MASK = 0x7FFFFFFF;
    static bool is_flag(const properties::FlatProperty& p) {
        return p.kind() == properties::type::NO_DATA || p.kind() == properties::type::BOOL;
    }
    static bool is_bytes(const properties::FlatProperty& p) {
        return p.kind() >= properties::type::ONE_BYTE &&
               p.kind() <= properties::type::LENGTH_PREFIXED;
    }
    // The refusals of the inline accessors; their kinds are made out of line, so that this header
    // leaves the model's kinds to their users.
    enum class Refusal : std::uint8_t {
        NotAFlag,
        NotBytes,
        WrongLength,
        WrongStream,
        NotFinite,
        NoGlobalId,
    };
    static store::Kind refusal(Refusal refusal);
    [[nodiscard]] static std::unexpected<store::Error> refuse(store::Kind kind) {
        return std::unexpected(store::Error{kind, 0});
    }

    static constexpr std::uint8_t SEVERAL = 0xFF;
    // Fills the slots from set `index`; true when two of its properties share one.
    bool index_set(std::size_t index);

    // Set when this Fields owns its scratch.
    std::unique_ptr<Scratch> owned_;
    Scratch* scratch_ = nullptr;
    mutable IdResolver resolver_;
    // Keeps alive the table `resolver_` resolves through, so that what it remembers stays valid
    // from one object to the next that shares the table.
    objects::SharedIdTable shared_ids_;
    std::size_t focus_ = 0;
    // The properties of the own set read so far.
    std::size_t top_reads_ = 0;
    // The first property of the set the accessors read.
    properties::FlatProperty* focused_ = nullptr;
};

// The accessors most reads go through, here so that a reader's calls compile down to the few
// instructions each takes.

inline properties::FlatProperty* Fields::locate(std::uint32_t id) const {
    const std::uint8_t slot = scratch_->slots[slot_of(id)];
    if (slot == 0) return nullptr;
    if (slot == SEVERAL) return search(id);
    properties::FlatProperty& only = focused_[slot - 1];
    const bool match = (only.id & IDENTITY_MASK) == (id & IDENTITY_MASK) && only.id != READ;
    return match ? &only : nullptr;
}

inline std::optional<properties::FlatProperty> Fields::find(std::uint32_t id) {
    properties::FlatProperty* match = locate(id);
    if (match == nullptr) return std::nullopt;
    const properties::FlatProperty found = *match;
    match->id = READ;
    top_reads_ += focus_ == 0;
    return found;
}

inline properties::FlatProperty Fields::claim(std::uint32_t id) {
    properties::FlatProperty* match = locate(id);
    if (match == nullptr) return properties::FlatProperty{ABSENT, 0, nullptr, 0};
    const properties::FlatProperty found = *match;
    match->id = READ;
    top_reads_ += focus_ == 0;
    return found;
}

inline std::expected<std::optional<std::span<const std::uint8_t>>, store::Error>
Fields::compact_ids(std::uint32_t id, properties::ReferenceStream stream) {
    const auto found = find(id);
    if (!found) return std::nullopt;
    if (const auto refused = references_refusal(*found, stream)) return refuse(*refused);
    return std::span<const std::uint8_t>(found->data, std::size_t{found->count} * 4);
}

inline std::expected<std::optional<ExGuid>, store::Error> Fields::one(std::uint32_t id) {
    // As `refs`, without a list for the one entry.
    ASSIGN_OR_RETURN(const auto ids, compact_ids(id, properties::ReferenceStream::Objects));
    if (!ids || (ids)->empty()) return std::nullopt;
    if ((ids)->size() != 4) return one_of(*ids);
    const std::uint32_t compact = bytes::load_u32((ids)->data());
    const Guid* guid = resolver_.find(compact >> 8);
    if (guid == nullptr) return refuse(refusal(Refusal::NoGlobalId));
    return ExGuid{*guid, compact & 0xFF};
}

inline std::expected<std::optional<bool>, store::Error> Fields::boolean(std::uint32_t id) {
    // A refused property is consumed too, as with every accessor.
    const auto found = find(id);
    if (!found) return std::nullopt;
    if (const auto refused = flag_refusal(*found)) return refuse(*refused);
    return (found->id >> 31) != 0;
}

inline std::expected<std::optional<bool>, store::Error> Fields::peek_boolean(
    std::uint32_t id) const {
    const properties::FlatProperty* match = locate(id);
    if (match == nullptr) return std::nullopt;
    if (const auto refused = flag_refusal(*match)) return refuse(*refused);
    return (match->id >> 31) != 0;
}

inline std::expected<std::optional<std::span<const std::uint8_t>>, store::Error> Fields::bytes(
    std::uint32_t id) {
    const auto found = find(id);
    if (!found) return std::nullopt;
    if (const auto refused = bytes_refusal(*found)) return refuse(*refused);
    return std::span<const std::uint8_t>(found->data, found->count);
}

inline std::expected<std::optional<std::span<const std::uint8_t>>, store::Error> Fields::sized(
    std::uint32_t id, std::size_t size) {
    const auto found = find(id);
    if (!found) return std::nullopt;
    if (const auto refused = sized_refusal(*found, size)) return refuse(*refused);
    return std::span<const std::uint8_t>(found->data, size);
}

inline std::expected<std::optional<std::uint8_t>, store::Error> Fields::u8(std::uint32_t id) {
    ASSIGN_OR_RETURN(auto value, sized(id, 1));
    if (!value) return std::nullopt;
    return (*value)[0];
}

inline std::expected<std::optional<std::uint16_t>, store::Error> Fields::u16(std::uint32_t id) {
    ASSIGN_OR_RETURN(auto value, sized(id, 2));
    if (!value) return std::nullopt;
    const auto& b = *value;
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

inline std::expected<std::optional<std::uint32_t>, store::Error> Fields::u32(std::uint32_t id) {
    ASSIGN_OR_RETURN(auto value, sized(id, 4));
    if (!value) return std::nullopt;
    return bytes::load_u32((value)->data());
}

inline std::expected<std::optional<float>, store::Error> Fields::real(std::uint32_t id,
                                                                      float scale) {
    ASSIGN_OR_RETURN(auto value, sized(id, 4));
    if (!value) return std::nullopt;
    const float product = real_at((value)->data(), scale);
    if (const auto refused = real_refusal(product)) return refuse(*refused);
    return product;
}

template <std::size_t N>
std::expected<std::optional<std::array<std::uint8_t, N>>, store::Error> Fields::fixed(
    std::uint32_t id) {
    ASSIGN_OR_RETURN(auto value, sized(id, N));
    if (!value) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), (value)->data(), N);
    return out;
}

// UTF-16LE to UTF-8. One trailing zero unit is dropped; odd lengths and unpaired surrogates are
// refused.
[[nodiscard]] std::expected<std::string, store::Error> unicode(std::span<const std::uint8_t> bytes);

// Latin-1 bytes, one character each, to UTF-8.
std::string latin1(std::span<const std::uint8_t> bytes);

// Whether the first entry of a measurement array is a measurement. Indent arrays never use theirs
// and files saved by the desktop program hold anything there (NaN patterns, text, pointers).
enum class FirstEntry : std::uint8_t { Measured, Unused };

// A count byte, then from byte `start` that many little-endian singles in half-inches; the result
// is in points. Absent gives an empty list. An unused first entry that is not a finite measurement
// reads as 0.
[[nodiscard]] std::expected<std::vector<float>, store::Error> measurements(
    std::optional<std::span<const std::uint8_t>> bytes, std::size_t start,
    FirstEntry first = FirstEntry::Measured);

// 4-byte compact IDs resolved through `ids`. Error offsets count from the start of `data`; a null
// table resolves nothing.
[[nodiscard]] std::expected<std::vector<ExGuid>, store::Error> references(
    std::span<const std::uint8_t> data, const revisions::GlobalIdTable* ids);

// The refusals of each_reference, out of line so that its users need not include the format's
// kinds.
[[nodiscard]] store::Error unresolved_reference(std::uint64_t offset);
[[nodiscard]] store::Error truncated_references(std::uint64_t whole);

// As `references`, handing each entry to `each` in order instead of making a list; the entries
// before a failing ID have been handed over when it fails.
template <class Each>
[[nodiscard]] std::expected<void, store::Error> each_reference(std::span<const std::uint8_t> data,
                                                               IdResolver& ids, Each&& each) {
    const std::size_t whole = data.size() - data.size() % 4;
    for (std::size_t offset = 0; offset < whole; offset += 4) {
        const std::uint32_t compact = bytes::load_u32(data.data() + offset);
        const Guid* guid = ids.find(compact >> 8);
        if (guid == nullptr) {
            return std::unexpected(unresolved_reference(offset));
        }
        each(ExGuid{*guid, compact & 0xFF});
    }
    if (whole != data.size()) return std::unexpected(truncated_references(whole));
    return {};
}

template <class Each>
[[nodiscard]] std::expected<void, store::Error> each_reference(std::span<const std::uint8_t> data,
                                                               const revisions::GlobalIdTable* ids,
                                                               Each&& each) {
    IdResolver resolver(ids);
    return each_reference(data, resolver, std::forward<Each>(each));
}

// `references` through a resolver that remembers.
[[nodiscard]] std::expected<std::vector<ExGuid>, store::Error> references(
    std::span<const std::uint8_t> data, IdResolver& ids);

// `references` into a box, in place of what it held: one allocation for the whole list. On a
// failure the box holds the entries before the failing ID.
[[nodiscard]] inline std::expected<void, store::Error> references_into(
    std::span<const std::uint8_t> data, IdResolver& ids, VectorBox<ExGuid>& into) {
    into.clear();
    if (data.empty()) return {};
    into.reserve(data.size() / 4);
    return each_reference(data, ids, [&into](const ExGuid& entry) { into.push_back(entry); });
}

}  // namespace onestore::document
