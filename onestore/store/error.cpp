#include "onestore/store/error.hpp"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace onestore::store {

namespace {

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
};
static_assert(SENTENCES.size() == static_cast<std::size_t>(Kind::InvalidKeyContainer) + 1,
              "every error kind has its sentence");

}  // namespace

std::string_view sentence(Kind kind) {
    return SENTENCES.at(static_cast<std::size_t>(kind));
}

std::string Error::to_string() const {
    char number[24];
    std::snprintf(number, sizeof number, "%" PRIx64, offset);
    std::string text{message()};
    text += " at byte 0x";
    text += number;
    return text;
}

std::string Error::debug() const {
    std::string text = "Error { offset: " + std::to_string(offset) + ", message: \"";
    text += message();
    text += "\" }";
    return text;
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.to_string();
}

}  // namespace onestore::store
