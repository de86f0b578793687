#pragma once

// What the tests of the writer share: a transaction applied to its base independently of the
// commit code, the reader's whole check of an image, and one-object revisions laid out through an
// Appending the way the manifest writer lays them out.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "onestore/commit/transaction.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/write/appending.hpp"

namespace onestore::testing {

using ByteVector = std::vector<std::uint8_t>;

// The base image after the transaction: patches, appended bytes, new header.
ByteVector image_after(const ByteVector& base, const commit::Transaction& transaction);

// A store with `transactions` committed transactions (one sentinel each, in one log fragment
// with `spare` bytes of room after them) and a root list of one node.
ByteVector store_with(store::FileKind kind, std::uint32_t transactions, std::size_t spare = 0);

// Store::parse, RevisionIndex::parse and validate_current in turn.
[[nodiscard]] std::expected<revisions::RevisionIndex, store::Error> read_back(
    const ByteVector& image);

// The nodes of one revision of `space` (role 1, default context, no dependency) holding one
// object `object` of JCID 0x00060007 (section) or a table-of-contents object, with an empty
// property set; its data and lists are appended through `appending`. `first` adds the
// RevisionManifestListStartFND that opens a new revision manifest list.
[[nodiscard]] std::expected<std::vector<ByteVector>, store::Error> one_object_revision(
    write::Appending& appending, const revisions::ExGuid& space, const revisions::ExGuid& revision,
    const revisions::ExGuid& object, bool first);

}  // namespace onestore::testing
