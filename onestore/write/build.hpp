#pragma once

// Whole-file work through the writer: a transaction that applies an edit computed on the current
// revisions of a store (the table-of-contents edit is its one use), and a whole new image built
// from labelled revisions on a skeleton (protecting, re-keying, copying). Both are pure: they read
// a store or an image and give a transaction or an image; nothing is written to a file here.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "onestore/commit/transaction.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/appending.hpp"
#include "onestore/write/live.hpp"
#include "onestore/write/property_object.hpp"
#include "onestore/write/protection.hpp"

namespace onestore::write {

// The complete new property sets of the objects to write in one object space.
struct SpaceEdit {
    Edits edits;
    // The roots of a space that has no revision yet (a file created but never given one); its
    // first revision is written with them. Ignored for a space that has a revision.
    std::map<std::uint32_t, ExGuid> first_roots;
};
using SpaceEdits = std::map<ExGuid, SpaceEdit>;
using EditClosure = std::function<std::expected<SpaceEdits, store::Error>(
    const store::Store&, const revisions::RevisionIndex&)>;

// The transaction that writes the closure's edits as new role-1 revisions of their spaces, or
// none when every edit changes nothing.
[[nodiscard]] std::expected<std::optional<commit::Transaction>, store::Error> build_on(
    const revisions::RevisionIndex& index, const EditClosure& closure);

// Property IDs a table-of-contents edit writes.
inline constexpr std::uint32_t TOC_CHILDREN = store::property::TOC_CHILDREN;
inline constexpr std::uint32_t NOTEBOOK_COLOR = store::property::NOTEBOOK_COLOR;
inline constexpr std::uint32_t ORDERING_ID = store::property::TOC_ORDERING_ID;
inline constexpr std::uint32_t FOLDER_CHILD_FILENAME = store::property::FOLDER_CHILD_FILENAME;
inline constexpr std::uint32_t FILE_IDENTITY_GUID = store::property::FILE_IDENTITY_GUID;

// One entry a table of contents is to hold.
struct TocEntry {
    ExGuid id;
    revisions::Guid file_identity{};
    std::string file_name;
};

// What a table-of-contents edit writes.
struct TocEdit {
    ExGuid space;
    ExGuid root;
    // The root object to write when the table has no revision yet.
    std::optional<PropertyObject> new_root;
    std::vector<TocEntry> entries;
    Edits new_entries;
    bool renumber = false;
    std::set<ExGuid> names;
    std::set<ExGuid> identities;
    std::optional<std::uint32_t> colour;
};

// The closure that writes `edit` into the table's root and entries.
EditClosure table_of_contents_edits(TocEdit edit);

// One revision to rewrite.
struct Labelled {
    // (context, role) of every label naming the revision; the first is its own.
    std::vector<std::pair<ExGuid, std::uint32_t>> labels;
    std::map<std::uint32_t, ExGuid> roots;
    std::map<ExGuid, objects::Object> objects;
};

using RewriteSpaces = std::vector<std::pair<ExGuid, std::vector<Labelled>>>;

// A new key to protect a rewritten file with: its encryption descriptor and the protection that
// seals under it once the key's chunk has a place in the file.
struct NewKey {
    Bytes descriptor;
    std::function<std::unique_ptr<Protection>(store::Chunk key_chunk)> protect;
};

// The encryption key chunk an ObjectDataEncryptionKeyV2FNDX refers to.
ByteVector key_chunk(Bytes descriptor);

// `target` (a skeleton) with every revision, label and payload given appended as one
// transaction, encrypted under `key` when one is given.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> rewrite(
    std::vector<std::uint8_t> target, const RewriteSpaces& spaces,
    std::span<const Payload> payloads, const NewKey* key);

}  // namespace onestore::write
