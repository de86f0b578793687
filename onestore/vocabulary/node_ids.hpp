/*
 * Names the numeric ids that tell one file node from another, as plain constants. Their values fit
 * the low ten bits of a node's leading word, where write::node() packs an id and write::nodes()
 * reads it back with the mask 0x3FF. An id above 0x3FF would lose its high bits there without an
 * error. The values are stored in files, so changing one changes how existing files read.
 */
#pragma once

// FileNodeIDs of the revision store, one table for every reader and writer.

#include <cstdint>

namespace onestore::store::node_id {

inline constexpr std::uint16_t OBJECT_SPACE_MANIFEST_ROOT = 0x004;
// Root list entry: Appending::close() makes one for a new object space, with a reference to the
// space's manifest list and the space's identifier as its body.
inline constexpr std::uint16_t OBJECT_SPACE_MANIFEST_LIST_REFERENCE = 0x008;
inline constexpr std::uint16_t OBJECT_SPACE_MANIFEST_LIST_START = 0x00C;
inline constexpr std::uint16_t REVISION_MANIFEST_LIST_REFERENCE = 0x010;
// When close() fills a placeholder space it looks for this id on the first node, and puts such a
// node in front if it is missing.
inline constexpr std::uint16_t REVISION_MANIFEST_LIST_START = 0x014;
inline constexpr std::uint16_t REVISION_MANIFEST_START_4 = 0x01B;
inline constexpr std::uint16_t REVISION_MANIFEST_END = 0x01C;
inline constexpr std::uint16_t REVISION_MANIFEST_START_6 = 0x01E;
inline constexpr std::uint16_t REVISION_MANIFEST_START_7 = 0x01F;
inline constexpr std::uint16_t GLOBAL_ID_TABLE_START = 0x021;
inline constexpr std::uint16_t GLOBAL_ID_TABLE_START_2 = 0x022;
inline constexpr std::uint16_t GLOBAL_ID_TABLE_ENTRY = 0x024;
inline constexpr std::uint16_t GLOBAL_ID_TABLE_ENTRY_2 = 0x025;
inline constexpr std::uint16_t GLOBAL_ID_TABLE_ENTRY_3 = 0x026;
inline constexpr std::uint16_t GLOBAL_ID_TABLE_END = 0x028;
inline constexpr std::uint16_t OBJECT_DECLARATION_WITH_REF_COUNT = 0x02D;
inline constexpr std::uint16_t OBJECT_DECLARATION_WITH_REF_COUNT_2 = 0x02E;
inline constexpr std::uint16_t OBJECT_REVISION_WITH_REF_COUNT = 0x041;
inline constexpr std::uint16_t OBJECT_REVISION_WITH_REF_COUNT_2 = 0x042;
inline constexpr std::uint16_t ROOT_OBJECT_REFERENCE_2 = 0x059;
inline constexpr std::uint16_t ROOT_OBJECT_REFERENCE_3 = 0x05A;
inline constexpr std::uint16_t REVISION_ROLE_DECLARATION = 0x05C;
inline constexpr std::uint16_t REVISION_ROLE_AND_CONTEXT_DECLARATION = 0x05D;
inline constexpr std::uint16_t OBJECT_DECLARATION_FILE_DATA_3_REF_COUNT = 0x072;
inline constexpr std::uint16_t OBJECT_DECLARATION_FILE_DATA_3_LARGE_REF_COUNT = 0x073;
inline constexpr std::uint16_t OBJECT_DATA_ENCRYPTION_KEY_V2 = 0x07C;
inline constexpr std::uint16_t OBJECT_INFO_DEPENDENCY_OVERRIDES = 0x084;
inline constexpr std::uint16_t DATA_SIGNATURE_GROUP_DEFINITION = 0x08C;
inline constexpr std::uint16_t FILE_DATA_STORE_LIST_REFERENCE = 0x090;
inline constexpr std::uint16_t FILE_DATA_STORE_OBJECT_REFERENCE = 0x094;
inline constexpr std::uint16_t OBJECT_DECLARATION_2_REF_COUNT = 0x0A4;
inline constexpr std::uint16_t OBJECT_DECLARATION_2_LARGE_REF_COUNT = 0x0A5;
inline constexpr std::uint16_t OBJECT_GROUP_LIST_REFERENCE = 0x0B0;
inline constexpr std::uint16_t OBJECT_GROUP_START = 0x0B4;
inline constexpr std::uint16_t OBJECT_GROUP_END = 0x0B8;
inline constexpr std::uint16_t READ_ONLY_OBJECT_DECLARATION_2_REF_COUNT = 0x0C4;
inline constexpr std::uint16_t READ_ONLY_OBJECT_DECLARATION_2_LARGE_REF_COUNT = 0x0C5;
// Ends a fragment's nodes before its trailer; nodes() stops here and does not count it as a node.
inline constexpr std::uint16_t CHUNK_TERMINATOR = 0x0FF;

}  // namespace onestore::store::node_id
