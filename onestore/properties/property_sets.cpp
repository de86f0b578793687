#include "onestore/properties/property_sets.hpp"

#include <array>
#include <initializer_list>
#include <utility>

namespace onestore::properties {

namespace {

using store::Error;
using store::Kind;

constexpr std::uint32_t COUNT_MASK = 0xFFFFFF;
constexpr std::uint32_t EXTENDED_STREAMS = 1u << 30;
constexpr std::uint32_t NO_SPACE_STREAM = 1u << 31;
// A length-prefixed value at or above this is refused outright, whatever the blob holds.
constexpr std::uint32_t LENGTH_LIMIT = 0x40000000;

std::expected<IdStream, Error> take_ids(bytes::Cursor& cursor, std::uint32_t header) {
    const auto offset = cursor.offset();
    auto ids = cursor.take(std::size_t{header & COUNT_MASK} * 4);
    if (!ids) return std::unexpected(ids.error());
    return IdStream{*ids, offset};
}

// A reference stream being consumed in reading order.
struct Consumer {
    IdStream stream;
    std::size_t used = 0;  // compact IDs taken so far

    std::size_t left() const { return stream.ids.size() / 4 - used; }
    std::uint64_t next_offset() const { return stream.offset + std::uint64_t{used} * 4; }

    std::expected<Bytes, Error> take(std::uint64_t count) {
        if (count > left()) return std::unexpected(Error{Kind::Truncated, next_offset()});
        const auto ids = stream.ids.subspan(used * 4, static_cast<std::size_t>(count) * 4);
        used += static_cast<std::size_t>(count);
        return ids;
    }
};

// A set on the stack of sets still being read.
struct OpenSet {
    std::size_t index;
    bool header_read = false;
    Bytes ids{};  // PropertyIDs not yet taken
};

}  // namespace

std::expected<ReferenceStreams, Error> reference_streams(bytes::Cursor& cursor) {
    ReferenceStreams streams;

    const auto object_at = cursor.offset();
    auto object_header = cursor.u32();
    if (!object_header) return std::unexpected(object_header.error());
    const std::uint32_t h = *object_header;
    if ((h & EXTENDED_STREAMS) && (h & NO_SPACE_STREAM)) {
        return std::unexpected(Error{Kind::InconsistentStreamFlags, object_at});
    }
    auto objects = take_ids(cursor, h);
    if (!objects) return std::unexpected(objects.error());
    streams.objects = *objects;
    if (h & NO_SPACE_STREAM) return streams;

    const auto space_at = cursor.offset();
    auto space_header = cursor.u32();
    if (!space_header) return std::unexpected(space_header.error());
    const std::uint32_t o = *space_header;
    if ((o & NO_SPACE_STREAM) || (o & EXTENDED_STREAMS) != (h & EXTENDED_STREAMS)) {
        return std::unexpected(Error{Kind::InconsistentStreamFlags, space_at});
    }
    auto spaces = take_ids(cursor, o);
    if (!spaces) return std::unexpected(spaces.error());
    streams.spaces = *spaces;
    if (!(h & EXTENDED_STREAMS)) return streams;

    const auto context_at = cursor.offset();
    auto context_header = cursor.u32();
    if (!context_header) return std::unexpected(context_header.error());
    const std::uint32_t c = *context_header;
    if (c & (EXTENDED_STREAMS | NO_SPACE_STREAM)) {
        return std::unexpected(Error{Kind::InconsistentStreamFlags, context_at});
    }
    auto contexts = take_ids(cursor, c);
    if (!contexts) return std::unexpected(contexts.error());
    streams.contexts = *contexts;
    return streams;
}

std::expected<PropertySets, Error> PropertySets::parse(Bytes blob) {
    bytes::Cursor data(blob, 0);
    auto streams = reference_streams(data);
    if (!streams) return std::unexpected(streams.error());
    Consumer objects{streams->objects};
    Consumer spaces{streams->spaces};
    Consumer contexts{streams->contexts};

    // Every set needs at least its 2-byte count, which bounds the memory of a parse by the blob.
    const std::uint64_t limit = blob.size() / 2;

    PropertySets result;
    result.sets.emplace_back();
    std::vector<OpenSet> stack{OpenSet{0}};

    while (!stack.empty()) {
        OpenSet& top = stack.back();
        if (!top.header_read) {
            auto count = data.u16();
            if (!count) return std::unexpected(count.error());
            auto ids = data.take(std::size_t{*count} * 4);
            if (!ids) return std::unexpected(ids.error());
            top.header_read = true;
            top.ids = *ids;
            if (top.index == 0) result.top_ids = *ids;
            result.sets[top.index].reserve(*count);
        }
        if (top.ids.empty()) {
            stack.pop_back();
            continue;
        }

        const std::size_t holder = top.index;
        const std::uint32_t id = bytes::load_u32(top.ids.data());
        top.ids = top.ids.subspan(4);
        // `top` may dangle from here on: nested sets are pushed below.

        const auto at = data.offset();
        const std::uint32_t kind = (id >> 26) & 0x1F;
        PropertyValue value;
        switch (kind) {
            case type::NO_DATA:
            case type::BOOL:
                value = NoValue{};
                break;
            case type::ONE_BYTE:
            case type::TWO_BYTES:
            case type::FOUR_BYTES:
            case type::EIGHT_BYTES: {
                auto bytes = data.take(std::size_t{1} << (kind - type::ONE_BYTE));
                if (!bytes) return std::unexpected(bytes.error());
                value = ByteValue{*bytes};
                break;
            }
            case type::LENGTH_PREFIXED: {
                auto length = data.u32();
                if (!length) return std::unexpected(length.error());
                if (*length >= LENGTH_LIMIT) {
                    return std::unexpected(Error{Kind::PropertyTooLong, at});
                }
                auto bytes = data.take(*length);
                if (!bytes) return std::unexpected(bytes.error());
                value = ByteValue{*bytes};
                break;
            }
            case type::OBJECT_ID:
            case type::OBJECT_IDS:
            case type::SPACE_ID:
            case type::SPACE_IDS:
            case type::CONTEXT_ID:
            case type::CONTEXT_IDS: {
                const bool array = (kind & 1) != 0;
                std::uint64_t count = 1;
                if (array) {
                    auto n = data.u32();
                    if (!n) return std::unexpected(n.error());
                    count = *n;
                }
                ReferenceStream stream = ReferenceStream::Objects;
                Consumer* source = &objects;
                if (kind >= type::CONTEXT_ID) {
                    stream = ReferenceStream::Contexts;
                    source = &contexts;
                } else if (kind >= type::SPACE_ID) {
                    stream = ReferenceStream::Spaces;
                    source = &spaces;
                }
                auto ids = source->take(count);
                if (!ids) return std::unexpected(ids.error());
                value = References{stream, *ids};
                break;
            }
            case type::SET: {
                if (result.sets.size() >= limit) {
                    return std::unexpected(Error{Kind::TooManyPropertySets, at});
                }
                const std::size_t index = result.sets.size();
                result.sets.emplace_back();
                stack.push_back(OpenSet{index});
                value = SetRange{index, index + 1};
                break;
            }
            case type::SET_ARRAY: {
                auto n = data.u32();
                if (!n) return std::unexpected(n.error());
                const std::size_t first = result.sets.size();
                if (*n == 0) {
                    value = SetRange{first, first};
                    break;
                }
                const auto element_at = data.offset();
                auto element = data.u32();
                if (!element) return std::unexpected(element.error());
                if (((*element >> 26) & 0x1F) != type::SET) {
                    return std::unexpected(Error{Kind::NonSetArrayElement, element_at});
                }
                if (first + std::uint64_t{*n} > limit) {
                    return std::unexpected(Error{Kind::TooManyPropertySets, data.offset()});
                }
                const std::size_t last = first + *n;
                result.sets.resize(last);
                // The first element is read first, so it goes on top.
                for (std::size_t index = last; index > first; --index) {
                    stack.push_back(OpenSet{index - 1});
                }
                value = SetRange{first, last};
                break;
            }
            default:
                return std::unexpected(Error{Kind::UnsupportedPropertyType, at});
        }
        result.sets[holder].push_back(Property{id, std::move(value)});
    }

    for (const Consumer* stream : {&objects, &spaces, &contexts}) {
        if (stream->left() != 0) {
            return std::unexpected(Error{Kind::UnconsumedReferences, stream->next_offset()});
        }
    }

    const auto rest = data.rest();
    if (!rest.empty() && (blob.size() % 8 != 0 || rest.size() >= 8)) {
        return std::unexpected(Error{Kind::TrailingData, data.offset()});
    }
    result.padding = rest;
    return result;
}

std::optional<ReferenceStreams> checked_streams(Bytes blob) {
    bytes::Cursor cursor(blob, 0);
    auto streams = reference_streams(cursor);
    if (!streams) return std::nullopt;
    // IDs left in each stream.
    std::uint64_t left[3] = {streams->objects.ids.size() / 4, streams->spaces.ids.size() / 4,
                             streams->contexts.ids.size() / 4};
    const std::uint64_t limit = blob.size() / 2;
    // The bytes still to read: raw positions, every read checked against `end` first.
    const std::uint8_t* at = cursor.rest().data();
    const std::uint8_t* const end = at + cursor.rest().size();
    const auto has = [&](std::uint64_t count) {
        return static_cast<std::uint64_t>(end - at) >= count;
    };

    // Sets are numbered as PropertySets::parse numbers them. An array frame starts its element
    // sets one after the other; a set frame holds the PropertyIDs it has not taken yet.
    struct Frame {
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
                    if ((kind & 1) != 0) {
                        if (!has(4)) return std::nullopt;
                        count = bytes::load_u32(at);
                        at += 4;
                    }
                    const std::size_t stream =
                        kind >= type::CONTEXT_ID ? 2 : (kind >= type::SPACE_ID ? 1 : 0);
                    if (count > left[stream]) return std::nullopt;
                    left[stream] -= count;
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
                    stack[depth++] = Frame{sets, nullptr, nullptr, n, true};
                    sets += n;
                    nested = true;
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        if (!nested) --depth;
    }

    if (left[0] != 0 || left[1] != 0 || left[2] != 0) return std::nullopt;
    const auto rest = static_cast<std::uint64_t>(end - at);
    if (rest != 0 && (blob.size() % 8 != 0 || rest >= 8)) return std::nullopt;
    return *streams;
}

}  // namespace onestore::properties
