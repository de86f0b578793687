#pragma once

// What one new revision looks like in the file: its revision manifest, one object group list per
// group of objects sharing a global ID table, the declarations with their counts and the data of
// what changed. A table of contents gets the older manifest form with one merged table.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/store/store.hpp"
#include "onestore/write/appending.hpp"
#include "onestore/write/live.hpp"
#include "onestore/write/protection.hpp"

namespace onestore::write {

// The region of a buffer held in memory that lies in the file at `file_offset`. Positions of
// regions are addresses, so regions of several buffers may be given together.
Region region_of(Bytes buffer, std::uint64_t file_offset);

struct ManifestInput {
    // None: a fresh version-4 GUID with number 1.
    std::optional<ExGuid> revision;
    std::optional<ExGuid> dependency;
    ExGuid context;
    std::uint32_t role = 1;
    ExGuid space;
    // The space's revision manifest list does not exist yet.
    bool first = false;
    const LiveRevision* live = nullptr;
    const Commit* commit = nullptr;
    // Objects whose property-set bytes are written anew; the others keep their stored chunks.
    const std::set<ExGuid>* rewritten = nullptr;
    // Table of contents only: objects declared for the first time.
    const std::set<ExGuid>* introduced = nullptr;
    // Where the bytes of stored objects lie in the file.
    std::span<const Region> regions;
    const Protection* protection = nullptr;
    // The file's encryption key chunk, with a protection.
    store::Chunk key_chunk;
    // The caller's nodes of the space's revision manifest list, added to in order.
    std::vector<ByteVector>* nodes = nullptr;
};

struct Manifested {
    ExGuid revision;
    // Every property set appended, in the order appended.
    std::vector<std::pair<ExGuid, store::Chunk>> chunks;
};

// The body of a RevisionRoleAndContextDeclarationFND for role 1.
ByteVector label_payload(const ExGuid& revision, const ExGuid& context);

// The CRC-32 of reference counts an object group's override node carries.
std::uint32_t count_checksum(std::span<const std::uint32_t> counts);

}  // namespace onestore::write
