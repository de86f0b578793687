#pragma once

// Queued edits: one row of `edits` per accepted edit until the section file has taken it. An edit
// is stored as its compact JSON (for a protected section sealed under the section key and written
// as Base64) with its byte contents (pictures, attached files, previews) taken out into `payloads`
// under content-derived names, each payload stored once. The names list the emptied slots in one
// fixed walk order, which alone ties a name to its slot.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "notebook/connection.hpp"
#include "notebook/queue/codec.hpp"
#include "notebook/queue/seal.hpp"
#include "onestore/op/op.hpp"

namespace notebook {

// One queued edit as loaded: its author, the edit with its payload bytes put back, its row id.
struct PendingEdit {
    std::string author;
    onestore::op::Edit edit;
    std::int64_t id = 0;

    friend bool operator==(const PendingEdit&, const PendingEdit&) = default;
};

}  // namespace notebook

namespace notebook::queue {

using onestore::revisions::ExGuid;

// What a row stores for an edit: its text and its payload names (none when no slot held bytes).
struct Encoded {
    SecretBytes text;
    std::optional<std::string> payloads;
};

// `key` is the section's protection while it is unlocked, null for an unprotected section.

// Stores the edit's payloads (each once) and returns what its row holds; `edit` is not changed.
[[nodiscard]] Result<Encoded> encode(Connection& connection, const Codec& codec, const Key* key,
                                     const onestore::op::Edit& edit);
// Encodes and inserts the edit into `batch`; with no id SQLite assigns the next one.
[[nodiscard]] Result<std::int64_t> insert(Connection& connection, const Codec& codec,
                                          const Key* key, std::optional<std::int64_t> id,
                                          std::int64_t batch, std::string_view author,
                                          const onestore::op::Edit& edit);
// Replaces the row's edit; a missing row changes nothing.
[[nodiscard]] Result<void> rewrite(Connection& connection, const Codec& codec, const Key* key,
                                   std::int64_t id, const onestore::op::Edit& edit);
// The rows of `batch` (every batch with none) in id order, with their bytes put back.
[[nodiscard]] Result<std::vector<PendingEdit>> load(Connection& connection, const Codec& codec,
                                                    const Key* key,
                                                    std::optional<std::int64_t> batch);
// The edit a row's text holds.
[[nodiscard]] Result<onestore::op::Edit> parse(const Codec& codec, const Key* key,
                                               std::string_view text);
// Deletes every payload that no row names.
[[nodiscard]] Result<void> collect(Connection& connection);
// The distinct object spaces the operations touch, sorted.
std::vector<ExGuid> spaces(std::span<const onestore::op::Op> ops, const ExGuid& section);
// The payload name of `bytes`: the hexadecimal SHA-256, keyed (HMAC) for a protected section.
std::string name(const Key* key, std::span<const std::uint8_t> bytes);
std::string hex(std::span<const std::uint8_t, 32> digest);

// The byte slots of the operations in walk order, for the operations' owner to fill or empty.
std::vector<onestore::page::Payload*> slots(std::vector<onestore::op::Op>& ops);

}  // namespace notebook::queue
