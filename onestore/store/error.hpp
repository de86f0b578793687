#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace onestore::store {

// Every way the format layer refuses a file. The sentences live in error.cpp, in one table.
enum class Kind : std::uint8_t {
    Truncated,
    InvalidExGuid,
    ZeroGuidWithExtension,
    MissingGlobalId,
    UnrecognizedFileType,
    UnrecognizedFormat,
    UnsupportedVersion,
    MissingTransaction,
    OutsideDataArea,
    OverlappingChunks,
    BadLogNodeCount,
    TruncatedFragment,
    BadFragmentSignature,
    BadFragmentFooter,
    BadFragmentSequence,
    DuplicateList,
    ListNotInLog,
    NodeShorterThanHeader,
    UnsupportedBaseType,
    NotListReference,
    NotCommittedList,
    InvalidKeyContainer,
};

// The fixed English sentence of a kind.
std::string_view sentence(Kind kind);

// A format error: a fixed sentence and the file offset of the failing structure (0 where no single
// position applies). A plain value; it never allocates.
struct Error {
    Kind kind;
    std::uint64_t offset = 0;

    std::string_view message() const { return sentence(kind); }
    // "Truncated structure at byte 0x400"
    std::string to_string() const;
    // Error { offset: 1024, message: "Truncated structure" }
    std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace onestore::store
