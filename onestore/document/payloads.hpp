#pragma once

// The payload accesses that readers of elements hand to `Element::parse_with`: the table of a
// section's file data, added payloads searched before it, and the refusals of readers of
// metadata, which meet no payload they may deliver.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::document {

using PayloadResult = std::expected<std::span<const std::uint8_t>, store::Error>;

// The file data of an open section, by identity: every declared file-data object with its
// payload (a view into the image, or into clear copies of a protected section) or why it cannot
// be read. Built once when the section opens.
class FileSource {
  public:
    using Entry = std::pair<revisions::Guid, PayloadResult>;

    // Equal identities keep their given order.
    explicit FileSource(std::vector<Entry> entries);
    // The store's own file data, viewed in its image.
    [[nodiscard]] static std::expected<FileSource, store::Error> of(const store::Store& store);

    // The payload of `guid`; "File-data object is not declared" when no entry has it and
    // "Duplicate file-data identity" when two do.
    [[nodiscard]] PayloadResult find(const revisions::Guid& guid) const;
    // Sorted by the identity's bytes.
    const std::vector<Entry>& entries() const { return entries_; }

    // The shared function over one table; it keeps the table alive, not what its views point
    // into.
    static PayloadAccess share(std::shared_ptr<const FileSource> source);

  private:
    std::vector<Entry> entries_;
};

// Payloads that changes applied in memory added before the store holds them, in the order they
// were added. Each payload's buffer stays put while the list grows.
using AddedPayloads = std::vector<std::pair<revisions::Guid, std::vector<std::uint8_t>>>;

// The first pair of `added` with that identity; `then` only when none matches. `added` must
// outlive the access (the section or page that owns both).
PayloadAccess added_first(const AddedPayloads& added, PayloadAccess then);

// An access that fails at once with `kind` (offset 0): "Version metadata holds no payload",
// "Page metadata holds no payload".
PayloadAccess refusing(store::Kind kind);

}  // namespace onestore::document
