#pragma once

// Offsets of the header fields the writers set, one table for commits, new files, appended
// transactions and copied images.

#include <cstddef>
#include <cstdint>

namespace onestore::store::header_at {

inline constexpr std::size_t FILE_TYPE = 0;
inline constexpr std::size_t FILE = 16;
inline constexpr std::size_t FILE_FORMAT = 48;
inline constexpr std::size_t CODE_VERSIONS = 64;  // four u32 format versions
inline constexpr std::size_t LEGACY_LOG = 88;
inline constexpr std::size_t TRANSACTIONS = 96;
inline constexpr std::size_t LEGACY_ROOT = 112;
inline constexpr std::size_t ANCESTOR = 128;
inline constexpr std::size_t NAME_CRC = 144;
inline constexpr std::size_t HASHED_CHUNKS = 148;
inline constexpr std::size_t TRANSACTION_LOG = 160;
inline constexpr std::size_t ROOT_LIST = 172;
inline constexpr std::size_t EXPECTED_LENGTH = 196;
inline constexpr std::size_t FILE_VERSION = 212;
inline constexpr std::size_t GENERATION = 228;
inline constexpr std::size_t DENY_READ_VERSION = 236;

}  // namespace onestore::store::header_at

namespace onestore::store {

// The magic numbers that open and close every file-node list fragment.
inline constexpr std::uint64_t FRAGMENT_HEADER_MAGIC = 0xA4567AB1F5F7F4C4ull;
inline constexpr std::uint64_t FRAGMENT_FOOTER_MAGIC = 0x8BC215C38233BA4Bull;

}  // namespace onestore::store
