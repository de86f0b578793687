/*
 * Decodes the fixed header at the start of a file image into a Header value. Parsing first makes
 * sure that the whole header is present, then identifies the file kind, the format and the reader
 * version, and only then copies out the remaining fields. The first failed check ends the parse
 * with an error that carries the offset of the offending field. The two small readers do no bounds
 * checks of their own and depend on that first length check.
 */
#include "onestore/store/header.hpp"

#include "onestore/bytes/cursor.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::store {

namespace {

// Header field offsets.
constexpr std::size_t FILE_TYPE_AT = 0;
constexpr std::size_t FILE_AT = 16;
constexpr std::size_t FORMAT_AT = 48;
constexpr std::size_t OLDEST_READER_AT = 76;
constexpr std::size_t TRANSACTIONS_AT = 96;
constexpr std::size_t ANCESTOR_AT = 128;
constexpr std::size_t NAME_CRC_AT = 144;
// The three chunk references lie back to back, 12 bytes each: 148 + 12 = 160 and 160 + 12 = 172.
constexpr std::size_t HASHED_CHUNKS_AT = 148;
constexpr std::size_t TRANSACTION_LOG_AT = 160;
constexpr std::size_t ROOT_LIST_AT = 172;
constexpr std::size_t EXPECTED_LENGTH_AT = 196;
constexpr std::size_t FILE_VERSION_AT = 212;
constexpr std::size_t GENERATION_AT = 228;
constexpr std::size_t DENY_READ_VERSION_AT = 236;

constexpr std::uint32_t SECTION_READER_VERSION = 0x2A;
constexpr std::uint32_t TABLE_OF_CONTENTS_READER_VERSION = 0x1B;

// Copies the bytes in stored order without swapping. The GUID constants below are therefore
// written in stored order too, with the first three groups reversed: 7B5C52E4 appears as E4 52 5C
// 7B.
revisions::Guid guid_at(std::span<const std::uint8_t> image, std::size_t at) {
    revisions::Guid g;
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), g.size(), g.begin());
    return g;
}

// A FileChunkReference64x32 inside the header; the header's length was checked before.
Chunk chunk_at(std::span<const std::uint8_t> image, std::size_t at) {
    // The offset takes 8 bytes and the size the next 4, widened to 64 bits in Chunk.
    return Chunk{bytes::load_u64(image.data() + at), bytes::load_u32(image.data() + at + 8)};
}

}  // namespace

// {7B5C52E4-D88C-4DA7-AEB1-5378D02996D3}
const revisions::Guid SECTION_FILE_TYPE = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                                           0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};
// {43FF2FA1-EFD9-4C76-9EE2-10EA5722765F}
const revisions::Guid TABLE_OF_CONTENTS_FILE_TYPE = {
    0xA1, 0x2F, 0xFF, 0x43, 0xD9, 0xEF, 0x76, 0x4C, 0x9E, 0xE2, 0x10, 0xEA, 0x57, 0x22, 0x76, 0x5F};
// {109ADD3F-911B-49F5-A5D0-1791EDC8AED8}
const revisions::Guid REVISION_STORE_FORMAT = {0x3F, 0xDD, 0x9A, 0x10, 0x1B, 0x91, 0xF5, 0x49,
                                               0xA5, 0xD0, 0x17, 0x91, 0xED, 0xC8, 0xAE, 0xD8};

std::expected<Header, Error> Header::parse(std::span<const std::uint8_t> image) {
    // Makes the unchecked reads below valid; the furthest field ends at byte 236 + 16 = 252.
    if (image.size() < HEADER_SIZE) return std::unexpected(Error{FormatKind::Truncated, 0});
    Header header;
    const auto file_type = guid_at(image, FILE_TYPE_AT);
    if (file_type == SECTION_FILE_TYPE) {
        header.kind = FileKind::Section;
    } else if (file_type == TABLE_OF_CONTENTS_FILE_TYPE) {
        header.kind = FileKind::TableOfContents;
    } else {
        return std::unexpected(Error{FormatKind::UnrecognizedFileType, 0});
    }
    if (guid_at(image, FORMAT_AT) != REVISION_STORE_FORMAT) {
        return std::unexpected(Error{FormatKind::UnrecognizedFormat, FORMAT_AT});
    }
    const auto oldest_reader = bytes::load_u32(image.data() + OLDEST_READER_AT);
    // The version must equal the one for its kind, so newer values are refused too. 0x1B passes
    // for a table of contents but yields OlderSectionFormat for a section, while 0x2A in a table
    // of contents yields UnsupportedVersion.
    const auto wanted = header.kind == FileKind::Section ? SECTION_READER_VERSION
                                                         : TABLE_OF_CONTENTS_READER_VERSION;
    if (oldest_reader != wanted) {
        // Sections of the older store encoding carry the contents' version; nothing here reads
        // them, but the user can upgrade them.
        if (header.kind == FileKind::Section && oldest_reader == TABLE_OF_CONTENTS_READER_VERSION) {
            return std::unexpected(Error{FormatKind::OlderSectionFormat, OLDEST_READER_AT});
        }
        return std::unexpected(Error{FormatKind::UnsupportedVersion, OLDEST_READER_AT});
    }
    header.transactions = bytes::load_u32(image.data() + TRANSACTIONS_AT);
    if (header.transactions == 0) {
        return std::unexpected(Error{FormatKind::MissingTransaction, TRANSACTIONS_AT});
    }
    header.file = guid_at(image, FILE_AT);
    header.ancestor = guid_at(image, ANCESTOR_AT);
    header.name_crc = bytes::load_u32(image.data() + NAME_CRC_AT);
    // The references are copied as stored, nil and zero ones included; whoever follows one must
    // check it against the image size, as committed_list does for the root list.
    header.hashed_chunks = chunk_at(image, HASHED_CHUNKS_AT);
    header.transaction_log = chunk_at(image, TRANSACTION_LOG_AT);
    header.root_list = chunk_at(image, ROOT_LIST_AT);
    // Recorded only; it is not compared with the image size here.
    header.expected_length = bytes::load_u64(image.data() + EXPECTED_LENGTH_AT);
    header.file_version = guid_at(image, FILE_VERSION_AT);
    header.generation = bytes::load_u64(image.data() + GENERATION_AT);
    header.deny_read_version = guid_at(image, DENY_READ_VERSION_AT);
    return header;
}

}  // namespace onestore::store
