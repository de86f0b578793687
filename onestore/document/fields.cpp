/*
 * Parses the property sets of one stored object into a Scratch, hands out properties by identifier
 * and finally collects whatever was left unread. open() parses and rejects repeated identifiers,
 * index_set() builds the slot table for the set in focus, and a property counts as consumed once
 * its id is READ, which search(), unread() and remainder_into() all pass over. Set 0 is the
 * object's own and nested sets follow it; focus() chooses which one is looked up. The free
 * functions at the end decode the raw bytes into text, measurements and references.
 */
#include "onestore/document/fields.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::document {

namespace {

using properties::ByteValue;
using properties::FlatProperty;
using properties::FlatSet;
using properties::NoValue;
using properties::Property;
using properties::PropertyValue;
using properties::ReferenceStream;
using properties::SetRange;
using store::Error;
using store::Kind;
using store::ModelKind;
using Span = std::span<const std::uint8_t>;

using store::fail;

// The slot table of one object after another: sixteen plain stores, where a call to memset
// costs more than the few properties it is cleared for.
void clear_slots(std::uint8_t* slots) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 16
    // Sixteen stores of 16 bytes cover the same 256 bytes as the fallback, and index_set() asserts
    // that size. The unaligned form of the store asks no alignment of the table.
    for (int i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(slots) + i, zero);
#else
    std::memset(slots, 0, 256);
#endif
}

float load_float(const std::uint8_t* p) {
    // Reinterprets the stored bits, so NaN and infinities come through unchanged; the caller has
    // to check for them.
    return std::bit_cast<float>(bytes::load_u32(p));
}

// The value forms, by the type bits.
bool is_sets(const FlatProperty& p) {
    return p.kind() == properties::type::SET || p.kind() == properties::type::SET_ARRAY;
}
ReferenceStream stream_of(const FlatProperty& p) {
    // Relies on the numeric order of the type constants: kinds from CONTEXT_ID up are also above
    // SPACE_ID, so contexts have to be tested first. Callers rule out flags, bytes and sets
    // beforehand, since everything lower falls through to Objects.
    if (p.kind() >= properties::type::CONTEXT_ID) return ReferenceStream::Contexts;
    if (p.kind() >= properties::type::SPACE_ID) return ReferenceStream::Spaces;
    return ReferenceStream::Objects;
}

}  // namespace

Kind Fields::refusal(Refusal refusal) {
    switch (refusal) {
    case Refusal::NotAFlag: return ModelKind::DocumentFlagRequiresABoolean;
    case Refusal::NotBytes: return ModelKind::DocumentPropertyRequiresBytes;
    case Refusal::WrongLength: return ModelKind::DocumentScalarHasAnInvalidLength;
    case Refusal::WrongStream: return ModelKind::DocumentReferenceUsesTheWrongStream;
    case Refusal::NotFinite: return ModelKind::NonFiniteDocumentMeasurement;
    case Refusal::NoGlobalId: return store::FormatKind::MissingGlobalId;
    }
    // Reached only for a value outside the enumerators; the switch has no default so that a
    // compiler can warn when a new Refusal is not handled.
    return store::FormatKind::MissingGlobalId;
}

Error unresolved_reference(std::uint64_t offset) {
    return Error{store::FormatKind::MissingGlobalId, offset};
}

Error truncated_references(std::uint64_t whole) {
    return Error{store::FormatKind::Truncated, whole};
}

bool operator==(const Field::Bytes& a, const Field::Bytes& b) {
    return std::ranges::equal(a.bytes, b.bytes);
}

Fields::Fields(Scratch& scratch, const revisions::GlobalIdTable* ids)
    : scratch_(&scratch), resolver_(ids) {}

// Builds a Fields from separate property lists instead of stored bytes, with a scratch of its own.
// Each list is appended in order, so the first becomes set 0, and that set is indexed before the
// constructor returns.
Fields::Fields(std::vector<std::vector<Property>> sets, objects::SharedIdTable ids)
    : owned_(std::make_unique<Scratch>()),
      scratch_(owned_.get()),
      resolver_(ids.get()),
      shared_ids_(std::move(ids)) {
    quillmere_invariant(!sets.empty(), "a Fields holds at least its own property set");
    std::vector<FlatProperty> flat;
    for (const auto& set : sets) {
        flat.clear();
        for (const Property& property : set) {
            FlatProperty out{property.id, 0, nullptr, 0};
            if (const auto* bytes = std::get_if<ByteValue>(&property.value)) {
                out.data = bytes->bytes.data();
                out.count = static_cast<std::uint32_t>(bytes->bytes.size());
            } else if (const auto* list = std::get_if<properties::References>(&property.value)) {
                out.data = list->ids.data();
                out.count = static_cast<std::uint32_t>(list->count());
            } else if (const auto* range = std::get_if<SetRange>(&property.value)) {
                out.first = range->first;
                out.count = static_cast<std::uint32_t>(range->size());
            }
            // The flat form derives its value type from the id alone, while the source carries it
            // in a variant. This catches a property whose id and value disagree before its pointer
            // and count are read as the wrong form.
            quillmere_invariant(out.value().index() == property.value.index(),
                                "a property's value has the form its type names");
            flat.push_back(out);
        }
        scratch_->flat.append_set(flat);
    }
    (void)index_set(0);
}

std::expected<Fields, Error> Fields::create(const objects::Object& object) {
    // The Fields is built on the scratch before owning it. Moving the unique_ptr leaves the
    // Scratch at the same address, so scratch_ stays valid here and when the Fields itself is
    // moved out.
    auto scratch = std::make_unique<Scratch>();
    Fields fields(*scratch, object.global_ids.get());
    fields.owned_ = std::move(scratch);
    fields.shared_ids_ = object.global_ids;
    RETURN_IF_ERROR(fields.open(object));
    return fields;
}

// Borrows the caller's scratch, which must outlive the result. The ID table is taken over in
// open(), which sees that it differs from the empty shared_ids_.
std::expected<Fields, Error> Fields::create(const objects::Object& object, Scratch& scratch) {
    Fields fields(scratch, object.global_ids.get());
    RETURN_IF_ERROR(fields.open(object));
    return fields;
}

std::expected<void, Error> Fields::open(const objects::Object& object) {
    // Parses `object` into the scratch and proves the identifiers of each set distinct.
    if (object.global_ids != shared_ids_) {
        // The resolver is rebuilt only when the table changes, so it is kept across objects that
        // share one. shared_ids_ holds the table that the resolver's raw pointer refers to.
        shared_ids_ = object.global_ids;
        resolver_ = IdResolver(shared_ids_.get());
    }
    // Both belong to the previous object when a Fields is opened again: a stale read count would
    // make remainder_into() miscount the unread properties of the own set.
    focus_ = 0;
    top_reads_ = 0;
    const auto* stored = std::get_if<objects::Properties>(&object.data);
    if (stored == nullptr) return fail(ModelKind::ExpectedDocumentProperties);
    RETURN_IF_ERROR(scratch_->flat.parse(stored->bytes));

    // Distinct slots, or distinct presence bits for nested sets, prove distinct identifiers; only
    // a set where two share one is sorted to find out.
    const auto repeats = [this](const FlatSet& set) {
        // Most sets are sorted where they are read, without a list of their own.
        std::array<std::uint32_t, 64> small;
        std::vector<std::uint32_t> large;
        std::span<std::uint32_t> seen(small.data(), set.count);
        if (set.count > small.size()) {
            large.resize(set.count);
            seen = large;
        }
        const FlatProperty* const properties = scratch_->flat.properties().data() + set.first;
        // Only the bits under IDENTITY_MASK count, so two properties that differ just in the other
        // bits are still a repeat. Sorting brings equal identifiers next to each other for
        // adjacent_find.
        for (std::size_t i = 0; i < set.count; ++i) seen[i] = properties[i].id & IDENTITY_MASK;
        std::ranges::sort(seen);
        return std::ranges::adjacent_find(seen) != seen.end();
    };
    const auto all = sets();
    // Indexing the own set serves two ends: it reports whether any slot is shared, and it leaves
    // the table ready for lookups in set 0, where focus_ points.
    if (index_set(0) && repeats(all[0])) return fail(ModelKind::RepeatedDocumentProperty);
    for (std::size_t i = 1; i < all.size(); ++i) {
        const FlatSet set = all[i];
        bool shared = false;
        std::uint64_t bits = 0;
        for (const FlatProperty& property :
             scratch_->flat.properties().subspan(set.first, set.count)) {
            // Folding slots onto 64 bits can only add collisions, not hide one: slots 3 and 67
            // both give bit 3. A collision is therefore just a reason to sort, and repeats()
            // decides.
            const std::uint64_t bit = std::uint64_t{1} << (slot_of(property.id) & 63);
            shared = shared || (bits & bit) != 0;
            bits |= bit;
        }
        if (shared && repeats(set)) return fail(ModelKind::RepeatedDocumentProperty);
    }
    return {};
}

// Rebuilds the slot table for one set and returns whether two of its properties share a slot. A
// slot is 0 when no property maps to it, k + 1 when only the property at position k does, and
// SEVERAL when a position cannot be given. Three properties in distinct slots leave 1, 2 and 3
// there.
bool Fields::index_set(std::size_t index) {
    auto& slots = scratch_->slots;
    static_assert(sizeof(slots) == 256, "the slot table is cleared 16 bytes at a time");
    clear_slots(slots.data());
    const FlatSet set = sets()[index];
    FlatProperty* const properties = scratch_->flat.properties().data() + set.first;
    focused_ = properties;
    bool shared = false;
    // A slot holds the positions below SEVERAL only.
    const std::size_t direct = std::min<std::size_t>(set.count, SEVERAL - 1);
    for (std::size_t k = 0; k < direct; ++k) {
        std::uint8_t& slot = slots[slot_of(properties[k].id)];
        if (slot != 0) {
            shared = true;
            slot = SEVERAL;
        } else {
            slot = static_cast<std::uint8_t>(k + 1);
        }
    }
    // Positions from here on do not fit in a slot, so even a property alone in its slot is marked
    // SEVERAL. That alone does not count as sharing; only a slot that was already in use does.
    for (std::size_t k = direct; k < set.count; ++k) {
        std::uint8_t& slot = slots[slot_of(properties[k].id)];
        shared = shared || slot != 0;
        slot = SEVERAL;
    }
    return shared;
}

// Scans the focused set in stored order, for when a slot cannot name one position. The separate
// READ test keeps a consumed property from matching an id that has the same masked bits.
FlatProperty* Fields::search(std::uint32_t id) const {
    const std::uint32_t key = id & IDENTITY_MASK;
    const FlatSet set = sets()[focus_];
    for (FlatProperty& property : scratch_->flat.properties().subspan(set.first, set.count)) {
        if ((property.id & IDENTITY_MASK) == key && property.id != READ) return &property;
    }
    return nullptr;
}

// Counts by scanning the focused set, so it works for nested sets too, where top_reads_ does not
// apply.
std::size_t Fields::unread() const {
    const FlatSet set = sets()[focus_];
    std::size_t count = 0;
    for (const FlatProperty& property : scratch_->flat.properties().subspan(set.first, set.count)) {
        count += property.id != READ;
    }
    return count;
}

// Switching sets throws away the slot table of the previous one. To read the former set again,
// focus on it again; its consumed properties stay marked.
void Fields::focus(std::size_t index) {
    quillmere_invariant(index < sets().size(), "a nested set lies within the object");
    focus_ = index;
    (void)index_set(index);
}

std::expected<std::optional<std::string>, Error> Fields::text(std::uint32_t id) {
    ASSIGN_OR_RETURN(auto value, bytes(id));
    // An absent property gives nullopt, while one that is present with no bytes gives an empty
    // string.
    if (!value) return std::nullopt;
    ASSIGN_OR_RETURN(auto decoded, unicode(*value));
    return decoded;
}

std::expected<std::vector<Guid>, Error> Fields::guids(std::uint32_t id) {
    ASSIGN_OR_RETURN(auto value, bytes(id));
    std::vector<Guid> result;
    if (!value) return result;
    const Span data = *value;
    // The bytes are identifiers of 16 bytes placed end to end: 32 bytes give two, 40 bytes fail.
    // An absent property and an empty one both give an empty list.
    if (data.size() % 16 != 0) return fail(ModelKind::MediaIdentifiersHaveAnInvalidLength);
    result.resize(data.size() / 16);
    for (std::size_t i = 0; i < result.size(); ++i) {
        std::ranges::copy(data.subspan(i * 16, 16), result[i].begin());
    }
    return result;
}

std::expected<std::vector<ExGuid>, Error> Fields::refs(std::uint32_t id, ReferenceStream stream) {
    ASSIGN_OR_RETURN(const auto ids, compact_ids(id, stream));
    if (!ids) return std::vector<ExGuid>{};
    return references(*ids, resolver_);
}

std::expected<std::optional<ExGuid>, Error> Fields::one_of(Span ids) {
    std::optional<ExGuid> first;
    // A fault in the IDs is reported before their number.
    auto resolved = each_reference(ids, resolver_, [&first](const ExGuid& entry) {
        if (!first) first = entry;
    });
    if (!resolved) return std::unexpected(resolved.error());
    // Each compact ID takes 4 bytes, so more than 4 means more than one reference. With 8 bytes
    // whose second ID does not resolve, the caller gets the resolver's error, not this one. No
    // bytes at all give nullopt.
    if (ids.size() > 4) return fail(ModelKind::DocumentScalarHasMultipleReferences);
    return first;
}

std::optional<PropertyValue> Fields::take(std::uint32_t id) {
    const auto property = find(id);
    if (!property) return std::nullopt;
    return property->value();
}

std::expected<Remainder, Error> Fields::remainder() && {
    Remainder result;
    RETURN_IF_ERROR(std::move(*this).remainder_into(result));
    return result;
}

std::expected<void, Error> Fields::remainder_into(Remainder& result) && {
    const auto all = sets();
    const FlatProperty* const properties = scratch_->flat.properties().data();
    // Most objects are one set read whole: the list of one empty list that every box shares.
    if (all.size() == 1 && all[0].count == top_reads_) {
        result = {VectorBox<Field>{}};
        return {};
    }
    result.clear();
    result.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Every set gets an entry, even one read completely, so that positions in the result equal
        // set numbers and the ranges stored in Field::Sets still point at the right lists.
        VectorBox<Field>& out = result.emplace_back();
        const FlatProperty* const first = properties + all[i].first;
        const FlatProperty* const last = first + all[i].count;
        // The own set counts its reads; a nested one is counted here.
        std::size_t unread = all[i].count - top_reads_;
        if (i != 0) {
            unread = 0;
            for (const FlatProperty* p = first; p != last; ++p) unread += p->id != READ;
        }
        if (unread == 0) continue;
        out.reserve(unread);
        for (const FlatProperty* p = first; p != last; ++p) {
            const FlatProperty& property = *p;
            if (property.id == READ) continue;
            if (is_flag(property)) {
                out.emplace_back(property.id, Field::Flag{});
            } else if (is_bytes(property)) {
                out.emplace_back(property.id, Field::Bytes{Span(property.data, property.count)});
            } else if (is_sets(property)) {
                // The range is half-open and numbers the sets of this object: first 2 and count 3
                // give 2 to 5, that is sets 2, 3 and 4.
                out.emplace_back(property.id,
                                 Field::Sets{property.first, property.first + property.count});
            } else {
                VectorBox<ExGuid> ids;
                // The count is in references and the span in bytes, so 3 references make 12 bytes.
                // If one fails to resolve, the call returns at once and the result holds only what
                // was collected so far.
                RETURN_IF_ERROR(references_into(
                    Span(property.data, std::size_t{property.count} * 4), resolver_, ids));
                switch (stream_of(property)) {
                    case ReferenceStream::Objects:
                        out.emplace_back(property.id, Field::Objects{std::move(ids)});
                        break;
                    case ReferenceStream::Spaces:
                        out.emplace_back(property.id, Field::Spaces{std::move(ids)});
                        break;
                    case ReferenceStream::Contexts:
                        out.emplace_back(property.id, Field::Contexts{std::move(ids)});
                        break;
                }
            }
        }
        // Fails if top_reads_ has drifted from the READ marks in the own set; code that consumes a
        // property there must update both.
        quillmere_invariant(out.size() == unread, "the own set's reads are counted");
    }
    return {};
}

// Moves the unread properties of a nested set into a Fields of their own and marks them READ here,
// so that they are not reported twice. put_set() brings back what the reader leaves. Set ranges
// among the moved properties keep this object's numbering, although the new Fields has just one
// set.
Fields Fields::take_set(std::size_t index) {
    quillmere_invariant(index > 0 && index < sets().size(), "a nested set lies within the object");
    const FlatSet set = sets()[index];
    const auto properties = scratch_->flat.properties();
    std::vector<std::vector<Property>> own(1);
    for (std::size_t i = set.first; i < set.first + set.count; ++i) {
        if (properties[i].id == READ) continue;
        own.front().push_back(Property{properties[i].id, properties[i].value()});
        properties[i].id = READ;
    }
    Fields out(std::move(own), shared_ids_);
    out.resolver_ = IdResolver(ids());
    return out;
}

void Fields::put_set(std::size_t index, Fields&& fields) {
    quillmere_invariant(index > 0 && index < sets().size(), "a nested set lies within the object");
    const FlatSet set = sets()[index];
    const FlatSet back = fields.sets().front();
    const auto properties = scratch_->flat.properties();
    // The unread properties are packed at the front of the old room and the rest is marked READ.
    // If 5 were taken and 2 consumed, 3 come back into the first three places and the last two are
    // READ. Positions can change and the slot table is not rebuilt here; focus() does that.
    std::size_t slot = set.first;
    for (std::size_t i = back.first; i < back.first + back.count; ++i) {
        const FlatProperty& property = fields.scratch_->flat.properties()[i];
        if (property.id == READ) continue;
        quillmere_invariant(slot < set.first + set.count,
                            "a set comes back no larger than it left");
        properties[slot++] = property;
    }
    for (; slot < set.first + set.count; ++slot) properties[slot].id = READ;
}

std::expected<std::string, Error> unicode(Span bytes) {
    if (bytes.size() % 2 != 0) return fail(ModelKind::OddUtf16DocumentStringLength);
    const std::uint8_t* const p = bytes.data();
    // Units are little-endian whatever the host's byte order.
    const auto unit = [p](std::size_t i) -> std::uint32_t { return p[2 * i] | p[2 * i + 1] << 8; };
    std::size_t units = bytes.size() / 2;
    // One terminator at most.
    if (units != 0 && unit(units - 1) == 0) --units;
    // Four units below U+0080 at once: most stored text is plain ASCII.
    const auto ascii4 = [p](std::size_t i) {
        // The mask covers bits 7 to 15 of each unit: 0x0041 passes, 0x00E9 and 0x0100 do not.
        return (bytes::load_u64(p + 2 * i) & 0xFF80FF80FF80FF80u) == 0;
    };

    // The length of the UTF-8 text first, proving the units well formed, so that the text is
    // written once into exactly its room.
    std::size_t length = 0;
    // The lengths chosen here must match what the second pass writes, since it fills a buffer of
    // exactly this size.
    for (std::size_t i = 0; i < units;) {
        if (i + 4 <= units && ascii4(i)) {
            length += 4;
            i += 4;
            continue;
        }
        const std::uint32_t u = unit(i);
        if (u < 0x80) {
            length += 1;
        } else if (u < 0x800) {
            length += 2;
        } else if (u < 0xD800 || u > 0xDFFF) {
            length += 3;
        } else {
            // A low surrogate that comes first, or a high one with no unit after it, is malformed.
            // A valid pair takes 4 bytes, and the two increments of i step over both units.
            if (u > 0xDBFF || i + 1 >= units) return fail(ModelKind::InvalidUtf16DocumentString);
            const std::uint32_t low = unit(i + 1);
            if (low < 0xDC00 || low > 0xDFFF) return fail(ModelKind::InvalidUtf16DocumentString);
            length += 4;
            ++i;
        }
        ++i;
    }

    std::string out;
    out.resize_and_overwrite(length, [&](char* d, std::size_t) {
        for (std::size_t i = 0; i < units;) {
            if (i + 4 <= units && ascii4(i)) {
                d[0] = static_cast<char>(p[2 * i]);
                d[1] = static_cast<char>(p[2 * i + 2]);
                d[2] = static_cast<char>(p[2 * i + 4]);
                d[3] = static_cast<char>(p[2 * i + 6]);
                d += 4;
                i += 4;
                continue;
            }
            std::uint32_t c = unit(i++);
            // The first pass proved that a low surrogate follows, so the next unit is read without
            // a check. For D83D DE00 this gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            if (c >= 0xD800 && c <= 0xDBFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (unit(i++) - 0xDC00);
            d = base::unicode::put_utf8(d, c);
        }
        return length;
    });
    return out;
}

std::string latin1(Span bytes) {
    const std::uint8_t* const p = bytes.data();
    const std::size_t n = bytes.size();
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
    // Most text is ASCII, which is copied whole once a pass finds no high bit in it.
    {
        std::uint64_t any = 0;
        std::size_t at = 0;
        for (; at + 8 <= n; at += 8) any |= bytes::load_u64(p + at);
        for (; at < n; ++at) any |= p[at];
        // The tail bytes were merged into the lowest byte of `any`, which the mask also covers, so
        // text shorter than eight bytes is tested correctly too.
        if ((any & HIGH_BITS) == 0) return std::string(reinterpret_cast<const char*>(p), n);
    }
    // Every byte from 0x80 up takes two bytes.
    std::size_t length = n;
    std::size_t i = 0;
    // The high bits of eight bytes, summed by a multiplication into the top byte.
    const auto high = [](std::uint64_t bits) {
        // After the shift each byte is 0 or 1, and the sum is at most 8, so it cannot overflow the
        // top byte. Two bytes from 0x80 up among the eight give 2.
        return static_cast<std::size_t>(((bits & HIGH_BITS) >> 7) * 0x0101010101010101u >> 56);
    };
    for (; i + 8 <= n; i += 8) length += high(bytes::load_u64(p + i));
    // The shifts clear the low bytes, which the loop has already counted. With 13 bytes, i is 8
    // and 5 remain: the load covers bytes 5 to 12 and a shift of 24 drops bytes 5 to 7. The shift
    // stays between 8 and 56, since 1 to 7 bytes remain here.
    if (i < n && n >= 8) {
        // The last eight bytes, less those counted.
        length += high(bytes::load_u64(p + n - 8) >> (8 * (8 - (n - i))) << (8 * (8 - (n - i))));
    } else {
        for (; i < n; ++i) length += p[i] >> 7;
    }
    std::string out;
    out.resize_and_overwrite(length, [p, n, length](char* d, std::size_t) {
        for (std::size_t at = 0; at < n;) {
            if (at + 8 <= n && (bytes::load_u64(p + at) & HIGH_BITS) == 0) {
                std::memcpy(d, p + at, 8);
                d += 8;
                at += 8;
                continue;
            }
            // A Latin-1 byte is its own code point, so 0xE9 is written as C3 A9. After one byte
            // the loop tries eight at a time again.
            d = base::unicode::put_utf8(d, p[at++]);
        }
        return length;
    });
    return out;
}

std::expected<std::vector<float>, Error> measurements(std::optional<Span> bytes, std::size_t start,
                                                      FirstEntry first) {
    std::vector<float> result;
    if (!bytes) return result;
    const Span data = *bytes;
    if (data.empty()) return fail(ModelKind::DocumentMeasurementArrayHasAnInvalidLength);
    const std::size_t count = data[0];
    // The first byte is the entry count and the floats begin at `start`, with nothing allowed
    // after them: a start of 4 and a count of 2 need exactly 12 bytes.
    if (data.size() < start || data.size() != start + 4 * count) {
        return fail(ModelKind::DocumentMeasurementArrayHasAnInvalidLength);
    }
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float points = load_float(data.data() + start + 4 * i) * 36.0f;
        // Checked after scaling, so a finite stored value that overflows when multiplied is
        // refused as well. A stored 2.0 gives 72 points.
        if (!std::isfinite(points)) {
            if (i != 0 || first != FirstEntry::Unused) {
                return fail(ModelKind::NonFiniteDocumentMeasurement);
            }
            // An unused first entry may hold anything; the zero keeps the later entries at their
            // own indices.
            result.push_back(0.0f);
            continue;
        }
        result.push_back(points);
    }
    return result;
}

std::expected<std::vector<ExGuid>, Error> references(Span data, IdResolver& ids) {
    std::vector<ExGuid> result;
    result.reserve(data.size() / 4);
    RETURN_IF_ERROR(
        each_reference(data, ids, [&result](const ExGuid& entry) { result.push_back(entry); }));
    return result;
}

std::expected<std::vector<ExGuid>, Error> references(Span data,
                                                     const revisions::GlobalIdTable* ids) {
    // This resolver lasts for one call only. Callers that read many lists against the same table
    // can pass their own to the overload above.
    IdResolver resolver(ids);
    return references(data, resolver);
}

}  // namespace onestore::document
