#pragma once

// The 1,024-byte header of ".one" and ".onetoc2" files: its fields, the file kind and the chunk
// references it holds.

#include <cstdint>
#include <expected>
#include <span>

#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::store {

// A stretch of the file image.
struct Chunk {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    static constexpr std::uint64_t NIL_OFFSET = ~std::uint64_t{0};
    static constexpr Chunk nil() { return Chunk{NIL_OFFSET, 0}; }

    // Both the nil and the zero reference stand for no chunk at all.
    bool is_nil() const { return offset == NIL_OFFSET && size == 0; }
    bool is_zero() const { return offset == 0 && size == 0; }
    bool is_none() const { return is_nil() || is_zero(); }

    friend bool operator==(const Chunk&, const Chunk&) = default;
};

enum class FileKind : std::uint8_t { Section, TableOfContents };

inline constexpr std::size_t HEADER_SIZE = 1024;

// The fields of the 1024-byte file header that the program uses.
struct Header {
    FileKind kind = FileKind::Section;
    revisions::Guid file{};
    revisions::Guid ancestor{};
    revisions::Guid file_version{};
    revisions::Guid deny_read_version{};
    std::uint64_t expected_length = 0;
    std::uint64_t generation = 0;
    Chunk transaction_log;
    Chunk root_list;
    Chunk hashed_chunks;
    std::uint32_t name_crc = 0;
    std::uint32_t transactions = 0;

    // Reads and checks only the first 1024 bytes of the image.
    [[nodiscard]] static std::expected<Header, Error> parse(std::span<const std::uint8_t> image);
};

// Stored file-type and format GUIDs.
extern const revisions::Guid SECTION_FILE_TYPE;
extern const revisions::Guid TABLE_OF_CONTENTS_FILE_TYPE;
extern const revisions::Guid REVISION_STORE_FORMAT;

}  // namespace onestore::store
