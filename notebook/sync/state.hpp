#pragma once

// What a section's cache says about publication: where each edit went (a receipt naming the
// revision of the section file that holds it, an archive row, or a queued row in a batch that may
// be attempted), and the state of the whole cache that a sync pass starts from. Every operation
// here only reads, on a connection its caller already holds under the cache slot: none begins,
// commits or locks anything itself.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "notebook/connection.hpp"
#include "notebook/queue/codec.hpp"
#include "notebook/queue/json_codec.hpp"
#include "notebook/queue/seal.hpp"
#include "onestore/commit/transaction.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"

namespace notebook::sync {

using onestore::revisions::ExGuid;

// A sealed batch's `revisions` column decoded: each page space its transaction writes, to the
// revision it creates there, in ExGuid order.
using Revisions = std::map<ExGuid, ExGuid>;

// What became of one edit.
struct EditStatus {
    enum class Kind : std::uint8_t {
        // No receipt, no archive row and no queued row with this id.
        Absent,
        // Waits in a batch that is not attempted.
        Queued,
        // Its batch is attempted; `revision` holds the edit if the attempt took.
        Attempted,
        // A receipt names `revision`.
        Published,
        // Set aside; `archive` is the archive text as stored.
        Archived,
    };

    Kind kind = Kind::Absent;
    std::optional<ExGuid> revision;
    std::string archive;

    static EditStatus absent() { return {}; }
    static EditStatus queued() { return {Kind::Queued, std::nullopt, {}}; }
    static EditStatus attempted(ExGuid revision) { return {Kind::Attempted, revision, {}}; }
    static EditStatus published(ExGuid revision) { return {Kind::Published, revision, {}}; }
    static EditStatus archived(std::string archive) {
        return {Kind::Archived, std::nullopt, std::move(archive)};
    }

    // As a report shows it: an edit the cache no longer knows reads as queued.
    EditStatus reported() const { return kind == Kind::Absent ? queued() : *this; }

    friend bool operator==(const EditStatus&, const EditStatus&) = default;
};

// "Absent", "Queued", ...
std::string_view name(EditStatus::Kind kind);

// The oldest attempted batch; `revisions` is none when its column is NULL.
struct AttemptedBatch {
    std::int64_t batch = 0;
    std::optional<Revisions> revisions;

    friend bool operator==(const AttemptedBatch&, const AttemptedBatch&) = default;
};

// The cache as a sync pass finds it.
struct CacheState {
    // The cached base image: the section file as last acknowledged.
    onestore::commit::Stamp base;
    // The cached remote image, when the remote table holds one.
    std::optional<onestore::commit::Stamp> remote;
    std::optional<AttemptedBatch> attempted;
    // At least one batch exists.
    bool queued = false;

    friend bool operator==(const CacheState&, const CacheState&) = default;
};

// A `revisions` column: one JSON object of ExGuid texts. Damaged text, and a space or revision
// whose GUID is all zero, are invalid data.
[[nodiscard]] Result<Revisions> decode_revisions(std::string_view text);

// The revision that holds an edit of `ops` once its batch is published under `map`: that of the
// first page operation whose space the map names, else that of the map's smallest space. An empty
// map is incomplete evidence.
[[nodiscard]] Result<ExGuid> revision_of(std::span<const onestore::op::Op> ops,
                                         const Revisions& map);

// What became of edit `id`. A receipt is consulted first, then the archive, then the queue;
// `key` opens the sealed rows of a protected section (null for an unprotected one).
[[nodiscard]] Result<EditStatus> status(Connection& connection, std::uint64_t id,
                                        const queue::Key* key,
                                        const queue::Codec& codec = *queue::json_codec());

// The base and remote stamps, the oldest attempted batch and whether anything is queued.
[[nodiscard]] Result<CacheState> state(Connection& connection);

// The newest edit of `batch`; a batch without edits (or no such batch) is a failure, never 0.
[[nodiscard]] Result<std::uint64_t> newest(Connection& connection, std::int64_t batch);

}  // namespace notebook::sync
