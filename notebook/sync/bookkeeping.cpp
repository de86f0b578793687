// Acknowledging a published batch in one cache transaction, and settling an uncertain attempt by
// replaying it onto the cached base image.

#include "notebook/sync/bookkeeping.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include <sqlite3.h>

#include "notebook/images/images.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/section_thread/section_thread.hpp"
#include "onestore/revisions/roles.hpp"

namespace notebook::sync {

namespace {

using onestore::commit::Transaction;
using onestore::section::Section;

[[nodiscard]] std::unexpected<Error> database(sqlite::Error error) {
    return std::unexpected(Error::database(std::move(error)));
}

constexpr std::uint64_t CHUNK = images::CHUNK;
constexpr std::uint64_t PLACE = CHUNK - 1;
constexpr unsigned CHUNK_BITS = 14;
static_assert(CHUNK == std::uint64_t{1} << CHUNK_BITS);

// The base image's chunks as the acknowledgement changes them: each loaded on first use, stored
// once at the end, so a small transaction into a large section rewrites only a few rows.
class Chunks {
  public:
    explicit Chunks(Connection& connection) : connection_(connection) {}

    [[nodiscard]] Result<void> write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const std::uint64_t number = offset >> CHUNK_BITS;
            const std::uint64_t place = offset & PLACE;
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), CHUNK - place));
            auto chunk = working_copy(number);
            if (!chunk) return std::unexpected(std::move(chunk.error()));
            std::vector<std::uint8_t>& held = **chunk;
            // A piece may only continue a chunk, never leave a gap in it.
            if (held.size() < place) return std::unexpected(Error::io(Sentence::DamagedImage));
            if (held.size() < place + count) held.resize(place + count, 0);
            std::memcpy(held.data() + place, bytes.data(), count);
            offset += count;
            bytes = bytes.subspan(count);
        }
        return {};
    }

    [[nodiscard]] Result<void> store() {
        for (const auto& [number, bytes] : chunks_) {
            auto upsert = connection_.cached(
                "INSERT INTO base(chunk, bytes) VALUES (?1, ?2) ON CONFLICT(chunk) DO UPDATE SET "
                "bytes=excluded.bytes");
            if (!upsert) return database(upsert.error());
            auto done = (*upsert)->bind(1, static_cast<std::int64_t>(number));
            if (done) done = (*upsert)->bind_blob(2, bytes);
            if (done) done = (*upsert)->run();
            if (!done) return database(done.error());
        }
        return {};
    }

  private:
    [[nodiscard]] Result<std::vector<std::uint8_t>*> working_copy(std::uint64_t number) {
        if (const auto found = chunks_.find(number); found != chunks_.end()) return &found->second;
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(Error::io(Sentence::DamagedImage));
        }
        auto select = connection_.cached("SELECT bytes FROM base WHERE chunk=?1");
        if (!select) return database(select.error());
        if (auto bound = (*select)->bind(1, static_cast<std::int64_t>(number)); !bound) {
            return database(bound.error());
        }
        auto row = (*select)->step();
        if (!row) return database(row.error());
        std::vector<std::uint8_t> bytes;
        if (*row) {
            const auto stored = (*select)->blob(0);
            bytes.assign(stored.begin(), stored.end());
        }
        return &chunks_.emplace(number, std::move(bytes)).first->second;
    }

    Connection& connection_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> chunks_;
};

// Writes the transaction over the cached base image, which must be the image it was sealed
// against.
[[nodiscard]] Result<void> advance(Connection& connection, const Transaction& sealed) {
    auto stamp = images::stamp(connection, false);
    if (!stamp) return std::unexpected(std::move(stamp.error()));
    if (!*stamp || **stamp != sealed.base) {
        return std::unexpected(Error::io(Sentence::NotOnCachedBase));
    }
    Chunks chunks(connection);
    Result<void> written = chunks.write(sealed.base.length, sealed.append);
    for (const auto& patch : sealed.patches) {
        if (!written) break;
        written = chunks.write(patch.offset, patch.bytes);
    }
    if (written) written = chunks.write(0, sealed.header);
    if (written) written = chunks.store();
    if (!written) return written;
    // What the file now is: a transaction that wrote outside its own length would leave the
    // cache disagreeing with the file for ever.
    auto after = images::stamp(connection, false);
    if (!after) return std::unexpected(std::move(after.error()));
    if (!*after || (*after)->header != sealed.header || (*after)->length != sealed.length()) {
        return std::unexpected(Error::io(Sentence::DamagedImage));
    }
    return {};
}

[[nodiscard]] Result<Revisions> batch_revisions(Connection& connection, std::int64_t batch) {
    auto select = connection.cached("SELECT revisions FROM batches WHERE id=?1");
    if (!select) return database(select.error());
    if (auto bound = (*select)->bind(1, batch); !bound) return database(bound.error());
    auto row = (*select)->step();
    if (!row) return database(row.error());
    if (!*row) return database(sqlite::Error::no_rows());
    auto text = (*select)->text(0);
    if (!text) return database(text.error());
    // An open batch has no map: there is nothing to say which revision holds its edits.
    if (!*text) return database(sqlite::Error::of_code(SQLITE_MISMATCH));
    return decode_revisions(**text);
}

[[nodiscard]] Result<void> acknowledge_inside(Connection& connection, const queue::Codec& codec,
                                              const queue::Key* key, std::int64_t batch,
                                              const std::optional<Transaction>& sealed,
                                              const std::optional<Revisions>& map) {
    if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) return database(begun.error());
    if (sealed) {
        if (auto advanced = advance(connection, *sealed); !advanced) return advanced;
    }
    Revisions revisions;
    if (map) {
        revisions = *map;
    } else {
        auto read = batch_revisions(connection, batch);
        if (!read) return std::unexpected(std::move(read.error()));
        revisions = std::move(*read);
    }
    auto edits = queue::load(connection, codec, key, batch);
    if (!edits) return std::unexpected(std::move(edits.error()));
    for (const PendingEdit& edit : *edits) {
        if (edit.id < 0) return std::unexpected(Error::io(IoKind::InvalidInput, ""));
        auto revision = revision_of(edit.edit.ops, revisions);
        if (!revision) return std::unexpected(std::move(revision.error()));
        auto insert = connection.cached("INSERT INTO receipts(edit_id, revision) VALUES (?1, ?2)");
        if (!insert) return database(insert.error());
        auto done = (*insert)->bind(1, edit.id);
        if (done) done = (*insert)->bind_text(2, revision->to_string());
        if (done) done = (*insert)->run();
        if (!done) return database(done.error());
    }
    {
        auto remove = connection.cached("DELETE FROM batches WHERE id=?1");
        if (!remove) return database(remove.error());
        auto done = (*remove)->bind(1, batch);
        if (done) done = (*remove)->run();
        if (!done) return database(done.error());
    }
    if (auto collected = queue::collect(connection); !collected) return collected;
    {
        // Ids only grow, so the newest receipts are those with the highest ids.
        auto prune = connection.cached(
            "DELETE FROM receipts WHERE edit_id < (SELECT edit_id FROM receipts ORDER BY edit_id "
            "DESC LIMIT 1 OFFSET ?1)");
        if (!prune) return database(prune.error());
        auto done = (*prune)->bind(1, RECEIPTS_KEPT - 1);
        if (done) done = (*prune)->run();
        if (!done) return database(done.error());
    }
    if (auto committed = connection.execute("COMMIT"); !committed) {
        return database(committed.error());
    }
    return {};
}

// What the section's own space shows: its page list and its metadata (name and colour). None
// when either cannot be read, which holds nothing.
struct Whole {
    std::vector<onestore::section::PageEntry> pages;
    std::optional<onestore::document::Kind::SectionMetadata> metadata;

    friend bool operator==(const Whole&, const Whole&) = default;
};

std::optional<Whole> whole(Section& section) {
    auto pages = section.pages();
    if (!pages) return std::nullopt;
    Whole out{std::move(*pages), std::nullopt};
    auto revision = section.document_revision(section.root());
    if (!revision) return std::nullopt;
    const auto role = revision->roots.find(onestore::revisions::METADATA_ROLE);
    if (role != revision->roots.end()) {
        const auto element = revision->elements.find(role->second);
        if (element != revision->elements.end()) {
            if (const auto* fields =
                    element->second.kind.get<onestore::document::Kind::SectionMetadata>()) {
                out.metadata = *fields;
            }
        }
    }
    return out;
}

}  // namespace

Result<void> acknowledge(Connection& connection, const queue::Codec& codec, const queue::Key* key,
                         std::int64_t batch, const std::optional<Transaction>& sealed,
                         const std::optional<Revisions>& map) {
    // The acknowledgement's commit goes into the write-ahead log unflushed. What it records stays
    // recoverable without it: the batch was marked attempted by a flushed commit before its bytes
    // went to the file, and an attempt whose acknowledgement a power cut took is decided again
    // from the file by the next pass. A process killed after the commit leaves its pages to the
    // system, which writes them; and the cache's next commit flushes the log up to and including
    // them, so no later batch is ever sealed, marked or sent on an acknowledgement the disk lacks.
    // A rollback journal has no such ordering: there the commit stays flushed.
    auto journal = connection.query_text("PRAGMA journal_mode");
    if (!journal) return database(journal.error());
    const bool relaxed = journal->value_or("") == "wal";
    if (relaxed) {
        if (auto set = connection.execute("PRAGMA synchronous=NORMAL"); !set) {
            return database(set.error());
        }
    }
    auto result = acknowledge_inside(connection, codec, key, batch, sealed, map);
    // Nothing of a failed acknowledgement survives.
    if (!connection.autocommit()) (void)connection.execute("ROLLBACK");
    if (relaxed) {
        // Every other commit of the cache is flushed: a connection left unflushing is not used.
        if (auto set = connection.execute("PRAGMA synchronous=FULL"); !set) {
            return database(set.error());
        }
    }
    return result;
}

Result<bool> holds(std::vector<std::uint8_t> base, std::vector<std::uint8_t> remote,
                   const std::optional<Transaction>& sealed, const Revisions& map,
                   const std::optional<queue::Key>& key) {
    auto mine = section_thread::open(std::move(base), key);
    if (!mine) return std::unexpected(std::move(mine.error()));
    if (sealed) {
        if (auto replayed = mine->section.replay(*sealed); !replayed) {
            return std::unexpected(Error::document(replayed.error()));
        }
    }
    auto theirs = section_thread::open(std::move(remote), key);
    if (!theirs) return std::unexpected(std::move(theirs.error()));
    Section& ours = mine->section;
    Section& other = theirs->section;

    for (const auto& [space, revision] : map) {
        if (space == ours.root()) {
            // A section operation maps the section's own space, which holds no page: what it
            // shows is the page list and the section's metadata.
            if (other.root() != ours.root()) return false;
            const auto a = whole(ours);
            const auto b = whole(other);
            if (!a || !b || *a != *b) return false;
            continue;
        }
        auto a = ours.page(space);
        auto b = other.page(space);
        if (!a || !b || *a != *b) return false;
    }

    const auto kept = [&](Section& section)
        -> Result<
            std::vector<std::pair<ExGuid, std::vector<onestore::section::versions::PageVersion>>>> {
        auto listed = section.versions();
        if (!listed) return std::unexpected(Error::document(listed.error()));
        std::erase_if(*listed, [&](const auto& entry) { return !map.contains(entry.first); });
        return std::move(*listed);
    };
    auto ours_listed = kept(ours);
    if (!ours_listed) return std::unexpected(std::move(ours_listed.error()));
    auto other_listed = kept(other);
    if (!other_listed) return std::unexpected(std::move(other_listed.error()));
    return *ours_listed == *other_listed;
}

}  // namespace notebook::sync
