/*
 * Encodes a property list into the bytes of a property set. One pass over the list sends each
 * value to the data block, to one of three reference streams, or to both; then the streams, the
 * property count, the IDs and the data are written in that order and padded to 8 bytes. A value of
 * the wrong shape stops the program, while an overlong length-prefixed value or a result the
 * parser rejects comes back as an error.
 */
#include "onestore/write/properties.hpp"

#include <array>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::create {

namespace {

namespace type = properties::type;
using store::Error;
using store::FormatKind;

// Both flags lie above the 24 bits that STREAM_LIMIT allows for the count, so append_stream can OR
// them into the same header word.
constexpr std::uint32_t NO_SPACE_STREAM = 1u << 31;
constexpr std::uint32_t EXTENDED_STREAMS = 1u << 30;
constexpr std::uint32_t STREAM_LIMIT = 0xFFFFFF;
constexpr std::size_t LENGTH_LIMIT = 0x3FFFFFFF;

void append_stream(ByteVector& out, std::uint32_t flags, const ByteVector& ids) {
    bytes::append_u32(out, static_cast<std::uint32_t>(ids.size() / 4) | flags);
    bytes::append(out, ids);
}

}  // namespace

std::expected<ByteVector, Error> properties(const PropertyList& list) {
    quillmere_invariant(list.size() <= 0xFFFF, "a property set holds at most 65,535 properties");
    ByteVector data;
    // Objects, object spaces, contexts: the three leading streams in reading order.
    std::array<ByteVector, 3> streams;

    for (const auto& [id, value] : list) {
        // The mask drops bit 31, which carries a Bool's value, so true and false reach the same
        // case.
        const std::uint32_t kind = (id >> 26) & 0x1F;
        switch (kind) {
            case type::NO_DATA:
            case type::BOOL:
                quillmere_invariant(value.empty(), "a NoData or Bool value is empty");
                break;
            case type::ONE_BYTE:
            case type::TWO_BYTES:
            case type::FOUR_BYTES:
            case type::EIGHT_BYTES:
                // The size doubles with each kind: FOUR_BYTES is two past ONE_BYTE, giving 1 << 2
                // = 4 bytes.
                quillmere_invariant(value.size() == std::size_t{1} << (kind - type::ONE_BYTE),
                                    "a fixed-size value has its type's size");
                bytes::append(data, value);
                break;
            case type::LENGTH_PREFIXED:
                if (value.size() > LENGTH_LIMIT) {
                    return std::unexpected(Error{FormatKind::PropertyTooLong, 0});
                }
                bytes::append_u32(data, static_cast<std::uint32_t>(value.size()));
                bytes::append(data, value);
                break;
            case type::OBJECT_ID:
            case type::OBJECT_IDS:
            case type::SPACE_ID:
            case type::SPACE_IDS:
            case type::CONTEXT_ID:
            case type::CONTEXT_IDS: {
                quillmere_invariant(value.size() % 4 == 0, "references are 4-byte compact IDs");
                const bool array = (kind & 1) != 0;
                if (array) {
                    quillmere_invariant(value.size() / 4 <= STREAM_LIMIT,
                                        "a reference stream holds at most 0xFFFFFF IDs");
                    // Only the count of an array goes into the data; a single reference leaves
                    // nothing there, as its kind already implies one ID.
                    bytes::append_u32(data, static_cast<std::uint32_t>(value.size() / 4));
                } else {
                    quillmere_invariant(value.size() == 4, "a single reference is one compact ID");
                }
                // Single and array kinds share a stream: OBJECT_IDS gives 1 / 2 = 0, SPACE_IDS
                // gives 3 / 2 = 1.
                auto& stream = streams[(kind - type::OBJECT_ID) / 2];
                bytes::append(stream, value);
                // Several properties add to one stream, so the total needs its own check besides
                // the one per array.
                quillmere_invariant(stream.size() / 4 <= STREAM_LIMIT,
                                    "a reference stream holds at most 0xFFFFFF IDs");
                break;
            }
            default:
                quillmere_invariant(false, "new property sets hold scalars and references only");
        }
    }

    // A context stream forces the space stream to be written too, even with a count of 0, because
    // the streams are read by position.
    const bool contexts = !streams[2].empty();
    const bool spaces = contexts || !streams[1].empty();
    ByteVector out;
    append_stream(out, contexts ? EXTENDED_STREAMS : (spaces ? 0 : NO_SPACE_STREAM), streams[0]);
    if (spaces) append_stream(out, contexts ? EXTENDED_STREAMS : 0, streams[1]);
    if (contexts) append_stream(out, 0, streams[2]);
    bytes::append_u16(out, static_cast<std::uint16_t>(list.size()));
    for (const auto& entry : list) bytes::append_u32(out, entry.id);
    bytes::append(out, data);
    bytes::pad_to(out, 8);

    RETURN_IF_ERROR(properties::PropertySets::parse(out));
    return out;
}

// The terminator is part of the value, so "ab" gives 6 bytes and empty text gives 2.
ByteVector string(std::string_view text) {
    ByteVector out;
    base::unicode::append_utf16le(out, text);
    bytes::append_u16(out, 0);
    return out;
}

}  // namespace onestore::create
