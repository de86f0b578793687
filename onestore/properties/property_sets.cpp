/*
 * Reads a property-set blob: streams of 4-byte compact IDs come first, then a set whose properties
 * may hold further sets. FlatSets::parse fills flat lists of sets and properties linked by index,
 * and PropertySets::parse turns these into one vector of properties per set. checked_streams walks
 * the same layout without storing properties and gives back just the streams. References are not
 * stored inline: a property takes the next unread IDs of its stream, so reading order decides
 * which IDs it gets. Both walks carry the type, length and padding rules separately, so a change
 * to one needs the same change in the other.
 */
#include "onestore/properties/property_sets.hpp"

#include "base/result/try.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace onestore::properties {

namespace {

using store::Error;
using store::Kind;
using store::FormatKind;

// The low 24 bits of a stream header count its IDs and the top two bits are flags: 0x80000002
// announces two IDs, so 8 bytes, with no space stream after them.
constexpr std::uint32_t COUNT_MASK = 0xFFFFFF;
constexpr std::uint32_t EXTENDED_STREAMS = 1u << 30;
constexpr std::uint32_t NO_SPACE_STREAM = 1u << 31;
// A length-prefixed value at or above this is refused outright, whatever the blob holds.
constexpr std::uint32_t LENGTH_LIMIT = 0x40000000;

// What a value of each type takes from the blob: up to MAX_FIXED, that many bytes; a reference
// type, REFERENCES with its stream's index and LIST for a counted list.
constexpr std::uint8_t MAX_FIXED = 8;
constexpr std::uint8_t FLAG = 0x10;
constexpr std::uint8_t LENGTH = 0x11;
constexpr std::uint8_t ONE_SET = 0x12;
constexpr std::uint8_t SETS = 0x13;
constexpr std::uint8_t UNSUPPORTED = 0x14;
// Reference shapes are built from bits: 0x20 marks one, 0x04 adds a leading count and the low two
// bits index the stream, so a list of space IDs is 0x20 | 0x04 | 1 = 0x25.
constexpr std::uint8_t REFERENCES = 0x20;
constexpr std::uint8_t LIST = 0x04;
constexpr std::uint8_t STREAM = 0x03;
// Indexed by the 5-bit type of a property ID. Filling with UNSUPPORTED first makes an unlisted
// type number end the parse, since the length of its value would be unknown.
constexpr std::array<std::uint8_t, 32> SHAPES = [] {
    std::array<std::uint8_t, 32> shapes{};
    shapes.fill(UNSUPPORTED);
    shapes[type::NO_DATA] = FLAG;
    shapes[type::BOOL] = FLAG;
    shapes[type::ONE_BYTE] = 1;
    shapes[type::TWO_BYTES] = 2;
    shapes[type::FOUR_BYTES] = 4;
    shapes[type::EIGHT_BYTES] = 8;
    shapes[type::LENGTH_PREFIXED] = LENGTH;
    shapes[type::OBJECT_ID] = REFERENCES | 0;
    shapes[type::OBJECT_IDS] = REFERENCES | LIST | 0;
    shapes[type::SPACE_ID] = REFERENCES | 1;
    shapes[type::SPACE_IDS] = REFERENCES | LIST | 1;
    shapes[type::CONTEXT_ID] = REFERENCES | 2;
    shapes[type::CONTEXT_IDS] = REFERENCES | LIST | 2;
    shapes[type::SET] = ONE_SET;
    shapes[type::SET_ARRAY] = SETS;
    return shapes;
}();

[[nodiscard]] std::expected<IdStream, Error> take_ids(bytes::Cursor& cursor, std::uint32_t header) {
    const auto offset = cursor.offset();
    ASSIGN_OR_RETURN(auto ids, cursor.take(std::size_t{header & COUNT_MASK} * 4));
    return IdStream{ids, offset};
}

}  // namespace

// Takes up to three streams in fixed order, objects, spaces, contexts, with the flags telling
// whether another follows. Absent streams keep their default state, and on success the cursor
// stands at the outermost set.
std::expected<ReferenceStreams, Error> reference_streams(bytes::Cursor& cursor) {
    ReferenceStreams streams;

    const auto object_at = cursor.offset();
    ASSIGN_OR_RETURN(auto object_header, cursor.u32());
    const std::uint32_t h = object_header;
    // The flags contradict each other: a context stream comes after a space stream, so extended
    // streams cannot go with having no space stream.
    if ((h & EXTENDED_STREAMS) && (h & NO_SPACE_STREAM)) {
        return std::unexpected(Error{FormatKind::InconsistentStreamFlags, object_at});
    }
    ASSIGN_OR_RETURN(auto objects, take_ids(cursor, h));
    streams.objects = objects;
    if (h & NO_SPACE_STREAM) return streams;

    const auto space_at = cursor.offset();
    ASSIGN_OR_RETURN(auto space_header, cursor.u32());
    const std::uint32_t o = space_header;
    // The extended flag must repeat the first header's, so that both agree on whether a context
    // stream follows.
    if ((o & NO_SPACE_STREAM) || (o & EXTENDED_STREAMS) != (h & EXTENDED_STREAMS)) {
        return std::unexpected(Error{FormatKind::InconsistentStreamFlags, space_at});
    }
    ASSIGN_OR_RETURN(auto spaces, take_ids(cursor, o));
    streams.spaces = spaces;
    if (!(h & EXTENDED_STREAMS)) return streams;

    const auto context_at = cursor.offset();
    ASSIGN_OR_RETURN(auto context_header, cursor.u32());
    const std::uint32_t c = context_header;
    if (c & (EXTENDED_STREAMS | NO_SPACE_STREAM)) {
        return std::unexpected(Error{FormatKind::InconsistentStreamFlags, context_at});
    }
    ASSIGN_OR_RETURN(auto contexts, take_ids(cursor, c));
    streams.contexts = contexts;
    return streams;
}

namespace {

// Reads the usual leading stream headers of `blob`, objects alone or objects and spaces, calling
// `take(stream, ids, offset)` for each (0 objects, 1 spaces) and leaving `read` after them. False
// for any other header, and for a fault in one: `reference_streams` then reads them.
template <class Take>
bool usual_streams(Bytes blob, std::size_t& read, Take&& take) {
    // Needs at least 4 bytes left at `read`, which the checks before both calls ensure when `read`
    // starts at 0; otherwise the unsigned subtraction would wrap and let too large a count
    // through.
    const auto stream = [&](int which, std::uint32_t header) {
        const std::size_t count = header & COUNT_MASK;
        if (blob.size() - read - 4 < count * 4) return false;
        read += 4;
        take(which, blob.subspan(read, count * 4), read);
        read += count * 4;
        return true;
    };
    if (blob.size() < 4) return false;
    const std::uint32_t h = bytes::load_u32(blob.data());
    if ((h & EXTENDED_STREAMS) != 0 || !stream(0, h)) return false;
    if ((h & NO_SPACE_STREAM) != 0) return true;
    if (blob.size() - read < 4) return false;
    const std::uint32_t o = bytes::load_u32(blob.data() + read);
    // When this fails, `take` has already been called for the object stream, so callers must
    // replace what it recorded as well as `read`.
    return (o & (NO_SPACE_STREAM | EXTENDED_STREAMS)) == 0 && stream(1, o);
}

}  // namespace

// `count` changes meaning with the type: sets for nested sets, IDs for references, bytes for the
// rest. Three object IDs thus span 12 bytes, while a 4-byte value has a count of 4.
PropertyValue FlatProperty::value() const {
    switch (kind()) {
        case type::NO_DATA:
        case type::BOOL:
            return NoValue{};
        case type::SET:
        case type::SET_ARRAY:
            return SetRange{first, first + count};
        case type::OBJECT_ID:
        case type::OBJECT_IDS:
            return References{ReferenceStream::Objects, Bytes(data, std::size_t{count} * 4)};
        case type::SPACE_ID:
        case type::SPACE_IDS:
            return References{ReferenceStream::Spaces, Bytes(data, std::size_t{count} * 4)};
        case type::CONTEXT_ID:
        case type::CONTEXT_IDS:
            return References{ReferenceStream::Contexts, Bytes(data, std::size_t{count} * 4)};
        default:
            return ByteValue{Bytes(data, count)};
    }
}

void FlatSets::clear() {
    properties_.clear();
    sets_.clear();
    stack_.clear();
    padding = {};
    top_ids = {};
}

// The start is taken before the properties are added, so it names the first of them. Their `first`
// is copied unchanged: a property with nested sets must already use this object's set numbers.
void FlatSets::append_set(std::span<const FlatProperty> properties) {
    sets_.push_back(FlatSet{properties_.size(), properties.size()});
    for (const FlatProperty& property : properties) properties_.push_back(property);
}

// Works through nested sets depth first, with `stack_` in place of recursion. The stored
// properties point into `blob`, which must outlive them. After an error the lists hold a partial
// result, so use them only on success.
std::expected<void, Error> FlatSets::parse(Bytes blob) {
    clear();
    // Each stream is consumed in reading order; `offset` is that of its next compact ID, 0 for an
    // absent stream.
    struct Source {
        const std::uint8_t* next;
        std::size_t left;
        std::uint64_t offset;
    };
    Source sources[3] = {{nullptr, 0, 0}, {nullptr, 0, 0}, {nullptr, 0, 0}};
    const std::uint8_t* const base = blob.data();
    const std::uint8_t* const end = base + blob.size();
    const std::uint8_t* at = base;
    std::size_t read = 0;
    const bool usual = usual_streams(blob, read, [&](int which, Bytes ids, std::size_t offset) {
        sources[which] = Source{ids.data(), ids.size() / 4, offset};
    });
    at = base + read;
    if (!usual) {
        bytes::Cursor cursor(blob, 0);
        ASSIGN_OR_RETURN(auto streams, reference_streams(cursor));
        const auto source_of = [](const IdStream& stream) {
            return Source{stream.ids.data(), stream.ids.size() / 4, stream.offset};
        };
        sources[0] = source_of(streams.objects);
        sources[1] = source_of(streams.spaces);
        sources[2] = source_of(streams.contexts);
        at = base + cursor.offset();
    }

    const auto has = [&at, end](std::uint64_t count) {
        return static_cast<std::uint64_t>(end - at) >= count;
    };
    const auto fail = [base](Kind kind, const std::uint8_t* where) {
        return std::unexpected(Error{kind, static_cast<std::uint64_t>(where - base)});
    };
    // Every set needs at least its 2-byte count, which bounds the memory of a parse by the blob.
    const std::uint64_t limit = blob.size() / 2;

    sets_.push_back(FlatSet{0, 0});
    stack_.push_back(Frame{nullptr, 0, 0, 0, false});
    while (!stack_.empty()) {
        Frame& top = stack_.back();
        // An array frame reads no bytes itself. With first set 5 and three elements it opens sets
        // 5, 6 and 7 in turn; sets nested inside them are numbered from 8 up, as the array
        // reserved its own numbers beforehand.
        if (top.array) {
            if (top.left == 0) {
                stack_.pop_back();
                continue;
            }
            // The elements are read one after another, each with all it holds.
            --top.left;
            const std::size_t element = top.index++;
            stack_.push_back(Frame{nullptr, element, 0, 0, false});
            continue;
        }
        // A null `ids` marks a set not opened yet. Opening makes it non-null even for an empty
        // set, so a resumed set does not read its count twice.
        if (top.ids == nullptr) {
            if (!has(2)) return fail(FormatKind::Truncated, at);
            const std::size_t count = std::size_t{at[0]} | std::size_t{at[1]} << 8;
            at += 2;
            if (!has(std::uint64_t{count} * 4)) return fail(FormatKind::Truncated, at);
            top.ids = at;
            top.left = count;
            // Room for the whole set is reserved now, so its properties stay contiguous although
            // nested sets append theirs before this one is finished.
            top.slot = properties_.size();
            sets_[top.index] = FlatSet{top.slot, count};
            if (top.index == 0) top_ids = Bytes(at, count * 4);
            properties_.extend(count);
            at += count * 4;
        }

        // The set's properties one after another, until one holds nested sets: those are read
        // whole before the set's next property.
        const std::uint8_t* ids = top.ids;
        std::size_t left = top.left;
        // Nothing below adds properties, so the list stays where it is.
        FlatProperty* out = properties_.data() + top.slot;
        bool nests = false;
        Frame nested{};
        while (left != 0) {
            const std::uint32_t id = bytes::load_u32(ids);
            ids += 4;
            --left;
            // The type sits in bits 26 to 30 and bit 31 is masked off: 0x14001234 and 0x94001234
            // both give type 5. The mask also keeps the index within the 32 entries.
            const std::uint8_t shape = SHAPES[(id >> 26) & 0x1F];
            if (shape <= MAX_FIXED) {
                if (static_cast<std::size_t>(end - at) < shape)
                    return fail(FormatKind::Truncated, at);
                *out++ = FlatProperty{id, shape, at, 0};
                at += shape;
                continue;
            }
            if ((shape & REFERENCES) != 0) {
                // A single reference has no bytes at `at`, and a list has just its 4-byte count
                // there; the IDs come from the stream in either case.
                std::uint32_t count = 1;
                if ((shape & LIST) != 0) {
                    if (!has(4)) return fail(FormatKind::Truncated, at);
                    count = bytes::load_u32(at);
                    at += 4;
                }
                Source& source = sources[shape & STREAM];
                // Checked before the subtraction below, so `left` cannot wrap. The error points to
                // the stream's next ID, where the data ran out, not to the property's place in its
                // set.
                if (count > source.left) {
                    return std::unexpected(Error{FormatKind::Truncated, source.offset});
                }
                *out++ = FlatProperty{id, count, source.next, 0};
                source.next += std::size_t{count} * 4;
                source.left -= count;
                source.offset += std::uint64_t{count} * 4;
                continue;
            }
            switch (shape) {
                case FLAG:
                    *out++ = FlatProperty{id, 0, nullptr, 0};
                    continue;
                case LENGTH: {
                    if (!has(4)) return fail(FormatKind::Truncated, at);
                    const std::uint32_t length = bytes::load_u32(at);
                    if (length >= LENGTH_LIMIT) return fail(FormatKind::PropertyTooLong, at);
                    at += 4;
                    if (!has(length)) return fail(FormatKind::Truncated, at);
                    *out++ = FlatProperty{id, length, at, 0};
                    at += length;
                    continue;
                }
                case ONE_SET: {
                    if (sets_.size() >= limit) return fail(FormatKind::TooManyPropertySets, at);
                    const std::size_t first = sets_.size();
                    *out++ = FlatProperty{id, 1, nullptr, first};
                    sets_.push_back(FlatSet{0, 0});
                    nested = Frame{nullptr, first, 0, 0, false};
                    nests = true;
                    break;
                }
                case SETS: {
                    if (!has(4)) return fail(FormatKind::Truncated, at);
                    const std::uint32_t n = bytes::load_u32(at);
                    at += 4;
                    const std::size_t first = sets_.size();
                    // An empty array ends right after its count: no element type follows, and the
                    // property gets an empty range starting at `first`.
                    if (n == 0) {
                        *out++ = FlatProperty{id, 0, nullptr, first};
                        continue;
                    }
                    if (!has(4)) return fail(FormatKind::Truncated, at);
                    if (((bytes::load_u32(at) >> 26) & 0x1F) != type::SET) {
                        return fail(FormatKind::NonSetArrayElement, at);
                    }
                    at += 4;
                    // The sum is done in 64 bits because `n` can be near 2^32. In a 16-byte blob
                    // the limit is 8 sets, so with one set known an array of 7 passes and one of 8
                    // fails.
                    if (first + std::uint64_t{n} > limit) {
                        return fail(FormatKind::TooManyPropertySets, at);
                    }
                    *out++ = FlatProperty{id, n, nullptr, first};
                    sets_.extend(n);
                    nested = Frame{nullptr, first, n, 0, true};
                    nests = true;
                    break;
                }
                default:
                    return fail(FormatKind::UnsupportedPropertyType, at);
            }
            // Leaves the property loop: only the two nesting cases break out of the switch to get
            // here, the others having continued or returned.
            break;
        }
        if (!nests) {
            stack_.pop_back();
            continue;
        }
        top.ids = ids;
        top.left = left;
        top.slot = static_cast<std::size_t>(out - properties_.data());
        // `top` may dangle from here on.
        stack_.push_back(nested);
    }

    for (const Source& source : sources) {
        if (source.left != 0) {
            return std::unexpected(Error{FormatKind::UnconsumedReferences, source.offset});
        }
    }

    const auto rest = static_cast<std::size_t>(end - at);
    // Up to 7 trailing bytes count as padding if the blob's size is a multiple of 8: a 24-byte
    // blob may end 5 bytes early, but a 22-byte blob must be used to its last byte. The padding's
    // content is kept, not checked.
    if (rest != 0 && (blob.size() % 8 != 0 || rest >= 8)) return fail(FormatKind::TrailingData, at);
    padding = Bytes(at, rest);
    return {};
}

// Set i of the flat result becomes sets[i], so the index ranges held by properties with nested
// sets stay valid without renumbering.
std::expected<PropertySets, Error> PropertySets::parse(Bytes blob) {
    FlatSets flat;
    RETURN_IF_ERROR(flat.parse(blob));

    PropertySets result;
    const auto sets = flat.sets();
    const auto properties = flat.properties();
    result.sets.resize(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        auto& out = result.sets[i];
        out.reserve(sets[i].count);
        for (const FlatProperty& property : properties.subspan(sets[i].first, sets[i].count)) {
            out.push_back(Property{property.id, property.value()});
        }
    }
    result.padding = flat.padding;
    result.top_ids = flat.top_ids;
    return result;
}

// An empty result does not prove the blob malformed: nesting beyond the fixed stack, or references
// taken out of set order, is turned down here although FlatSets::parse accepts it.
std::optional<ReferenceStreams> checked_streams(Bytes blob) {
    ReferenceStreams streams;
    std::size_t read = 0;
    if (!usual_streams(blob, read, [&](int which, Bytes ids, std::size_t offset) {
            (which == 0 ? streams.objects : streams.spaces) = IdStream{ids, offset};
        })) {
        bytes::Cursor cursor(blob, 0);
        auto full = reference_streams(cursor);
        if (!full) return std::nullopt;
        streams = *full;
        read = static_cast<std::size_t>(cursor.offset());
    }
    // IDs left in each stream.
    std::uint64_t left[3] = {streams.objects.ids.size() / 4, streams.spaces.ids.size() / 4,
                             streams.contexts.ids.size() / 4};
    const std::uint64_t limit = blob.size() / 2;
    // The bytes still to read: raw positions, every read checked against `end` first.
    const std::uint8_t* at = blob.data() + read;
    const std::uint8_t* const end = blob.data() + blob.size();
    const auto has = [&](std::uint64_t count) {
        return static_cast<std::uint64_t>(end - at) >= count;
    };

    // Sets are numbered as PropertySets::parse numbers them. An array frame starts its element
    // sets one after the other; a set frame holds the PropertyIDs it has not taken yet.
    struct Frame {
        // For a set frame, its own number, compared with `emitted` when it takes IDs; for an array
        // frame, the number of the next element to open.
        std::uint64_t index;
        const std::uint8_t* ids;
        const std::uint8_t* ids_end;
        std::uint64_t elements;  // array frames: element sets not started
        bool array;
    };
    constexpr std::size_t DEPTH = 32;
    // Left uninitialised: only frames below `depth` are read, and each is written when pushed.
    std::array<Frame, DEPTH> stack;
    std::size_t depth = 0;
    // Starts set `index` here: its PropertyIDs come first.
    const auto open_set = [&](std::uint64_t index) {
        // Array frames use up depth as well, so a set inside an array costs two of the 32 frames.
        if (depth == DEPTH || !has(2)) return false;
        const std::uint64_t count = std::uint64_t{at[0]} | std::uint64_t{at[1]} << 8;
        at += 2;
        if (!has(count * 4)) return false;
        stack[depth++] = Frame{index, at, at + count * 4, 0, false};
        at += count * 4;
        return true;
    };
    if (!open_set(0)) return std::nullopt;
    std::uint64_t sets = 1;
    // Per stream, the highest-numbered set that took IDs from it so far.
    std::uint64_t emitted[3] = {0, 0, 0};

    while (depth != 0) {
        Frame& top = stack[depth - 1];
        if (top.array) {
            if (top.elements == 0) {
                --depth;
                continue;
            }
            --top.elements;
            if (!open_set(top.index++)) return std::nullopt;
            continue;
        }
        // The set's properties in a row, until it ends or opens a nested set.
        const std::uint64_t holder = top.index;
        const std::uint8_t* ids = top.ids;
        const std::uint8_t* const ids_end = top.ids_end;
        bool nested = false;
        while (ids != ids_end && !nested) {
            const std::uint32_t id = bytes::load_u32(ids);
            ids += 4;
            const std::uint32_t kind = (id >> 26) & 0x1F;
            switch (kind) {
                case type::NO_DATA:
                case type::BOOL:
                    break;
                case type::ONE_BYTE:
                case type::TWO_BYTES:
                case type::FOUR_BYTES:
                case type::EIGHT_BYTES: {
                    // Relies on the four fixed-size types having consecutive numbers: ONE_BYTE
                    // gives 1 << 0 = 1 and EIGHT_BYTES 1 << 3 = 8.
                    const std::uint64_t size = std::uint64_t{1} << (kind - type::ONE_BYTE);
                    if (!has(size)) return std::nullopt;
                    at += size;
                    break;
                }
                case type::LENGTH_PREFIXED: {
                    if (!has(4)) return std::nullopt;
                    const std::uint32_t length = bytes::load_u32(at);
                    at += 4;
                    if (length >= LENGTH_LIMIT || !has(length)) return std::nullopt;
                    at += length;
                    break;
                }
                case type::OBJECT_ID:
                case type::OBJECT_IDS:
                case type::SPACE_ID:
                case type::SPACE_IDS:
                case type::CONTEXT_ID:
                case type::CONTEXT_IDS: {
                    std::uint64_t count = 1;
                    // Also relies on the type numbering: list forms are odd, and the stream choice
                    // below needs objects, spaces and contexts in ascending order.
                    if ((kind & 1) != 0) {
                        if (!has(4)) return std::nullopt;
                        count = bytes::load_u32(at);
                        at += 4;
                    }
                    const std::size_t stream =
                        kind >= type::CONTEXT_ID ? 2 : (kind >= type::SPACE_ID ? 1 : 0);
                    if (count > left[stream]) return std::nullopt;
                    left[stream] -= count;
                    // An empty list takes nothing and cannot break the order. If set 0 opens set
                    // 1, which takes an object ID, and set 0 then takes another, 0 is below the
                    // recorded 1 and the blob is turned down.
                    if (count != 0) {
                        // A nested set's IDs taken before those of a set made earlier: the
                        // stream is not in the order the sets list their references.
                        if (holder < emitted[stream]) return std::nullopt;
                        emitted[stream] = holder;
                    }
                    break;
                }
                case type::SET:
                    if (sets >= limit) return std::nullopt;
                    // Saved before the nested set opens, since this frame later resumes from
                    // `top.ids`.
                    top.ids = ids;
                    // `top` may move no more: frames live in a fixed array.
                    if (!open_set(sets++)) return std::nullopt;
                    nested = true;
                    break;
                case type::SET_ARRAY: {
                    if (!has(4)) return std::nullopt;
                    const std::uint32_t n = bytes::load_u32(at);
                    at += 4;
                    if (n == 0) break;
                    if (!has(4) || ((bytes::load_u32(at) >> 26) & 0x1F) != type::SET) {
                        return std::nullopt;
                    }
                    at += 4;
                    if (sets + std::uint64_t{n} > limit) return std::nullopt;
                    if (depth == DEPTH) return std::nullopt;
                    top.ids = ids;
                    // With one set known and n = 3, the elements become sets 1 to 3 and the next
                    // new set is 4.
                    stack[depth++] = Frame{sets, nullptr, nullptr, n, true};
                    sets += n;
                    nested = true;
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        // A set whose last property nests stays on the stack until it is seen again with no IDs
        // left, and is popped then.
        if (!nested) --depth;
    }

    if (left[0] != 0 || left[1] != 0 || left[2] != 0) return std::nullopt;
    const auto rest = static_cast<std::uint64_t>(end - at);
    if (rest != 0 && (blob.size() % 8 != 0 || rest >= 8)) return std::nullopt;
    return streams;
}

}  // namespace onestore::properties
