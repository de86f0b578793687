/*
 * Turns an error, which is a kind plus a file offset, into English text. The kind picks a fixed
 * sentence from one constant table, and the two string forms combine that sentence with the
 * offset, in hexadecimal for reading and in decimal for the debug form. Stream output reuses the
 * hexadecimal form. Nothing here holds mutable state, so the calls may come in any order; what
 * must hold is that the table and the enumeration in the header stay in step.
 */
#include "onestore/store/error.hpp"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace onestore::store {

namespace {

// The position in this table is the numeric value of the kind, so the rows must follow the order
// of the enumerators in error.hpp. For example, MissingGlobalId is the fourth enumerator, value 3,
// and picks the fourth row, "Compact ID refers to a missing global ID". A kind inserted in the
// middle needs its sentence inserted at the same place, otherwise the kinds after it report their
// neighbour's text. The array size is deduced from the rows, which is what lets the assertion
// below notice a missing or surplus one.
constexpr std::array SENTENCES = {
    std::string_view{"Truncated structure"},
    std::string_view{"Invalid extended GUID"},
    std::string_view{"Zero GUID has a nonzero extension"},
    std::string_view{"Compact ID refers to a missing global ID"},
    std::string_view{"Unrecognized revision-store file type"},
    std::string_view{"Unrecognized revision-store format"},
    std::string_view{"Unsupported file-format version"},
    std::string_view{"Missing committed transaction"},
    std::string_view{"Chunk extends outside the data area"},
    std::string_view{"Overlapping structural chunks or a reference cycle"},
    std::string_view{"Incorrect file-node count in transaction log"},
    std::string_view{"Truncated file-node fragment"},
    std::string_view{"Incorrect file-node fragment signature"},
    std::string_view{"Incorrect file-node fragment footer"},
    std::string_view{"Incorrect file-node fragment sequence"},
    std::string_view{"Duplicate file-node list identity"},
    std::string_view{"File-node list is absent from the transaction log"},
    std::string_view{"File node is shorter than its header"},
    std::string_view{"Unsupported file-node base type"},
    std::string_view{"Node requires a file-node list reference"},
    std::string_view{"Reference does not identify a committed file-node list"},
    std::string_view{"Invalid encryption key container"},
    std::string_view{"Cannot append to an empty file-node list"},
    std::string_view{"File-node fragment sequences are exhausted"},
    std::string_view{"File-data store reference lacks a list"},
    std::string_view{"Root object space is not declared"},
    std::string_view{"Unexpected node in the root file-node list"},
    std::string_view{"Root object space is referenced before its declaration"},
    std::string_view{"Multiple root object spaces"},
    std::string_view{"Empty object-space manifest"},
    std::string_view{"Object-space identity does not match its manifest"},
    std::string_view{"Object space has no revision manifest list"},
    std::string_view{"Empty revision manifest list"},
    std::string_view{"Revision list belongs to a different object space"},
    std::string_view{"Unexpected node between revision manifests"},
    std::string_view{"Revision encoding does not match the file type"},
    std::string_view{"Invalid revision identity, role, or encoding"},
    std::string_view{"Revision dependency is not an earlier revision"},
    std::string_view{"Revision changes its dependency's encryption mode"},
    std::string_view{"Unterminated revision manifest"},
    std::string_view{"Object group lacks its dependency overrides"},
    std::string_view{"Revision encryption key does not match its encoding"},
    std::string_view{"Object space mixes encrypted and unencrypted revisions"},
    std::string_view{"Encryption key lacks a data reference"},
    std::string_view{"Object space changes its encryption key"},
    std::string_view{"Duplicate revision identity"},
    std::string_view{"Revision label has an invalid target or role"},
    std::string_view{"Duplicate object-space identity"},
    std::string_view{"Unknown object space"},
    std::string_view{"Unknown revision dependency"},
    std::string_view{"Revision dependency cycle"},
    std::string_view{"Unsupported node in a revision manifest"},
    std::string_view{"Object declared inside a global ID table"},
    std::string_view{"Invalid table-of-contents object type"},
    std::string_view{"Object revision has no previous declaration"},
    std::string_view{"Invalid file-data object flags"},
    std::string_view{"Object lacks a data reference"},
    std::string_view{"Object declaration does not match its property-set flags"},
    std::string_view{"Read-only object checksum mismatch"},
    std::string_view{"Object revision changes its type"},
    std::string_view{"Immutable object data changed"},
    std::string_view{"Object data changed under the same data signature"},
    std::string_view{"Unterminated global identification table"},
    std::string_view{"Global ID entry outside a table"},
    std::string_view{"Global ID import range overflows"},
    std::string_view{"Global ID import range exceeds its table"},
    std::string_view{"Global ID import refers to a missing entry"},
    std::string_view{"Invalid or repeated global ID entry"},
    std::string_view{"Global ID table end without a start"},
    std::string_view{"Global ID table repeats a GUID"},
    std::string_view{"Repeated object group"},
    std::string_view{"Empty object group"},
    std::string_view{"Object-group identity or boundaries do not match"},
    std::string_view{"Unexpected node in an object group"},
    std::string_view{"Reference-count override lacks its data reference"},
    std::string_view{"Reference-count override targets an undeclared object"},
    std::string_view{"Reference-count override checksum mismatch"},
    std::string_view{"Inconsistent property reference-stream flags"},
    std::string_view{"Property data exceeds the format length limit"},
    std::string_view{"Property array contains a non-set element type"},
    std::string_view{"Property-set count exceeds the available data"},
    std::string_view{"Unsupported property type"},
    std::string_view{"Unconsumed property references"},
    std::string_view{"Trailing data exceeds property-set padding"},
    std::string_view{"Encrypted property references are unavailable"},
    std::string_view{"Object is the root of multiple roles"},
    std::string_view{"Reachable object has no declaration"},
    std::string_view{"Object reference count overflows"},
    std::string_view{"Object references form a cycle"},
    std::string_view{"Stored object reference count disagrees with the reachable graph"},
    std::string_view{"Object space has no active default revision"},
    std::string_view{"Object references its own object space"},
    std::string_view{"Context reference has no current revision"},
    std::string_view{"Object-space references form a cycle"},
    std::string_view{"Odd UTF-16 file-data reference length"},
    std::string_view{"Invalid UTF-16 file-data reference"},
    std::string_view{"Invalid file-data reference syntax"},
    std::string_view{"File-data object is not declared"},
    std::string_view{"File-data object lacks a data reference"},
    std::string_view{"Duplicate file-data identity"},
    std::string_view{"Invalid file-data object header"},
    std::string_view{"Invalid file-data object footer or length"},
};
// The enumerators start at 0 and have no explicit values, so the last one plus 1 is their count.
// This compares counts only: two swapped rows still compile and give wrong messages. It also
// relies on LAST_KIND naming the final enumerator, so a kind appended at the end must move
// LAST_KIND as well, or its value lies past the end of what is checked here.
static_assert(SENTENCES.size() == static_cast<std::size_t>(LAST_KIND) + 1,
              "every error kind has its sentence");

}  // namespace

std::string_view sentence(Kind kind) {
    // The lookup is bounds-checked: a value cast to Kind from outside the enumeration throws
    // std::out_of_range instead of reading past the table. The returned view points at a string
    // literal, so it stays valid for the whole run and callers may keep it without copying.
    return SENTENCES.at(static_cast<std::size_t>(kind));
}

// Builds the one-line form from the sentence and the offset. An offset of 0 is printed like any
// other, so an error without a single position ends in "at byte 0x0".
std::string Error::to_string() const {
    // A 64-bit value needs at most 16 hexadecimal digits plus the terminating null, 17 characters
    // in all, so 24 leaves room and the output is not cut short.
    char number[24];
    // PRIx64 gives lowercase digits without leading zeros or a prefix: offset 1024 becomes "400",
    // and the "0x" is added separately below.
    std::snprintf(number, sizeof number, "%" PRIx64, offset);
    std::string text{message()};
    text += " at byte 0x";
    text += number;
    return text;
}

// Here the offset is decimal, unlike in to_string. The sentence is placed between quotes without
// escaping, which works because no sentence in the table contains a double quote or a backslash; a
// new sentence should keep to that.
std::string Error::debug() const {
    std::string text = "Error { offset: " + std::to_string(offset) + ", message: \"";
    // Appended in its own step because std::string has no operator+ for a std::string_view before
    // C++26, while += accepts one.
    text += message();
    text += "\" }";
    return text;
}

// The text is formatted as a whole first, so stream settings such as a field width apply to the
// complete message, and a stream set to hexadecimal or decimal does not change how the offset
// looks.
std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.to_string();
}

}  // namespace onestore::store
