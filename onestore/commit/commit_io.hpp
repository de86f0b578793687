#pragma once

// The file a commit writes through: reads, writes, flushes and byte-range locks of one open store
// file, so that the commit order can be run over local files, shares and fault-injecting test
// files alike.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "base/os/error.hpp"
#include "onestore/commit/transaction.hpp"

namespace onestore::commit {

// One open store file as a commit sees it: the local file (FileIo), an SMB file, or the
// fault-injecting files of the tests.
class CommitIo {
  public:
    virtual ~CommitIo() = default;

    // Reads into `buffer` at `offset`; the count read, 0 at the end of the file.
    [[nodiscard]] virtual std::expected<std::size_t, base::os::Error> read_at(
        std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
    // Writes at `offset`; the count written, at most the length given.
    [[nodiscard]] virtual std::expected<std::size_t, base::os::Error> write(
        std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Makes everything written so far durable.
    [[nodiscard]] virtual std::expected<void, base::os::Error> flush() = 0;
    // After the last flush: whether the name the file was opened by still names this file. A file
    // moved or replaced meanwhile may have taken the commit out of the notebook's sight.
    [[nodiscard]] virtual std::expected<void, base::os::Error> check_identity() { return {}; }
};

// The commit layer's fixed sentences, carried as I/O error messages.
enum class Sentence : std::uint8_t {
    HeaderChanged,
    LengthChanged,
    ExcessiveWrite,
    ExcessiveRead,
    RandomFailed,
    FileReplaced,
    FileDamaged,
};

std::string_view sentence(Sentence sentence);
[[nodiscard]] base::os::Error io_error(base::os::Kind kind, Sentence sentence);

// Writes all of `bytes` at `offset`: short writes go on, `Interrupted` is retried.
[[nodiscard]] std::expected<void, base::os::Error> write_all(CommitIo& io, std::uint64_t offset,
                                                             std::span<const std::uint8_t> bytes);

// Renews the file-version fields of a file that carries a transaction whose commit ended Unknown;
// `stamp` is the file as it is now.
[[nodiscard]] std::expected<void, CommitError> confirm(CommitIo& io, const Stamp& stamp);

// Confirms the commit of `transaction` that ended Unknown: the file carries it when its header
// holds the transaction's bytes 100-211 and 252-1023, a count the commit can leave, and its length
// is the transaction's; the version fields may be stale. Every failure stays Unknown.
[[nodiscard]] std::expected<void, CommitError> confirm(CommitIo& io,
                                                       const Transaction& transaction);

}  // namespace onestore::commit
