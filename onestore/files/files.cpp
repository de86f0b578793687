/*
 * Turns a file-data reference text into a typed reference, and checks the framing of a stored
 * file-data object before handing out the bytes inside it. `parse_reference` relies on `guid` to
 * validate both GUID-bearing forms, and `guid` also converts the text to the stored byte order.
 * `payload` works separately on raw bytes and returns a view into its argument, so the result
 * lives only as long as that buffer. The functions share no mutable state and report bad input
 * through their return values.
 */
#include "onestore/files/files.hpp"

#include <algorithm>
#include <array>

#include "base/text/digits.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::files {

namespace {

using store::Error;
using store::FormatKind;

using store::fail;

// Layout of a stored object: a 16-byte header, an 8-byte length, 12 bytes that are not examined,
// then the data from byte 36.
constexpr std::uint64_t HEADER_AT = 0;
constexpr std::uint64_t LENGTH_AT = 16;
constexpr std::uint64_t UNUSED_AT = 24;
constexpr std::uint64_t DATA_AT = 36;
constexpr std::uint64_t GUID_SIZE = 16;

constexpr std::string_view EXTERNAL_PREFIX = "<file>";
constexpr std::string_view EXTERNAL_SUFFIX = ".onebin";
constexpr std::string_view INTERNAL_PREFIX = "<ifndf>{";
constexpr std::string_view INTERNAL_SUFFIX = "}";
constexpr std::string_view INVALID_TEXT = "<invfdo>";
constexpr std::size_t GUID_TEXT_SIZE = 36;

}  // namespace

// Every byte of the text is ASCII in any accepted form, so matching on UTF-8 bytes gives the
// same answers as matching on characters.
std::expected<FileDataReference, Error> parse_reference(std::string_view text) {
    // Built once, since each rejected form returns this same error at offset 0.
    const auto syntax = fail(FormatKind::InvalidFileReferenceSyntax, 0);
    if (text.starts_with(EXTERNAL_PREFIX)) {
        // The size test keeps the length subtraction below from wrapping.
        if (text.size() < EXTERNAL_PREFIX.size() + EXTERNAL_SUFFIX.size() ||
            !text.ends_with(EXTERNAL_SUFFIX)) {
            return syntax;
        }
        // The name keeps its suffix and its letter case; the GUID in it is parsed only to validate
        // it, and the result is dropped.
        const auto name = text.substr(EXTERNAL_PREFIX.size());
        if (!guid(name.substr(0, name.size() - EXTERNAL_SUFFIX.size()))) return syntax;
        return FileDataReference{FileDataReference::External{std::string(name)}};
    }
    if (text.starts_with(INTERNAL_PREFIX)) {
        // At least one character must follow the prefix, so the closing brace is not counted
        // twice. An empty pair of braces gets through here and is refused by `guid` for its
        // length.
        if (text.size() <= INTERNAL_PREFIX.size() || !text.ends_with(INTERNAL_SUFFIX)) {
            return syntax;
        }
        const auto middle = text.substr(
            INTERNAL_PREFIX.size(), text.size() - INTERNAL_PREFIX.size() - INTERNAL_SUFFIX.size());
        const auto bytes = guid(middle);
        if (!bytes) return syntax;
        return FileDataReference{FileDataReference::Internal{*bytes}};
    }
    if (text == INVALID_TEXT) return FileDataReference{FileDataReference::Invalid{}};
    return syntax;
}

const revisions::Guid FILE_DATA_HEADER = {0xE7, 0x16, 0xE3, 0xBD, 0x65, 0x26, 0x11, 0x45,
                                          0xA4, 0xC4, 0x8D, 0x4D, 0x0B, 0x7A, 0x9E, 0xAC};
const revisions::Guid FILE_DATA_FOOTER = {0x22, 0xA7, 0xFB, 0x71, 0x79, 0x0F, 0x0B, 0x4A,
                                          0xBB, 0x13, 0x89, 0x92, 0x56, 0x42, 0x6B, 0x24};

// The visitor has one overload for each alternative, so a new alternative without a name does not
// compile.
std::string_view FileDataReference::kind_name() const {
    struct Name {
        std::string_view operator()(const Internal&) const { return "Internal"; }
        std::string_view operator()(const External&) const { return "External"; }
        std::string_view operator()(const Invalid&) const { return "Invalid"; }
    };
    return std::visit(Name{}, value);
}

// Hyphens must stand at positions 8, 13, 18 and 23. The groups between them have even lengths, so
// reading two digits at a time never runs past a group or the end of the text.
std::optional<revisions::Guid> guid(std::string_view text) {
    if (text.size() != GUID_TEXT_SIZE) return std::nullopt;
    // Text order of the bytes; the first three groups are stored little-endian.
    std::array<std::uint8_t, 16> in_text_order{};
    std::size_t next = 0;
    for (std::size_t at = 0; at < GUID_TEXT_SIZE;) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at] != '-') return std::nullopt;
            ++at;
            continue;
        }
        const int high = base::text::hex_digit(static_cast<unsigned char>(text[at]));
        const int low = base::text::hex_digit(static_cast<unsigned char>(text[at + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        in_text_order[next++] = static_cast<std::uint8_t>(high << 4 | low);
        at += 2;
    }
    // Entry i tells which text byte goes to stored byte i. A text starting 01234567 gives 01 23 45
    // 67 in text order and is stored as 67 45 23 01; the last eight bytes keep their order.
    static constexpr std::array<std::size_t, 16> STORED_FROM = {3, 2, 1,  0,  5,  4,  7,  6,
                                                                8, 9, 10, 11, 12, 13, 14, 15};
    revisions::Guid stored{};
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = in_text_order[STORED_FROM[i]];
    return stored;
}

// Checks run from front to back, so the error names the first part that is cut short or wrong.
std::expected<Bytes, Error> payload(Bytes object, std::uint64_t offset) {
    const std::uint64_t size = object.size();
    if (size < GUID_SIZE) return fail(FormatKind::Truncated, offset + HEADER_AT);
    if (!std::equal(FILE_DATA_HEADER.begin(), FILE_DATA_HEADER.end(), object.begin())) {
        return fail(FormatKind::InvalidFileDataHeader, offset);
    }
    if (size < UNUSED_AT) return fail(FormatKind::Truncated, offset + LENGTH_AT);
    if (size < DATA_AT) return fail(FormatKind::Truncated, offset + UNUSED_AT);
    const std::uint64_t length = bytes::load_u64(object.data() + LENGTH_AT);
    // Subtracting from the known size, not adding to `length`, keeps a huge stored length from
    // overflowing the comparison.
    if (size - DATA_AT < length) return fail(FormatKind::Truncated, offset + DATA_AT);
    // Padding brings the object to a multiple of 8 before its footer.
    const std::uint64_t padding = (4 - (length & 7)) & 7;
    // With a length of 5 the padding is 7, so the footer starts at 36 + 5 + 7 = 48 and the whole
    // object takes 64 bytes.
    const std::uint64_t data_end = DATA_AT + length;
    if (size - data_end < padding) return fail(FormatKind::Truncated, offset + data_end);
    const std::uint64_t footer_at = data_end + padding;
    if (size - footer_at < GUID_SIZE) return fail(FormatKind::Truncated, offset + footer_at);
    // The footer must end the object exactly: bytes left over after it are reported as a bad
    // footer.
    if (size - footer_at > GUID_SIZE ||
        !std::equal(FILE_DATA_FOOTER.begin(), FILE_DATA_FOOTER.end(),
                    object.begin() + static_cast<std::ptrdiff_t>(footer_at))) {
        return fail(FormatKind::InvalidFileDataFooter, offset + footer_at);
    }
    return object.subspan(DATA_AT, static_cast<std::size_t>(length));
}

}  // namespace onestore::files
