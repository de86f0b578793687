/*
 * Edits a stored property set by splicing bytes instead of encoding it again. The patcher measures
 * the set, checks each update, and gathers patches whose offsets all refer to the stored bytes; it
 * then sorts them and copies the stored bytes across with the patches in place, so what no patch
 * covers is carried over as it was. The remaining functions compute the encoded lengths of nested
 * sets, list the global ID table indexes a set refers to, and build compact IDs from such a table.
 */
#include "onestore/write/property_encoding.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/write/layout.hpp"

namespace onestore::write {

namespace {

namespace type = properties::type;
using store::Error;
using store::WriteKind;

// Both limits are exclusive and in bytes: an ID array must stay below 0x4000000 bytes, so it holds
// at most 0xFFFFFF IDs of 4 bytes.
constexpr std::size_t LENGTH_LIMIT = 0x40000000;
constexpr std::size_t ID_ARRAY_LIMIT = 0x4000000;
// Insertions at one offset: replacements (rank = property index) first, then the added
// PropertyIDs, then what is appended at the end of a stream or of the data.
constexpr std::uint32_t ADDED_IDS_RANK = std::numeric_limits<std::uint32_t>::max() - 1;
constexpr std::uint32_t APPENDED_RANK = std::numeric_limits<std::uint32_t>::max();

// Stored bytes [start, end) become `bytes`.
struct Patch {
    // Equal start and end make the patch a pure insertion; empty bytes make it a deletion.
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t rank;
    ByteVector bytes;
};

ByteVector u32_bytes(std::uint32_t value) {
    ByteVector out;
    bytes::append_u32(out, value);
    return out;
}

bool equal(Bytes a, Bytes b) {
    return std::ranges::equal(a, b);
}

// Whether (id, value) may be patched in, and as a replacement or only as an addition.
[[nodiscard]] std::expected<void, Error> check_update(std::uint32_t id, const ByteVector& value,
                                                      bool replacement) {
    const std::uint32_t kind = type_of(id);
    const auto invalid = std::unexpected(Error{WriteKind::InvalidReplacementValue, 0});
    switch (kind) {
        case type::BOOL:
            if (!value.empty()) return invalid;
            return {};
        case type::ONE_BYTE:
        case type::TWO_BYTES:
        case type::FOUR_BYTES:
        case type::EIGHT_BYTES:
        case type::LENGTH_PREFIXED:
        case type::OBJECT_ID:
        case type::OBJECT_IDS:
        case type::SET_ARRAY:
            break;
        default:
            // Space and context references end up here, which is why the patcher only ever resizes
            // the object stream.
            return std::unexpected(Error{WriteKind::PropertyTypeCannotBePatched, 0});
    }
    // Bit 31 holds a value for Bool alone, so with any other type it marks a malformed ID.
    if (id & BOOLEAN_BIT) return invalid;
    bool fits = false;
    switch (kind) {
        case type::LENGTH_PREFIXED:
            fits = value.size() < LENGTH_LIMIT;
            break;
        case type::OBJECT_ID:
            fits = value.size() == 4;
            break;
        case type::OBJECT_IDS:
            fits = value.size() % 4 == 0 && value.size() < ID_ARRAY_LIMIT;
            break;
        case type::SET_ARRAY:
            // An array of sets can be added but not replaced.
            fits = !replacement && value.size() >= 4;
            break;
        default:
            fits = value.size() == std::size_t{1} << (kind - type::ONE_BYTE);
    }
    if (!fits) return invalid;
    return {};
}

// What a patched property stores in the set's data.
ByteVector encoded_data(std::uint32_t id, const ByteVector& value) {
    switch (type_of(id)) {
        case type::LENGTH_PREFIXED: {
            auto out = u32_bytes(static_cast<std::uint32_t>(value.size()));
            bytes::append(out, value);
            return out;
        }
        // The IDs themselves go to the object stream; the data keeps only how many of them belong
        // to this property.
        case type::OBJECT_IDS:
            return u32_bytes(static_cast<std::uint32_t>(value.size() / 4));
        case type::BOOL:
        case type::OBJECT_ID:
            return {};
        default:
            return value;
    }
}

bool holds_object_ids(std::uint32_t id) {
    const auto kind = type_of(id);
    return kind == type::OBJECT_ID || kind == type::OBJECT_IDS;
}

}  // namespace

std::expected<ByteVector, Error> patch_properties(Bytes stored, const PropertyList& replacements,
                                                  const PropertyList& additions,
                                                  Bytes extra_object_ids) {
    quillmere_invariant(extra_object_ids.size() % 4 == 0,
                        "extra object IDs are 4-byte compact IDs");
    ASSIGN_OR_RETURN(auto measured, measure(stored));
    const SetLayout& layout = measured;
    const auto& root = layout.root;
    const std::uint64_t stored_ids = layout.headers[OBJECT_STREAM] & COUNT_MASK;
    // Byte offset just past the stored object IDs: with the IDs starting at byte 4 and three of
    // them stored, this is 16.
    const std::uint64_t ids_end = layout.ids_offset[OBJECT_STREAM] + 4 * stored_ids;

    std::vector<Patch> patches;
    std::set<std::uint32_t> met;
    ByteVector new_prids;
    ByteVector new_data;
    ByteVector new_ids;
    std::uint64_t id_count = stored_ids;
    // The extra IDs are the references inside an added array of sets, so they are read where
    // that array is read: after the IDs of the additions before it, before those after it.
    std::optional<std::size_t> extra_at;
    std::size_t set_arrays = 0;

    const std::size_t total = replacements.size() + additions.size();
    for (std::size_t i = 0; i < total; ++i) {
        const bool replacement = i < replacements.size();
        const auto& [id, value] =
            replacement ? replacements[i] : additions[i - replacements.size()];
        // Bit 31 is masked out so that setting one Bool to both true and false counts as a
        // duplicate. The set spans replacements and additions, so a property cannot appear in both
        // lists either.
        if (!met.insert(id & ~BOOLEAN_BIT).second) {
            return std::unexpected(Error{WriteKind::DuplicatePropertyUpdate, 0});
        }
        RETURN_IF_ERROR(check_update(id, value, replacement));
        std::size_t found = 0;
        std::size_t at = 0;
        // Only the root set is searched, not nested ones. The scan runs to the end to count
        // matches: a replacement needs exactly one, since with two the target would be ambiguous,
        // and an addition needs none.
        for (std::size_t j = 0; j < root.size(); ++j) {
            if (same_property(root[j].id, id)) {
                ++found;
                at = j;
            }
        }
        if (found != (replacement ? 1u : 0u)) {
            return std::unexpected(Error{WriteKind::PropertyMissingOrDuplicated, 0});
        }
        auto data = encoded_data(id, value);

        if (!replacement) {
            if (type_of(id) == type::SET_ARRAY) {
                if (!extra_at) extra_at = new_ids.size();
                ++set_arrays;
            }
            // Additions are only collected here and inserted together after the loop. IDs, data
            // and references grow in the same order, which is what lets a reader match each new
            // property with its data and its references.
            bytes::append_u32(new_prids, id);
            bytes::append(new_data, data);
            if (holds_object_ids(id)) {
                bytes::append(new_ids, value);
                id_count += value.size() / 4;
            }
            continue;
        }

        const auto& property = root[at];
        const auto rank = static_cast<std::uint32_t>(at);
        // A Bool has no data to patch; its value is part of the stored PropertyID, so changing it
        // overwrites those 4 bytes in the ID list.
        if ((type_of(id)) == type::BOOL && property.id != id) {
            const auto prid_at = layout.ids_at() + 4 * std::uint64_t{at};
            patches.push_back(Patch{prid_at, prid_at + 4, rank, u32_bytes(id)});
        }
        const auto old_data = stored.subspan(static_cast<std::size_t>(property.data_offset),
                                             static_cast<std::size_t>(property.data_size));
        // An unchanged value yields no patch, so a call that changes nothing can return the stored
        // bytes as they are.
        if (!equal(data, old_data)) {
            patches.push_back(Patch{property.data_offset, property.data_offset + property.data_size,
                                    rank, std::move(data)});
        }
        if (holds_object_ids(id)) {
            const auto count = property.ids_count[OBJECT_STREAM];
            const auto old_ids =
                layout.ids(stored, OBJECT_STREAM, property.ids_first[OBJECT_STREAM], count);
            if (!equal(value, old_ids)) {
                // A property owns a run of IDs within the shared stream. If its run starts at ID 5
                // and has 2 IDs, the patch covers bytes 20 to 28 of the stream's IDs, and a new
                // value of 4 IDs raises id_count by 2.
                const auto from =
                    layout.ids_offset[OBJECT_STREAM] + 4 * property.ids_first[OBJECT_STREAM];
                patches.push_back(Patch{from, from + 4 * count, rank, value});
                id_count = id_count - count + value.size() / 4;
            }
        }
    }

    id_count += extra_object_ids.size() / 4;
    // This has to come before the count is merged into the header, where too large a number would
    // run into the flag bits.
    if (id_count >= FIRST_TOO_MANY_IDS) {
        return std::unexpected(Error{WriteKind::ObjectReferenceStreamExceedsLimit, 0});
    }
    // The flags are kept and only the count changes; swapping IDs for equally many leaves the
    // header as it is and needs no patch.
    const std::uint32_t header =
        (layout.headers[OBJECT_STREAM] & ~COUNT_MASK) | static_cast<std::uint32_t>(id_count);
    if (header != layout.headers[OBJECT_STREAM]) {
        patches.push_back(Patch{0, 4, 0, u32_bytes(header)});
    }
    if (!extra_object_ids.empty() && set_arrays > 1) {
        // Which array holds which of them cannot be told.
        return std::unexpected(Error{WriteKind::InvalidReplacementValue, 0});
    }
    // If the additions are a single reference, an array of sets and another reference, new_ids
    // holds 8 bytes and extra_at is 4, so the extra IDs land between the two. Without an added
    // array they go to the end.
    new_ids.insert(new_ids.begin() + static_cast<std::ptrdiff_t>(extra_at.value_or(new_ids.size())),
                   extra_object_ids.begin(), extra_object_ids.end());
    // Added properties follow the stored ones in the set, so their references must follow every
    // stored ID in the stream.
    if (!new_ids.empty()) {
        patches.push_back(Patch{ids_end, ids_end, APPENDED_RANK, std::move(new_ids)});
    }
    if (!additions.empty()) {
        const auto count = root.size() + additions.size();
        // The count is stored in 16 bits, so it is checked before the narrowing cast below.
        if (count > MAX_PROPERTIES) {
            return std::unexpected(
                Error{WriteKind::RootPropertyCountExceedsLimit, layout.count_at});
        }
        ByteVector count_bytes;
        bytes::append_u16(count_bytes, static_cast<std::uint16_t>(count));
        patches.push_back(Patch{layout.count_at, layout.ids_at(), 0, std::move(count_bytes)});
        // In a set without data, data_at equals data_end, and the new IDs and the new data are
        // inserted at the same offset. The ranks then put the IDs first.
        patches.push_back(
            Patch{layout.data_at, layout.data_at, ADDED_IDS_RANK, std::move(new_prids)});
        patches.push_back(
            Patch{layout.data_end, layout.data_end, APPENDED_RANK, std::move(new_data)});
    }
    if (patches.empty()) return ByteVector(stored.begin(), stored.end());

    // Comparing the end before the rank places an insertion ahead of a replacement that starts at
    // the same offset. The other way round, the insertion would start before `copied` and be
    // reported as an overlap.
    std::ranges::sort(patches, [](const Patch& a, const Patch& b) {
        return std::tie(a.start, a.end, a.rank) < std::tie(b.start, b.end, b.rank);
    });
    ByteVector out;
    std::uint64_t copied = 0;
    for (const auto& patch : patches) {
        // `copied` is how far the stored bytes have been consumed. With it at 4, a patch for bytes
        // 20 to 28 first copies bytes 4 to 20, writes its own bytes, whatever their number, and
        // moves on to 28.
        if (patch.start < copied) {
            return std::unexpected(Error{WriteKind::PropertyPatchesOverlap, patch.start});
        }
        bytes::append(out, stored.subspan(static_cast<std::size_t>(copied),
                                          static_cast<std::size_t>(patch.start - copied)));
        bytes::append(out, patch.bytes);
        copied = patch.end;
    }
    // The copy stops at data_end, leaving out the old padding, because the new length may need a
    // different amount.
    bytes::append(out, stored.subspan(static_cast<std::size_t>(copied),
                                      static_cast<std::size_t>(layout.data_end - copied)));
    bytes::pad_to(out, 8);

    // The checks above look at each update by itself; parsing the result tests the set as a whole,
    // and a failure is returned in place of the bytes.
    RETURN_IF_ERROR(properties::PropertySets::parse(out));
    return out;
}

std::vector<std::uint64_t> property_set_lengths(
    const std::vector<std::vector<properties::Property>>& sets) {
    std::vector<std::uint64_t> lengths(sets.size());
    // A set's nested sets come after it, so they are measured first.
    for (auto index = sets.size(); index-- > 0;) {
        // The property count takes 2 bytes and each PropertyID 4, so a set of 3 properties with 10
        // bytes of data measures 2 + 12 + 10 = 24. Padding is not included.
        std::uint64_t length = 2 + 4 * std::uint64_t{sets[index].size()};
        for (const auto& property : sets[index]) length += data_size(property, lengths);
        lengths[index] = length;
    }
    return lengths;
}

// Indexes come from all sets, nested ones included, and from references of whatever kind. They are
// in parse order and repeat when several IDs share a table entry.
std::expected<std::vector<std::uint32_t>, Error> table_entries(Bytes stored) {
    ASSIGN_OR_RETURN(auto parsed, properties::PropertySets::parse(stored));
    std::vector<std::uint32_t> indexes;
    for (const auto& set : parsed.sets) {
        for (const auto& property : set) {
            const auto* refs = std::get_if<properties::References>(&property.value);
            if (refs == nullptr) continue;
            for (std::size_t at = 0; at + 4 <= refs->ids.size(); at += 4) {
                // The low byte of a compact ID is its number and the upper 24 bits are the table
                // index: 0x00000305 gives index 3.
                indexes.push_back(bytes::load_u32(refs->ids.data() + at) >> 8);
            }
        }
    }
    return indexes;
}

// Searches the table by GUID, since its entries pair an index with a GUID, and reports an absent
// GUID instead of adding it. Index 3 with n = 5 gives 0x305; n above 0xFF would spill into the
// index bits and is refused.
std::expected<std::uint32_t, Error> compact(const revisions::Guid& guid, std::uint32_t n,
                                            const revisions::GlobalIdTable& table) {
    const auto entry =
        std::ranges::find_if(table, [&](const auto& indexed) { return indexed.second == guid; });
    if (entry == table.end()) {
        return std::unexpected(Error{WriteKind::IdentityAbsentFromIdTable, 0});
    }
    if (n > 0xFF) return std::unexpected(Error{WriteKind::ExtensionExceedsCompactId, 0});
    return entry->first << 8 | n;
}

}  // namespace onestore::write
