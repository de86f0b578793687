#pragma once

// A change to a revision-store file, held against the state of the file it was built on. It is
// either committed to the file (commit.hpp) or applied to an image of its base, and it travels as
// bytes (to a live-share host) and as JSON (in the section cache's batches).
//
// Every transaction that leaves a reader, is applied or is committed satisfies `check`:
// 1. its patches lie inside the base's data behind the header, each shorter than 2^32 bytes;
// 2. header bytes 0 to 95 are the base's (a commit never writes them);
// 3. when it changes anything, its transaction count is the base's plus one.
// A transaction read from the cache or from another device is refused when it breaks one, so a bad
// patch can neither run off the image in `apply` nor land on the live header in a commit.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/os/error.hpp"
#include "onestore/json/error.hpp"
#include "onestore/store/header.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::commit {

using HeaderBytes = std::array<std::uint8_t, store::HEADER_SIZE>;

class CommitIo;

// The state of a store file that a change was built on: its first 1024 bytes and its length.
struct Stamp {
    HeaderBytes header{};
    std::uint64_t length = 0;

    // Nothing, or ResourceBusy when the file no longer has this header and length.
    [[nodiscard]] std::expected<void, base::os::Error> check(CommitIo& io) const;

    friend bool operator==(const Stamp&, const Stamp&) = default;
};

// Bytes written over the base at `offset`.
struct Patch {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;

    friend bool operator==(const Patch&, const Patch&) = default;
};

// How far a failed commit got. The order matters: a later state is further along.
enum class CommitState : std::uint8_t {
    // The file does not carry the transaction.
    NotCommitted,
    // The commit point was attempted or passed: the file may carry it, with stale version fields.
    Unknown,
    // The file carries the transaction; a step after the commit failed.
    Committed,
};

// "NotCommitted", "Unknown", "Committed"
std::string_view name(CommitState state);

struct CommitError {
    CommitState state = CommitState::NotCommitted;
    base::os::Error error;

    // CommitError { state: Unknown, error: Error { ... } }
    std::string debug() const;

    friend bool operator==(const CommitError&, const CommitError&) = default;
};

struct Transaction {
    Stamp base;
    // The complete new header.
    HeaderBytes header{};
    // Applied in order; each replaces bytes of the base behind its header.
    std::vector<Patch> patches;
    // Added at the base's end.
    std::vector<std::uint8_t> append;

    // The length of the file after the transaction.
    std::uint64_t length() const { return base.length + append.size(); }
    // Whether committing it changes nothing.
    bool is_empty() const { return append.empty() && patches.empty() && header == base.header; }

    // The counts the file's header can show once the commit point is written, in the order the
    // commit writes them: the count's bytes from the highest changed one up are new, those below
    // still old, down to the new count itself. The log must hold a sentinel for each. Empty when
    // the count does not change.
    std::vector<std::uint32_t> counts() const;

    // The invariants above; a refusal names the first that fails.
    [[nodiscard]] std::expected<void, store::Error> check() const;

    // The byte form; `from_bytes` refuses a transaction that breaks the invariants.
    [[nodiscard]] static std::expected<Transaction, store::Error> from_bytes(
        std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> to_bytes() const;

    // Turns an image of the base into the image after the transaction; on failure the image is
    // unchanged.
    [[nodiscard]] std::expected<void, store::Error> apply(std::vector<std::uint8_t>& image) const;

    // Writes the transaction into the file behind `io` in the crash-safe order of commit.cpp.
    [[nodiscard]] std::expected<void, CommitError> commit(CommitIo& io) const;

    friend bool operator==(const Transaction&, const Transaction&) = default;
};

// The record behind the JSON form, fields in the order they are written.
struct Wire {
    std::vector<std::uint8_t> base;
    std::uint64_t length = 0;
    std::vector<std::uint8_t> append;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> patches;
    std::vector<std::uint8_t> header;
};

// Compact JSON; `null` for no transaction.
std::string to_json(const std::optional<Transaction>& transaction);
// A failure to read it is the JSON reader's own message with its line and column, or a
// transaction sentence (no position) for text that is JSON but no valid transaction.
[[nodiscard]] std::expected<std::optional<Transaction>, json::Error> from_json(
    std::string_view text);

}  // namespace onestore::commit
