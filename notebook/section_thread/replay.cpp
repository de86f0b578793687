// Replay of a section's cache: the base image opened as a section, then every batch of the queue
// in id order: sealed transactions replayed as stored, the open batch's edits applied again. Only
// the last batch may be open. Nothing is kept between calls.

#include <string>
#include <utility>

#include "notebook/images/images.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::section_thread {

namespace {

[[nodiscard]] std::unexpected<Error> database(const sqlite::Error& error) {
    return std::unexpected(Error::database(error));
}

// Two levels of optional keep three cases apart: outer none is a NULL `sealed` column, an inner
// none is a batch sealed with nothing to commit, and a full one holds the transaction to replay.
struct Batch {
    std::int64_t id = 0;
    // None: the open batch.
    std::optional<std::optional<onestore::commit::Transaction>> sealed;
};

// Collects every row before returning, so this query has finished when `replay` loads edits on the
// same connection. One stored text that does not parse fails the whole list as InvalidData.
[[nodiscard]] Result<std::vector<Batch>> batches(Connection& connection) {
    auto statement = connection.cached("SELECT id, sealed FROM batches ORDER BY id");
    if (!statement) return database(statement.error());
    std::vector<Batch> rows;
    for (;;) {
        auto row = (*statement)->step();
        if (!row) return database(row.error());
        if (!*row) break;
        auto id = (*statement)->integer(0);
        if (!id) return database(id.error());
        auto text = (*statement)->text_view(1);
        if (!text) return database(text.error());
        Batch batch{*id, std::nullopt};
        if (*text) {
            auto transaction = onestore::commit::from_json(**text);
            if (!transaction) {
                return std::unexpected(Error::io(IoKind::InvalidData, transaction.error().message));
            }
            // Engages the outer optional even when the parsed transaction is none, so such a batch
            // still counts as sealed.
            batch.sealed = std::move(*transaction);
        }
        rows.push_back(std::move(batch));
    }
    return rows;
}

}  // namespace

// The section is opened on the arena, which sits behind a pointer so that its address stays the
// same when `Opened` is moved.
Result<Opened> open(std::vector<std::uint8_t> image, const std::optional<queue::Key>& key) {
    auto arena = std::make_unique<onestore::section::Arena>();
    if (!key) {
        auto section = onestore::section::Section::open(*arena, std::move(image));
        if (!section) return std::unexpected(Error::document(section.error()));
        return Opened{std::move(arena), std::move(*section)};
    }
    auto section = onestore::section::Section::unlock(*arena, std::move(image), *key);
    if (!section) return std::unexpected(Error::protected_(section.error()));
    return Opened{std::move(arena), std::move(*section)};
}

Result<Replayed> replay(Connection& connection, const queue::Key* key, const Services& services) {
    auto image = images::read(connection, false);
    if (!image) return std::unexpected(std::move(image.error()));
    if (!*image) return std::unexpected(Error::io(Sentence::NoBaseImage));
    auto opened = open(std::move(**image), key ? std::optional<queue::Key>(*key) : std::nullopt);
    if (!opened) return std::unexpected(std::move(opened.error()));
    auto rows = batches(connection);
    if (!rows) return std::unexpected(std::move(rows.error()));

    // The reference below must be taken from `replayed`, after the move; one into `opened` would
    // name a moved-from section.
    Replayed replayed{std::move(*opened), std::nullopt, {}};
    onestore::section::Section& section = replayed.opened.section;
    for (const Batch& batch : *rows) {
        // Ids ascend, so any row after the open batch is an error: 5 sealed, 6 sealed, 7 open
        // passes, while 5 open, 6 sealed stops at 6.
        if (replayed.open_batch) return std::unexpected(Error::io(Sentence::BatchAfterOpen));
        if (batch.sealed) {
            if (!*batch.sealed) continue;
            if (auto done = section.replay(**batch.sealed); !done) {
                return std::unexpected(Error::document(done.error()));
            }
            continue;
        }
        auto edits = queue::load(connection, *services.codec, key, batch.id);
        if (!edits) return std::unexpected(std::move(edits.error()));
        // One edit that no longer applies fails the replay, and the partly built section is
        // discarded with it.
        for (const PendingEdit& pending : *edits) {
            if (auto applied = services.applier->apply(section, pending.author, pending.edit);
                !applied) {
                return std::unexpected(Error::io(
                    IoKind::InvalidData, "Queued edit " + std::to_string(pending.id) +
                                             " no longer applies: " + applied.error().to_string()));
            }
            // Only the open batch's spaces are gathered, because `Working::seal` picks the
            // revisions it stores by this set; sealed batches add nothing.
            for (const auto& space : queue::spaces(pending.edit.ops, section.root())) {
                replayed.changed.insert(space);
            }
        }
        // Set even when the batch has no edits, so that a later seal still finds its row.
        replayed.open_batch = batch.id;
    }
    return replayed;
}

}  // namespace notebook::section_thread
