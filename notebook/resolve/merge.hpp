#pragma once

// The three-way merge of two images of one section file: the remote's bytes and another version
// of the section. Their common state is found per object space from both revision histories;
// everything the version changed since then becomes one edit, rebased onto the remote as queued
// edits are, with conflict pages for pages whose changes collide. The result is one transaction
// to append to the remote. Revisions and conflict pages it makes carry derived identities, so two
// devices merging the same images agree on them and a later merge recognises them. Only the two
// images are read and only sections opened privately in memory are written: no file, no cache.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <variant>

#include "notebook/error.hpp"
#include "onestore/commit/transaction.hpp"

namespace notebook::resolve {

// The merge produced nothing to write.
struct NothingToWrite {
    friend bool operator==(const NothingToWrite&, const NothingToWrite&) = default;
};

// Appended to the remote image, the transaction holds the merged section.
struct Write {
    onestore::commit::Transaction transaction;
};

// The two images hold different sections; nothing was merged.
struct OtherSection {
    friend bool operator==(const OtherSection&, const OtherSection&) = default;
};

using Resolution = std::variant<NothingToWrite, Write, OtherSection>;

// Merges the `version` image into the `remote` image; `author` signs the version's edit, the
// pages it restores and the conflict copies it makes. Nothing outside the call changes, whatever
// the outcome.
[[nodiscard]] std::expected<Resolution, Error> merge(std::span<const std::uint8_t> remote,
                                                     std::span<const std::uint8_t> version,
                                                     std::string_view author);

}  // namespace notebook::resolve
