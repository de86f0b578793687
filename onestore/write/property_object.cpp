/*
 * Edits the encoded property set of one object and has the reader parse each rebuilt set before it
 * replaces `data`. `set` and `set_sets` go through `patch_properties`; `remove` and
 * `copy_property` measure the set, cut out the pieces to keep and join them with `assemble`. A
 * property's references lie apart from its data, in up to three ID streams, so PropertyIDs, data
 * and references must move in step. A compact ID has meaning only through the object's table,
 * which objects share and which is copied before an addition if anyone else holds it.
 */
#include "onestore/write/property_object.hpp"

#include <algorithm>
#include <array>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/write/layout.hpp"
#include "onestore/write/property_encoding.hpp"

namespace onestore::write {

namespace {

namespace type = properties::type;
using store::Error;
using store::FormatKind;
using store::WriteKind;

constexpr std::uint32_t SET_ELEMENT = 0x44000811;
constexpr std::uint32_t FIRST_UNADDABLE_INDEX = 0xFFFFFF;

// The stream headers, IDs and root set of a property set, written as the format lays them out.
// `present` says which streams are written; the headers are given whole.
ByteVector assemble(const std::array<bool, 3>& present, const std::array<std::uint32_t, 3>& headers,
                    const std::array<ByteVector, 3>& ids, std::size_t count,
                    const ByteVector& prids, const ByteVector& data) {
    ByteVector out;
    for (std::size_t s = 0; s < 3; ++s) {
        // Stops at the first absent stream, so `present` must be a run of true values from the
        // start: {true, false, true} would write the first stream alone.
        if (!present[s]) break;
        bytes::append_u32(out, headers[s]);
        bytes::append(out, ids[s]);
    }
    // The count is stored as a u16, so callers must keep it to 65,535 at most.
    bytes::append_u16(out, static_cast<std::uint16_t>(count));
    bytes::append(out, prids);
    bytes::append(out, data);
    bytes::pad_to(out, 8);
    return out;
}

// The parsed sets are thrown away; only whether the reader accepts the bytes counts.
[[nodiscard]] std::expected<void, Error> readable(const ByteVector& bytes) {
    RETURN_IF_ERROR(properties::PropertySets::parse(bytes));
    return {};
}

bool is_zero(const revisions::Guid& guid) {
    return std::ranges::all_of(guid, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// Copies the bytes but shares the table. `own_` stays empty, so the first GUID added gives this
// object a table of its own and leaves the stored object's as it was.
std::expected<PropertyObject, Error> PropertyObject::from_object(const objects::Object& object) {
    const auto* stored = std::get_if<objects::Properties>(&object.data);
    if (stored == nullptr)
        return std::unexpected(Error{WriteKind::ObjectLacksEditableProperties, 0});
    return PropertyObject(ByteVector(stored->bytes.begin(), stored->bytes.end()), object.global_ids,
                          object.jcid);
}

// Builds the declaration body that `file_declaration` takes apart. An empty reference is refused,
// and so is a NUL inside either text.
std::expected<PropertyObject, Error> PropertyObject::file(const revisions::Guid& guid,
                                                          std::string_view reference,
                                                          std::string_view extension) {
    // A file without an extension is stored with an empty one.
    if (reference.empty() || reference.find('\0') != std::string_view::npos ||
        extension.find('\0') != std::string_view::npos) {
        return std::unexpected(Error{WriteKind::InvalidFileDataNames, 0});
    }
    ByteVector data;
    // The lengths count bytes, not characters: "abc" is stored as the length 6 and six bytes, an
    // empty extension as the length 0 with nothing after it.
    for (const auto text : {reference, extension}) {
        ByteVector utf16;
        base::unicode::append_utf16le(utf16, text);
        bytes::append_u32(data, static_cast<std::uint32_t>(utf16.size()));
        bytes::append(data, utf16);
    }
    PropertyObject object;
    object.data = std::move(data);
    // `own_` and `table` hold the same map, so `add_entry` can extend it in place until someone
    // else shares it.
    object.own_ = std::make_shared<revisions::GlobalIdTable>(revisions::GlobalIdTable{{0, guid}});
    object.table = object.own_;
    object.jcid = FILE_DATA_JCID;
    return object;
}

// Splits the list by what the root set, `sets[0]`, already holds, because `patch_properties` takes
// the two kinds apart. The same ID inside a nested set does not count as held. `data` changes only
// when the whole patch succeeds.
std::expected<void, Error> PropertyObject::set(const PropertyList& properties) {
    ASSIGN_OR_RETURN(auto parsed, properties::PropertySets::parse(data));
    PropertyList replacements;
    PropertyList additions;
    for (const auto& entry : properties) {
        const bool held = std::ranges::any_of(parsed.sets[0], [&](const auto& property) {
            return same_property(property.id, entry.id);
        });
        (held ? replacements : additions).push_back(entry);
    }
    ASSIGN_OR_RETURN(auto result, patch_properties(data, replacements, additions));
    data = std::move(result);
    return {};
}

std::expected<void, Error> PropertyObject::remove(std::span<const std::uint32_t> ids) {
    ASSIGN_OR_RETURN(auto measured, measure(data));
    const SetLayout& layout = measured;
    const auto dropped = [&](std::uint32_t id) {
        return std::ranges::any_of(ids,
                                   [&](std::uint32_t named) { return same_property(named, id); });
    };
    // With nothing to drop, the stored bytes stay exactly as they are instead of being rebuilt.
    if (std::ranges::none_of(layout.root, [&](const auto& p) { return dropped(p.id); })) return {};

    std::array<ByteVector, 3> kept_ids;
    ByteVector prids;
    ByteVector kept_data;
    std::size_t count = 0;
    // Copies each kept property's ID, data and references in stored order. References belong to
    // properties by their order in the streams, so one left behind by a dropped property would
    // shift those of the properties after it.
    for (const auto& property : layout.root) {
        if (dropped(property.id)) continue;
        ++count;
        bytes::append_u32(prids, property.id);
        bytes::append(kept_data,
                      std::span(data).subspan(static_cast<std::size_t>(property.data_offset),
                                              static_cast<std::size_t>(property.data_size)));
        for (std::size_t s = 0; s < 3; ++s) {
            bytes::append(kept_ids[s],
                          layout.ids(data, s, property.ids_first[s], property.ids_count[s]));
        }
    }
    // Only the counts change. A stream that loses its last ID is still written, with count 0, so
    // the flags in the headers still hold. Dropping two IDs of five leaves 12 bytes, and 12 / 4 =
    // 3.
    std::array<std::uint32_t, 3> headers{};
    for (std::size_t s = 0; s < 3; ++s) {
        headers[s] =
            (layout.headers[s] & ~COUNT_MASK) | static_cast<std::uint32_t>(kept_ids[s].size() / 4);
    }
    auto rebuilt = assemble(layout.present, headers, kept_ids, count, prids, kept_data);
    RETURN_IF_ERROR(readable(rebuilt));
    data = std::move(rebuilt);
    return {};
}

// The old value is removed and the new one appended, so the property moves to the end of the root
// set.
std::expected<void, Error> PropertyObject::set_sets(std::uint32_t id,
                                                    const std::vector<PropertyList>& sets) {
    quillmere_invariant(type_of(id) == type::SET_ARRAY, "set_sets names an ArrayOfPropertyValues");
    const std::uint32_t ids[] = {id};
    RETURN_IF_ERROR(remove(ids));
    if (sets.empty()) return {};

    ByteVector value;
    ByteVector extra_ids;
    // The value is the set count, one element ID, then the sets back to back, each with a u16
    // count, its PropertyIDs and its data.
    bytes::append_u32(value, static_cast<std::uint32_t>(sets.size()));
    bytes::append_u32(value, SET_ELEMENT);
    for (const auto& set : sets) {
        quillmere_invariant(set.size() <= MAX_PROPERTIES, "a set holds at most 65,535 properties");
        bytes::append_u16(value, static_cast<std::uint16_t>(set.size()));
        for (const auto& entry : set) bytes::append_u32(value, entry.id);
        for (const auto& [property, bytes_of] : set) {
            const auto kind = type_of(property);
            // The size doubles with each type from ONE_BYTE on: 1 << 0 = 1 byte, then 2, 4 and 8.
            if (kind >= type::ONE_BYTE && kind <= type::EIGHT_BYTES) {
                quillmere_invariant(bytes_of.size() == std::size_t{1} << (kind - type::ONE_BYTE),
                                    "a fixed-size value has its type's size");
                bytes::append(value, bytes_of);
            } else if (kind == type::LENGTH_PREFIXED) {
                bytes::append_u32(value, static_cast<std::uint32_t>(bytes_of.size()));
                bytes::append(value, bytes_of);
            } else if (kind == type::OBJECT_ID) {
                // A reference adds nothing to the set's data; its ID goes to the object stream, in
                // the order the sets are walked. It must already be a compact ID of this object's
                // table, as nothing here translates it.
                quillmere_invariant(bytes_of.size() == 4, "a single reference is one compact ID");
                bytes::append(extra_ids, bytes_of);
            } else {
                return std::unexpected(Error{WriteKind::SetArrayHoldsUnsupportedType, 0});
            }
        }
    }
    // The property was dropped above, so it goes in as an addition and there is nothing to
    // replace.
    ASSIGN_OR_RETURN(auto result, patch_properties(data, {}, {{id, std::move(value)}}, extra_ids));
    data = std::move(result);
    return {};
}

// Drops the property from a clone, turns the source's references into the clone's compact IDs,
// then appends the source's ID, data and references to the clone's parts. The source is not
// touched before the last step, so it may be this very object.
std::expected<void, Error> PropertyObject::copy_property(const PropertyObject& source,
                                                         std::uint32_t id) {
    ASSIGN_OR_RETURN(auto from, measure(source.data));

    // Worked on a copy, so a failure leaves this object as it was; its table is copied before
    // anything is added to it.
    PropertyObject work = clone();
    const std::uint32_t ids[] = {id};
    RETURN_IF_ERROR(work.remove(ids));

    const auto found = std::ranges::find_if(
        from.root, [&](const auto& property) { return same_property(property.id, id); });
    if (found == from.root.end()) {
        *this = std::move(work);
        return {};
    }

    // The source's references, as this object's compact IDs.
    std::array<ByteVector, 3> translated;
    // Counts bytes across all three streams of this property, for the error: after two IDs in the
    // first stream, the first ID of the second is at 8.
    std::uint64_t position = 0;
    for (std::size_t s = 0; s < 3; ++s) {
        const auto stored = from.ids(source.data, s, found->ids_first[s], found->ids_count[s]);
        for (std::size_t at = 0; at < stored.size(); at += 4, position += 4) {
            // The upper 24 bits are the table index and the low byte is n: 0x00000205 is index 2,
            // n 5. If this object's table holds the same GUID at index 7, the ID becomes
            // 0x00000705.
            const std::uint32_t compact_id = bytes::load_u32(stored.data() + at);
            const revisions::Guid* guid = nullptr;
            if (source.table) {
                const auto entry = source.table->find(compact_id >> 8);
                if (entry != source.table->end()) guid = &entry->second;
            }
            if (guid == nullptr)
                return std::unexpected(Error{FormatKind::MissingGlobalId, position});
            ASSIGN_OR_RETURN(auto mine,
                             work.reference(revisions::ExGuid{*guid, compact_id & 0xFF}));
            bytes::append_u32(translated[s], mine);
        }
    }

    // Measured only after the removal, since the offsets and counts must describe the bytes being
    // extended.
    ASSIGN_OR_RETURN(auto target, measure(work.data));
    if (target.root.size() >= MAX_PROPERTIES) {
        return std::unexpected(Error{WriteKind::RootPropertyCountExceedsLimit, 0});
    }
    // Finds the last stream needed by either the existing set or the new property. Every stream up
    // to it is written, even an empty one: a set with only the first stream that gains an ID in
    // the third also gets a second one with count 0.
    std::size_t last = 0;
    for (std::size_t s = 0; s < 3; ++s) {
        if (target.present[s] || !translated[s].empty()) last = s;
    }
    std::array<bool, 3> present{};
    std::array<std::uint32_t, 3> headers{};
    std::array<ByteVector, 3> streams;
    for (std::size_t s = 0; s <= last; ++s) {
        present[s] = true;
        const auto existing = target.headers[s] & COUNT_MASK;
        const auto count = existing + translated[s].size() / 4;
        if (count >= FIRST_TOO_MANY_IDS) {
            return std::unexpected(Error{WriteKind::ReferenceStreamExceedsLimit, 0});
        }
        // The reserved bits stay; the flags follow the streams now written.
        std::uint32_t header = target.present[s] ? target.headers[s] & 0x3F000000 : 0;
        // The flags are set afresh because a new stream changes them: NO_SPACE_STREAM must go from
        // the object stream's header once a later stream follows it.
        if (s == OBJECT_STREAM && last == OBJECT_STREAM) header |= NO_SPACE_STREAM;
        if (s < CONTEXT_STREAM && last == CONTEXT_STREAM) header |= EXTENDED_STREAMS;
        headers[s] = header | static_cast<std::uint32_t>(count);
        // The new IDs come after the existing ones because the new property comes last in the
        // root.
        bytes::append(streams[s], target.ids(work.data, s, 0, existing));
        bytes::append(streams[s], translated[s]);
    }

    // Takes the PropertyIDs without the count before them, which `assemble` writes anew, one
    // higher.
    const std::span<const std::uint8_t> work_bytes(work.data);
    ByteVector prids(work_bytes.begin() + static_cast<std::ptrdiff_t>(target.ids_at()),
                     work_bytes.begin() + static_cast<std::ptrdiff_t>(target.data_at));
    // The source's own ID is stored, not `id`: its Boolean bit may differ, and the match above
    // ignored it.
    bytes::append_u32(prids, found->id);
    // Ends at `data_end`, so the copied value follows the existing data directly; `assemble` pads
    // after it.
    ByteVector all_data(work_bytes.begin() + static_cast<std::ptrdiff_t>(target.data_at),
                        work_bytes.begin() + static_cast<std::ptrdiff_t>(target.data_end));
    bytes::append(all_data, std::span(source.data)
                                .subspan(static_cast<std::size_t>(found->data_offset),
                                         static_cast<std::size_t>(found->data_size)));
    auto result = assemble(present, headers, streams, target.root.size() + 1, prids, all_data);
    RETURN_IF_ERROR(readable(result));
    // Data and table change together, once nothing more can fail. The new IDs read through the old
    // table could name a wrong GUID or none.
    data = std::move(result);
    table = std::move(work.table);
    own_ = std::move(work.own_);
    return {};
}

// Adds the GUID only when no entry holds it, so repeated calls for one GUID leave the table as it
// is after the first.
std::expected<std::uint32_t, Error> PropertyObject::reference(const revisions::ExGuid& identity) {
    const revisions::GlobalIdTable empty;
    const auto& entries = table ? *table : empty;
    const bool present = std::ranges::any_of(
        entries, [&](const auto& entry) { return entry.second == identity.guid; });
    if (!present) {
        // Looks for the lowest free index, relying on the entries coming in index order: with 0, 1
        // and 3 in use the walk stops at 3 and gives 2.
        std::uint32_t index = 0;
        for (const auto& [used, guid] : entries) {
            if (used != index) break;
            ++index;
        }
        // The limit keeps the index within the upper 24 bits of a compact ID. A zero GUID is
        // refused only when it would have to be added; one already in the table is found above.
        if (index >= FIRST_UNADDABLE_INDEX || is_zero(identity.guid)) {
            return std::unexpected(Error{WriteKind::IdentityCannotBeAdded, 0});
        }
        add_entry(index, identity.guid);
    }
    // Reads `*table` afresh, since `entries` may refer to a table that `add_entry` has just
    // replaced. By now `table` is set, even if it was absent before.
    return compact(identity.guid, identity.n, *table);
}

void PropertyObject::add_entry(std::uint32_t index, const revisions::Guid& guid) {
    // Held by `table` and `own_` alone: nobody else can see the change.
    const bool alone = own_ && table.get() == own_.get() && own_.use_count() == 2;
    // Changing a shared table in place would give the other holders an entry they never asked for.
    // A clone raises the count to 3, which leads here.
    if (!alone) {
        own_ = table ? std::make_shared<revisions::GlobalIdTable>(*table)
                     : std::make_shared<revisions::GlobalIdTable>();
        table = own_;
    }
    own_->emplace(index, guid);
}

// The copy gets no `own_`, so it must copy the table before adding to it, even if it has become
// the only holder.
PropertyObject PropertyObject::clone() const {
    return PropertyObject(data, table, jcid);
}

// An absent table equals an empty one, as neither resolves a reference. `own_` is left out because
// it says who may change the table, not what is in it.
bool operator==(const PropertyObject& a, const PropertyObject& b) {
    const auto same_table = a.table == b.table || (a.table && b.table && *a.table == *b.table) ||
                            (!a.table && b.table && b.table->empty()) ||
                            (a.table && !b.table && a.table->empty());
    return a.data == b.data && a.jcid == b.jcid && same_table;
}

// Objects without an edit are not in the result, and the first failing edit gives up the whole
// batch. Each result shares its object's table unchanged, so references in an edit must already be
// compact IDs of that table.
std::expected<std::map<revisions::ExGuid, PropertyObject>, Error> patched(
    const std::map<revisions::ExGuid, objects::Object>& objects,
    const std::vector<ObjectEdit>& edits) {
    std::map<revisions::ExGuid, PropertyObject> result;
    for (const auto& edit : edits) {
        if (result.contains(edit.object)) {
            return std::unexpected(Error{WriteKind::DuplicateObjectEdit, 0});
        }
        const auto found = objects.find(edit.object);
        if (found == objects.end()) {
            return std::unexpected(Error{WriteKind::ObjectAbsentFromActiveRevision, 0});
        }
        const auto* stored = std::get_if<objects::Properties>(&found->second.data);
        if (stored == nullptr) {
            return std::unexpected(Error{WriteKind::ObjectLacksEditableProperties, 0});
        }
        ASSIGN_OR_RETURN(auto bytes,
                         patch_properties(stored->bytes, edit.replacements, edit.additions));
        result.emplace(edit.object, PropertyObject(std::move(bytes), found->second.global_ids,
                                                   found->second.jcid));
    }
    return result;
}

// The returned spans point into `body`, which must outlive them.
std::expected<FileDeclaration, Error> file_declaration(std::span<const std::uint8_t> body) {
    const auto malformed = std::unexpected(Error{WriteKind::MalformedFileDataDeclaration, 0});
    if (body.size() < 4) return malformed;
    // Held in 64 bits so that the sums below cannot wrap: a length of 0xFFFFFFFF plus 8 stays
    // larger than a short body.
    const std::uint64_t first = bytes::load_u32(body.data());
    if (body.size() < 8 + first) return malformed;
    const std::uint64_t second = bytes::load_u32(body.data() + 4 + first);
    // Trailing bytes are refused as well. With lengths 4 and 2 the body must be 14 bytes: the
    // reference starts at 4, the second length at 8 and the extension at 12.
    if (body.size() != 8 + first + second) return malformed;
    return FileDeclaration{
        body.subspan(4, static_cast<std::size_t>(first)),
        body.subspan(static_cast<std::size_t>(8 + first), static_cast<std::size_t>(second))};
}

}  // namespace onestore::write
