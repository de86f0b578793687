#pragma once

// File-data objects: where a reference text says the bytes lie (inside the store or in a side
// file), and the stored payload itself.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/node_ids.hpp"

namespace onestore::files {

using Bytes = std::span<const std::uint8_t>;

// Where the bytes of a file-data object lie, as its reference text says.
struct FileDataReference {
    // A file-data object inside the store, named by the GUID of its declaring node.
    struct Internal {
        revisions::Guid guid{};
        friend bool operator==(const Internal&, const Internal&) = default;
    };
    // A side file beside the store: the GUID text followed by ".onebin".
    struct External {
        std::string name;
        friend bool operator==(const External&, const External&) = default;
    };
    // The file data is marked invalid.
    struct Invalid {
        friend bool operator==(const Invalid&, const Invalid&) = default;
    };

    std::variant<Internal, External, Invalid> value;

    // "Internal", "External" or "Invalid": also the names of the serialized form.
    std::string_view kind_name() const;

    friend bool operator==(const FileDataReference&, const FileDataReference&) = default;
};

// The 16 stored bytes of a 36-character GUID text (no braces, hex digits of either case), or
// nothing when the text is not one.
std::optional<revisions::Guid> guid(std::string_view text);

// Where a reference text says a file-data object's bytes lie; a text of no accepted form fails
// with the reference syntax error.
[[nodiscard]] std::expected<FileDataReference, store::Error> parse_reference(std::string_view text);

// The payload of one stored file-data object whose bytes start at file offset `offset`, after
// checking its header, length, padding and footer. Error offsets are file offsets.
[[nodiscard]] std::expected<Bytes, store::Error> payload(Bytes object, std::uint64_t offset);

using store::node_id::FILE_DATA_STORE_OBJECT_REFERENCE;

// guidHeader and guidFooter of a stored file-data object.
extern const revisions::Guid FILE_DATA_HEADER;
extern const revisions::Guid FILE_DATA_FOOTER;

}  // namespace onestore::files
